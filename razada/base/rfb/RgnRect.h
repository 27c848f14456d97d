#pragma once

#include <cstdint>

#include "rfb/Rect.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

// The box regions are made of: 16-bit coordinates, x2 and y2 exclusive.
struct RgnRect {
  int16_t x1 = 0;
  int16_t y1 = 0;
  int16_t x2 = 0;
  int16_t y2 = 0;

  constexpr RgnRect() = default;
  constexpr RgnRect(int16_t x1_, int16_t y1_, int16_t x2_, int16_t y2_)
      : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {}
  // Each coordinate clamped to the 16-bit range on its own.
  explicit constexpr RgnRect(const Rect& r)
      : x1(clamp16(r.tl.x)), y1(clamp16(r.tl.y)), x2(clamp16(r.br.x)), y2(clamp16(r.br.y)) {}
  explicit constexpr operator Rect() const { return Rect(x1, y1, x2, y2); }

  constexpr bool isEmpty() const { return !(x1 < x2 && y1 < y2); }
  constexpr int32_t width() const { return int32_t(x2) - x1; }
  constexpr int32_t height() const { return int32_t(y2) - y1; }

  // Eight bytes: x1, y1, x2, y2, each big-endian.
  void read(rdr::InStream& is);
  void write(rdr::OutStream& os) const;

  static constexpr int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
  }
  // True when the rectangle survives the trip through 16 bits unchanged.
  static constexpr bool fits(const Rect& r) { return Rect(RgnRect(r)) == r; }

  friend constexpr bool operator==(const RgnRect&, const RgnRect&) = default;
};

}  // namespace rfb
