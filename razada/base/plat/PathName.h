#pragma once

#include <cstddef>

#include "plat/String.h"

namespace plat {

// Slash-separated path names handled purely as text; nothing here touches
// the file system.
bool isAbsolutePath(const char* path);
// False only for exactly "/".
bool isNotRootPath(const char* path);
const char* skipSlashes(const char* path);

// Lexical clean-up: one "/" per run, "." removed, ".." folded into the
// component before it where one exists, "/.." is "/", no trailing "/", and
// "." for an empty result.
String normalisePath(const char* path);
// The folder part of the cleaned path ("." gives "..", ".." gives "../..").
String dirName(const char* path);
// The last component of the cleaned path, without the suffix (compared
// without case) when it is strictly longer than it.
String baseName(const char* path, const char* suffix = nullptr);

// A copy with control bytes, 0x7F and "/" replaced.
String sanitiseFileName(const char* name, char replacement);

// The length of a reserved device name ("CON", "COM1", ...) that is the whole
// name or is followed by "."; else 0.
size_t reservedDeviceNameLength(const char* name);

}  // namespace plat
