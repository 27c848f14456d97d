#pragma once

#include "plat/String.h"

namespace crypto {

// A JSON web token in compact form split into its three Base64url parts.
// The signature is not verified here. Tokens are credentials, so the texts
// are wiped when they are replaced or dropped.
class Jwt {
 public:
  Jwt() = default;
  virtual ~Jwt();
  Jwt(const Jwt&) = delete;
  Jwt& operator=(const Jwt&) = delete;

  // The header is the text up to the first dot (or all of it); the payload
  // follows up to the next dot and the signature up to the next dot or line
  // end. A part the token does not have is null. A part already held is
  // replaced only when it differs.
  void parse(const char* token);

  const char* header() const { return header_.get(); }
  const char* payload() const { return payload_.get(); }
  const char* signature() const { return signature_.get(); }

 private:
  plat::String header_;
  plat::String payload_;
  plat::String signature_;
};

}  // namespace crypto
