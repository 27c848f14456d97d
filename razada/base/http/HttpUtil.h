#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace http {

// The next token of a comma-separated header value, advancing the cursor;
// null when none is left. HttpParseException for separators or control
// characters inside a token.
plat::String nextHeaderToken(const char*& cursor);
// Skips linear white space (an optional CR LF, then spaces and tabs); true
// when anything was skipped.
bool skipLws(const char*& cursor);
// True when the value holds the token, letter case ignored.
bool headerHasToken(const char* value, const char* token);

// The three date forms of HTTP/1.1, checked by writing the time back in the
// same form: only the exact text of a real date is accepted.
bool parseHttpDate(const char* text, int64_t& time);
// plat::Exception "invalid HTTP date (%s)" when not a date.
int64_t parseHttpDateOrThrow(const char* text);
// The IMF-fixdate form, English names, UTC.
plat::String formatHttpDate(int64_t time);

// The reason phrase of a status code ("Unknown Error" for codes without one).
const char* statusText(int status);

// "Basic " and the Base64 of "user:password", NUL-terminated, in a secure
// buffer: no unwiped copy of the credentials is left on the heap.
void basicCredentials(const char* userName, const char* password, plat::MBuf& out);

}  // namespace http
