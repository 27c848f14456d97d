#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

  _XDisplay* dpy_ = nullptr;
  std::string dpyName_;
  plat::Timer restoreTimer_;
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
};

}  // namespace svr
