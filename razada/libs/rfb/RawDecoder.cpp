#include "rfb/RawDecoder.h"

#include <algorithm>
#include <climits>

#include "rfb/DecoderCallback.h"
#include "rfb/RenderingHandler.h"

namespace rfb {

RawDecoder::~RawDecoder() = default;

void RawDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                          const PixelFormat& pf) {
  if (rect.isEmpty()) return;
  resumable([&] {
    FullFramePixelBuffer& pb = targetFor(handler, pf);
    const int32_t bytes = pf.bpp / 8;
    const int32_t width = rect.width(), height = rect.height();
    int64_t total = int64_t(width) * height;
    int32_t pixels = 0;
    uint8_t* buf =
        callback_->getBuffer(bytes, width, int32_t(std::min<int64_t>(total, INT32_MAX)), &pixels);
    while (rowsDone_ < height) {
      int32_t rows = std::min(pixels / width, height - rowsDone_);
      if (reader_.idle()) reader_.init(&in, bytes * width * rows, buf);
      rdr::ByteReader::Data data = reader_.getData(true);
      Rect chunk(rect.tl.x, rect.tl.y + rowsDone_, rect.br.x, rect.tl.y + rowsDone_ + rows);
      pb.imageRect(chunk, data.ptr);
      handler.damaged(chunk);
      rowsDone_ += rows;
      in.setCheckpoint();
      reader_.reset();
    }
    rowsDone_ = 0;
  });
}

}  // namespace rfb
