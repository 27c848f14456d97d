#include "vwr/CKeyboard.h"

#include "plat/LogSrc.h"
#include "rfb/Keysym.h"
#include "vwr/CSession.h"

namespace vwr {

namespace {
plat::LogSrc vlog("CKeyboard");

// What a key that types text spells (a password typed at the remote logon)
// stays out of the log, and so does its key code, which names the key as
// well.
void logKey(uint32_t keysym, uint32_t keycode, const char* what) {
  if (rfb::keysymTypesText(keysym))
    vlog.debug("keysym of a character %s", what);
  else
    vlog.debug("keysym 0x%x keycode 0x%x %s", keysym, keycode, what);
}
}  // namespace

KeySource::~KeySource() = default;

void CKeyboard::keyEvent(uint32_t keysym, uint32_t keycode, bool down) {
  auto it = held_.find(keycode);
  if (down && it != held_.end() && it->second != keysym) {
    // The key now gives another keysym (the layout or a modifier changed):
    // the server must not keep the first one down.
    uint32_t old = it->second;
    held_.erase(it);
    logKey(old, keycode, "release");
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
  logKey(keysym, keycode, down ? "down 1" : "down 0");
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
