#pragma once

#include <algorithm>

#include "plat/DString.h"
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
  constexpr Point size() const { return Point(width(), height()); }
  constexpr bool isEmpty() const { return !(br.x > tl.x && br.y > tl.y); }
  constexpr bool encloses(const Rect& r) const {
    return r.tl.x >= tl.x && r.tl.y >= tl.y && r.br.x <= br.x && r.br.y <= br.y;
  }
  // Never leaves tl beyond br: disjoint rectangles give an empty rectangle
  // collapsed onto the bottom-right corner in the empty dimension.
  constexpr Rect intersect(const Rect& r) const {
    Rect out;
    out.br.x = std::min(br.x, r.br.x);
    out.br.y = std::min(br.y, r.br.y);
    out.tl.x = std::min(out.br.x, std::max(tl.x, r.tl.x));
    out.tl.y = std::min(out.br.y, std::max(tl.y, r.tl.y));
    return out;
  }
  constexpr Rect translate(Point p) const {
    return Rect(tl.x + p.x, tl.y + p.y, br.x + p.x, br.y + p.y);
  }
  // "x1,y1 to x2,y2", the form used in logs and messages.
  plat::ShortStr text() const { return plat::ShortStr("%d,%d to %d,%d", tl.x, tl.y, br.x, br.y); }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace rfb
