#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace plat {

// Changes modifier keys for the length of one key press: each change is
// applied at once and undone, last first, when the modifier goes.
class KeyStateModifier {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void setKeyState(int32_t keyCode, bool down) = 0;
  };

  explicit KeyStateModifier(Callback* callback) : callback_(callback) {}
  ~KeyStateModifier();
  KeyStateModifier(const KeyStateModifier&) = delete;
  KeyStateModifier& operator=(const KeyStateModifier&) = delete;

  void set(int32_t keyCode, bool down);

 private:
  Callback* callback_;
  std::vector<std::pair<int32_t, bool>> changes_;
};

}  // namespace plat
