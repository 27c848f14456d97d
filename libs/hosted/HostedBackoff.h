#pragma once

#include <cstdint>

#include "plat/Time.h"

namespace hosted {

// The delay before the next retry of a cloud operation that keeps failing:
// 5 s, doubling after each use up to the caller's maximum. After a success
// the owner resets it, or schedules a reset 60 s on so that a connection
// that fails again at once does not start over at 5 s.
class HostedBackoff {
 public:
  static constexpr int32_t kMinSecs = 5;
  static constexpr int32_t kResetSecs = 60;

  // The clock is the owner's (null: the system's).
  explicit HostedBackoff(const plat::Clock* clock = nullptr) : clock_(clock) {}

  int32_t next(int32_t maxSecs);
  void reset();
  void scheduleReset();

  int32_t delaySecs() const { return delaySecs_; }
  int64_t resetAt() const { return resetAt_; }

 private:
  const plat::Clock* clock_;
  int32_t delaySecs_ = kMinSecs;
  int64_t resetAt_ = -1;
};

}  // namespace hosted
