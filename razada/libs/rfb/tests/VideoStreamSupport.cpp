/*
 * Makes the session's video receivers, and gives the tests raw pixel bytes and a pixel-by-pixel
 * comparison of pictures.
 */
#include "VideoStreamSupport.h"

#include "rtp/VideoReceiver.h"

namespace rfb::test {

std::unique_ptr<rtp::Receiver> VideoSession::create(rtp::Track* track) {
  return std::make_unique<rtp::VideoReceiver>(track, sink, decoders);
}

std::string rawBody(const FullFramePixelBuffer& pb, const Rect& r) {
  const int bytes = pb.getPf().bpp / 8;
  std::string out;
  for (int32_t y = r.tl.y; y < r.br.y; y++)
    for (int32_t x = r.tl.x; x < r.br.x; x++) {
      const uint32_t p = pb.getPixel(plat::Point(x, y));
      // A 32-bit pixel 0x00112233 is written as 33 22 11 00.
      for (int b = 0; b < bytes; b++) out += static_cast<char>(p >> (8 * b));
    }
  return out;
}

std::string firstDifference(const FullFramePixelBuffer& got, const FullFramePixelBuffer& want) {
  // Must come first, as the loops take their bounds from `want` and read `got` at the same points.
  if (got.getRect() != want.getRect()) return "size";
  for (int32_t y = 0; y < want.height(); y++)
    for (int32_t x = 0; x < want.width(); x++)
      if (got.getPixel(plat::Point(x, y)) != want.getPixel(plat::Point(x, y)))
        return std::to_string(x) + "," + std::to_string(y);
  return "none";
}

}  // namespace rfb::test
