#include "qvutil/KeyboardLayout.h"

#include <xcb/xcb.h>
// The protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace qvutil {

static plat::LogSrc vlog("KeyboardLayout");

const char* const kKeyboardLayoutChanged = "com.tolmar.KeyboardLayoutChanged";

namespace {

struct XcbConnection {
  xcb_connection_t* c = nullptr;
  explicit XcbConnection(const char* display = nullptr) {
    c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      c = nullptr;
    }
  }
  ~XcbConnection() {
    if (c) xcb_disconnect(c);
  }
};

// The root window's _XKB_RULES_NAMES: rules, model, layouts, variants and
// options, each NUL-terminated.
std::vector<std::string> rulesNames(xcb_connection_t* c) {
  std::vector<std::string> out;
  const char kName[] = "_XKB_RULES_NAMES";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return out;
  xcb_atom_t a = atom->atom;
  free(atom);
  if (a == XCB_ATOM_NONE) return out;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_property_reply_t* prop =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, a, XCB_ATOM_STRING, 0, 1024), nullptr);
  if (!prop) return out;
  const char* v = static_cast<const char*>(xcb_get_property_value(prop));
  int len = xcb_get_property_value_length(prop);
  std::string cur;
  for (int i = 0; i < len; i++) {
    if (v[i] == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += v[i];
    }
  }
  if (!cur.empty()) out.push_back(cur);
  free(prop);
  return out;
}

// The index-th comma-separated item of a list.
std::string listItem(const std::string& list, uint32_t index) {
  size_t start = 0;
  for (uint32_t i = 0; i < index; i++) {
    start = list.find(',', start);
    if (start == std::string::npos) return "";
    start++;
  }
  size_t end = list.find(',', start);
  return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Dead keysyms (0xFE50-0xFE93 and the few above) fit in a byte each, so up
// to four pending ones travel in the caller's state word.
bool isDeadKeysym(xkb_keysym_t k) { return k >= 0xFE50 && k <= 0xFEFF; }

int appendUtf16(uint32_t c, uint16_t* chars, int pos, int maxLength) {
  if (c >= 0x10000) {
    if (pos + 2 > maxLength) return pos;
    c -= 0x10000;
    chars[pos++] = static_cast<uint16_t>(0xD800 + (c >> 10));
    chars[pos++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
  } else if (pos < maxLength) {
    chars[pos++] = static_cast<uint16_t>(c);
  }
  return pos;
}

int appendUtf8AsUtf16(const char* s, uint16_t* chars, int pos, int maxLength) {
  const char* end = s + strlen(s);
  while (s < end) {
    uint32_t c = static_cast<uint8_t>(*s++);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    for (; more > 0 && s < end; more--) c = (c << 6) | (static_cast<uint8_t>(*s++) & 0x3F);
    pos = appendUtf16(c, chars, pos, maxLength);
  }
  return pos;
}

const char* composeLocale() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v && *v && strcmp(v, "C") != 0 && strcmp(v, "POSIX") != 0) return v;
  }
  // Compose tables of the C locale are empty; dead keys want a real one.
  return "en_US.UTF-8";
}

}  // namespace

KeyboardLayout::Callback::~Callback() = default;

KeyboardLayout::KeyboardLayout(bool followChanges, Callback* callback,
                               os::NotificationCenter& center, const char* display)
    : callback_(callback), display_(display ? display : "") {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_) {
    compose_ =
        xkb_compose_table_new_from_locale(context_, composeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  }
  if (followChanges) {
    os::NotificationCallback* self = this;
    registration_ =
        std::make_unique<os::NotificationRegister>(self, center, kKeyboardLayoutChanged);
  }
  update();
}

KeyboardLayout::~KeyboardLayout() {
  registration_.reset();
  if (compose_) xkb_compose_table_unref(compose_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

void KeyboardLayout::update() {
  xkb_keymap* keymap = nullptr;
  uint32_t group = 0;
  std::string id;
  XcbConnection x(display_.empty() ? nullptr : display_.c_str());
  if (context_ && x.c &&
      xkb_x11_setup_xkb_extension(x.c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                  nullptr)) {
    int32_t device = xkb_x11_get_core_keyboard_device_id(x.c);
    if (device >= 0) {
      keymap = xkb_x11_keymap_new_from_device(context_, x.c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
      if (keymap) {
        if (xkb_state* st = xkb_x11_state_new_from_device(keymap, x.c, device)) {
          group = xkb_state_serialize_layout(st, XKB_STATE_LAYOUT_EFFECTIVE);
          xkb_state_unref(st);
        }
        std::vector<std::string> names = rulesNames(x.c);
        if (names.size() >= 3) {
          id = listItem(names[2], group);
          std::string variant = names.size() >= 4 ? listItem(names[3], group) : "";
          if (!variant.empty()) id += "(" + variant + ")";
        }
        if (id.empty()) {
          const char* name = xkb_keymap_layout_get_name(keymap, group);
          if (name) id = name;
        }
      }
    }
  }
  // Without a new identifier the old one stays.
  if (!id.empty()) layoutId_ = plat::String(id.c_str());
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  group_ = group;
  vlog.info("Layout is %s", layoutId());
  if (!keymap_) vlog.error("No layout data for %s", layoutId());
}

bool KeyboardLayout::translateKey(uint32_t keyCode, uint32_t modifierState, uint32_t& deadKeyState,
                                  int maxLength, int& actualLength, uint16_t* chars) {
  if (!keymap_) return false;
  xkb_state* st = xkb_state_new(keymap_);
  if (!st) return false;
  xkb_state_update_mask(st, modifierState & 0xFF, 0, 0, 0, 0, (modifierState >> 13) & 3);
  xkb_keysym_t sym = xkb_state_key_get_one_sym(st, keyCode);
  uint32_t own = xkb_state_key_get_utf32(st, keyCode);
  xkb_state_unref(st);

  actualLength = 0;
  xkb_compose_state* cs =
      compose_ ? xkb_compose_state_new(compose_, XKB_COMPOSE_STATE_NO_FLAGS) : nullptr;
  if (cs && deadKeyState) {
    // Replay the pending dead keys, oldest (lowest byte) first.
    for (uint32_t s = deadKeyState; s; s >>= 8) xkb_compose_state_feed(cs, 0xFE00 | (s & 0xFF));
  }
  bool composing = false;
  if (cs && (deadKeyState || isDeadKeysym(sym)) && sym != XKB_KEY_NoSymbol) {
    xkb_compose_state_feed(cs, sym);
    switch (xkb_compose_state_get_status(cs)) {
      case XKB_COMPOSE_COMPOSING:
        composing = true;
        break;
      case XKB_COMPOSE_COMPOSED: {
        char buf[64];
        if (xkb_compose_state_get_utf8(cs, buf, sizeof buf) > 0) {
          actualLength = appendUtf8AsUtf16(buf, chars, 0, maxLength);
        } else if (uint32_t c = xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(cs))) {
          actualLength = appendUtf16(c, chars, 0, maxLength);
        }
        deadKeyState = 0;
        break;
      }
      default:
        // Not a known sequence: the key gives its own character.
        deadKeyState = 0;
        break;
    }
  }
  if (cs) xkb_compose_state_unref(cs);

  if (composing) {
    if (isDeadKeysym(sym)) {
      uint32_t shift = 0;
      while (shift < 32 && ((deadKeyState >> shift) & 0xFF)) shift += 8;
      if (shift < 32) deadKeyState |= (sym & 0xFF) << shift;
    }
    return deadKeyState != 0;
  }
  if (actualLength == 0 && own != 0 && !(isDeadKeysym(sym) && !cs))
    actualLength = appendUtf16(own, chars, 0, maxLength);
  return actualLength > 0;
}

uint32_t KeyboardLayout::keysymAt(uint32_t keyCode, uint32_t modifierState) const {
  if (!keymap_) return 0;
  xkb_state* st = xkb_state_new(keymap_);
  if (!st) return 0;
  xkb_state_update_mask(st, modifierState & 0xFF, 0, 0, 0, 0, (modifierState >> 13) & 3);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(st, keyCode);
  xkb_state_unref(st);
  return sym;
}

void KeyboardLayout::notification(os::NotificationRegister&, const os::Notification&) {
  update();
  if (callback_) callback_->layoutChanged(*this);
}

struct XkbLayoutWatch::Impl {
  os::NotificationCenter& center;
  XcbConnection x;
  uint8_t firstEvent = 0;
  Impl(os::NotificationCenter& c, const char* display) : center(c), x(display) {}
};

XkbLayoutWatch::XkbLayoutWatch(os::NotificationCenter& center, const char* display)
    : impl_(std::make_unique<Impl>(center, display)) {
  xcb_connection_t* c = impl_->x.c;
  if (!c) throw plat::Exception("Cannot open the X display");
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                   &impl_->firstEvent, nullptr))
    throw plat::Exception("The X display has no keyboard extension");
  uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                    XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  uint16_t maps = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                  XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                  XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                  XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events_details_t details = {};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
  details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
  int32_t device = xkb_x11_get_core_keyboard_device_id(c);
  if (device < 0) throw plat::Exception("The X display has no core keyboard");
  xcb_void_cookie_t ck = xcb_xkb_select_events_aux_checked(
      c, static_cast<xcb_xkb_device_spec_t>(device), events, 0, 0, maps, maps, &details);
  if (xcb_generic_error_t* err = xcb_request_check(c, ck)) {
    free(err);
    throw plat::Exception("Cannot watch the X keyboard");
  }
}

XkbLayoutWatch::~XkbLayoutWatch() = default;

int XkbLayoutWatch::fd() const { return xcb_get_file_descriptor(impl_->x.c); }

bool XkbLayoutWatch::dispatch() {
  bool changed = false;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(impl_->x.c)) {
    // All XKB events share one event code; the kind is in the second byte.
    if ((ev->response_type & 0x7F) == impl_->firstEvent) {
      uint8_t kind = reinterpret_cast<uint8_t*>(ev)[1];
      if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) {
        changed = true;
      } else if (kind == XCB_XKB_STATE_NOTIFY) {
        auto* sn = reinterpret_cast<xcb_xkb_state_notify_event_t*>(ev);
        if (sn->changed & XCB_XKB_STATE_PART_GROUP_STATE) changed = true;
      }
    }
    free(ev);
  }
  if (changed) impl_->center.post(kKeyboardLayoutChanged, nullptr);
  return changed;
}

}  // namespace qvutil
