#pragma once

#include <cstdint>

#include "plat/PowerEvents.h"
#include "plat/Timer.h"

namespace plat {

// Fires once at a wall-clock deadline, on the thread that started it. The
// monotonic timers stand still while the computer sleeps, so the wait is
// re-armed in steps of at most five minutes and again on every wake.
class AbsoluteTimer : private Timer::Callback, private PowerCallback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void absoluteTimerFired(AbsoluteTimer* timer) = 0;
  };

  static constexpr int32_t kMaxWaitMs = 300000;
  static constexpr int32_t kMinWaitMs = 5;

  explicit AbsoluteTimer(Callback* callback);
  ~AbsoluteTimer() override;
  AbsoluteTimer(const AbsoluteTimer&) = delete;
  AbsoluteTimer& operator=(const AbsoluteTimer&) = delete;

  // (Re)starts for a deadline in wall-clock ticks (see plat::timeNow).
  void start(int64_t deadline);
  void cancel();
  // The deadline of the last start; 0 once cancelled.
  int64_t deadline() const { return deadline_; }
  bool isRunning() const { return timer_.isRunning(); }
  // The milliseconds the inner timer waits for a deadline at wall time `now`.
  static int32_t waitMs(int64_t deadline, int64_t now);

 private:
  bool timerExpired(Timer* timer) override;
  void powerWake() override;
  void rearm();
  void unregisterPower();

  int64_t deadline_ = 0;
  Callback* callback_;
  Timer timer_;
  PowerCallback* powerSlot_ = nullptr;
  PowerEvents* powerSource_ = nullptr;
};

}  // namespace plat
