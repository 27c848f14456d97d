/*
 * Keeps a resized copy of another pixel buffer up to date, area by area. setSize and setPF pass
 * their change to the scaler and then resize the private buffer, which is emptied when source
 * pixels can be handed out directly. While scaling, a change in the source shows in getPixelsR
 * after grabRegion has refreshed the source and rescaled that area.
 */
#include "qvutil/ScaledPixelBuffer.h"

#include "plat/Assert.h"
#include "rfb/Region.h"
#include "rfb/RgnRect.h"

namespace qvutil {

namespace {

// Rounds down for negative values too, where plain division rounds towards zero: -1 over 3 gives
// -1 here and 0 in ceilDiv. The divisor must be positive.
int32_t floorDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? a / b : -((-a + b - 1) / b)); }
int32_t ceilDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? (a + b - 1) / b : -(-a / b)); }

}  // namespace

ScaledPixelBuffer::ScaledPixelBuffer(rfb::PixelBuffer* source, plat::Point size,
                                     const rfb::PixelFormat& pf, const rfb::ColourMap* cm,
                                     bool grabNow) {
  setSize(size);
  setPF(pf, cm);
  setSource(source, false);
  if (grabNow) grabRect();
}

ScaledPixelBuffer::ScaledPixelBuffer(rfb::PixelBuffer* source, plat::Point size, bool grabNow) {
  setSize(size);
  setSource(source, true);
  if (grabNow) grabRect();
}

ScaledPixelBuffer::~ScaledPixelBuffer() = default;

bool ScaledPixelBuffer::passesThrough() const {
  const Scaler::Coords& c = scaler_.coords();
  return c.dstSz == c.srcSz && (!source_ || format_.equal(source_->getPf()));
}

void ScaledPixelBuffer::sizeMember() {
  scaled_.setSize(passesThrough() ? plat::Point(0, 0) : rect_.size());
}

void ScaledPixelBuffer::setSize(plat::Point size) {
  rect_.br = plat::Point(rect_.tl.x + size.x, rect_.tl.y + size.y);
  scaler_.setDstSize(size);
  scaler_.chooseKernel();
  sizeMember();
}

// Scaled pixels are addressed relative to the top-left corner, so a move needs no rescaling.
void ScaledPixelBuffer::moveTo(plat::Point tl) {
  const plat::Point size = rect_.size();
  rect_ = rfb::Rect(tl, plat::Point(tl.x + size.x, tl.y + size.y));
}

void ScaledPixelBuffer::setPF(const rfb::PixelFormat& pf, const rfb::ColourMap* cm) {
  format_ = pf;
  colourMap_ = cm;
  scaler_.setDstPf(pf);
  scaler_.setDstColourMap(cm);
  scaler_.chooseKernel();
  scaled_.setPF(pf);
  scaled_.setColourMap(cm);
  sizeMember();
}

void ScaledPixelBuffer::setSource(rfb::PixelBuffer* source, bool usePf) {
  PLAT_ASSERT(source);
  source_ = source;
  scaler_.setSource(source, usePf);
  // The palette reported is the one the scaled pixels are encoded with.
  if (usePf) setPF(source->getPf(), source->getColourMap());
  if (scaled_.getRect().isEmpty()) {
    const plat::Point size = source->getRect().size();
    rect_.br = plat::Point(rect_.tl.x + size.x, rect_.tl.y + size.y);
    scaler_.setDstSize(size);
    scaler_.chooseKernel();
    sizeMember();
  }
}

const uint8_t* ScaledPixelBuffer::getPixelsR(const rfb::Rect& r, int32_t* stride) const {
  PLAT_ASSERT(source_);
  if (passesThrough()) {
    // Maps view coordinates to the source's: with the view at 10 and the source at 0, column 12
    // becomes column 2.
    const plat::Point& stl = source_->getRect().tl;
    return source_->getPixelsR(r.translate(plat::Point(stl.x - rect_.tl.x, stl.y - rect_.tl.y)),
                               stride);
  }
  return scaled_.getPixelsRW(r.translate(plat::Point(-rect_.tl.x, -rect_.tl.y)), stride);
}

void ScaledPixelBuffer::grabRegion(const rfb::Region& region) {
  if (region.isEmpty() || !source_) return;
  const Scaler::Coords& c = scaler_.coords();
  if (c.srcSz.x <= 0 || c.srcSz.y <= 0 || c.dstSz.x <= 0 || c.dstSz.y <= 0) return;
  const rfb::Rect d = region.boundingRect().translate(plat::Point(-rect_.tl.x, -rect_.tl.y));
  // Rounded outwards, so that partly covered source pixels are included: going from 3 columns to
  // 2, view column 1 needs source columns 1 and 2.
  rfb::Rect foot(floorDiv(int64_t(d.tl.x) * c.srcSz.x, c.dstSz.x),
                 floorDiv(int64_t(d.tl.y) * c.srcSz.y, c.dstSz.y),
                 ceilDiv(int64_t(d.br.x) * c.srcSz.x, c.dstSz.x),
                 ceilDiv(int64_t(d.br.y) * c.srcSz.y, c.dstSz.y));
  foot = rfb::Rect(rfb::RgnRect(foot.translate(source_->getRect().tl)));
  // The source is refreshed first, in either mode, because the scaler reads its pixels below.
  source_->grabRegion(foot.isEmpty() ? rfb::Region() : rfb::Region(foot));
  if (passesThrough()) return;
  int32_t stride = 0;
  uint8_t* p = scaled_.getPixelsRW(d, &stride);
  scaler_.getImage(p, d, stride);
}

}  // namespace qvutil
