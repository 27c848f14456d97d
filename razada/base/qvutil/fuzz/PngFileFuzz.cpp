// Decodes PNG data of any shape: header and pixels must fail only with
// plat::Exception, never read outside the data or the target buffer.
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "qvutil/PngFile.h"
#include "rfb/ManagedPixelBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // The signature fixes the first bytes; the length picks premultiplying.
    qvutil::PngFile png(uint32_t(size), data, size % 2 == 1, "fuzz");
    plat::Point s = png.getSize();
    // Large images are legal; decoding them only costs the run time.
    if (int64_t(s.x) * s.y > (int64_t(1) << 20)) return 0;
    rfb::ManagedPixelBuffer pb(png.getPf(), rfb::Rect(0, 0, s.x + 1, s.y + 1));
    png.load(pb, plat::Point(1, 1));
  } catch (plat::Exception&) {
  }
  return 0;
}
