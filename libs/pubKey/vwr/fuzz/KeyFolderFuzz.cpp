// The key-file folder's parsing of one file: a PKCS #12 file when the
// input starts as DER does (0x30), else the file's text, then after the
// first zero byte the text of its "<name>.key" beside it. Whatever the
// bytes, the reader answers an identity or a reason, and a key it keeps
// loads or is refused without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/Exception.h"
#include "pubKey/vwr/unix/AuthkeyStoreFiles.h"
#include "ssl/MbedTlsPrivateKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  if (size && data[0] == 0x30) {
    pubKey::AuthkeyStoreFiles::Parsed parsed;
    std::string why;
    pubKey::AuthkeyStoreFiles::parsePkcs12(all, parsed, why);
    return 0;
  }
  const size_t zero = all.find('\0');
  const std::string text = all.substr(0, zero);
  const std::string keyText = zero == std::string::npos ? std::string() : all.substr(zero + 1);
  pubKey::AuthkeyStoreFiles::Parsed parsed;
  std::string why;
  if (!pubKey::AuthkeyStoreFiles::parseIdentity(text, keyText, parsed, why)) return 0;
  try {
    ssl::MbedTlsPrivateKey::load(reinterpret_cast<const char*>(parsed.key.data()),
                                 parsed.encrypted ? "pw" : nullptr);
  } catch (const plat::Exception&) {
  }
  return 0;
}
