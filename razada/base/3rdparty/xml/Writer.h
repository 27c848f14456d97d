#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/Node.h"

namespace xml {

// Escaping of the five special characters, character by character in the
// process-wide encoding. Writing a tree is Node::toText and Node::writeFile.
size_t escapedLength(const char* text);
// dest holds at least escapedLength(text) + 1 bytes; answers dest.
char* escapeInto(char* dest, const char* text);

// A reusable buffer for escaped text; each call overwrites the last result.
class EscapeBuffer {
 public:
  EscapeBuffer() = default;
  EscapeBuffer(const EscapeBuffer&) = delete;
  EscapeBuffer& operator=(const EscapeBuffer&) = delete;
  ~EscapeBuffer();

  // Invalid UTF-8 is repaired (U+FFFD) before escaping; null gives "".
  const char* escape(const char* text);

 private:
  char* data_ = nullptr;
  int32_t capacity_ = 0;
};

}  // namespace xml
