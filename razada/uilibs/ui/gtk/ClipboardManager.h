#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ui {

// Plain text on the desktop's clipboard (the CLIPBOARD selection), and its
// changes by other programs. Every clipboard user of the process goes
// through this class: text written by any of them is never reported as a
// change, and each watcher hears each copy by another program once. The
// change count counts those copies; content that was there before a manager
// started watching is not reported. Main thread only, with a display.
class ClipboardManager {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // Another program's copy: its text as valid UTF-8, or length 0 (and a
    // null text) when it holds no text.
    virtual void clipboardChanged(int length, const char* text) = 0;
  };

  // With watch, the current change count is taken (as by setWatching) but
  // nothing is reported until setWatching(true).
  ClipboardManager(Callback* callback, bool watch);
  ~ClipboardManager();
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // On: copies from now on are reported as their text arrives. Off: none.
  void setWatching(bool watch);
  bool watching() const { return watching_; }
  // Reports a change that this manager has not reported yet, when its text
  // has arrived.
  void checkNow();
  // While watching: reports what the clipboard holds once more, as if it
  // had just been copied; at once when its text is known, else when it
  // arrives. A write by this process before then cancels it.
  void reportCurrent();
  // Puts the text on the clipboard, repaired to valid UTF-8 and cut at the
  // first NUL; length -1 reads up to the NUL.
  void setText(int length, const char* text);
  void setText(const std::string& text) { setText(static_cast<int>(text.size()), text.data()); }
  // The clipboard's text as last seen (a copy by another program arrives
  // asynchronously); none when it holds no text.
  std::optional<std::string> getText() const;
  // Takes the current change count without reporting.
  void rememberChangeCount();
  // Copies by other programs seen in this process.
  static uint64_t changeCount();

  // Text made valid UTF-8, up to its first NUL.
  static std::string validUtf8(const char* text, size_t length);

 private:
  friend class ClipboardHub;
  void deliver(uint64_t count, const std::optional<std::string>& text);

  Callback* callback_;
  uint64_t lastCount_ = 0;
  bool watching_ = false;
};

}  // namespace ui
