#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"

namespace rfb {

// Rectangles in test failures as "x1,y1 to x2,y2".
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r.text().c_str(); }

}  // namespace rfb

namespace rfb::test {

// A decoder owner with a settable protocol version.
class TestDecoderCallback : public DecoderCallback {
 public:
  explicit TestDecoderCallback(int major = 4) : major_(major) {}
  int protocolMajor() const override { return major_; }

 private:
  int major_;
};

// A handler that owns its pixels and records every damaged rectangle.
class RecordingHandler : public RenderingHandler {
 public:
  RecordingHandler(const PixelFormat& pf, const Rect& frame, uint8_t fill = 0xEE);
  void damaged(const Rect& r) override { damage.push_back(r); }

  std::vector<uint8_t> pixels() const;
  uint32_t pixel(int32_t x, int32_t y) const { return pb.getPixel(Point(x, y)); }

  ManagedPixelBuffer pb;
  std::vector<Rect> damage;
};

// How the decoder's input arrives.
struct Delivery {
  enum Kind { kWhole, kBytewise, kRandom } kind = kWhole;
  uint32_t seed = 1;  // kRandom: chunk sizes 1..maxChunk
  int32_t maxChunk = 64;
  // Each rectangle is one frame-format-4 message (no length prefixes).
  bool framed = false;
};

struct DecodeResult {
  std::vector<uint8_t> pixels;
  std::vector<Rect> damage;
  int blocks = 0;
  int32_t consumed = 0;  // bytes read from the input
};

// Decodes the rectangles, whose data lie back to back in data, with one
// decoder of the encoding into a fresh frame; with a trickling delivery every
// would-block is answered by calling readRect again. The decoder may be
// given (to keep its state across calls); else one is made.
DecodeResult decodeRects(int32_t encoding, const PixelFormat& pf, const Rect& frame,
                         const std::vector<Rect>& rects, const std::string& data,
                         const Delivery& delivery, int protocolMajor = 4,
                         Decoder* decoder = nullptr, TestDecoderCallback* callback = nullptr);

// Reads rect from the first cut bytes of data into a scratch frame; the input
// ends there with an error that is not a would-block. True when readRect
// failed, as it must.
bool failsCutShort(Decoder& decoder, const PixelFormat& pf, const Rect& frame, const Rect& rect,
                   const std::string& data, size_t cut);

// Wraps each part in frame-format-4 frames (at most 32767 bytes each).
std::string frameMessages(const std::vector<std::string>& messages);

// Big-endian helpers for building streams.
std::string be16(uint32_t v);
std::string be32(uint32_t v);
// A pixel value as bytes bytes in memory order.
std::string pixelBytes(uint32_t pixel, int bytes);

}  // namespace rfb::test
