#include "rfb/JrleEncoder.h"

#include <algorithm>

#include "rdr/OutStream.h"
#include "rfb/Encodings.h"
#include "rfb/PixelBuffer.h"
#include "rfb/Region.h"

namespace rfb {

namespace {

plat::StringParameter gReducedFormat("JrleReducedFormat",
                                     "Effective pixel format for ZRLE-encoded pixels in JRLE",
                                     "rgb666");

// Savings in run-length bytes that a block must show, when its channels are
// cut short, before it counts as photographic.
int32_t photoThreshold(int depth) {
  if (depth <= 16) return (50 * depth + 8) / 16;
  return (100 * depth - 1596) / 8 + 50;
}

}  // namespace

plat::StringParameter& JrleEncoder::reducedFormatParam() { return gReducedFormat; }

JrleEncoder::JrleEncoder(EncoderCallback* owner)
    : Encoder(owner, encodingJRLE),
      jpeg_(owner, encodingJPEG, true),
      zrle_(owner, encodingZRLE, true, 64, false, false),
      decision_(nullptr, kBlock, true, false, false) {
  PixelFormat limit = PixelFormat::rgb555();
  limit.parse(gReducedFormat.get());
  // A colour-map format is not kept as a limit.
  output_.setLimitPF(limit);
}

JrleEncoder::~JrleEncoder() = default;

std::unique_ptr<Encoder> JrleEncoder::create(EncoderCallback* owner) {
  return std::make_unique<JrleEncoder>(owner);
}

void JrleEncoder::adjustRegion(Region& region, Point origin) {
  region = Region::alignedToGrid(region, Point(kBlock, kBlock), origin);
}

bool JrleEncoder::blockIsPhoto(const Rect& r, const PixelBuffer& source) {
  int depth = source.getPf().depth;
  if (depth < 9) return false;
  return decision_.tileCheaperBy(r, source, reduced_, photoThreshold(depth));
}

void JrleEncoder::encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                             const PixelBuffer& source) {
  // The views only read from the source.
  PixelBuffer* src = const_cast<PixelBuffer*>(&source);
  int depth = source.getPf().depth;
  if (depth >= 9) {
    int c = (depth + 5) / 6;
    int m = (1 << c) - 1;
    // Source first: a format change must not rebuild from a stale source.
    reduced_.setSource(src);
    reduced_.setPF(PixelFormat(32, 3 * c, false, true, m, m, m, 2 * c, c, 0));
  }
  zrle_.resetPalettes();
  output_.setSource(src);
  output_.setPF(target.getPf());

  for (int32_t y = r.tl.y; y < r.br.y; y += kBlock) {
    const int32_t bottom = std::min(y + kBlock, r.br.y);
    int pending = -1;
    int32_t pendingX = r.tl.x;
    for (int32_t x = r.tl.x;; x += kBlock) {
      const bool end = x >= r.br.x;
      int type = end ? -2
                 : blockIsPhoto(Rect(x, y, std::min(x + kBlock, r.br.x), bottom), source)
                     ? kTypeJpeg
                     : kTypeRle;
      if (pending >= 0 && type != pending) {
        const Rect sub(pendingX, y, std::min(x, r.br.x), bottom);
        os.writeU16(static_cast<uint16_t>(sub.width()));
        os.writeU8(static_cast<uint8_t>(pending));
        if (pending == kTypeRle)
          zrle_.encodeRect(sub, os, output_, source);
        else
          jpeg_.encodeRect(sub, os, target, source);
      }
      if (end) break;
      if (type != pending) {
        pending = type;
        pendingX = x;
      }
    }
  }
}

}  // namespace rfb
