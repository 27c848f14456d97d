#pragma once

#include <cstdint>

#include "plat/MBuf.h"

namespace plat {

// Writes the bytes to standard error, 16 a line: a prefix (the first one on
// the first line, the line prefix after it) or else the offset, the bytes in
// hexadecimal and then as text. Flushes standard error at the end.
void hexDump(const MBuf& bytes, const char* firstPrefix = nullptr,
             const char* linePrefix = nullptr);
void hexDump(const void* data, int32_t length, const char* firstPrefix = nullptr,
             const char* linePrefix = nullptr);

}  // namespace plat
