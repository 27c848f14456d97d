#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/String.h"

namespace plat {

// One named mask of a flags word.
struct FlagName {
  uint64_t mask;
  const char* name;
};

// The names of the masks fully set in the value, in table order, joined by
// single spaces; bits no entry names follow as "0x%lx"; "<none>" for 0.
String flagNames(const FlagName* table, size_t count, uint64_t value);

template <size_t N>
String flagNames(const FlagName (&table)[N], uint64_t value) {
  return flagNames(table, N, value);
}

}  // namespace plat
