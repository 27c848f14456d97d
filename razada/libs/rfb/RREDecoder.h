#pragma once

#include "rfb/Decoder.h"

namespace rfb {

// Encoding 2: a background and a list of solid subrectangles.
class RREDecoder : public Decoder {
 public:
  explicit RREDecoder(DecoderCallback* callback) : Decoder(callback) {}
  ~RREDecoder() override;

  void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                const PixelFormat& pf) override;
  void abandonRect() override { remaining_ = 0; }

 private:
  uint32_t remaining_ = 0;  // subrectangles of the current rectangle still to read
};

}  // namespace rfb
