/*
 * Provides one read past a heap block and one signed addition that overflows for INT32_MAX, for
 * the sanitizers to report.
 */
#include "Faults.h"

#include <cstring>
#include <memory>

namespace sancheck {

int readPastEnd(const uint8_t* data, size_t size) {
  auto copy = std::make_unique<uint8_t[]>(size + 1);
  if (size) std::memcpy(copy.get(), data, size);
  copy[size] = 1;
  const uint8_t* p = copy.get();
  return p[size + 1];
}

int32_t addOne(int32_t value) { return value + 1; }

}  // namespace sancheck
