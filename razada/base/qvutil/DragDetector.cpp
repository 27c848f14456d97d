#include "qvutil/DragDetector.h"

#include <cstdlib>

#include "plat/DisplayParams.h"

namespace qvutil {

int DragDetector::threshold() { return (10 * static_cast<int>(plat::ppmm) + 4) / 8; }

bool DragDetector::check(plat::Point position) {
  if (started_) return false;
  // Differences in 64 bits: coordinates far apart must not overflow.
  auto dist = [](int32_t a, int32_t b) { return std::llabs(static_cast<long long>(a) - b); };
  // The setting is read afresh for each axis, so a change shows at once.
  if (dist(start_.x, position.x) > threshold() || dist(start_.y, position.y) > threshold()) {
    started_ = true;
    return true;
  }
  return false;
}

}  // namespace qvutil
