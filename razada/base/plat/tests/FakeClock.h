#pragma once

#include <cstdint>

#include "plat/Time.h"

namespace plattest {

// A clock that moves only when told: tests of timers run without sleeping.
class FakeClock : public plat::Clock {
 public:
  // Starts at a fixed wall time of 2025-01-01T00:00:00Z, monotonic 0.
  FakeClock();
  int64_t monotonicNow() const override { return mono_; }
  int64_t timeNow() const override { return wall_; }

  // Time passes while the computer is awake: both clocks move.
  void advanceTicks(int64_t ticks);
  void advanceMs(int64_t ms) { advanceTicks(ms * plat::kTicksPerMs); }
  // The computer sleeps: only the wall clock moves.
  void sleepMs(int64_t ms) { wall_ += ms * plat::kTicksPerMs; }
  // The wall clock is set, as by a user or a time service.
  void setWall(int64_t ticks) { wall_ = ticks; }

 private:
  int64_t mono_ = 0;
  int64_t wall_;
};

}  // namespace plattest
