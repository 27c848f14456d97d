#pragma once

namespace ui {

// Positions and sizes of native views in logical pixels with a top-left
// origin, as the platform reports them (fractions included). Integer
// geometry elsewhere truncates toward zero.
struct DPoint {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(const DPoint&, const DPoint&) = default;
};

struct DSize {
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const DSize&, const DSize&) = default;
};

struct DRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool contains(DPoint p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  friend constexpr bool operator==(const DRect&, const DRect&) = default;
};

}  // namespace ui
