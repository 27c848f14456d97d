#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfb/Decoder.h"

namespace rfb {

// The run-length tile format: encoding 15 with 16 x 16 tiles, and the tile
// decoder inside ZRLE and ZRLE2 (64 x 64 tiles, ZRLE2 with a filter byte
// per tile). The previous palette lives as long as the decoder.
class TRLEDecoder : public Decoder {
 public:
  TRLEDecoder(DecoderCallback* callback, int tileSize = 16, bool hasFilterByte = false);
  ~TRLEDecoder() override;

  void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                const PixelFormat& pf) override;
  void abandonRect() override {
    tile_ = Rect();
    started_ = false;
  }

  int tileSize() const { return tileSize_; }

 private:
  template <int kKind>
  void decodeTile(rdr::InStream& in, uint8_t* out, ptrdiff_t stride, int32_t w, int32_t h,
                  const PixelFormat& pf);

  int tileSize_;
  bool hasFilterByte_;
  uint8_t* tileBuf_ = nullptr;
  std::vector<uint8_t> rowScratch_;
  Rect tile_;  // its top-left corner is where reading resumes
  bool started_ = false;
  uint32_t palette_[128] = {};
  int32_t previousPaletteSize_ = 0;
};

}  // namespace rfb
