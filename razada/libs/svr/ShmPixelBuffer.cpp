#include "svr/ShmPixelBuffer.h"

#include "plat/Exception.h"

namespace svr {

ShmPixelBuffer::ShmPixelBuffer(const rfb::PixelFormat& pf, const rfb::Rect& rect, int32_t stride)
    : FullFramePixelBuffer(pf, rect, nullptr) {
  stride_ = stride > 0 ? stride : rect.width();
  int64_t bytes = int64_t(stride_) * rect.height() * pf.bytesPerPixel();
  if (stride_ < rect.width() || bytes <= 0 || bytes > int64_t(UINT32_MAX))
    throw plat::Exception(1, "ShmPixelBuffer: bad size %dx%d stride %d", rect.width(),
                          rect.height(), stride_);
  shm_ = std::make_unique<plat::SharedMemPosix>(static_cast<uint32_t>(bytes));
  data_ = shm_->data();
}

ShmPixelBuffer::~ShmPixelBuffer() = default;

}  // namespace svr
