#pragma once

#include "rfb/Decoder.h"

namespace rfb {

// Encoding 5: 16 x 16 tiles, each raw or a background with subrectangles.
class HextileDecoder : public Decoder {
 public:
  explicit HextileDecoder(DecoderCallback* callback) : Decoder(callback) {}
  ~HextileDecoder() override;

  void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                const PixelFormat& pf) override;
  void abandonRect() override {
    tile_ = Rect();
    started_ = false;
  }

 private:
  uint8_t* tileBuf_ = nullptr;  // in the callback's scratch buffer, 256 pixels
  Rect tile_;  // its top-left corner is where reading resumes; all 0 between rectangles
  bool started_ = false;
  uint32_t background_ = 0;
  uint32_t foreground_ = 0;
};

}  // namespace rfb
