#include "svr/SKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvutil/LayoutWatchOnLoop.h"
#include "qvutil/ModifierKeys.h"
#include "qvutil/UnicodeKeys.h"
#include "rfb/Keysym.h"

namespace svr {

namespace {

plat::LogSrc vlog("SKeyboard");

const char* const kMethodNames[] = {"CGPostKeyboardEvent", "CGEventPost", "IOHIDPostEvent",
                                    nullptr};

constexpr uint32_t kSpaceKeyCode = 65;

bool isDead(uint32_t keysym) { return keysym >= 0xFE50 && keysym <= 0xFE93; }

// Keys the keymap names without a character: function, editing, keypad,
// modifier and vendor keys.
bool isFunctionKeysym(uint32_t keysym) {
  return (keysym >= 0xFE00 && keysym <= 0xFFFF && !isDead(keysym)) ||
         (keysym & 0xFFFF0000u) == 0x10080000u;
}

// The one character of a translation, 0 for none or several.
uint32_t oneChar(const uint16_t* chars, int length) {
  if (length == 1 && (chars[0] < 0xD800 || chars[0] > 0xDFFF)) return chars[0];
  if (length == 2 && chars[0] >= 0xD800 && chars[0] < 0xDC00 && chars[1] >= 0xDC00 &&
      chars[1] <= 0xDFFF)
    return 0x10000 + ((uint32_t(chars[0]) - 0xD800) << 10) + (uint32_t(chars[1]) - 0xDC00);
  return 0;
}

}  // namespace

plat::EnumParameter keyEventMethod("KeyEventMethod", plat::LocDesc("svr_param_mac_keyeventmethod"),
                                   "CGPostKeyboardEvent", kMethodNames);

SKeyboard::SKeyboard() : restoreTimer_(this), settleTimer_(this), interp_(this) {}

SKeyboard::~SKeyboard() { close(); }

void SKeyboard::open(_XDisplay* dpy, const char* dpyName) {
  close();
  dpy_ = dpy;
  dpyName_ = dpyName ? dpyName : "";
  int event = 0, error = 0, major = 0, minor = 0;
  haveXTest_ = XTestQueryExtension(dpy_, &event, &error, &major, &minor);
  if (!haveXTest_) vlog.error("XTEST extension missing: no key input");
  // XTEST keys are not grabbed away from the viewers by a local grab.
  if (haveXTest_) XTestGrabControl(dpy_, True);
  spares_ = std::make_unique<qvutil::SpareKeycodes>(dpy_);
  const char* name = dpyName_.empty() ? nullptr : dpyName_.c_str();
  try {
    watch_ =
        std::make_unique<qvutil::LayoutWatchOnLoop>(os::NotificationCenter::defaultCenter(), name);
  } catch (plat::Exception& e) {
    vlog.error("Layout changes not followed: %s", e.msg());
  }
  qvutil::KeyboardLayout::Callback* self = this;
  layout_ = std::make_unique<qvutil::KeyboardLayout>(true, self,
                                                     os::NotificationCenter::defaultCenter(), name);
  buildTable();
}

void SKeyboard::close() {
  if (!dpy_) return;
  // Keys still waiting go: the viewers' held keys are released below.
  settleTimer_.cancel();
  settlingCode_ = -1;
  waiting_.clear();
  waitingBalance_.clear();
  ownAt_ = 0;
  droppedLogged_ = false;
  // An accent waiting for its letter was the last viewer's, and so was its
  // AltGr.
  pendingDead_ = 0;
  altGrHeld_ = false;
  interp_.releasePressedKeys();
  restoreTimer_.cancel();
  spares_.reset();
  XFlush(dpy_);
  layout_.reset();
  watch_.reset();
  dpy_ = nullptr;
}

uint32_t SKeyboard::tableEntry(int keyCode, int state) const {
  if (keyCode < 0 || keyCode >= kKeyCodes || state < 0 || state >= kStates) return 0;
  return table_[keyCode][state];
}

// ---- the table ----

void SKeyboard::buildTable() {
  if (!dpy_ || !layout_) return;
  thirdLevelMask_ = XkbKeysymToModifiers(dpy_, XK_ISO_Level3_Shift);
  if (!thirdLevelMask_) thirdLevelMask_ = Mod5Mask;
  numLockMask_ = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
  const uint32_t group = layout_->group() << 13;
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(dpy_, &minCode, &maxCode);
  for (int code = 0; code < kKeyCodes; code++) {
    for (int s = 0; s < kStates; s++) {
      uint32_t& entry = table_[code][s];
      entry = 0;
      // Codes the viewers' characters borrow are not the layout's.
      if (code < minCode || code > maxCode || spares_->isMapped(code)) continue;
      const uint32_t mods =
          group | ((s & rfb::KeyEventInterpreter::kStateShift) ? ShiftMask : 0) |
          ((s & rfb::KeyEventInterpreter::kStateThirdLevel) ? thirdLevelMask_ : 0);
      const uint32_t keysym = layout_->keysymAt(uint32_t(code), mods);
      if (!keysym) continue;
      if (isFunctionKeysym(keysym)) {
        entry = keysym;
        continue;
      }
      uint16_t chars[16];
      int length = 0;
      uint32_t deadState = 0;
      layout_->translateKey(uint32_t(code), mods, deadState, 16, length, chars);
      if (uint32_t c = oneChar(chars, length)) {
        entry = qvutil::keysymForMacChar(c, uint32_t(code));
      } else if (length == 0 && deadState) {
        // A dead key: what it makes on the space bar names it.
        layout_->translateKey(kSpaceKeyCode, group, deadState, 16, length, chars);
        if (uint32_t spacing = oneChar(chars, length))
          entry =
              interp_.deadKeys().deadForSpacing(qvutil::keysymForMacChar(spacing, kSpaceKeyCode));
        if (!entry && isDead(keysym)) entry = keysym;
      }
    }
  }
  interp_.lookUpLockKeys();
  vlog.debug("Key table built for %s", layout_->layoutId());
}

void SKeyboard::layoutChanged(qvutil::KeyboardLayout&) { buildTable(); }

bool SKeyboard::timerExpired(plat::Timer* timer) {
  if (timer == &settleTimer_) {
    settled();
    return false;
  }
  // Not under a character that waits for its press.
  if (spares_ && settlingCode_ < 0) spares_->restore();
  return false;
}

// ---- the interpreter's callback ----

uint32_t SKeyboard::keycodeToKeysym(int32_t keyCode, int state) {
  return tableEntry(keyCode, state);
}

int32_t SKeyboard::keysymToKeycode(uint32_t keysym, int* state) {
  // The left and right Meta keys are the Command (Super) keys.
  if (keysym == XK_Meta_L || keysym == XK_Meta_R) {
    const uint32_t code = keysym == XK_Meta_L ? qvutil::kKeyCodeLeftCmd : qvutil::kKeyCodeRightCmd;
    if (tableEntry(int(code), 0)) return int32_t(code);
  }
  const int32_t code = rfb::KeyEventInterpreter::Callback::keysymToKeycode(keysym, state);
  // Where the right Alt key is the third-level shift (AltGr), a viewer's
  // right Alt works it.
  if (code < 0 && keysym == XK_Alt_R) {
    int32_t level3 =
        rfb::KeyEventInterpreter::Callback::keysymToKeycode(XK_ISO_Level3_Shift, nullptr);
    if (level3 >= 0 && state) *state = 0;
    return level3;
  }
  return code;
}

void SKeyboard::postKey(int32_t keyCode, bool down) {
  if (!dpy_) return;
  // The interpreter presses Caps Lock only to switch it off before typing.
  if (keyCode == interp_.capsLockKeyCode()) {
    if (down) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);
    XFlush(dpy_);
    return;
  }
  if (!haveXTest_) return;
  XTestFakeKeyEvent(dpy_, unsigned(keyCode), down ? True : False, CurrentTime);
  XFlush(dpy_);
}

uint32_t SKeyboard::lockedMods() {
  XkbStateRec st{};
  if (!dpy_ || XkbGetState(dpy_, XkbUseCoreKbd, &st) != Success) return 0;
  return st.locked_mods;
}

bool SKeyboard::capsLockState() { return (lockedMods() & LockMask) != 0; }

bool SKeyboard::numLockState() { return numLockMask_ && (lockedMods() & numLockMask_) != 0; }

// ---- key events ----

void SKeyboard::postAuxKey(uint32_t keysym, bool down) {
  const KeyCode code = haveXTest_ ? XKeysymToKeycode(dpy_, keysym) : 0;
  if (!code) {
    vlog.debug("postAuxKey failed: no key for keysym 0x%04x", keysym);
    return;
  }
  XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
  XFlush(dpy_);
}

// A press and a release of a character the viewer did not send as such.
void SKeyboard::typeChar(uint32_t keysym) {
  ownKey(keysym, true);
  ownKey(keysym, false);
}

void SKeyboard::ownKey(uint32_t keysym, bool down) {
  if (settlingCode_ >= 0)
    wait(keysym, down, ownAt_++);
  else
    handleKey(keysym, down);
}

void SKeyboard::wait(uint32_t keysym, bool down, size_t at) {
  waiting_.insert(waiting_.begin() + long(std::min(at, waiting_.size())), {keysym, down});
  waitingBalance_[keysym] += down ? 1 : -1;
}

void SKeyboard::keyEvent(uint32_t keysym, bool down) {
  if (!dpy_) {
    if (rfb::keysymTypesText(keysym))
      vlog.debug("Keyboard closed: keysym of a character dropped");
    else
      vlog.debug("Keyboard closed: keysym 0x%04x dropped", keysym);
    return;
  }
  if (settlingCode_ < 0 && waiting_.empty()) {
    ownAt_ = 0;
    handleKey(keysym, down);
    return;
  }
  // A viewer's flood waits in bounded memory: a release that lets go of a
  // key pressed before still counts, nothing else past the bound.
  if (waiting_.size() >= kMaxWaitingKeys) {
    auto it = waitingBalance_.find(keysym);
    const int balance = it == waitingBalance_.end() ? 0 : it->second;
    if (down || !(balance > 0 || (balance == 0 && interp_.isKeysymHeld(keysym)))) {
      if (!droppedLogged_) vlog.error("Too many keys waiting: keys dropped");
      droppedLogged_ = true;
      return;
    }
  }
  wait(keysym, down, waiting_.size());
}

void SKeyboard::pressSpare(int32_t keyCode) {
  XTestFakeKeyEvent(dpy_, unsigned(keyCode), True, CurrentTime);
  XTestFakeKeyEvent(dpy_, unsigned(keyCode), False, CurrentTime);
  XFlush(dpy_);
  restoreTimer_.start(kSpareRestoreMs);
}

// The new mapping had its time: its key, then the keys that waited, until
// another new mapping must settle.
void SKeyboard::settled() {
  if (!dpy_ || settlingCode_ < 0) return;
  pressSpare(settlingCode_);
  settlingCode_ = -1;
  while (settlingCode_ < 0 && !waiting_.empty()) {
    const auto [keysym, down] = waiting_.front();
    waiting_.pop_front();
    auto it = waitingBalance_.find(keysym);
    if (it != waitingBalance_.end() && (it->second -= down ? 1 : -1) == 0)
      waitingBalance_.erase(it);
    ownAt_ = 0;
    handleKey(keysym, down);
  }
  if (waiting_.empty()) droppedLogged_ = false;
}

void SKeyboard::handleKey(uint32_t keysym, bool down) {
  // A viewer's AltGr arrives as Control_L followed by Alt_R. Where the right
  // Alt key is a plain Alt (us), it is the third-level shift all the same,
  // which such a layout may not have: held as Alt, it made every character
  // an Alt shortcut.
  if (down && keysym == XK_Alt_R && interp_.isKeysymHeld(XK_Control_L)) {
    interp_.keyEvent(XK_Control_L, false);
    if (rfb::KeyEventInterpreter::Callback::keysymToKeycode(XK_Alt_R, nullptr) >= 0)
      altGrHeld_ = true;
  }
  if (keysym == XK_Alt_R && altGrHeld_) {
    if (!down) altGrHeld_ = false;
    if (rfb::KeyEventInterpreter::Callback::keysymToKeycode(XK_ISO_Level3_Shift, nullptr) >= 0)
      interp_.keyEvent(XK_ISO_Level3_Shift, down);
    return;
  }
  if (qvutil::auxKeyCode(keysym) >= 0) {
    postAuxKey(keysym, down);
    return;
  }
  if (pendingDead_ && down && !rfb::keysymIsModifier(keysym)) {
    const uint32_t dead = pendingDead_;
    pendingDead_ = 0;
    // What the viewer's own keyboard would have made of the two keys.
    const uint32_t composed = interp_.deadKeys().compose(dead, keysym);
    const uint32_t spacing = interp_.deadKeys().spacingForDead(dead);
    if (composed || (keysym == XK_space && spacing)) {
      typeChar(composed ? composed : spacing);
      return;
    }
    if (spacing) typeChar(spacing);
    // The key itself follows the accent's press.
    if (settlingCode_ >= 0) {
      wait(keysym, down, ownAt_++);
      return;
    }
  }
  if (interp_.keyEvent(keysym, down) || !down) return;
  // A dead key this layout lacks waits for the key it accents.
  if (rfb::DeadKeyUtil::isDeadKeysym(keysym)) {
    pendingDead_ = keysym;
    return;
  }
  const uint32_t c = rfb::keysymToUcs(keysym);
  const bool control = interp_.isKeysymHeld(XK_Control_L) || interp_.isKeysymHeld(XK_Control_R);
  const uint32_t charKeysym =
      c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !control && spares_ ? rfb::ucsToKeysym(c) : 0;
  bool fresh = false;
  const int32_t code = charKeysym ? spares_->map(charKeysym, &fresh) : -1;
  if (code >= 0) {
    if (rfb::keysymTypesText(keysym))
      vlog.debug("Posted fake keycode for keysym of a character");
    else
      vlog.debug("Posted fake keycode for keysym 0x%04x", keysym);
    if (!fresh) {
      pressSpare(code);
      return;
    }
    // Clients take a new mapping from their event queue: the press waits
    // for it on a timer, so that the desktop goes on meanwhile, and the
    // keys behind it wait for the press.
    XSync(dpy_, False);
    settlingCode_ = code;
    settleTimer_.start(qvutil::kSettleMs);
  } else {
    if (rfb::keysymTypesText(keysym))
      vlog.debug("Cannot enter keysym of a character");
    else
      vlog.debug("Cannot enter keysym 0x%04x", keysym);
  }
}

}  // namespace svr
