#pragma once

#include <cstddef>
#include <memory>

#include "hosted/BootstrapConfig.h"
#include "plat/MBuf.h"

namespace ssl {
class MbedTlsTrustManager;
}

namespace hosted {

class PackageReader;

// What the maker puts in the cloud configuration package: the certificates
// that are the only trust anchors of every cloud connection and of signed
// bootstrap documents, the built-in bootstrap configuration, and the web
// and portal addresses. The package's checksum binds caches to it.
class VendorConfig {
 public:
  static constexpr const char* kCertificatesSection = "vendorCfg.Certificates";
  static constexpr const char* kBootstrapSection = "vendorCfg.BootstrapConfig";

  // From a package file, or its bytes. Failures are HostedExceptions: those
  // of the bootstrap configuration as they are, any other "ConfigPkg".
  explicit VendorConfig(const char* path);
  VendorConfig(const void* data, size_t length);
  // From an open package: every failure becomes "ConfigPkg".
  explicit VendorConfig(const PackageReader& reader);
  ~VendorConfig();
  VendorConfig(const VendorConfig&) = delete;
  VendorConfig& operator=(const VendorConfig&) = delete;

  ssl::MbedTlsTrustManager& trustManager() const { return *trust_; }
  const BootstrapConfig& bootstrapConfig() const { return *bootstrap_; }
  // SHA-1 over the package's sections (20 bytes).
  const plat::MBuf& checksum() const { return checksum_; }

 private:
  void load(const PackageReader& reader);

  std::unique_ptr<ssl::MbedTlsTrustManager> trust_;
  std::unique_ptr<BootstrapConfig> bootstrap_;
  plat::MBuf checksum_;
};

}  // namespace hosted
