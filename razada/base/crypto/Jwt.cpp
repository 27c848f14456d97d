/*
 * Splits a token at its dots without decoding the parts. parse works from left to right and, where
 * a dot is missing, drops the parts that would follow, so nothing of an earlier token remains.
 */
#include "crypto/Jwt.h"

#include <cstring>

#include "plat/StrUtil.h"

namespace crypto {

namespace {

// Replaces the held text when the new one differs; the old one is wiped.
void replacePart(plat::String& held, const char* text, size_t len) {
  // An equal text is left in place, so a pointer already handed out for it stays valid.
  if (text && held && std::strlen(held.get()) == len && std::memcmp(held.get(), text, len) == 0)
    return;
  if (!text && !held) return;
  plat::wipeAndFreeStr(held);
  if (text) held = plat::String(text, static_cast<int>(len));
}

}  // namespace

Jwt::~Jwt() {
  plat::wipeAndFreeStr(header_);
  plat::wipeAndFreeStr(payload_);
  plat::wipeAndFreeStr(signature_);
}

void Jwt::parse(const char* token) {
  if (!token) token = "";
  const char* dot1 = std::strchr(token, '.');
  replacePart(header_, token, dot1 ? static_cast<size_t>(dot1 - token) : std::strlen(token));
  if (!dot1) {
    replacePart(payload_, nullptr, 0);
    replacePart(signature_, nullptr, 0);
    return;
  }
  const char* payload = dot1 + 1;
  const char* dot2 = std::strchr(payload, '.');
  replacePart(payload_, payload, dot2 ? static_cast<size_t>(dot2 - payload) : std::strlen(payload));
  // With "ab.cd" the header is "ab", the payload "cd", and an older signature is dropped here.
  if (!dot2) {
    replacePart(signature_, nullptr, 0);
    return;
  }
  const char* sig = dot2 + 1;
  replacePart(signature_, sig, std::strcspn(sig, ".\n\r"));
}

}  // namespace crypto
