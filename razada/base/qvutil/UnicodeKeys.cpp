#include "qvutil/UnicodeKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>

#include "plat/LogSrc.h"
#include "rfb/Keysym.h"

namespace qvutil {

namespace {

plat::LogSrc vlog("UnicodeKeys");

void setMapping(Display* dpy, int32_t keyCode, KeySym keysym) {
  // The same keysym on both levels: Shift or Caps Lock held changes nothing.
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(dpy, keyCode, 2, syms, 1);
}

}  // namespace

SpareKeycodes::SpareKeycodes(_XDisplay* dpy) : dpy_(dpy) {}

SpareKeycodes::~SpareKeycodes() { restore(); }

void SpareKeycodes::find() {
  found_ = true;
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(dpy_, &minCode, &maxCode);
  if (maxCode < minCode) return;
  int perCode = 0;
  KeySym* syms = XGetKeyboardMapping(dpy_, KeyCode(minCode), maxCode - minCode + 1, &perCode);
  if (!syms) return;
  // From the top, where keyboards have the fewest keys.
  for (int code = maxCode; code >= minCode && int(spares_.size()) < kMaxSpares; code--) {
    const KeySym* row = syms + size_t(code - minCode) * size_t(perCode);
    if (std::all_of(row, row + perCode, [](KeySym k) { return k == NoSymbol; }))
      spares_.push_back(code);
  }
  XFree(syms);
  if (spares_.empty()) vlog.error("No spare key code for characters the layout lacks");
}

int32_t SpareKeycodes::map(uint32_t keysym, bool* fresh) {
  if (fresh) *fresh = false;
  for (size_t i = 0; i < mapped_.size(); i++) {
    if (mapped_[i].second != keysym) continue;
    const auto use = mapped_[i];
    mapped_.erase(mapped_.begin() + long(i));
    mapped_.push_back(use);
    return use.first;
  }
  if (!found_) find();
  int32_t code = -1;
  for (int32_t c : spares_) {
    if (!isMapped(c)) {
      code = c;
      break;
    }
  }
  if (code < 0) {
    if (mapped_.empty()) return -1;
    code = mapped_.front().first;
    mapped_.erase(mapped_.begin());
  }
  setMapping(dpy_, code, keysym);
  mapped_.emplace_back(code, keysym);
  if (fresh) *fresh = true;
  return code;
}

bool SpareKeycodes::isMapped(int32_t keyCode) const {
  return std::any_of(mapped_.begin(), mapped_.end(),
                     [&](const auto& m) { return m.first == keyCode; });
}

void SpareKeycodes::restore() {
  if (mapped_.empty()) return;
  for (const auto& m : mapped_) setMapping(dpy_, m.first, NoSymbol);
  mapped_.clear();
  XFlush(dpy_);
}

bool postUnicodeChar(SpareKeycodes& spares, uint32_t character) {
  const uint32_t keysym = rfb::ucsToKeysym(character);
  if (!keysym) return false;
  bool fresh = false;
  const int32_t code = spares.map(keysym, &fresh);
  if (code < 0) return false;
  if (fresh) {
    XSync(spares.display(), False);
    usleep(kSettleMs * 1000);
  }
  XTestFakeKeyEvent(spares.display(), unsigned(code), True, CurrentTime);
  XTestFakeKeyEvent(spares.display(), unsigned(code), False, CurrentTime);
  XFlush(spares.display());
  return true;
}

}  // namespace qvutil
