#include "ui/AutoHider.h"

#include <algorithm>

#include "plat/Time.h"

namespace ui {

AutoHider::Widget::~Widget() = default;
AutoHider::Callback::~Callback() = default;

AutoHider::AutoHider(int edge, int visiblePart, Callback* callback)
    : animation_(this), delay_(this), callback_(callback), edge_(edge), visiblePart_(visiblePart) {}

AutoHider::~AutoHider() = default;

int64_t AutoHider::now() {
  // The clock of the timers that drive the animation (a test's, perhaps).
  const plat::TimerManager* manager = plat::TimerManager::currentOrNull();
  return manager ? manager->monotonicNow() : plat::monotonicNow();
}

int AutoHider::distance() const {
  if (!widget_) return 1;
  const plat::Point size = widget_->size();
  const int d = (edge_ == kLeft || edge_ == kRight ? size.x : size.y) - visiblePart_;
  return d < 2 ? 1 : d;
}

void AutoHider::updatePosition() {
  if (!widget_) return;
  const plat::Point size = widget_->size();
  const plat::Point parent = widget_->parentSize();
  const int offset = static_cast<int>(distance() * hidden_);
  plat::Point p;
  if (edge_ == kTop || edge_ == kBottom) {
    p.x = std::max(0, (parent.x - size.x) / 2);
    // The bottom edge of a top-down parent is its far edge; the top edge of
    // a bottom-up one is too.
    const bool farEdge = (edge_ == kBottom) != widget_->parentIsBottomUp();
    p.y = farEdge ? parent.y - size.y + offset : -offset;
  } else {
    p.x = edge_ == kLeft ? -offset : parent.x - size.x + offset;
    p.y = std::max(0, (parent.y - size.y) / 2);
  }
  widget_->setPosition(p);
}

void AutoHider::slide(bool show, int durationMs) {
  showing_ = show;
  durationMs_ = durationMs < 0 ? kDefaultDurationMs : durationMs;
  delay_.cancel();
  if (callback_) callback_->autoHideChanged(1, showing_, *this);
  if (durationMs_ != 0) {
    animation_.start(std::max(20, durationMs_ / distance()));
    lastTick_ = now();
    return;
  }
  animation_.cancel();
  hidden_ = showing_ ? 0 : 1;
  updatePosition();
  if (callback_) callback_->autoHideChanged(0, showing_, *this);
}

void AutoHider::showFor(int ms) {
  slide(true, 0);
  delay_.start(ms);
}

bool AutoHider::timerExpired(plat::Timer* timer) {
  if (timer == &delay_) {
    slide(false, kDefaultDurationMs);
    return false;
  }
  const int64_t reading = now();
  const int64_t elapsedMs = (reading - lastTick_) / plat::kTicksPerMs;
  lastTick_ = reading;
  const double step = static_cast<double>(elapsedMs) / (durationMs_ < 2 ? 1 : durationMs_);
  hidden_ = std::clamp(showing_ ? hidden_ - step : hidden_ + step, 0.0, 1.0);
  // Steps that add up to the whole way arrive, rounding or not.
  if (hidden_ < 1e-9) hidden_ = 0;
  if (hidden_ > 1 - 1e-9) hidden_ = 1;
  updatePosition();
  if (hidden_ != (showing_ ? 0.0 : 1.0)) return true;
  // The callback may end this hider: nothing is touched after it.
  if (callback_) callback_->autoHideChanged(0, showing_, *this);
  return false;
}

}  // namespace ui
