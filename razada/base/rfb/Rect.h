#pragma once

#include "plat/Point.h"

namespace rfb {

using Point = plat::Point;

// Top-left inclusive, bottom-right exclusive.
struct Rect {
  Point tl;
  Point br;

  constexpr Rect() = default;
  constexpr Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) : tl(x1, y1), br(x2, y2) {}
  constexpr Rect(Point tl_, Point br_) : tl(tl_), br(br_) {}
  // The rectangle of a size placed at the origin.
  explicit constexpr Rect(Point size) : br(size) {}

  constexpr int32_t width() const { return br.x - tl.x; }
  constexpr int32_t height() const { return br.y - tl.y; }
  constexpr bool isEmpty() const { return !(br.x > tl.x && br.y > tl.y); }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace rfb
