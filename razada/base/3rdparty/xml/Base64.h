#pragma once

#include <cstdint>

namespace xml {

// Base64 (standard alphabet and padding) for binary data kept in XML texts.
// Results live in the codec's own buffer until the next call.
class Base64 {
 public:
  Base64() = default;
  Base64(const Base64&) = delete;
  Base64& operator=(const Base64&) = delete;
  ~Base64();

  // The buffer size encode needs; formatted adds a line feed per 54 bytes.
  static int encodedLength(int length, bool formatted);
  const char* encode(const uint8_t* bytes, int length, bool formatted = false);

  // The decoded size of a text; codes 18 (answers 0) and 17 (size still given).
  static int decodedLength(const char* text, int* error = nullptr);
  // Answers 2 (ended on a group boundary or exactly at the capacity), 1 (ended
  // early, code 19) or 0 (code 18 or 20).
  static int decode(const char* text, uint8_t* dest, int capacity, int* error = nullptr);
  // The decoded bytes (NUL after them) or null; length receives how many
  // were decoded, which padding inside the text makes fewer than the size.
  const uint8_t* decodeToBuffer(const char* text, int* length, int* error = nullptr);

 private:
  void reserve(int64_t size);

  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
};

}  // namespace xml
