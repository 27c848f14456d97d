#pragma once

#include <cstddef>
#include <set>

namespace plat {

// One owned NUL-terminated UTF-8 text, or null. Null and empty differ.
class String {
 public:
  String() = default;
  explicit String(const char* text, int n = -1);  // copy of text (or its first n bytes)
  String(const String& other);
  String(String&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~String();

  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;

  // Takes ownership of a buffer allocated with new char[].
  static String adopt(char* buf) {
    String s;
    s.p_ = buf;
    return s;
  }
  // Gives up the buffer; the caller frees it with delete[].
  char* release() {
    char* p = p_;
    p_ = nullptr;
    return p;
  }

  const char* get() const { return p_; }
  char* buf() { return p_; }
  const char* c_str() const { return p_ ? p_ : ""; }
  bool isNull() const { return p_ == nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  size_t length() const;

  void reset();  // frees (without wiping)

 private:
  friend void wipeAndFreeStr(String& s) noexcept;
  char* p_ = nullptr;
};

// Replaces the text by a copy of the new one unless both are equal.
void setStr(String& s, const char* text);

// Zeroes the text over its length, frees it and leaves null.
void wipeAndFreeStr(String& s) noexcept;

bool operator==(const String& a, const String& b);
bool operator<(const String& a, const String& b);

// An ordered set of owned strings (byte order).
using StringSet = std::set<String>;

// Returned where code has no set of its own; never changed.
const StringSet& emptyStringSet();

}  // namespace plat
