#pragma once

#include <cstdint>
#include <vector>

#include "entVwr/SessionKeyboard.h"
#include "vwr/CKeyboard.h"

typedef struct _GdkEventKey GdkEventKey;
typedef struct _GdkWindow GdkWindow;

namespace vwr {

class CSession;

// The GTK keyboard of one session. GDK's key values are X keysyms, so a
// key event needs no layout lookup: the layout (and any dead key) the X
// server applied is what the server gets, and dead keys go as their own
// keysyms. While a session window has focus and special keys pass
// through, the window holds the keyboard grab, so the window manager's and
// desktop's key bindings reach the server instead.
class CKeyboardGtk : public entVwr::SessionKeyboard {
 public:
  explicit CKeyboardGtk(CSession* session);
  ~CKeyboardGtk() override;

  // The records of a key press or release: releases of modifiers the event's
  // state says are up although the server still holds them (their release
  // went elsewhere), then the event's own record. Valid until the next call.
  const std::vector<entVwr::KeyRecord>& translate(const GdkEventKey* event);
  // The same from the event's parts.
  const std::vector<entVwr::KeyRecord>& translate(uint32_t keycode, uint32_t keyval, uint32_t state,
                                                  bool down);

  std::vector<uint32_t> keysymsOf(const entVwr::KeyRecord& record) override;
  void send(const entVwr::KeyRecord& record) override;
  bool holds(uint32_t keycode) const override { return keyboard_.held().count(keycode) != 0; }
  void setFocus(bool focus) override;
  void setPassThrough(bool volumeKeys, bool mediaKeys, bool specialKeys) override;

  // The top-level window that gained (or lost) the focus; the grab follows
  // it. Null with false: no session window has it.
  void windowFocus(GdkWindow* toplevel, bool focused);

  // The X focus left the grab window (GDK keeps that from us while we
  // grab).
  void focusLeft();

  bool grabbed() const { return grabbed_ != nullptr; }
  const CKeyboard& keyboard() const { return keyboard_; }

 private:
  void apply();
  void ungrab();

  CKeyboard keyboard_;
  std::vector<entVwr::KeyRecord> records_;
  bool volume_ = false, media_ = false, special_ = false;
  GdkWindow* window_ = nullptr;   // a reference while set
  GdkWindow* grabbed_ = nullptr;  // a reference while set
};

}  // namespace vwr
