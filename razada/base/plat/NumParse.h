#pragma once

#include <cstdint>

#include "plat/Exception.h"

namespace plat {

// Integer text that does not parse or lies outside its range.
class BadNum : public Exception {
 public:
  explicit BadNum(const char* text);
  ~BadNum() override;
};

// Integer parsers over a cursor. The accepted text is that of strtol in the
// POSIX locale: optional white space, an optional sign, for base 16 or 0 an
// optional "0x", then digits of the base (0 picks 16, 8 or 10 by prefix). The
// parse forms never throw, set out to 0 first and leave it (and the cursor)
// alone on failure; the unsigned forms refuse a "-" anywhere in what they read.
// None of them changes errno.
bool parseInt(int32_t& out, const char*& cursor, int base = 10);
bool parseUInt(uint32_t& out, const char*& cursor, int base = 10);
bool parseS64(int64_t& out, const char*& cursor, int base = 10);
bool parseU64(uint64_t& out, const char*& cursor, int base = 10);

// As the parse forms, throwing BadNum.
int32_t readInt(const char*& cursor, int base = 10);
uint32_t readUInt(const char*& cursor, int base = 10);
int64_t readS64(const char*& cursor, int base = 10);
uint64_t readU64(const char*& cursor, int base = 10);

// The whole text must be one number (inside min..max); else BadNum with the
// caller's message, or the fixed one when it is null.
int32_t toInt(const char* text, int base = 10, const char* message = nullptr,
              int32_t min = INT32_MIN, int32_t max = INT32_MAX);
uint32_t toUInt(const char* text, int base = 10, const char* message = nullptr, uint32_t min = 0,
                uint32_t max = UINT32_MAX);
int64_t toS64(const char* text, int base = 10);
uint64_t toU64(const char* text, int base = 10);

}  // namespace plat
