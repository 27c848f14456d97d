#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/Notifications.h"
#include "plat/String.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_compose_table;

namespace qvutil {

// The notification posted when the selected keyboard layout changed.
extern const char* const kKeyboardLayoutChanged;

// The keyboard layout of the X display, through XKB: translates X keycodes
// with a modifier state into characters, dead keys included.
class KeyboardLayout : private os::NotificationCallback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void layoutChanged(KeyboardLayout& layout) = 0;
  };

  // With followChanges, every kKeyboardLayoutChanged posted on the center
  // reads the layout again and tells the callback (not owned, may be null).
  // display names the X display; null is $DISPLAY.
  KeyboardLayout(bool followChanges, Callback* callback,
                 os::NotificationCenter& center = os::NotificationCenter::defaultCenter(),
                 const char* display = nullptr);
  ~KeyboardLayout() override;
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  // Reads the display's current keymap and layout again.
  void update();

  // Translates a key press. modifierState is an X event state: modifier
  // masks in bits 0-7 and the layout group in bits 13-14. deadKeyState
  // carries pending dead keys from one press to the next (0: none). Fills at
  // most maxLength UTF-16 units of chars. True when characters came out or a
  // dead key is now pending; false without layout data.
  bool translateKey(uint32_t keyCode, uint32_t modifierState, uint32_t& deadKeyState, int maxLength,
                    int& actualLength, uint16_t* chars);

  // The keysym the key makes in a modifier state (as translateKey takes
  // it), dead keys included; 0 for none.
  uint32_t keysymAt(uint32_t keyCode, uint32_t modifierState) const;

  // The layout's identifier, "layout" or "layout(variant)"; "" before any.
  const char* layoutId() const { return layoutId_.get() ? layoutId_.get() : ""; }
  bool hasLayoutData() const { return keymap_ != nullptr; }
  // The layout group active at the last update.
  uint32_t group() const { return group_; }

 private:
  void notification(os::NotificationRegister& reg, const os::Notification& n) override;

  Callback* callback_;
  std::string display_;
  std::unique_ptr<os::NotificationRegister> registration_;
  plat::String layoutId_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_compose_table* compose_ = nullptr;
  uint32_t group_ = 0;
};

// Watches the X display for keyboard changes (a new keymap, another layout
// group) and posts kKeyboardLayoutChanged on the center for each. The owner
// polls fd() for reading and calls dispatch().
class XkbLayoutWatch {
 public:
  // Throws plat::Exception when the display cannot be opened or lacks XKB.
  // display names the X display; null is $DISPLAY.
  explicit XkbLayoutWatch(os::NotificationCenter& center = os::NotificationCenter::defaultCenter(),
                          const char* display = nullptr);
  ~XkbLayoutWatch();
  XkbLayoutWatch(const XkbLayoutWatch&) = delete;
  XkbLayoutWatch& operator=(const XkbLayoutWatch&) = delete;

  int fd() const;
  // Handles the events that arrived; true when a change was posted.
  bool dispatch();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvutil
