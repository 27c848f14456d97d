#include "rfb/InputFilter.h"

namespace rfb {

InputFilter::~InputFilter() = default;

void InputFilter::keyEvent(uint32_t keysym, bool down) {
  if (next_) next_->keyEvent(keysym, down);
}

void InputFilter::pointerEvent(Point position, uint32_t buttonMask, bool relative) {
  if (next_) next_->pointerEvent(position, buttonMask, relative);
}

void InputFilter::clientCutText(int32_t length, const char* text) {
  if (next_) next_->clientCutText(length, text);
}

}  // namespace rfb
