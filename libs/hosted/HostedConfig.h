#pragma once

#include <cstddef>
#include <memory>

#include "plat/MBuf.h"
#include "plat/SecureString.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace os {
class PersistentStore;
}
namespace plat {
class Clock;
}
namespace ssl {
struct SslCredentials;
}

namespace hosted {

class BootstrapCache;
class VendorConfig;

// The record every cloud object works from: who the client is towards the
// cloud, where its caches live, the client certificate and key when the
// package has them, the vendor configuration and the bootstrap cache. A
// copy has texts of its own and shares the vendor configuration and cache.
class HostedConfig {
 public:
  static constexpr const char* kClientCertificateSection = "client.certificate";
  static constexpr const char* kClientKeySection = "client.key";

  // From the bytes of a configuration package. The texts may be null; the
  // business identifier is a new random UUID. Failures are HostedExceptions
  // ("ConfigPkg" unless the vendor configuration raised its own).
  HostedConfig(const void* package, size_t length, os::PersistentStore* store,
               const char* principalName = nullptr, const char* principalSecret = nullptr,
               const char* accessToken = nullptr, const char* viewerId = nullptr,
               const plat::Clock* clock = nullptr);
  HostedConfig(const HostedConfig& other);
  HostedConfig& operator=(const HostedConfig&) = delete;
  ~HostedConfig();

  // Null when none.
  const char* principalName() const { return principalName_.get(); }
  const char* principalSecret() const { return principalSecret_.get(); }
  const char* accessToken() const { return accessToken_.get(); }
  const char* viewerId() const { return viewerId_.get(); }
  const char* businessId() const { return businessId_.get(); }
  // Each text is replaced when it differs (null and null are equal).
  void setPrincipal(const char* name, const char* secret, const char* token, const char* viewerId);

  os::PersistentStore* store() const { return store_; }
  const plat::MBuf& clientCertificate() const { return clientCertificate_; }
  const plat::MBuf& clientKey() const { return clientKey_; }
  // The client's TLS credentials: null without both certificate and key; a
  // key that needs a password gives credentials with the certificate alone.
  // plat::Exception when the certificate or key does not read.
  std::unique_ptr<ssl::SslCredentials> clientCredentials() const;

  const plat::SharedPtr<VendorConfig>& vendorConfig() const { return vendorConfig_; }
  const plat::SharedPtr<BootstrapCache>& bootstrapCache() const { return bootstrapCache_; }

 private:
  void build(const void* package, size_t length, const plat::Clock* clock);

  plat::String principalName_;
  plat::SecureString principalSecret_;
  plat::SecureString accessToken_;
  plat::String viewerId_;
  plat::String businessId_;
  os::PersistentStore* store_;
  plat::MBuf clientCertificate_;
  plat::MBuf clientKey_;
  plat::SharedPtr<VendorConfig> vendorConfig_;
  plat::SharedPtr<BootstrapCache> bootstrapCache_;
};

}  // namespace hosted
