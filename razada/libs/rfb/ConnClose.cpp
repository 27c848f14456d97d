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
  clear();
  char type[kTypeSize];
  for (int i = 0; i < kTypeSize; i++) type[i] = type_[i];
  append(message);
  setType(type);
}

}  // namespace rfb
