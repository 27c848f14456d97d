#pragma once

#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelBuffer.h"
#include "rfb/Region.h"

namespace rfb {

// Another buffer with a region of it reading as pixel value 0. Rectangles
// clear of the region come straight from the source; others are copied and
// blanked in scratch memory, valid until the next call or until the blanked
// region changes. The source is not owned.
class BlankablePixelBuffer : public PixelBuffer {
 public:
  explicit BlankablePixelBuffer(const PixelBuffer* source);
  ~BlankablePixelBuffer() override;

  const uint8_t* getPixelsR(const Rect& r, int32_t* stride) const override;

  // The owner assigns the blanked area whenever it changes.
  Region blank;

 private:
  const PixelBuffer* pb_;
  mutable ManagedPixelBuffer scratch_;
};

}  // namespace rfb
