#pragma once

#include "rdr/ByteReader.h"
#include "rfb/Decoder.h"

namespace rfb {

// Encoding 0: rows of pixels, read in chunks of whole rows through the
// callback's scratch buffer.
class RawDecoder : public Decoder {
 public:
  explicit RawDecoder(DecoderCallback* callback) : Decoder(callback) {}
  ~RawDecoder() override;

  void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                const PixelFormat& pf) override;
  void abandonRect() override {
    rowsDone_ = 0;
    reader_.reset();
  }

 private:
  int32_t rowsDone_ = 0;
  rdr::ByteReader reader_;
};

}  // namespace rfb
