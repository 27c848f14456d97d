#pragma once

#include <cstddef>
#include <cstdint>

// Deliberate faults that show the sanitizer build still reports them.
namespace sancheck {

// Reads the byte just past a heap copy of the input.
int readPastEnd(const uint8_t* data, size_t size);

// Adds one to the value given, which overflows for INT32_MAX.
int32_t addOne(int32_t value);

}  // namespace sancheck
