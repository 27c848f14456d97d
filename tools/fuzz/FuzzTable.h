#pragma once

#include <cstddef>
#include <cstdint>

namespace qtmfuzz {

// A fuzz target of a library's fuzz program; the table ends with a null name.
struct Target {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
  int (*init)(int* argc, char*** argv);  // null when the target has none
};

extern const Target targets[];

}  // namespace qtmfuzz
