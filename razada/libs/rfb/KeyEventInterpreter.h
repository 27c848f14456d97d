#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "plat/ConfigParameter.h"
#include "plat/KeyStateModifier.h"
#include "rfb/DeadKeyUtil.h"

namespace rfb {

// Whether Shift may be pressed or released around a key while Control, Alt
// or Super is held.
extern plat::BoolParameter alterShiftWithMods;

// Turns a viewer's keysym events into presses and releases of the local
// layout's key codes: it finds a key and modifier state that make the
// keysym, sets Shift and the third-level shift around the key, switches Caps
// Lock off before typing, types missing characters as a dead key and a base
// key, and sends each release to the key its press used. The layout and the
// posting come from the callback.
class KeyEventInterpreter : private plat::KeyStateModifier::Callback {
 public:
  // Modifier states of the layout table.
  static constexpr int kStateShift = 1;
  static constexpr int kStateThirdLevel = 2;

  class Callback {
   public:
    virtual ~Callback();
    // The keysym a key code makes in a state (0 to 3); 0 for none.
    virtual uint32_t keycodeToKeysym(int32_t keyCode, int state) = 0;
    virtual void postKey(int32_t keyCode, bool down) = 0;
    virtual bool numLockState() { return false; }
    virtual bool capsLockState() { return false; }
    // The lowest key code that makes the keysym, trying *state (when given)
    // first, then states 0 to 3; the state found is written back. -1: none.
    virtual int32_t keysymToKeycode(uint32_t keysym, int* state);
    // A key code made for a keysym no key has, or -1.
    virtual int32_t fallbackKeycode(uint32_t keysym);

    int32_t lowestKeyCode = 0;
    int32_t highestKeyCode = 255;
  };

  explicit KeyEventInterpreter(Callback* callback);
  ~KeyEventInterpreter() override;
  KeyEventInterpreter(const KeyEventInterpreter&) = delete;
  KeyEventInterpreter& operator=(const KeyEventInterpreter&) = delete;

  // False when no route could type the keysym.
  bool keyEvent(uint32_t keysym, bool down);
  // Finds the Num Lock and Caps Lock keys again (after the layout changed).
  void lookUpLockKeys();
  void releasePressedKeys();

  bool isKeycodeDown(int32_t keyCode) const { return heldKeyCodes_.count(keyCode) != 0; }
  bool isKeysymHeld(uint32_t keysym) const { return held_.count(keysym) != 0; }
  bool isKeysymOrEquivalentHeld(uint32_t keysym) const;
  bool isShiftHeld() const;
  bool isThirdLevelHeld() const;
  DeadKeyUtil& deadKeys() { return deadKeys_; }
  int32_t capsLockKeyCode() const { return capsLockKeyCode_; }

 private:
  void setKeyState(int32_t keyCode, bool down) override;
  void sendKey(int32_t keyCode, uint32_t keysym, bool down);
  bool typeKeysym(uint32_t keysym, uint32_t record);
  bool typeOrEquivalent(uint32_t keysym);
  void typeAndRelease(uint32_t keysym);
  void setModifierPair(uint32_t first, uint32_t second, bool wanted, plat::KeyStateModifier& ksm);
  bool altRWorksThirdLevel() const;

  Callback* callback_;
  int32_t numLockKeyCode_ = -1;
  int32_t capsLockKeyCode_ = -1;
  std::map<uint32_t, int32_t> held_;
  std::set<int32_t> heldKeyCodes_;
  DeadKeyUtil deadKeys_;
  bool composePending_ = false;
};

}  // namespace rfb
