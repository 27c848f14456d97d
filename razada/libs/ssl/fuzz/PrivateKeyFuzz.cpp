// Private key files, plain and encrypted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/EcKey.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "ssl/MbedTlsPrivateKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // As DER bytes, and as a PEM text.
    ssl::MbedTlsPrivateKey key(data, size, "secret");
    if (key.keyType() == ssl::MbedTlsPrivateKey::kRsa) key.rsaPrivateKey();
    if (key.keyType() == ssl::MbedTlsPrivateKey::kEc) key.ecPrivateKey();
  } catch (const plat::Exception&) {
  }
  try {
    std::string text(reinterpret_cast<const char*>(data), size);
    ssl::MbedTlsPrivateKey::load(text.c_str(), "secret");
  } catch (const plat::Exception&) {
  }
  return 0;
}
