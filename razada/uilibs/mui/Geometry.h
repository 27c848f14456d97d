#pragma once

#include <cstdint>

namespace mui {

// Element geometry in pixels, origin top-left of the parent's content area.
struct Size {
  int32_t width = 0;
  int32_t height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// Right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A native view's frame around an element's rectangle: the insets say how
// far the frame reaches beyond the rectangle on each side (a bezel, a focus
// ring). Sizes and positions are the rectangle's.
struct PeerFrame {
  Rect insets;
  Rect frame{0, 0, 1, 1};

  // Keeps the origin.
  void setSize(Size size) {
    frame.right = frame.left + size.width + insets.left + insets.right;
    frame.bottom = frame.top + size.height + insets.top + insets.bottom;
  }
  Size size() const {
    return {frame.right - frame.left - insets.left - insets.right,
            frame.bottom - frame.top - insets.top - insets.bottom};
  }
  // Keeps the size.
  void setPosition(Point pos) {
    frame = {pos.x - insets.left, pos.y - insets.top,
             pos.x - insets.left + frame.right - frame.left,
             pos.y - insets.top + frame.bottom - frame.top};
  }
  // The rectangle's origin in the parent's frame coordinates.
  Point position() const { return {frame.left + insets.left, frame.top + insets.top}; }
};

}  // namespace mui
