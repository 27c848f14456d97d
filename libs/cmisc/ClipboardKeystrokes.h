#pragma once

namespace vwr {
class CSession;
}

namespace cmisc {

// Types the local clipboard text as key presses, for places (a logon
// screen) where pasting does not work.
class ClipboardKeystrokes {
 public:
  explicit ClipboardKeystrokes(vwr::CSession* session) : session_(session) {}

  // ClipboardKeystrokesEnable: 1 always, 2 while the server shows its logon
  // desktop, 0 never.
  bool isEnabled() const;
  // Nothing when the clipboard is empty or longer than
  // _MaxClipboardKeystrokesPasteSize keysyms.
  void send();

 private:
  vwr::CSession* session_;
};

}  // namespace cmisc
