#include "svr/DisplayPixelBuffer.h"

#include "rfb/PixelFormat.h"

namespace svr {

namespace {

rfb::Rect scaled(const rfb::Rect& r, int s) {
  return rfb::Rect(r.tl.x * s, r.tl.y * s, r.br.x * s, r.br.y * s);
}

}  // namespace

DisplayPixelBuffer::DisplayPixelBuffer(const os::DisplayInfo& display, int scale, uint8_t* memory,
                                       int32_t stride)
    : FullFramePixelBuffer(rfb::PixelFormat::rgb888(), scaled(display.bounds, scale), nullptr),
      display_(display),
      scale_(scale) {
  stride_ = memory && stride > 0 ? stride : width();
  if (!memory) {
    owned_ = std::make_unique<uint8_t[]>(size_t(width()) * size_t(height()) * 4);
    memory = owned_.get();
  }
  useMemory(memory);
}

DisplayPixelBuffer::~DisplayPixelBuffer() = default;

void DisplayPixelBuffer::useMemory(uint8_t* memory) {
  data_ = memory;
  fillRect(getRect(), 0);
}

}  // namespace svr
