#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/DString.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace crypto {

class RsaKey;

// The short forms of a public key that people compare: the SHA-1 digest of
// the key's wire form, shown as its first eight bytes in hexadecimal pairs
// ("1a-2b-...", 23 characters) or as a catchphrase.
class KeySignature {
 public:
  KeySignature(size_t length, const uint8_t* bytes);
  // Over the key's public form with the fixed-width exponent.
  static KeySignature fromRsaKey(const RsaKey& key);
  ~KeySignature();
  KeySignature(KeySignature&&) noexcept = default;
  KeySignature(const KeySignature&) = delete;
  KeySignature& operator=(const KeySignature&) = delete;

  const plat::MBuf& digest() const { return digest_; }
  const char* text() const { return text_.c_str(); }
  // The catchphrase of the digest's first eight bytes.
  plat::DString catchphrase() const;

 private:
  plat::MBuf digest_;
  plat::String text_;
};

// Six words in two sentences for eight bytes: the mnemonic words, each third
// word starting a sentence with a capital letter, and a final full stop when
// asked for and there is a word.
void makeCatchphrase(plat::DString& result, size_t length, const uint8_t* bytes, bool finalDot);

}  // namespace crypto
