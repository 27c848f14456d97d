#pragma once

#include <cstdint>

#include "rfb/Decoder.h"
#include "rfb/JpegDecoder.h"
#include "rfb/ZRLEDecoder.h"

namespace rfb {

// Encoding 22: bands of 16 rows, each cut left to right into sub-rectangles
// that are either one JPEG image or one length-prefixed ZRLE rectangle. The
// ZRLE parts of a connection share one zlib stream.
class JrleDecoder : public Decoder {
 public:
  explicit JrleDecoder(DecoderCallback* callback);
  ~JrleDecoder() override;

  void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                const PixelFormat& pf) override;
  void abandonRect() override;
  void reset() override { zrle_.reset(); }

  static constexpr int32_t kBandHeight = 16;

 private:
  JpegDecoder jpeg_;
  ZRLEDecoder zrle_;
  // Set between a sub-rectangle's header and the end of its data, so that a
  // would-block inside it resumes the same sub-rectangle.
  Decoder* current_ = nullptr;
  bool inProgress_ = false;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t right_ = 0;
  int32_t bandBottom_ = 0;
  int32_t width_ = 0;
};

}  // namespace rfb
