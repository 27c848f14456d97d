#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/Compiler.h"
#include "plat/Exception.h"
#include "plat/String.h"

namespace plat {

// Strict decode of a lead byte >= 0x80; `avail` counts the lead byte. The
// cursor (just after the lead) advances over accepted continuation bytes.
// Returns the code point or -1.
int32_t utf8Decode(uint8_t lead, const char*& cursor, size_t avail);

// Writes the 2- to 4-byte form of a code point >= 0x80 and advances the
// cursor; throws "Unicode out of range" above U+10FFFF.
void utf8Encode(uint32_t codePoint, char*& cursor);

// Steps back to the start of the previous character, never before the limit
// (default: four bytes back).
const char* utf8Back(const char* cursor, const char* limit = nullptr);

bool isValidUtf8(const char* start, const char* end = nullptr);

// A copy with every invalid sequence replaced by U+FFFD; with a maximum the
// copy never grows beyond it nor ends in a partial character.
String toValidUtf8(const char* start, const char* end = nullptr, int maxBytes = -1);

int utf8DisplayWidth(const char* start, const char* end = nullptr);

// Clamps start (and length) onto character boundaries; returns the text's length.
size_t utf8ClampRange(const char* text, int& start, int* length);

// A single-line printable copy: controls, the escape itself and invalid bytes
// are escaped with `esc`.
String logEscape(const char* text, char esc = '~');

// Whether logEscape would change the text: any byte below 32 or from 126 up.
bool needsLogEscape(const char* text, size_t length);

// The RFB clipboard character set: ISO 8859-1 with 0x80 for the euro sign.
String utf8ToLatin1(const char* text, int length, size_t* outLength);
String latin1ToUtf8(const char* bytes, size_t length, size_t* outLength);

// Debugging switch behind the _BadUtf8Assert parameter: bad UTF-8 fails an
// assertion instead of throwing. Setting it stores a preference.
void setBadUtf8Assert(bool on);
bool badUtf8Assert();

class BadUtf8 : public Exception {
 public:
  explicit BadUtf8(const char* text);
  BadUtf8(int marker, const char* fmt, ...) PLAT_PRINTF(3, 4);
  ~BadUtf8() override;
};

}  // namespace plat
