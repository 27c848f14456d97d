/*
 * Builds page files in memory: an image is generated, run through the ZRLE encoder, and wrapped in
 * a page header and a framed rectangle message. The header and the rectangle are written here, not
 * by the encoder, so a PageLayout can make them disagree with the pixels.
 */
#include "PageFiles.h"

#include "DecoderTestSupport.h"
#include "plat/Exception.h"
#include "print/PageImagePdf.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/ZRLEEncoder.h"

namespace printtest {

using rfb::test::be16;
using rfb::test::be32;

uint32_t blockColour(int32_t x, int32_t y, uint32_t seed) {
  // The products wrap at 32 bits, which is well defined for unsigned values. Pixels in one 8 x 8
  // block share a colour.
  uint32_t h = (uint32_t(x / 8) * 73856093u) ^ (uint32_t(y / 8) * 19349663u) ^ (seed * 83492791u);
  h *= 2654435761u;
  return h & 0xFFFFFF;
}

std::unique_ptr<rfb::ManagedPixelBuffer> pageImage(int32_t w, int32_t h, uint32_t seed) {
  auto pb =
      std::make_unique<rfb::ManagedPixelBuffer>(print::pagePixelFormat(), rfb::Rect(0, 0, w, h));
  int32_t stride;
  auto* p = reinterpret_cast<uint32_t*>(pb->getPixelsRW(pb->getRect(), &stride));
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) p[y * stride + x] = blockColour(x, y, seed);
  return pb;
}

namespace {

// Hands the encoder the bare stream without writing a rectangle header, so `out` holds just the
// encoded data.
class Collect : public rfb::EncoderCallback {
 public:
  rdr::OutStream* startRect(const rfb::Rect&, int32_t, int32_t) override { return &out; }
  rdr::MemOutStream out;
};

std::string zrleOf(const rfb::ManagedPixelBuffer& pb) {
  Collect cb;
  rfb::ZRLEEncoder enc(&cb, rfb::encodingZRLE, false);
  if (!enc.writeRect(pb.getRect(), pb, pb)) throw plat::Exception("the encoder wrote nothing");
  return std::string(reinterpret_cast<const char*>(cb.out.data()), size_t(cb.out.length()));
}

}  // namespace

std::string pageFile(const rfb::ManagedPixelBuffer& pb, uint32_t paperW, uint32_t paperL,
                     const PageLayout& l) {
  const uint32_t w = uint32_t(pb.getRect().width()), h = uint32_t(pb.getRect().height());
  // With dw at -1 an image 40 pixels wide is announced as 39, while its data stays that of 40.
  std::string msg = be16(l.type) + be16(l.x) + be16(l.y) + be16(uint32_t(int32_t(w) + l.dw)) +
                    be16(uint32_t(int32_t(h) + l.dh)) + zrleOf(pb);
  return be32(l.headerW ? l.headerW : w) + be32(l.headerH ? l.headerH : h) + be32(paperW) +
         be32(paperL) + be32(9) + be32(1) + rfb::test::frameMessages({msg});
}

}  // namespace printtest
