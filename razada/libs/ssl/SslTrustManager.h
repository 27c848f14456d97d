#pragma once

#include <cstdint>
#include <vector>

#include "ssl/SslCertificate.h"

namespace ssl {

using SslCertChain = std::vector<SslCertificatePtr>;

// Decides whether a chain ends at a trusted root.
class SslTrustManager {
 public:
  virtual ~SslTrustManager();
  // The verified chain, leaf first, up to its root; SslException when the
  // chain is not trusted at `time` (a system time value).
  virtual SslCertChain verify(const SslCertificatePtr& leaf, const SslCertChain& intermediates,
                              int64_t time) = 0;
};

}  // namespace ssl
