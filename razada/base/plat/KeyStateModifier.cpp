#include "plat/KeyStateModifier.h"

namespace plat {

KeyStateModifier::Callback::~Callback() = default;

KeyStateModifier::~KeyStateModifier() {
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it)
    callback_->setKeyState(it->first, !it->second);
}

void KeyStateModifier::set(int32_t keyCode, bool down) {
  changes_.emplace_back(keyCode, down);
  callback_->setKeyState(keyCode, down);
}

}  // namespace plat
