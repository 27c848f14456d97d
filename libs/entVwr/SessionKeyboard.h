#pragma once

#include <cstdint>
#include <vector>

namespace entVwr {

// One key going down or up, as the platform's keyboard reads it from its
// event: the hardware key code, the modifier state before the event and the
// keysym the layout gives.
struct KeyRecord {
  uint32_t keycode = 0;
  uint32_t keysym = 0;
  uint32_t state = 0;
  bool down = false;
};

// The platform's keyboard of one session, as the key handler drives it.
class SessionKeyboard {
 public:
  virtual ~SessionKeyboard();
  // The keysyms the record stands for, in order; possibly none.
  virtual std::vector<uint32_t> keysymsOf(const KeyRecord& record) = 0;
  // To the server. May raise plat::Exception from the connection.
  virtual void send(const KeyRecord& record) = 0;
  // Whether the server holds a key pressed for this key code.
  virtual bool holds(uint32_t keycode) const = 0;
  // Losing focus releases every key still held on the server.
  virtual void setFocus(bool focus) = 0;
  virtual void setPassThrough(bool volumeKeys, bool mediaKeys, bool specialKeys) = 0;
};

}  // namespace entVwr
