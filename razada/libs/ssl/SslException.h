#pragma once

#include <cstdint>

#include "plat/Exception.h"

namespace ssl {

// Numbered errors of the TLS layer; the message starts with the code's text.
enum SslError : uint32_t {
  kInvalidCertificate = 0,
  kCertNotYetValid = 1,
  kCertExpired = 2,
  kUnknownIssuer = 3,
  kSelfSignedNotTrusted = 4,
  kCertRevoked = 5,
  kBadCertUsage = 6,
  kWeakSignature = 7,
  kConnectionClosed = 8,
  kHostMismatch = 9,
  kNoCrlEndpoint = 10,
  kCrlNotFetched = 11,
  kInvalidCrl = 12,
  kCrlNotYetValid = 13,
  kCrlExpired = 14,
  kCrlNotTrusted = 15,
  kStreamTruncated = 16,
  kInvalidKey = 17,
  kInvalidOcsp = 18,
  kOcspNotYetValid = 19,
  kOcspExpired = 20,
  kOcspNotTrusted = 21,
  kOcspNotFetched = 22,
  kOcspNotResponder = 23,
};

// The text of a code; null above 23.
const char* sslErrorText(uint32_t code);

class SslException : public plat::Exception {
 public:
  // The code's text, then ": " and the detail when one is given.
  SslException(uint32_t code, const char* detail);
  // The detail is the library's text for libCode after the operation name.
  SslException(int libCode, uint32_t code, const char* operation);
  ~SslException() override;

  uint32_t code() const { return code_; }
  // Marks a key that needs another password.
  void setBadPassword() { setType("BadPassword"); }
  bool badPassword() const;

 private:
  uint32_t code_;
};

}  // namespace ssl
