#pragma once

#include <cstdint>

namespace plat {

// A position, or a size (width in x, height in y).
struct Point {
  int32_t x = 0;
  int32_t y = 0;

  constexpr Point() = default;
  constexpr Point(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

}  // namespace plat
