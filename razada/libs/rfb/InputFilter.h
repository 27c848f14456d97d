#pragma once

#include <cstdint>

#include "rfb/CMsgWriter.h"

namespace rfb {

// A link of the viewer's input chain: each event goes on to the next
// handler unless the filter keeps it. With no next handler events go nowhere.
class InputFilter : public InputHandler {
 public:
  explicit InputFilter(InputHandler* next = nullptr) : next_(next) {}
  ~InputFilter() override;

  void keyEvent(uint32_t keysym, bool down) override;
  void pointerEvent(Point position, uint32_t buttonMask, bool relative) override;
  void clientCutText(int32_t length, const char* text) override;

  InputHandler* next() const { return next_; }
  void setNext(InputHandler* next) { next_ = next; }

 private:
  InputHandler* next_;  // not owned
};

}  // namespace rfb
