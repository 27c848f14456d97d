#include "entVwr/KeyboardShortcutTable.h"

#include "plat/LogSrc.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("KeyboardShortcuts");

constexpr uint32_t kF8 = 0xFFC5, kControlL = 0xFFE3, kControlR = 0xFFE4, kTab = 0xFF09;

struct Entry {
  uint32_t prefix;
  uint32_t key;
  const char* action;
};

// Second keys are lower-case letters' keysyms: an upper-case one matches
// nothing.
constexpr Entry kTable[] = {
    {kF8, 'a', "chat"},
    {kF8, 'c', "disconnect"},
    {kF8, 'd', "key_combo"},
    {kF8, 'e', "toggle_recording"},
    {kF8, 'f', "fullscreen"},
    {kF8, 'i', "session_info"},
    {kF8, 'k', "send_clipboard_keystrokes"},
    {kF8, 'l', "ctrlKey"},
    {kF8, 'm', "audio_settings"},
    {kF8, 'n', "minimise"},
    {kF8, 'r', "restore"},
    {kF8, 's', "file_manager"},
    {kF8, 't', "altKey"},
    {kF8, 'v', "elevate"},
    {kF8, 'w', "send_pwd_keystrokes"},
    {kF8, 'x', "maximise"},
    {kF8, 'y', "next_scaling"},
    {kControlL, kTab, "select_next_monitor"},
    {kControlR, kTab, "select_next_monitor"},
};

}  // namespace

KeyboardShortcutTable::KeyboardShortcutTable() {
  channel_ = ztw::ZitherWrapper::inst().makeMultiWindowCallableChannel(plat::String(kChannel));
  for (const Entry& e : kTable) table_[e.prefix][e.key] = e.action;
}

KeyboardShortcutTable::~KeyboardShortcutTable() = default;

void KeyboardShortcutTable::reset() {
  heldPrefix_ = 0;
  heldBack_ = HeldBack::kNone;
  chorded_ = false;
  swallowed_.clear();
}

KeyboardShortcutTable::Outcome KeyboardShortcutTable::prefixEvent(uint32_t keysym, bool down) {
  if (!down) {
    if (heldBack_ == HeldBack::kHeld) {
      if (heldPrefix_ == keysym) heldPrefix_ = 0;
      heldBack_ = chorded_ ? HeldBack::kNone : HeldBack::kLatched;
      return Outcome::kHeld;
    }
    if (heldBack_ == HeldBack::kSent) heldBack_ = HeldBack::kNone;
    return Outcome::kPass;
  }
  switch (heldBack_) {
    case HeldBack::kHeld:
      return Outcome::kHeld;  // the key repeats
    case HeldBack::kLatched:
      // The second press of F8 F8: this one is the server's.
      heldBack_ = HeldBack::kSent;
      return Outcome::kPass;
    case HeldBack::kSent:
      return Outcome::kPass;
    case HeldBack::kNone:
      break;
  }
  heldPrefix_ = keysym;
  heldBack_ = HeldBack::kHeld;
  chorded_ = false;
  return Outcome::kHeld;
}

KeyboardShortcutTable::Outcome KeyboardShortcutTable::keyEvent(uint32_t keysym, bool down) {
  if (table_.empty()) return Outcome::kPass;
  if (keysym == kF8) return prefixEvent(keysym, down);
  if (!down) {
    if (heldPrefix_ == keysym) heldPrefix_ = 0;
    return swallowed_.erase(keysym) ? Outcome::kShortcut : Outcome::kPass;
  }
  swallowed_.erase(keysym);
  const bool isPrefix = table_.count(keysym) != 0;
  // F8 released alone, then another key: that F8 was the server's.
  if (heldBack_ == HeldBack::kLatched) {
    heldBack_ = HeldBack::kNone;
    if (isPrefix) heldPrefix_ = keysym;
    return Outcome::kHeldTapFirst;
  }
  const bool heldBack = heldBack_ == HeldBack::kHeld;
  // A key that is no shortcut after F8: F8 was meant for the server.
  auto sendHeld = [&] {
    if (!heldBack || chorded_) return Outcome::kPass;
    heldBack_ = HeldBack::kSent;
    heldPrefix_ = 0;
    return Outcome::kHeldFirst;
  };
  if (isPrefix) {
    const Outcome o = sendHeld();
    heldPrefix_ = keysym;
    return o;
  }
  auto prefix = table_.find(heldPrefix_);
  if (prefix == table_.end()) return sendHeld();
  auto action = prefix->second.find(keysym);
  if (action == prefix->second.end()) {
    // The F8 menu's items are the letters the table leaves free.
    if (heldPrefix_ != kF8 || !menuKey_ || !menuKey_(keysym)) return sendHeld();
    if (heldBack) chorded_ = true;
    swallowed_.insert(keysym);
    vlog.info("F8 menu item of key 0x%x", keysym);
    return Outcome::kShortcut;
  }
  if (heldBack) chorded_ = true;
  if (available_ && !available_(action->second)) {
    // Nothing to do here: Control's keys are typed, F8's are dropped.
    if (!heldBack) return Outcome::kPass;
    swallowed_.insert(keysym);
    return Outcome::kShortcut;
  }
  swallowed_.insert(keysym);
  vlog.info("Keyboard shortcut %s", action->second.c_str());
  channel_->invoke(action->second.c_str(), ztw::DataTypesVariant());
  return Outcome::kShortcut;
}

}  // namespace entVwr
