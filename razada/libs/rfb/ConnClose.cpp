/*
 * Builds close reasons on top of plat::Exception; the three-argument constructor reuses the
 * message as the detail, whereas setMessage replaces the message alone and leaves the reason code
 * and detail as they were.
 */
#include "rfb/ConnClose.h"

namespace rfb {

ConnClose::ConnClose() = default;

ConnClose::ConnClose(const char* message, const char* type, uint32_t reason)
    : ConnClose(message, type, reason, message) {}

ConnClose::ConnClose(const char* message, const char* type, uint32_t reason, const char* detail)
    : plat::Exception(message), reason_(reason), detail_(detail) {
  setType(type);
}

ConnClose::~ConnClose() = default;

void ConnClose::setMessage(const char* message) {
  // The type survives: it is kept before clear() empties it.
  char type[kTypeSize];
  for (int i = 0; i < kTypeSize; i++) type[i] = type_[i];
  clear();
  append(message);
  setType(type);
}

}  // namespace rfb
