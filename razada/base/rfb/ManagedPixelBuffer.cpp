#include "rfb/ManagedPixelBuffer.h"

#include <cstring>
#include <new>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rfb/ImageLoader.h"
#include "rfb/RgnRect.h"

namespace rfb {

ManagedPixelBuffer::ManagedPixelBuffer(const PixelFormat& pf, const Rect& rect, const ColourMap* cm)
    : ConfigurablePixelBuffer(pf, rect, cm) {
  checkDataSize();
}

ManagedPixelBuffer::ManagedPixelBuffer(ImageLoader* loader) {
  if (!loader) return;
  format_ = loader->getPf();
  setSize(loader->getSize());
  loader->load(*this, plat::Point(0, 0));
}

ManagedPixelBuffer::~ManagedPixelBuffer() = default;

void ManagedPixelBuffer::Free::operator()(uint8_t* p) const {
  if (release)
    release(p);
  else
    delete[] p;
}

ManagedPixelBuffer::Memory ManagedPixelBuffer::allocate(size_t bytes) const {
  if (!allocate_) return Memory(new uint8_t[bytes], Free{});
  void* block = allocate_(bytes);
  if (!block) throw std::bad_alloc();
  return Memory(static_cast<uint8_t*>(block), Free{release_});
}

void ManagedPixelBuffer::setAllocator(Allocate allocate, Release release) {
  PLAT_ASSERT(!allocate == !release);
  allocate_ = allocate;
  release_ = release;
  if (!mem_) return;
  Memory moved = this->allocate(size_t(capacity_));
  std::memcpy(moved.get(), mem_.get(), size_t(capacity_));
  mem_ = std::move(moved);
  data_ = mem_.get();
}

int64_t ManagedPixelBuffer::sizeBytes() const {
  return int64_t(format_.bpp / 8) * rect_.height() * rect_.width();
}

void ManagedPixelBuffer::freeData() {
  mem_.reset();
  data_ = nullptr;
  capacity_ = 0;
}

void ManagedPixelBuffer::checkDataSize() {
  stride_ = rect_.width();
  // In 64 bits: a large size must never wrap into a small allocation.
  const int64_t n = sizeBytes();
  if (n == 0) {
    freeData();
    return;
  }
  if (n <= capacity_) return;
  PLAT_ASSERT(Rect(RgnRect(rect_)) == rect_);
  if (n > INT32_MAX)
    throw plat::Exception(1, "Pixel buffer of %dx%d at %d bpp is too large", rect_.width(),
                          rect_.height(), format_.bpp);
  mem_ = allocate(size_t(n));
  data_ = mem_.get();
  capacity_ = int32_t(n);
}

void ManagedPixelBuffer::setPF(const PixelFormat& pf) {
  if (pf.equal(format_)) return;
  const PixelFormat old = format_;
  format_ = pf;
  try {
    checkDataSize();
  } catch (...) {
    format_ = old;
    stride_ = rect_.width();
    throw;
  }
  if (data_) std::memset(data_, 0, size_t(capacity_));
}

void ManagedPixelBuffer::setSize(plat::Point size) {
  if (rect_.width() == size.x && rect_.height() == size.y) return;
  const Rect oldRect = rect_;
  Memory old = std::move(mem_);
  data_ = nullptr;
  capacity_ = 0;
  stride_ = 0;
  // Wrapping here is harmless: such a rectangle fails the 16-bit check.
  rect_.br.x = int32_t(uint32_t(rect_.tl.x) + uint32_t(size.x));
  rect_.br.y = int32_t(uint32_t(rect_.tl.y) + uint32_t(size.y));
  try {
    checkDataSize();
  } catch (...) {
    // Never left claiming pixels it has no memory for.
    rect_.br = rect_.tl;
    throw;
  }
  if (data_) std::memset(data_, 0, size_t(capacity_));
  if (keepContents_ && old) imageRect(oldRect, old.get(), 0);
}

std::unique_ptr<uint8_t[]> ManagedPixelBuffer::releaseData() {
  PLAT_ASSERT(!mem_.get_deleter().release);
  std::unique_ptr<uint8_t[]> out(mem_.release());
  data_ = nullptr;
  capacity_ = 0;
  stride_ = 0;
  rect_.br = rect_.tl;
  return out;
}

void ManagedPixelBuffer::adoptData(std::unique_ptr<uint8_t[]> data, int32_t capacity) {
  PLAT_ASSERT(!release_);
  mem_ = Memory(data.release(), Free{});
  data_ = mem_.get();
  capacity_ = capacity;
  stride_ = rect_.width();
  PLAT_ASSERT(capacity_ >= sizeBytes());
}

void ManagedPixelBuffer::adoptData(std::unique_ptr<uint8_t[]> data, int32_t capacity,
                                   const Rect& rect) {
  rect_ = rect;
  adoptData(std::move(data), capacity);
}

}  // namespace rfb
