#pragma once

#include <memory>

#include "plat/SharedPtr.h"

namespace crypto {
class EcKey;
class RsaPrivateKey;
}  // namespace crypto

namespace ssl {

class SslPrivateKey {
 public:
  virtual ~SslPrivateKey();
  // plat::Exception when the key is of the other kind or an unsupported curve.
  virtual std::unique_ptr<crypto::RsaPrivateKey> rsaPrivateKey() const = 0;
  virtual std::unique_ptr<crypto::EcKey> ecPrivateKey() const = 0;
};

using SslPrivateKeyPtr = plat::SharedPtr<SslPrivateKey>;

}  // namespace ssl
