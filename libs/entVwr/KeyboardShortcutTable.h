#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The viewer's keyboard shortcuts: a prefix key held (F8, or either
// Control for the monitor switch) and a second key pressed runs the action
// of that name in every window's interface. The table never changes.
class KeyboardShortcutTable {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/keyboardShortcuts";

  KeyboardShortcutTable();
  ~KeyboardShortcutTable();
  KeyboardShortcutTable(const KeyboardShortcutTable&) = delete;
  KeyboardShortcutTable& operator=(const KeyboardShortcutTable&) = delete;

  // Whether an action has something to do now.
  using Available = std::function<bool(const std::string& action)>;

  // True when the event completed a shortcut and must not reach the server.
  // Prefix keys and releases never do; the prefix stays held after an
  // action, so further second keys run theirs. A shortcut whose action has
  // nothing to do is no shortcut: its keys go on.
  bool keyEvent(uint32_t keysym, bool down);
  void setAvailable(Available available) { available_ = std::move(available); }
  // Forgets the held prefix (a window's focus changed).
  void reset() { heldPrefix_ = 0; }
  uint32_t heldPrefix() const { return heldPrefix_; }

 private:
  std::unique_ptr<ztw::MultiWindowCallableChannel> channel_;
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, std::string>> table_;
  uint32_t heldPrefix_ = 0;
  Available available_;
};

}  // namespace entVwr
