#include "hostedremoteaccess/SecureText.h"

#include <cstdint>
#include <cstring>

namespace hostedremoteaccess {

void SecureText::append(const char* s, size_t n) {
  if (size_ + n > static_cast<size_t>(buf_.size())) {
    size_t capacity = buf_.size() < 256 ? 256 : static_cast<size_t>(buf_.size());
    while (capacity < size_ + n) capacity *= 2;
    // A secure buffer wipes the storage it gives up.
    buf_.resize(static_cast<int32_t>(capacity));
  }
  memcpy(buf_.data() + size_, s, n);
  size_ += n;
}

void SecureText::append(const char* s) { append(s, strlen(s)); }

plat::MBuf& SecureText::finish() {
  buf_.resize(static_cast<int32_t>(size_));
  return buf_;
}

}  // namespace hostedremoteaccess
