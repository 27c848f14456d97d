#pragma once

#include "plat/String.h"

namespace plat {

// URL query encoding: letters, digits and "*-._" stay, every other byte
// becomes "%XX" (a space too, never "+"). With encodeNonAscii false, bytes
// from 0x80 up are kept as they are. Null gives null.
String percentEncode(const char* text, bool encodeNonAscii = true);

// Decodes "%XX" (either case) and, when plusIsSpace, "+" as a space. A "%" not
// followed by two hexadecimal digits throws "Bad percent encoding". The result
// ends at a decoded zero byte. Null gives null.
String percentDecode(const char* text, bool plusIsSpace);

}  // namespace plat
