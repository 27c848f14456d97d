#pragma once

#include <memory>

#include "rfb/FullFramePixelBuffer.h"

namespace rfb {

class ImageLoader;

// A buffer that owns its memory and follows changes of format and size.
// Rectangles must stay inside the 16-bit plane that regions use.
class ManagedPixelBuffer : public ConfigurablePixelBuffer {
 public:
  // The new pixels are not cleared.
  ManagedPixelBuffer(const PixelFormat& pf, const Rect& rect, const ColourMap* cm = nullptr);
  // Empty, or the loader's image in the loader's format.
  explicit ManagedPixelBuffer(ImageLoader* loader = nullptr);
  ~ManagedPixelBuffer() override;

  // A different format clears every byte; an equal one changes nothing.
  void setPF(const PixelFormat& pf) override;
  // Keeps the top-left corner; the pixels are cleared, except those that
  // still fit when keepContents is set.
  void setSize(plat::Point size) override;

  // Moves the rectangle to a new top-left corner; pixels and size stay.
  void moveTo(plat::Point tl) {
    rect_ = Rect(tl, plat::Point(tl.x + rect_.width(), tl.y + rect_.height()));
  }

  // Where the pixels' memory comes from, instead of the heap: a block from
  // allocate goes back to release. What the buffer holds moves there now.
  using Allocate = void* (*)(size_t bytes);
  using Release = void (*)(void* block);
  void setAllocator(Allocate allocate, Release release);

  void setKeepContents(bool keep) { keepContents_ = keep; }
  bool keepContents() const { return keepContents_; }
  int32_t capacity() const { return capacity_; }
  // Bytes the rectangle needs in the current format.
  int64_t sizeBytes() const;

  // Hands the memory to the caller; the buffer is left empty at its top-left
  // corner. Only for heap memory (no allocator set).
  std::unique_ptr<uint8_t[]> releaseData();
  // Takes memory of at least sizeBytes; rows become the rectangle's width apart.
  void adoptData(std::unique_ptr<uint8_t[]> data, int32_t capacity);
  void adoptData(std::unique_ptr<uint8_t[]> data, int32_t capacity, const Rect& rect);

 protected:
  // Grows the memory to what the rectangle and format need; never shrinks it.
  void checkDataSize();

 private:
  void freeData();
  struct Free {
    Release release;  // null: the heap
    void operator()(uint8_t* p) const;
  };
  using Memory = std::unique_ptr<uint8_t[], Free>;
  Memory allocate(size_t bytes) const;

  Memory mem_;
  Allocate allocate_ = nullptr;
  Release release_ = nullptr;
  bool keepContents_ = false;
  int32_t capacity_ = 0;
};

}  // namespace rfb
