#include "hosted/HostedConfig.h"

#include <cstring>

#include "hosted/BootstrapCache.h"
#include "hosted/HostedException.h"
#include "hosted/Package.h"
#include "hosted/VendorConfig.h"
#include "plat/LogSrc.h"
#include "plat/Uuid.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/MbedTlsPrivateKey.h"
#include "ssl/SslEngine.h"

namespace hosted {

namespace {

plat::LogSrc vlog("CloudConfig");

plat::String copyText(const char* text) { return text ? plat::String(text) : plat::String(); }

plat::SecureString copySecret(const char* text) { return plat::SecureString(copyText(text)); }

bool sameText(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

void copyBuffer(plat::MBuf& to, const plat::MBuf& from) {
  to.setSecure(from.secure());
  to.assign(from);
}

// A NUL-terminated copy for the PEM readers, wiped when it goes.
plat::MBuf pemText(const plat::MBuf& bytes) {
  plat::MBuf text;
  text.setSecure(true);
  text.assign(bytes.size(), bytes.data(), bytes.size() + 1);
  text[bytes.size()] = 0;
  return text;
}

}  // namespace

HostedConfig::HostedConfig(const void* package, size_t length, os::PersistentStore* store,
                           const char* principalName, const char* principalSecret,
                           const char* accessToken, const char* viewerId, const plat::Clock* clock)
    : principalName_(copyText(principalName)),
      principalSecret_(copySecret(principalSecret)),
      accessToken_(copySecret(accessToken)),
      viewerId_(copyText(viewerId)),
      store_(store) {
  try {
    build(package, length, clock);
  } catch (const HostedException&) {
    throw;
  } catch (const plat::Exception& e) {
    throw HostedException(HostedException::Configuration, "ConfigPkg", e.msg());
  }
}

HostedConfig::HostedConfig(const HostedConfig& other)
    : principalName_(copyText(other.principalName())),
      principalSecret_(copySecret(other.principalSecret())),
      accessToken_(copySecret(other.accessToken())),
      viewerId_(copyText(other.viewerId())),
      businessId_(copyText(other.businessId())),
      store_(other.store_),
      vendorConfig_(other.vendorConfig_),
      bootstrapCache_(other.bootstrapCache_) {
  copyBuffer(clientCertificate_, other.clientCertificate_);
  copyBuffer(clientKey_, other.clientKey_);
}

HostedConfig::~HostedConfig() = default;

void HostedConfig::build(const void* package, size_t length, const plat::Clock* clock) {
  vendorConfig_.reset(new VendorConfig(package, length));
  PackageReader sections(PackageReader::Bytes{}, package, length, true);
  plat::Uuid id;
  plat::Uuid::generate(id);
  businessId_ = id.toString(true);
  if (sections.hasSection(kClientCertificateSection) && sections.hasSection(kClientKeySection)) {
    copyBuffer(clientCertificate_, sections.getSection(kClientCertificateSection));
    copyBuffer(clientKey_, sections.getSection(kClientKeySection));
  }
  bootstrapCache_.reset(new BootstrapCache(store_, vendorConfig_.get(), clock));
}

void HostedConfig::setPrincipal(const char* name, const char* secret, const char* token,
                                const char* viewerId) {
  if (!sameText(name, principalName())) principalName_ = copyText(name);
  if (!sameText(secret, principalSecret())) principalSecret_ = copySecret(secret);
  if (!sameText(token, accessToken())) accessToken_ = copySecret(token);
  if (!sameText(viewerId, this->viewerId())) viewerId_ = copyText(viewerId);
}

std::unique_ptr<ssl::SslCredentials> HostedConfig::clientCredentials() const {
  if (clientCertificate_.empty() || clientKey_.empty()) return nullptr;
  auto credentials = std::make_unique<ssl::SslCredentials>();
  plat::MBuf cert = pemText(clientCertificate_);
  credentials->certificate =
      ssl::MbedTlsCertificate::chainFromPem(reinterpret_cast<const char*>(cert.data()));
  plat::MBuf key = pemText(clientKey_);
  credentials->privateKey =
      ssl::MbedTlsPrivateKey::load(reinterpret_cast<const char*>(key.data()), nullptr);
  return credentials;
}

}  // namespace hosted
