#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct _XDisplay;

namespace qvutil {

// Key codes without keysyms that carry, for a while, characters no key of
// the layout types. A code stays mapped until restore(), so that clients
// that look the key up late still find the character; the least recently
// used one is taken over first.
class SpareKeycodes {
 public:
  static constexpr int kMaxSpares = 8;

  explicit SpareKeycodes(_XDisplay* dpy);  // not owned
  ~SpareKeycodes();
  SpareKeycodes(const SpareKeycodes&) = delete;
  SpareKeycodes& operator=(const SpareKeycodes&) = delete;

  // A key code mapped to the keysym, or -1 when the keyboard has no spare;
  // fresh tells whether the mapping was made now.
  int32_t map(uint32_t keysym, bool* fresh = nullptr);
  bool isMapped(int32_t keyCode) const;
  bool anyMapped() const { return !mapped_.empty(); }
  // Gives every code taken its empty mapping back.
  void restore();
  _XDisplay* display() const { return dpy_; }

 private:
  void find();

  _XDisplay* dpy_;
  bool found_ = false;
  std::vector<int32_t> spares_;
  // (key code, keysym), oldest use first.
  std::vector<std::pair<int32_t, uint32_t>> mapped_;
};

// Types a character through XTest on a spare key code mapped to it: a press
// and a release. A new mapping is given kSettleMs before the press: X
// clients take it from their event queue, and one that looks a key up
// before its mapping has come in finds nothing. False when no spare key
// code is left.
constexpr int kSettleMs = 50;
bool postUnicodeChar(SpareKeycodes& spares, uint32_t character);

}  // namespace qvutil
