#include "svr/ShmPixelBuffer.h"

#include "plat/Exception.h"

namespace svr {

ShmPixelBuffer::ShmPixelBuffer(const rfb::PixelFormat& pf, const rfb::Rect& rect, int32_t stride)
    : FullFramePixelBuffer(pf, rect, nullptr) {
  layOut(rect, stride);
}

ShmPixelBuffer::ShmPixelBuffer(const rfb::PixelFormat& pf)
    : FullFramePixelBuffer(pf, rfb::Rect(), nullptr) {}

void ShmPixelBuffer::layOut(const rfb::Rect& rect, int32_t stride) {
  // Until the new segment exists the buffer is empty, never over freed memory.
  data_ = nullptr;
  shm_.reset();
  rect_ = rfb::Rect();
  stride_ = 0;
  const int32_t rowPixels = stride > 0 ? stride : rect.width();
  int64_t bytes = int64_t(rowPixels) * rect.height() * getPf().bytesPerPixel();
  if (rowPixels < rect.width() || bytes <= 0 || bytes > int64_t(UINT32_MAX))
    throw plat::Exception(1, "ShmPixelBuffer: bad size %dx%d stride %d", rect.width(),
                          rect.height(), rowPixels);
  shm_ = std::make_unique<plat::SharedMemPosix>(static_cast<uint32_t>(bytes));
  data_ = shm_->data();
  rect_ = rect;
  stride_ = rowPixels;
}

ShmPixelBuffer::~ShmPixelBuffer() = default;

}  // namespace svr
