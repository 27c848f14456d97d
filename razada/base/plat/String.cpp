#include "plat/String.h"

#include <cstring>

#include "plat/StrUtil.h"

namespace plat {

String::String(const char* text, int n) {
  if (!text) return;
  size_t len = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
  p_ = new char[len + 1];
  std::memcpy(p_, text, len);
  p_[len] = 0;
}

String::String(const String& other) : String(other.p_) {}

String::~String() { delete[] p_; }

String& String::operator=(const String& other) {
  if (this != &other) {
    String copy(other);
    std::swap(p_, copy.p_);
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    delete[] p_;
    p_ = other.p_;
    other.p_ = nullptr;
  }
  return *this;
}

size_t String::length() const { return p_ ? std::strlen(p_) : 0; }

void String::reset() {
  delete[] p_;
  p_ = nullptr;
}

void setStr(String& s, const char* text) {
  if (strCompare(s.get(), text) == 0) return;
  s = String(text);
}

void wipeAndFreeStr(String& s) noexcept {
  if (s.p_) {
    secureZero(s.p_, std::strlen(s.p_));
    delete[] s.p_;
    s.p_ = nullptr;
  }
}

bool operator==(const String& a, const String& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return std::strcmp(a.get(), b.get()) == 0;
}

bool operator<(const String& a, const String& b) { return strCompare(a.get(), b.get()) < 0; }

const StringSet& emptyStringSet() {
  static const StringSet empty;
  return empty;
}

}  // namespace plat
