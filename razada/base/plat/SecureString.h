#pragma once

#include <utility>

#include "plat/String.h"

namespace plat {

// Holds a secret text and wipes it whenever it lets it go.
class SecureString {
 public:
  SecureString() = default;
  explicit SecureString(String&& text) noexcept : s_(std::move(text)) {}
  SecureString(SecureString&& other) noexcept : s_(std::move(other.s_)) {}
  SecureString& operator=(SecureString&& other) noexcept {
    if (this != &other) {
      wipeAndFreeStr(s_);
      s_ = std::move(other.s_);
    }
    return *this;
  }
  SecureString(const SecureString&) = delete;
  SecureString& operator=(const SecureString&) = delete;
  ~SecureString() { wipeAndFreeStr(s_); }

  const char* get() const { return s_.get(); }
  const char* c_str() const { return s_.c_str(); }
  bool isNull() const { return s_.isNull(); }
  size_t length() const { return s_.length(); }
  void reset() { wipeAndFreeStr(s_); }

 private:
  String s_;
};

}  // namespace plat
