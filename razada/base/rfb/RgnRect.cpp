#include "rfb/RgnRect.h"

#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rfb {

void RgnRect::read(rdr::InStream& is) {
  x1 = is.readS16();
  y1 = is.readS16();
  x2 = is.readS16();
  y2 = is.readS16();
}

void RgnRect::write(rdr::OutStream& os) const {
  os.writeS16(x1);
  os.writeS16(y1);
  os.writeS16(x2);
  os.writeS16(y2);
}

}  // namespace rfb
