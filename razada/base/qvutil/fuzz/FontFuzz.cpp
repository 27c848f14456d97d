// Font resources can come from the resource folder: reading one must end in
// a font or a plat::Exception, never a crash or a huge allocation.
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "plat/Point.h"
#include "qvutil/Font.h"
#include "rdr/MemInStream.h"
#include "rfb/ManagedPixelBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    qvutil::FontTolmarBm font(in);
    rfb::ManagedPixelBuffer pb(rfb::PixelFormat::byteBGRX(), rfb::Rect(0, 0, 64, 32));
    font.drawTextInRect(pb, "Wrap me \xc3\xa9\xe2\x80\xa6 please", pb.getRect(), 1, 1, 1);
    font.drawTextEllipsis(pb, "A longer line than fits", pb.getRect(), 1, 2, 2);
  } catch (plat::Exception&) {
  }
  return 0;
}
