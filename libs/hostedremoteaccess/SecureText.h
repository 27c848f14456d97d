#pragma once

#include <cstddef>

#include "plat/MBuf.h"

namespace hostedremoteaccess {

// Text built up in a wiped buffer: request bodies and addresses that carry
// passwords, tokens or codes leave no unwiped copy behind as they grow.
class SecureText {
 public:
  SecureText() { buf_.setSecure(true); }
  void append(const char* s, size_t n);
  void append(const char* s);
  // Exactly the bytes appended.
  plat::MBuf& finish();

 private:
  plat::MBuf buf_;
  size_t size_ = 0;
};

}  // namespace hostedremoteaccess
