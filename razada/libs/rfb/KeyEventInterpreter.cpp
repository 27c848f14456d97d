#include "rfb/KeyEventInterpreter.h"

#include <utility>
#include <vector>

#include "plat/LogSrc.h"
#include "rfb/Keysym.h"

namespace rfb {

plat::BoolParameter alterShiftWithMods("AlterShiftWithMods",
                                       plat::LocDesc("rfb_param_alter_shift_with_mods"), true);

namespace {

plat::LogSrc vlog("KeyEventInterpreter");

constexpr uint32_t kShiftL = 0xFFE1;
constexpr uint32_t kShiftR = 0xFFE2;
constexpr uint32_t kControlL = 0xFFE3;
constexpr uint32_t kControlR = 0xFFE4;
constexpr uint32_t kCapsLock = 0xFFE5;
constexpr uint32_t kAltL = 0xFFE9;
constexpr uint32_t kAltR = 0xFFEA;
constexpr uint32_t kSuperL = 0xFFEB;
constexpr uint32_t kSuperR = 0xFFEC;
constexpr uint32_t kLevel3Shift = 0xFE03;
constexpr uint32_t kModeSwitch = 0xFF7E;
constexpr uint32_t kNumLock = 0xFF7F;
constexpr uint32_t kMultiKey = 0xFF20;
constexpr uint32_t kTab = 0xFF09;
constexpr uint32_t kF1 = 0xFFBE;
constexpr uint32_t kF12 = 0xFFC9;

}  // namespace

KeyEventInterpreter::Callback::~Callback() = default;

int32_t KeyEventInterpreter::Callback::keysymToKeycode(uint32_t keysym, int* state) {
  bool tried[4] = {};
  int order[5] = {state ? *state : -1, 0, 1, 2, 3};
  for (int s : order) {
    if (s < 0 || s > 3 || tried[s]) continue;
    tried[s] = true;
    for (int32_t k = lowestKeyCode; k <= highestKeyCode; k++) {
      if (keycodeToKeysym(k, s) == keysym) {
        if (state) *state = s;
        return k;
      }
    }
  }
  return -1;
}

int32_t KeyEventInterpreter::Callback::fallbackKeycode(uint32_t) { return -1; }

KeyEventInterpreter::KeyEventInterpreter(Callback* callback) : callback_(callback) {}

KeyEventInterpreter::~KeyEventInterpreter() = default;

void KeyEventInterpreter::lookUpLockKeys() {
  numLockKeyCode_ = callback_->keysymToKeycode(kNumLock, nullptr);
  capsLockKeyCode_ = callback_->keysymToKeycode(kCapsLock, nullptr);
}

bool KeyEventInterpreter::isKeysymOrEquivalentHeld(uint32_t keysym) const {
  if (isKeysymHeld(keysym)) return true;
  const uint32_t alt = alternateKeysym(keysym);
  return alt && isKeysymHeld(alt);
}

bool KeyEventInterpreter::isShiftHeld() const {
  return isKeysymHeld(kShiftL) || isKeysymHeld(kShiftR);
}

bool KeyEventInterpreter::isThirdLevelHeld() const {
  return isKeysymHeld(kLevel3Shift) || isKeysymHeld(kModeSwitch) || altRWorksThirdLevel();
}

// Where the layout's right Alt is AltGr, a viewer's Alt_R goes to the
// third-level key (a Windows viewer's AltGr comes as Control_L and Alt_R):
// held, it is a held third-level shift.
bool KeyEventInterpreter::altRWorksThirdLevel() const {
  auto it = held_.find(kAltR);
  if (it == held_.end()) return false;
  const uint32_t made = callback_->keycodeToKeysym(it->second, 0);
  return made == kLevel3Shift || made == kModeSwitch;
}

void KeyEventInterpreter::releasePressedKeys() {
  const std::vector<std::pair<uint32_t, int32_t>> held(held_.begin(), held_.end());
  // Counted, not named: a key held at a focus loss may be one of a password.
  vlog.verbose("releasePressedKeys: %zu keys", held.size());
  for (const auto& [keysym, keyCode] : held) sendKey(keyCode, keysym, false);
}

void KeyEventInterpreter::setKeyState(int32_t keyCode, bool down) { sendKey(keyCode, 0, down); }

void KeyEventInterpreter::sendKey(int32_t keyCode, uint32_t keysym, bool down) {
  if (keyCode < 0) return;
  // What a viewer types (a password at the logon screen) stays out of the
  // log: a key that types text is logged without its keysym or key code.
  if (rfb::keysymTypesText(keysym))
    vlog.verbose("keysym of a character down %d", down ? 1 : 0);
  else
    vlog.verbose("keysym 0x%04x keycode %3d down %d", keysym, keyCode, down ? 1 : 0);
  callback_->postKey(keyCode, down);
  if (keysym) {
    if (down)
      held_[keysym] = keyCode;
    else
      held_.erase(keysym);
  }
  if (down)
    heldKeyCodes_.insert(keyCode);
  else
    heldKeyCodes_.erase(keyCode);
}

bool KeyEventInterpreter::keyEvent(uint32_t keysym, bool down) {
  if (composePending_ && down && !keysymIsModifier(keysym)) {
    composePending_ = false;
    if (uint32_t dead = deadKeys_.deadForSpacing(keysym)) {
      typeAndRelease(dead);
      return true;
    }
  }

  auto it = held_.find(keysym);
  if (it != held_.end()) {
    if (!down) {
      sendKey(it->second, keysym, false);
      return true;
    }
    // Auto-repeat types a letter again; a held modifier stays as it is.
    if (keysymIsModifier(keysym)) return true;
  } else if (!down) {
    return true;
  }
  if (typeOrEquivalent(keysym)) return true;

  uint32_t dead = 0, base = 0;
  if (deadKeys_.decompose(keysym, dead, base) && callback_->keysymToKeycode(dead, nullptr) >= 0 &&
      callback_->keysymToKeycode(base, nullptr) >= 0) {
    typeAndRelease(dead);
    typeAndRelease(base);
    return true;
  }
  const int32_t keyCode = callback_->fallbackKeycode(keysym);
  if (keyCode >= 0) {
    sendKey(keyCode, keysym, true);
    return true;
  }
  if (keysym == kMultiKey) {
    composePending_ = true;
    return true;
  }
  return false;
}

bool KeyEventInterpreter::typeOrEquivalent(uint32_t keysym) {
  if (typeKeysym(keysym, keysym)) return true;
  const uint32_t alt = alternateKeysym(keysym);
  return alt && typeKeysym(alt, keysym);
}

// Types a key of a sequence and lets it go again.
void KeyEventInterpreter::typeAndRelease(uint32_t keysym) {
  if (!(isKeysymHeld(keysym) && keysymIsModifier(keysym))) typeOrEquivalent(keysym);
  auto it = held_.find(keysym);
  if (it != held_.end()) sendKey(it->second, keysym, false);
}

bool KeyEventInterpreter::typeKeysym(uint32_t keysym, uint32_t record) {
  // The viewer's Caps Lock would only undo the switch-off below.
  if (keysym == kCapsLock) return true;
  if (callback_->capsLockState()) {
    sendKey(capsLockKeyCode_, 0, true);
    sendKey(capsLockKeyCode_, 0, false);
  }
  const int current =
      (isShiftHeld() ? kStateShift : 0) | (isThirdLevelHeld() ? kStateThirdLevel : 0);
  const bool keypad = keysymIsKeypad(keysym);
  int state = keypad ? (callback_->numLockState() ? kStateShift : 0) : current;
  const int32_t keyCode = callback_->keysymToKeycode(keysym, &state);
  if (keyCode < 0) return false;
  const bool modsHeld = isKeysymHeld(kControlL) || isKeysymHeld(kControlR) || isKeysymHeld(kAltL) ||
                        isKeysymHeld(kAltR) || isKeysymHeld(kSuperL) || isKeysymHeld(kSuperR);
  if (keysym >= kF1 && keysym <= kF12)
    state = current;
  else if (!alterShiftWithMods && modsHeld)
    state = current;
  if (keysym == kTab && isShiftHeld()) state |= kStateShift;

  {
    plat::KeyStateModifier ksm(this);
    // Shift and Num Lock both flip a keypad key's level: Num Lock is set to
    // the level wanted and Shift let go. Keys whose level does not matter
    // leave Num Lock alone.
    const bool levelMatters =
        keypad && callback_->keycodeToKeysym(keyCode, state ^ kStateShift) != keysym;
    if (keypad && !levelMatters) state = (state & ~kStateShift) | (current & kStateShift);
    if (levelMatters) {
      setModifierPair(kShiftL, kShiftR, false, ksm);
      if (((state & kStateShift) != 0) != callback_->numLockState()) {
        sendKey(numLockKeyCode_, 0, true);
        sendKey(numLockKeyCode_, 0, false);
      }
    } else {
      setModifierPair(kShiftL, kShiftR, (state & kStateShift) != 0, ksm);
      setModifierPair(kLevel3Shift, kModeSwitch, (state & kStateThirdLevel) != 0, ksm);
    }
    sendKey(keyCode, record, true);
  }
  return true;
}

void KeyEventInterpreter::setModifierPair(uint32_t first, uint32_t second, bool wanted,
                                          plat::KeyStateModifier& ksm) {
  const bool thirdLevel = first == kLevel3Shift;
  if (wanted) {
    if (isKeysymHeld(first) || isKeysymHeld(second) || (thirdLevel && altRWorksThirdLevel()))
      return;
    int32_t keyCode = callback_->keysymToKeycode(first, nullptr);
    if (keyCode < 0) keyCode = callback_->keysymToKeycode(second, nullptr);
    // A key already down for another keysym (AltGr held as right Alt) is
    // not pressed twice.
    if (keyCode >= 0 && !isKeycodeDown(keyCode)) ksm.set(keyCode, true);
    return;
  }
  for (uint32_t k : {first, second}) {
    auto it = held_.find(k);
    if (it != held_.end()) ksm.set(it->second, false);
  }
  if (thirdLevel && altRWorksThirdLevel()) ksm.set(held_.at(kAltR), false);
}

}  // namespace rfb
