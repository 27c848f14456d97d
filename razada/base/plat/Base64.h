#pragma once

#include <cstddef>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace plat {

// Base64 text of the bytes: the standard alphabet padded with "=", or the
// URL-safe alphabet ("-" and "_") without padding.
String base64Encode(size_t length, const void* bytes, bool urlSafe = false);

// Decodes either alphabet; unpadded text is accepted. On success the output
// holds the bytes and keeps its secure flag; on bad text the answer is false
// and the output is unchanged.
bool base64Decode(const char* text, MBuf& out);
bool base64Decode(const char* text, size_t length, MBuf& out);

}  // namespace plat
