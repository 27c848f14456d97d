#include "rfb/JrleDecoder.h"

#include <algorithm>

#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace rfb {

JrleDecoder::JrleDecoder(DecoderCallback* callback)
    : Decoder(callback), jpeg_(callback), zrle_(callback, true, 64) {}

JrleDecoder::~JrleDecoder() = default;

void JrleDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                           const PixelFormat& pf) {
  if (!inProgress_) {
    x_ = rect.tl.x;
    y_ = rect.tl.y;
    bandBottom_ = std::min(y_ + kBandHeight, rect.br.y);
    current_ = nullptr;
    inProgress_ = true;
  }
  resumable([&] {
    while (x_ < rect.br.x && y_ < rect.br.y) {
      if (!current_) {
        width_ = in.readU16();
        int type = in.readU8();
        if (type >= 2) throw PLAT_PROTOCOL_ERROR("JRLE: invalid type %d", type);
        current_ = type == 0 ? static_cast<Decoder*>(&jpeg_) : static_cast<Decoder*>(&zrle_);
        in.setCheckpoint();
      }
      right_ = int32_t(std::min<int64_t>(int64_t(x_) + width_, rect.br.x));
      current_->readRect(Rect(x_, y_, right_, bandBottom_), in, handler, pf);
      current_ = nullptr;
      x_ = right_;
      if (x_ >= rect.br.x) {
        x_ = rect.tl.x;
        y_ = bandBottom_;
        bandBottom_ = std::min(y_ + kBandHeight, rect.br.y);
      }
    }
  });
  inProgress_ = false;
}

void JrleDecoder::abandonRect() {
  current_ = nullptr;
  inProgress_ = false;
  jpeg_.abandonRect();
  zrle_.abandonRect();
}

}  // namespace rfb
