#include "rfb/RREDecoder.h"

#include <algorithm>

#include "plat/Exception.h"
#include "rfb/PixelRead.h"
#include "rfb/RenderingHandler.h"

namespace rfb {

RREDecoder::~RREDecoder() = default;

void RREDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                          const PixelFormat& pf) {
  resumable([&] {
    FullFramePixelBuffer& pb = targetFor(handler, pf);
    const int bytes = pf.bpp / 8;
    if (remaining_ == 0) {
      uint32_t count = in.readU32();
      uint32_t background = readPixel(in, bytes);
      remaining_ = count;
      pb.fillRect(rect, background);
      handler.damaged(rect);
      in.setCheckpoint();
    }
    while (remaining_ > 0) {
      uint32_t pixel = readPixel(in, bytes);
      uint32_t x = in.readU16(), y = in.readU16(), w = in.readU16(), h = in.readU16();
      // A subrectangle may only paint inside its own rectangle.
      if (x + w > uint32_t(std::max(rect.width(), 0)) ||
          y + h > uint32_t(std::max(rect.height(), 0)))
        throw plat::ProtocolError("bad RRE data");
      Rect sub(rect.tl.x + int32_t(x), rect.tl.y + int32_t(y), rect.tl.x + int32_t(x + w),
               rect.tl.y + int32_t(y + h));
      pb.fillRect(sub, pixel);
      handler.damaged(sub);
      in.setCheckpoint();
      remaining_--;
    }
  });
}

}  // namespace rfb
