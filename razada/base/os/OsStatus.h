#pragma once

#include <cstdint>

#include "plat/Exception.h"
#include "plat/String.h"

namespace os {

// The text of a 32-bit status code of the audio and application services:
// its name when it is a known code, else "Unknown error", followed by the
// number in parentheses. (Linux has no system comment for these codes.)
plat::String osStatusText(int32_t status);

// An error carrying such a status; type name "OSStatus".
class OSStatusException : public plat::Exception {
 public:
  // Message: the operation, ": " when it is not empty, the status text.
  OSStatusException(const char* operation, int32_t status);
  ~OSStatusException() override;
  int32_t status() const { return status_; }

 private:
  int32_t status_;
};

}  // namespace os
