/*
 * Moves bytes from input to output in chunks no larger than the output's room, flushing before
 * each one.
 */
#include "rdr/CopyStream.h"

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rdr {

bool copyStream(InStream& in, OutStream& out, bool throwWhenFull) {
  for (;;) {
    // This also pushes out the last chunk before the end of input is noticed.
    out.flush();
    const int32_t room = out.space();
    if (room <= 0) {
      if (throwWhenFull) throw OutStreamFull("OutStream full");
      return false;
    }
    try {
      if (!in.check(false, 1)) return false;
    } catch (EndOfStream&) {
      return true;
    } catch (EndOfMsg&) {
      return true;
    }
    const int32_t n = in.nUnread() < room ? in.nUnread() : room;
    out.writeBytes(in.getPtr(), n);
    in.skip(n);
  }
}

}  // namespace rdr
