#pragma once

#include "plat/Point.h"

namespace qvutil {

// Decides when a pointer pressed over a draggable item has moved far enough
// (1.25 mm, through the ppmm setting) for a drag to begin. One per press.
class DragDetector {
 public:
  explicit DragDetector(plat::Point start) : start_(start) {}

  // True exactly once: at the first position farther than the threshold from
  // the press along either axis.
  bool check(plat::Point position);

  plat::Point start() const { return start_; }
  bool started() const { return started_; }

  // The threshold in units for the current ppmm: 10 * ppmm / 8, halves up.
  static int threshold();

 private:
  plat::Point start_;
  bool started_ = false;
};

}  // namespace qvutil
