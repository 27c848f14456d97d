#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The viewer's keyboard shortcuts: a prefix key held (F8, or either
// Control for the monitor switch) and a second key pressed runs the action
// of that name in every window's interface. The table never changes.
//
// F8 is the viewer's alone until the key after it decides: held back from
// the server, it is sent only when that key is no shortcut (F8 first, then
// the key), and F8 pressed and released twice sends one F8. An F8 chord
// with nothing to do in this session sends nothing. Control is the
// server's too (Control+C and the like): it is never held back, and
// Control+Tab with nothing to do goes to the server.
class KeyboardShortcutTable {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/keyboardShortcuts";

  KeyboardShortcutTable();
  ~KeyboardShortcutTable();
  KeyboardShortcutTable(const KeyboardShortcutTable&) = delete;
  KeyboardShortcutTable& operator=(const KeyboardShortcutTable&) = delete;

  // Whether an action has something to do now.
  using Available = std::function<bool(const std::string& action)>;
  // Runs the F8 menu's item whose mnemonic is this key; false when none is.
  using MenuKey = std::function<bool(uint32_t keysym)>;

  enum class Outcome {
    kPass,          // the event goes on as it would without shortcuts
    kShortcut,      // a shortcut's key (its press or release): never sent
    kHeld,          // the held-back prefix's own press, repeat or release
    kHeldFirst,     // the held-back prefix goes down first, then the event
    kHeldTapFirst,  // the held-back prefix goes down and up first
  };

  // What the event means; a completed shortcut has run its action.
  Outcome keyEvent(uint32_t keysym, bool down);
  void setAvailable(Available available) { available_ = std::move(available); }
  // F8 and a letter the table does not hold: the session's F8 menu is asked.
  void setMenuKey(MenuKey menuKey) { menuKey_ = std::move(menuKey); }
  // Forgets the held prefix (a window's focus changed): what was held back
  // stays unsent.
  void reset();
  uint32_t heldPrefix() const { return heldPrefix_; }

 private:
  // The held-back prefix: pressed and not yet decided (kHeld), released
  // alone and waiting for the next key (kLatched), or the server's (kSent).
  enum class HeldBack { kNone, kHeld, kLatched, kSent };

  Outcome prefixEvent(uint32_t keysym, bool down);

  std::unique_ptr<ztw::MultiWindowCallableChannel> channel_;
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, std::string>> table_;
  uint32_t heldPrefix_ = 0;
  HeldBack heldBack_ = HeldBack::kNone;
  bool chorded_ = false;  // the held-back prefix served a shortcut
  // Second keys whose press was a shortcut: their release is not sent.
  std::unordered_set<uint32_t> swallowed_;
  Available available_;
  MenuKey menuKey_;
};

}  // namespace entVwr
