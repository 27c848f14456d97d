/*
 * Hands each fuzzer input to readPastEnd, even an empty one.
 */
#include <cstddef>
#include <cstdint>

#include "Faults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  volatile int sink = sancheck::readPastEnd(data, size);
  (void)sink;
  return 0;
}
