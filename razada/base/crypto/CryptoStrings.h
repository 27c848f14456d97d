#pragma once

namespace crypto {

// The texts of the crypto module in the five languages, registered with the
// translation store once per process. Until the store links in, lookups
// answer the English text.
struct CryptoString {
  const char* id;
  const char* de;
  const char* es;
  const char* fr;
  const char* en;
  const char* pt;
};

const CryptoString* cryptoStrings(int* count);
// The English text of an identifier; the identifier itself when unknown.
const char* cryptoText(const char* id);

}  // namespace crypto
