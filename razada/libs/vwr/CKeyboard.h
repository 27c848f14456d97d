#pragma once

#include <cstdint>
#include <map>

namespace vwr {

class CKeyboard;
class CSession;

// Where key presses come from: the host's toolkit hands each one, with its
// hardware key code, to the keyboard it is attached to.
class KeySource {
 public:
  virtual ~KeySource();
  // Null detaches.
  virtual void attach(CKeyboard* keyboard) = 0;
};

// The keyboard state of one session: which keysym each held key code sent,
// so that a release (or the loss of focus) releases exactly that keysym.
class CKeyboard {
 public:
  explicit CKeyboard(CSession* session) : session_(session) {}
  CKeyboard(const CKeyboard&) = delete;
  CKeyboard& operator=(const CKeyboard&) = delete;

  // May raise plat::Exception from the connection.
  void keyEvent(uint32_t keysym, uint32_t keycode, bool down);
  // Losing focus releases every key still held.
  void setFocus(bool focus);
  bool focus() const { return focus_; }
  // Key code to the keysym its press sent.
  const std::map<uint32_t, uint32_t>& held() const { return held_; }

 private:
  CSession* session_;
  std::map<uint32_t, uint32_t> held_;
  bool focus_ = false;
};

}  // namespace vwr
