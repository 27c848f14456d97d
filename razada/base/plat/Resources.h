#pragma once

#include <cstdint>

namespace plat {

// Named byte blocks compiled into the program (see cmake/QtmResources.cmake),
// with a fall-back to files in the application's resource folder. Names are
// case-sensitive. Programs register their resources from static start-up
// code, before other threads exist; nothing here locks.
class Resources {
 public:
  struct Entry {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
  };

  // Registers a block (not copied; it must live as long as the process),
  // replacing any entry of that name.
  static void add(const char* name, uint32_t size, const void* data);
  // The block of that name, or {null, 0}. An unregistered name is read from
  // the resource folder once and kept; a failed read is tried again next time.
  static Entry get(const char* name);
};

}  // namespace plat
