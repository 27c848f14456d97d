#include "CKeyboardGtk.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace vwr {

namespace {

plat::LogSrc vlog("CKeyboardGtk");

struct ModifierKeys {
  uint32_t mask;
  uint32_t keysyms[4];
};

// The state bits of X's usual modifier map and the keys that set them.
constexpr ModifierKeys kModifiers[] = {
    {GDK_SHIFT_MASK, {GDK_KEY_Shift_L, GDK_KEY_Shift_R, 0, 0}},
    {GDK_CONTROL_MASK, {GDK_KEY_Control_L, GDK_KEY_Control_R, 0, 0}},
    {GDK_MOD1_MASK, {GDK_KEY_Alt_L, GDK_KEY_Alt_R, GDK_KEY_Meta_L, GDK_KEY_Meta_R}},
    {GDK_MOD4_MASK, {GDK_KEY_Super_L, GDK_KEY_Super_R, GDK_KEY_Hyper_L, GDK_KEY_Hyper_R}},
    {GDK_MOD5_MASK, {GDK_KEY_ISO_Level3_Shift, GDK_KEY_Mode_switch, 0, 0}},
};

uint32_t maskOf(uint32_t keysym) {
  for (const ModifierKeys& m : kModifiers)
    for (uint32_t k : m.keysyms)
      if (k && k == keysym) return m.mask;
  return 0;
}

bool isVolumeKey(uint32_t k) {
  return k == GDK_KEY_AudioLowerVolume || k == GDK_KEY_AudioMute || k == GDK_KEY_AudioRaiseVolume;
}

bool isMediaKey(uint32_t k) {
  return k == GDK_KEY_AudioPlay || k == GDK_KEY_AudioStop || k == GDK_KEY_AudioPrev ||
         k == GDK_KEY_AudioNext || k == GDK_KEY_AudioPause || k == GDK_KEY_AudioForward ||
         k == GDK_KEY_AudioRewind;
}

int xinputOpcode(Display* display) {
  static int opcode = [display] {
    int op = -1, event = 0, error = 0;
    return XQueryExtension(display, "XInputExtension", &op, &event, &error) ? op : -1;
  }();
  return opcode;
}

// GDK reports no focus change while a grab is held (it takes the focus to
// stay with the grab window), so the grab window's own X events tell when
// the focus really left it. They may name GDK's focus child of the window
// rather than the window itself.
GdkFilterReturn onXEvent(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* e = static_cast<XEvent*>(xevent);
  int detail = -1;
  if (e->type == FocusOut) {
    detail = e->xfocus.detail;
  } else if (e->type == GenericEvent && e->xcookie.evtype == XI_FocusOut && e->xcookie.data &&
             e->xcookie.extension == xinputOpcode(e->xcookie.display)) {
    // GDK takes the focus through XInput 2 where the server has it.
    detail = static_cast<XIFocusOutEvent*>(e->xcookie.data)->detail;
  }
  if (detail >= 0 && detail != NotifyInferior && detail != NotifyPointer)
    static_cast<CKeyboardGtk*>(self)->focusLeft();
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void CKeyboardGtk::focusLeft() {
  if (!grabbed_) return;
  vlog.debug("focus left the grab window");
  try {
    windowFocus(grabbed_, false);
  } catch (plat::Exception& e) {
    vlog.error("Releasing keys: %s", e.msg());
  }
}

CKeyboardGtk::CKeyboardGtk(CSession* session) : keyboard_(session) {}

CKeyboardGtk::~CKeyboardGtk() {
  ungrab();
  if (window_) g_object_unref(window_);
}

const std::vector<entVwr::KeyRecord>& CKeyboardGtk::translate(const GdkEventKey* event) {
  return translate(event->hardware_keycode, event->keyval, event->state,
                   event->type == GDK_KEY_PRESS);
}

const std::vector<entVwr::KeyRecord>& CKeyboardGtk::translate(uint32_t keycode, uint32_t keyval,
                                                              uint32_t state, bool down) {
  records_.clear();
  // The state is that before this event: a held modifier whose bit is clear
  // was released while another window had the keyboard.
  for (const auto& [code, keysym] : keyboard_.held()) {
    uint32_t mask = maskOf(keysym);
    if (mask && !(state & mask) && code != keycode)
      records_.push_back({code, keysym, state, false});
  }
  records_.push_back({keycode, keyval, state, down});
  return records_;
}

std::vector<uint32_t> CKeyboardGtk::keysymsOf(const entVwr::KeyRecord& record) {
  uint32_t k = record.keysym;
  if (k == 0 || k == GDK_KEY_VoidSymbol) return {};
  if (isVolumeKey(k) && !volume_) return {};
  if (isMediaKey(k) && !media_) return {};
  return {k};
}

void CKeyboardGtk::send(const entVwr::KeyRecord& record) {
  if (!record.down) {
    // What the press sent is released, whatever the key gives now.
    auto held = keyboard_.held().find(record.keycode);
    if (held != keyboard_.held().end()) {
      keyboard_.keyEvent(held->second, record.keycode, false);
      return;
    }
  }
  for (uint32_t k : keysymsOf(record)) keyboard_.keyEvent(k, record.keycode, record.down);
}

void CKeyboardGtk::setFocus(bool focus) {
  vlog.debug("focus: %d", focus ? 1 : 0);
  keyboard_.setFocus(focus);
  apply();
}

void CKeyboardGtk::setPassThrough(bool volumeKeys, bool mediaKeys, bool specialKeys) {
  volume_ = volumeKeys;
  media_ = mediaKeys;
  special_ = specialKeys;
  apply();
}

void CKeyboardGtk::windowFocus(GdkWindow* toplevel, bool focused) {
  if (focused && toplevel) {
    if (toplevel != window_) {
      g_object_ref(toplevel);
      if (window_) g_object_unref(window_);
      window_ = toplevel;
    }
  } else if (!toplevel || toplevel == window_) {
    if (window_) g_object_unref(window_);
    window_ = nullptr;
    // Keys held when the focus went would otherwise stay down remotely.
    keyboard_.setFocus(false);
  }
  apply();
}

void CKeyboardGtk::apply() {
  // On X the grab stands in for both the media-key tap and switching the
  // desktop's hot keys off.
  bool want = window_ && (volume_ || media_ || special_);
  if (!want || grabbed_ != window_) ungrab();
  if (!want || grabbed_) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window_));
  GdkGrabStatus status = gdk_seat_grab(seat, window_, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr,
                                       nullptr, nullptr, nullptr);
  if (status != GDK_GRAB_SUCCESS) {
    vlog.error("Error setting global hot key enable: keyboard grab status %d", int(status));
    return;
  }
  grabbed_ = window_;
  g_object_ref(grabbed_);
  gdk_window_add_filter(grabbed_, onXEvent, this);
  vlog.info("Keyboard grabbed");
}

void CKeyboardGtk::ungrab() {
  if (!grabbed_) return;
  gdk_window_remove_filter(grabbed_, onXEvent, this);
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_window_get_display(grabbed_)));
  g_object_unref(grabbed_);
  grabbed_ = nullptr;
  vlog.info("Keyboard grab released");
}

}  // namespace vwr
