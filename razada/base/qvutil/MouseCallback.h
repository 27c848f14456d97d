#pragma once

#include <cstdint>

namespace qvutil {

// One mouse event of a view, in the view's own coordinates.
struct MouseEvent {
  static constexpr uint32_t kPressed = 0;
  static constexpr uint32_t kClicked = 1;
  static constexpr uint32_t kDoubleClicked = 2;
  static constexpr uint32_t kSingleClickConfirmed = 3;  // no second click followed
  static constexpr uint32_t kMoved = 4;                 // moved or dragged
  static constexpr uint32_t kLeft = 5;
  static constexpr uint32_t kContextMenu = 6;

  uint32_t kind = 0;
  int32_t x = 0;
  int32_t y = 0;
  void* handler = nullptr;  // the native handler that produced it
};

// Receives the mouse events of a view.
class MouseCallback {
 public:
  virtual ~MouseCallback() = default;
  // True when the event was consumed.
  virtual bool onMouse(const MouseEvent& event) = 0;
};

}  // namespace qvutil
