#include "vwr/CKeyboard.h"

#include "plat/LogSrc.h"
#include "vwr/CSession.h"

namespace vwr {

namespace {
plat::LogSrc vlog("CKeyboard");
}  // namespace

KeySource::~KeySource() = default;

void CKeyboard::keyEvent(uint32_t keysym, uint32_t keycode, bool down) {
  auto it = held_.find(keycode);
  if (down && it != held_.end() && it->second != keysym) {
    // The key now gives another keysym (the layout or a modifier changed):
    // the server must not keep the first one down.
    uint32_t old = it->second;
    held_.erase(it);
    vlog.debug("keysym 0x%x keycode 0x%x release", old, keycode);
    session_->keyEvent(old, false);
    it = held_.end();
  }
  if (!down && it != held_.end()) {
    // Release what the press sent, whatever the key gives now.
    keysym = it->second;
    held_.erase(it);
  } else if (down) {
    held_[keycode] = keysym;
  }
  vlog.debug("keysym 0x%x keycode 0x%x down %d", keysym, keycode, down ? 1 : 0);
  session_->keyEvent(keysym, down);
}

void CKeyboard::setFocus(bool focus) {
  vlog.debug("focus: %d", focus ? 1 : 0);
  focus_ = focus;
  if (focus) return;
  while (!held_.empty()) {
    auto it = held_.begin();
    uint32_t keysym = it->second;
    held_.erase(it);
    session_->keyEvent(keysym, false);
  }
}

}  // namespace vwr
