/*
 * Starts the wall time at a fixed date and moves both clocks together.
 */
#include "FakeClock.h"

namespace plattest {

FakeClock::FakeClock() : wall_(plat::makeTime(2025, 1, 1, 0, 0, 0)) {}

void FakeClock::advanceTicks(int64_t ticks) {
  mono_ += ticks;
  wall_ += ticks;
}

}  // namespace plattest
