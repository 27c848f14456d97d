/*
 * Draws a cursor image into the target's pixel buffer after saving the pixels beneath, and puts
 * them back before the image moves or changes. A non-empty saved_ means the image is currently
 * drawn.
 */
#include "rfb/StagingBuffer.h"

#include <algorithm>

#include "rfb/RenderingHandler.h"

namespace rfb {

void StagingBuffer::setImage(const plat::SharedPtr<Cursor>& image) {
  flush();
  image_ = image;
}

void StagingBuffer::moveTo(Point position) {
  if (position == position_ && !saved_.isEmpty()) return;
  flush();
  position_ = position;
  show();
}

void StagingBuffer::show() {
  if (!image_.get() || !saved_.isEmpty()) return;
  FullFramePixelBuffer* pb = target_->getPixelBuffer();
  if (!pb) return;
  const Rect& buffer = pb->getRect();
  Rect image = image_->getRect().translate(position_);
  Rect area;
  area.br.x = std::min(buffer.br.x, image.br.x);
  area.br.y = std::min(buffer.br.y, image.br.y);
  // Capping at the lower right corner keeps the area from turning inside out: with a buffer 100
  // wide and an image at 120, both edges become 100 and the area is empty.
  area.tl.x = std::min(std::max(buffer.tl.x, image.tl.x), area.br.x);
  area.tl.y = std::min(std::max(buffer.tl.y, image.tl.y), area.br.y);
  if (area.isEmpty()) return;
  const int bytes = pb->getPf().bpp / 8;
  int64_t need = int64_t(bytes) * area.width() * area.height();
  if (need > save_.size()) save_.assign(0, nullptr, static_cast<int32_t>(need));
  // The pixels must be read before draw() covers them.
  pb->getImage(save_.data(), area);
  saved_ = area;
  savedBpp_ = pb->getPf().bpp;
  image_->draw(*pb, position_);
  target_->damaged(area);
}

void StagingBuffer::flush() {
  if (saved_.isEmpty()) return;
  Rect area = saved_;
  // Cleared even if the restore is skipped below, so show() can draw again.
  saved_ = Rect();
  FullFramePixelBuffer* pb = target_->getPixelBuffer();
  // A buffer whose pixel size changed meanwhile was redrawn from scratch anyway.
  if (!pb || pb->getPf().bpp != savedBpp_) return;
  pb->imageRect(area, save_.data());
  target_->damaged(area);
}

}  // namespace rfb
