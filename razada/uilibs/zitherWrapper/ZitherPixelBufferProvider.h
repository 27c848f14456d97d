#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfb/PixelBufferDataProvider.h"

namespace ztw {

// The smallest block given a segment of its own.
constexpr size_t kSegmentFrom = size_t{1} << 20;
void* allocateSegmentBytes(size_t bytes);
void freeSegmentBytes(void* p);

// Storage for a texture's bytes: a block of a screen's size lies in a
// System V shared memory segment of its own, which a window system can map
// and read in place instead of keeping a copy; smaller ones, or where no
// segment can be made, on the heap.
template <typename T>
struct SegmentAllocator {
  using value_type = T;
  SegmentAllocator() = default;
  template <typename U>
  SegmentAllocator(const SegmentAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(allocateSegmentBytes(n * sizeof(T))); }
  void deallocate(T* p, size_t) { freeSegmentBytes(p); }
  template <typename U>
  bool operator==(const SegmentAllocator<U>&) const {
    return true;
  }
};

// The segment a block from SegmentAllocator starts, or -1 (a heap block, or
// any other address).
int segmentOf(const void* p);

// Pixels owned for one texture: the caller sizes the bytes to width * height
// * 4, sets the size and draws straight into them.
class ZitherPixelBufferProvider : public rfb::PixelBufferDataProvider {
 public:
  using Bytes = std::vector<uint8_t, SegmentAllocator<uint8_t>>;

  ZitherPixelBufferProvider();
  ~ZitherPixelBufferProvider() override;

  plat::Point size() const override { return size_; }
  const uint8_t* data() const override { return borrowed_ ? borrowed_ : pixels_.data(); }
  // The shared memory segment the bytes lie in, from their start, or -1.
  int segment() const { return borrowed_ ? borrowedSegment_ : segmentOf(pixels_.data()); }

  Bytes& pixels() { return pixels_; }
  void setSize(int32_t width, int32_t height) { size_ = plat::Point(width, height); }
  // Shows bytes kept elsewhere (width * height * 4, rows packed) instead of
  // its own, which it lets go; they must outlive the texture's time on
  // screen. segment: the one they start, or -1.
  void borrow(const uint8_t* data, int32_t width, int32_t height, int segment = -1);
  bool borrowed() const { return borrowed_ != nullptr; }

 private:
  Bytes pixels_;
  plat::Point size_;
  const uint8_t* borrowed_ = nullptr;
  int borrowedSegment_ = -1;
};

}  // namespace ztw
