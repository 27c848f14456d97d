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

bool KeyboardShortcutTable::keyEvent(uint32_t keysym, bool down) {
  if (table_.empty()) return false;
  if (table_.count(keysym)) {
    heldPrefix_ = down ? keysym : 0;
    return false;
  }
  if (!down) return false;
  auto prefix = table_.find(heldPrefix_);
  if (prefix == table_.end()) return false;
  auto action = prefix->second.find(keysym);
  if (action == prefix->second.end()) return false;
  if (available_ && !available_(action->second)) return false;
  vlog.info("Keyboard shortcut %s", action->second.c_str());
  channel_->invoke(action->second.c_str(), ztw::DataTypesVariant());
  return true;
}

}  // namespace entVwr
