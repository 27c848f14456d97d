#include "qvutil/Animation.h"

#include <algorithm>

#include "qvutil/PngFile.h"
#include "rfb/PixelCopy.h"
#include "rfb/RenderingHandler.h"

namespace qvutil {

Animation::Animation() : timer_(this) {}

Animation::~Animation() { timer_.cancel(); }

void Animation::addFrame(rfb::PixelBuffer* pb, bool owned) {
  frames_.push_back(pb);
  if (owned) ownedFrames_.emplace_back(pb);
  const rfb::Rect& fr = pb->getRect();
  if (fr.isEmpty()) return;
  rfb::Rect bg = background_.getRect();
  rfb::Rect u = bg.isEmpty() ? fr
                             : rfb::Rect(std::min(bg.tl.x, fr.tl.x), std::min(bg.tl.y, fr.tl.y),
                                         std::max(bg.br.x, fr.br.x), std::max(bg.br.y, fr.br.y));
  background_.moveTo(u.tl);
  background_.setSize(u.size());
}

void Animation::addPngFrame(uint32_t size, const void* data) {
  PngFile png(size, data, true);
  addFrame(new rfb::ManagedPixelBuffer(&png), true);
}

void Animation::start(rfb::RenderingHandler* target, plat::Point position, int32_t intervalMs) {
  target_ = target;
  position_ = position;
  rfb::FullFramePixelBuffer* pb = target_->getPixelBuffer();
  if (pb) {
    background_.setPF(pb->getPf());
    const rfb::Rect& bg = background_.getRect();
    pb->copyRectTo(plat::Point(bg.tl.x + position.x, bg.tl.y + position.y), background_, bg,
                   rfb::pixelOpCopy);
  }
  timer_.start(intervalMs);
  timerExpired(&timer_);
}

void Animation::stop() {
  target_ = nullptr;
  timer_.cancel();
}

bool Animation::timerExpired(plat::Timer*) {
  // Nothing to play: the timer stops.
  if (!target_ || frames_.empty()) return false;
  rfb::PixelBuffer* frame = frames_[current_];
  current_ = (current_ + 1) % frames_.size();
  rfb::FullFramePixelBuffer* pb = target_->getPixelBuffer();
  if (!pb) return true;
  const rfb::Rect& bg = background_.getRect();
  rfb::Rect r = bg.translate(position_);
  background_.copyRectTo(bg.tl, *pb, r, rfb::pixelOpCopy);
  frame->copyRectTo(bg.tl, *pb, r, rfb::pixelOpOver);
  target_->damaged(r);
  return true;
}

}  // namespace qvutil
