/*
 * Serves pixels from the source buffer, choosing between a direct pass-through, a zero fill and a
 * copy with blanked parts by how the rectangle lies to the blank region. A null source can be
 * constructed but not read.
 */
#include "rfb/BlankablePixelBuffer.h"

#include "plat/Assert.h"
#include "rfb/RgnRect.h"

namespace rfb {

BlankablePixelBuffer::BlankablePixelBuffer(const PixelBuffer* source)
    : PixelBuffer(source ? source->getPf() : PixelFormat(), source ? source->getRect() : Rect(),
                  source ? source->getColourMap() : nullptr),
      pb_(source),
      scratch_(format_, Rect(), colourMap_) {}

BlankablePixelBuffer::~BlankablePixelBuffer() = default;

const uint8_t* BlankablePixelBuffer::getPixelsR(const Rect& r, int32_t* stride) const {
  PLAT_ASSERT(pb_);
  RgnRect box(r);
  int inside = blank.rectIn(box);
  if (inside == Xregion::kRectOut) return pb_->getPixelsR(r, stride);

  // Placed at the rectangle's own origin, so source coordinates hold in the scratch buffer too.
  scratch_.moveTo(r.tl);
  scratch_.setSize(r.size());
  if (inside == Xregion::kRectIn) {
    scratch_.fillRect(r, 0);
  } else {
    int32_t srcStride = 0;
    const uint8_t* src = pb_->getPixelsR(r, &srcStride);
    scratch_.imageRect(r, src, srcStride);
    Region part;
    // Clipped to the rectangle, since the blank region may reach beyond the scratch buffer.
    part.setIntersect(blank, Region(r));
    for (const RgnRect& b : part) scratch_.fillRect(Rect(b), 0);
  }
  return scratch_.getPixelsRW(r, stride);
}

}  // namespace rfb
