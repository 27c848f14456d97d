#include "rfb/RawEncoder.h"

#include "rdr/OutStream.h"
#include "rfb/PixelBuffer.h"

namespace rfb {

RawEncoder::~RawEncoder() = default;

void RawEncoder::encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                            const PixelBuffer&) {
  if (r.isEmpty()) return;
  int32_t stride = 0;
  const uint8_t* pixels = target.getPixelsR(r, &stride);
  int32_t bpp = target.getPf().bytesPerPixel();
  int32_t rowBytes = r.width() * bpp;
  for (int32_t y = 0; y < r.height(); y++)
    os.writeBytes(pixels + size_t(y) * size_t(stride) * size_t(bpp), rowBytes);
}

}  // namespace rfb
