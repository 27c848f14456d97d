#pragma once

#include <cstring>
#include <utility>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace plat {

// Holds a secret text in the secure heap and wipes it whenever it lets it go.
class SecureString {
 public:
  SecureString() = default;
  // The text moves into the secure heap; its own storage is wiped.
  explicit SecureString(String&& text) {
    String taken(std::move(text));
    buf_.setSecure(true);
    if (const char* s = taken.get())
      buf_.assign(static_cast<int32_t>(std::strlen(s) + 1), reinterpret_cast<const uint8_t*>(s));
    wipeAndFreeStr(taken);
  }
  SecureString(SecureString&& other) noexcept = default;
  SecureString& operator=(SecureString&& other) noexcept = default;
  SecureString(const SecureString&) = delete;
  SecureString& operator=(const SecureString&) = delete;
  ~SecureString() = default;

  // Null for a text that was never there.
  const char* get() const {
    return buf_.empty() ? nullptr : reinterpret_cast<const char*>(buf_.data());
  }
  const char* c_str() const { return buf_.empty() ? "" : get(); }
  bool isNull() const { return buf_.empty(); }
  size_t length() const { return buf_.empty() ? 0 : static_cast<size_t>(buf_.size() - 1); }
  void reset() { buf_.clear(); }

 private:
  MBuf buf_;  // the text and its NUL; empty when null
};

}  // namespace plat
