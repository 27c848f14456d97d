#include "plat/AbsoluteTimer.h"

namespace plat {

AbsoluteTimer::Callback::~Callback() = default;

AbsoluteTimer::AbsoluteTimer(Callback* callback) : callback_(callback), timer_(this) {}

AbsoluteTimer::~AbsoluteTimer() { cancel(); }

int32_t AbsoluteTimer::waitMs(int64_t deadline, int64_t now) {
  if (now > deadline) return 0;
  // The difference of two int64 values always fits an unsigned 64-bit one.
  const uint64_t ticks = static_cast<uint64_t>(deadline) - static_cast<uint64_t>(now);
  const uint64_t ms = ticks / kTicksPerMs + (ticks % kTicksPerMs != 0);
  if (ms > static_cast<uint64_t>(kMaxWaitMs)) return kMaxWaitMs;
  return ms < 6 ? kMinWaitMs : static_cast<int32_t>(ms);
}

void AbsoluteTimer::start(int64_t deadline) {
  // One call replaces an earlier registration, so the system's notifications
  // are not stopped and started again in between.
  PowerEvents* source = PowerEvents::installed();
  if (powerSource_ != source) unregisterPower();
  if (source) {
    source->setCallback(powerSlot_, this, true);
    powerSource_ = source;
  }
  deadline_ = deadline;
  rearm();
}

void AbsoluteTimer::cancel() {
  unregisterPower();
  deadline_ = 0;
  timer_.cancel();
}

void AbsoluteTimer::rearm() { timer_.start(waitMs(deadline_, TimerManager::current().wallNow())); }

void AbsoluteTimer::unregisterPower() {
  if (powerSource_) powerSource_->setCallback(powerSlot_, nullptr, false);
  powerSource_ = nullptr;
  powerSlot_ = nullptr;
}

bool AbsoluteTimer::timerExpired(Timer*) {
  if (TimerManager::current().wallNow() <= deadline_) {
    rearm();
  } else {
    unregisterPower();
    callback_->absoluteTimerFired(this);
  }
  return false;
}

void AbsoluteTimer::powerWake() { rearm(); }

}  // namespace plat
