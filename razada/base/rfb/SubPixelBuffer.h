#pragma once

#include "plat/Point.h"
#include "rfb/PixelBuffer.h"

namespace rfb {

// A rectangle of another buffer seen as a buffer of its own, with its own
// coordinates starting at 0,0 when rebased. Copies nothing; the source is
// not owned and must outlive the view. Refresh requests are not passed on.
class SubPixelBuffer : public PixelBuffer {
 public:
  SubPixelBuffer(const PixelBuffer& source, const Rect& r, bool rebase);
  ~SubPixelBuffer() override;

  const uint8_t* getPixelsR(const Rect& r, int32_t* stride) const override;

  plat::Point origin() const { return origin_; }

 private:
  const PixelBuffer& source_;
  plat::Point origin_;
};

}  // namespace rfb
