#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "plat/ConfigParameter.h"
#include "plat/Timer.h"
#include "qvutil/KeyboardLayout.h"
#include "rfb/KeyEventInterpreter.h"

struct _XDisplay;

namespace qvutil {
class LayoutWatchOnLoop;
class SpareKeycodes;
}  // namespace qvutil

namespace svr {

// How keys are posted. Every value posts through XTEST on X; the names are
// those of the configuration that other systems share.
extern plat::EnumParameter keyEventMethod;

// The agent's keyboard: a table of the keysym each X key code makes in each
// of four states (none, Shift, the third level, both), rebuilt when the
// layout changes, which the key-event interpreter types the viewers' keysyms
// from; keys go out through XTEST. Media keys go to the keys of their XF86
// keysyms, and characters no key types to a spare key code mapped to them.
class SKeyboard : private rfb::KeyEventInterpreter::Callback,
                  private plat::Timer::Callback,
                  private qvutil::KeyboardLayout::Callback {
 public:
  static constexpr int kKeyCodes = 256;
  static constexpr int kStates = 4;
  // How long a spare key code keeps its character after the last use:
  // clients read the new mapping only when they handle the key.
  static constexpr int kSpareRestoreMs = 1000;
  // Keys that arrive while a newly mapped spare key code settles wait for
  // it, in order, up to this many; past it presses are dropped, and only
  // releases that let go of a key go on waiting.
  static constexpr size_t kMaxWaitingKeys = 4096;

  SKeyboard();
  ~SKeyboard() override;
  SKeyboard(const SKeyboard&) = delete;
  SKeyboard& operator=(const SKeyboard&) = delete;

  // Starts typing on the connection (not owned; the desktop's, so that keys
  // and pointer keep their order); dpyName is that display's name for the
  // layout's own connections (null: $DISPLAY). A layout watch needs a loop
  // on the thread; without one the table is not rebuilt on changes.
  void open(_XDisplay* dpy, const char* dpyName);
  // Releases every key the viewers held and gives the spare key codes back.
  void close();
  bool isOpen() const { return dpy_ != nullptr; }

  void keyEvent(uint32_t keysym, bool down);
  // Keys waiting for a spare key code's mapping to settle.
  size_t waitingKeys() const { return waiting_.size(); }

  uint32_t tableEntry(int keyCode, int state) const;
  rfb::KeyEventInterpreter& interpreter() { return interp_; }

 private:
  // rfb::KeyEventInterpreter::Callback
  uint32_t keycodeToKeysym(int32_t keyCode, int state) override;
  void postKey(int32_t keyCode, bool down) override;
  bool numLockState() override;
  bool capsLockState() override;
  int32_t keysymToKeycode(uint32_t keysym, int* state) override;

  bool timerExpired(plat::Timer* timer) override;
  void layoutChanged(qvutil::KeyboardLayout& layout) override;

  void buildTable();
  uint32_t lockedMods();
  void postAuxKey(uint32_t keysym, bool down);
  void typeChar(uint32_t keysym);
  // A key of this program's own, part of the one being handled.
  void ownKey(uint32_t keysym, bool down);
  void handleKey(uint32_t keysym, bool down);
  void wait(uint32_t keysym, bool down, size_t at);
  void pressSpare(int32_t keyCode);
  void settled();

  _XDisplay* dpy_ = nullptr;
  std::string dpyName_;
  plat::Timer restoreTimer_;
  // Runs while a new mapping settles; the key code is pressed when it ends.
  plat::Timer settleTimer_;
  int32_t settlingCode_ = -1;
  std::deque<std::pair<uint32_t, bool>> waiting_;
  // Where the keys of the one being handled go among those waiting.
  size_t ownAt_ = 0;
  // Presses less releases waiting, per keysym.
  std::map<uint32_t, int> waitingBalance_;
  bool droppedLogged_ = false;
  std::unique_ptr<qvutil::KeyboardLayout> layout_;
  std::unique_ptr<qvutil::LayoutWatchOnLoop> watch_;
  rfb::KeyEventInterpreter interp_;
  uint32_t table_[kKeyCodes][kStates] = {};
  std::unique_ptr<qvutil::SpareKeycodes> spares_;
  bool haveXTest_ = false;
  uint32_t thirdLevelMask_ = 0;
  uint32_t numLockMask_ = 0;
  // A dead keysym no key makes, composed with the next key.
  uint32_t pendingDead_ = 0;
  // A viewer's AltGr (Control_L, then Alt_R) is held where the right Alt
  // key is a plain Alt: it works the third level, not Alt.
  bool altGrHeld_ = false;
};

}  // namespace svr
