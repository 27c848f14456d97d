#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "ssl/CertDer.h"

namespace crypto {
class EcKey;
class RsaKey;
}  // namespace crypto

namespace ssl {

extern const char* const oidCommonName;
extern const char* const oidOrganization;
extern const char* const oidOrganizationalUnit;
extern const char* const oidEmailAddress;
extern const char* const oidUserId;
extern const char* const oidDomainComponent;
extern const char* const oidUserPrincipalName;
extern const char* const oidServerAuth;
extern const char* const oidClientAuth;
extern const char* const oidOcspSigning;

class SslCertificate;
using SslCertificatePtr = plat::SharedPtr<SslCertificate>;

// Bytes inside a certificate's DER.
struct DerView {
  size_t length = 0;
  const uint8_t* data = nullptr;
};

// A parsed X.509 certificate, immutable once built.
class SslCertificate {
 public:
  enum KeyType { kRsa = 0, kEc = 1, kOtherKey = 2 };

  virtual ~SslCertificate();
  SslCertificate(const SslCertificate&) = delete;
  SslCertificate& operator=(const SslCertificate&) = delete;

  virtual std::unique_ptr<crypto::RsaKey> rsaPublicKey() const = 0;
  virtual std::unique_ptr<crypto::EcKey> ecPublicKey() const = 0;
  // SslException code 2 when expired, else 1 when not yet valid.
  virtual void checkValidity() const = 0;
  virtual std::vector<plat::String> crlUrls() const = 0;
  virtual std::vector<plat::String> ocspUrls() const = 0;

  int keyType() const { return keyType_; }
  DerView der() const { return der_; }
  const char* issuerText() const { return issuerText_.c_str(); }
  const char* subjectText() const { return subjectText_.c_str(); }
  DerView issuerDer() const { return issuerDer_; }
  DerView subjectDer() const { return subjectDer_; }
  DerView serial() const { return serial_; }
  DerView publicKeyDer() const { return publicKeyDer_; }
  const std::vector<SslAttribute>& issuerAttributes() const { return issuerAttributes_; }
  const std::vector<SslAttribute>& subjectAttributes() const { return subjectAttributes_; }
  const std::vector<SslAltName>& altNames() const { return altNames_; }
  // System time values (100 ns ticks since 1601).
  int64_t notBefore() const { return notBefore_; }
  int64_t notAfter() const { return notAfter_; }
  // RFC 5280 bit numbers: bit 0 digitalSignature ... bit 8 decipherOnly.
  uint16_t keyUsage() const { return keyUsage_; }
  bool hasKeyUsage() const { return hasKeyUsage_; }
  bool hasExtKeyUsage() const { return hasExtKeyUsage_; }
  bool hasExtKeyUsage(const char* oid) const;
  const std::vector<plat::String>& extKeyUsages() const { return extKeyUsages_; }

  // The SHA-1 of the DER as 40 lower-case hexadecimal digits.
  plat::String fingerprint() const;

  // Every certificate block of a PEM text; blocks that do not decode are
  // left out, expired ones kept (both logged).
  static std::vector<SslCertificatePtr> readPemList(size_t length, const char* text);
  static std::vector<plat::String> attributeValues(const std::vector<SslAttribute>& attributes,
                                                   const char* oid);
  static const char* attributeValue(const char* oid, const std::vector<SslAttribute>& attributes);
  // The common name, else organisational unit, organisation, e-mail address
  // attribute, e-mail alternative name (when names are given), first
  // attribute; else empty.
  static plat::String displayName(const std::vector<SslAttribute>& attributes,
                                  const std::vector<SslAltName>* altNames);

 protected:
  SslCertificate() = default;

  int keyType_ = kOtherKey;
  DerView der_;
  plat::String issuerText_;
  plat::String subjectText_;
  DerView issuerDer_;
  DerView subjectDer_;
  DerView serial_;
  DerView publicKeyDer_;
  std::vector<SslAttribute> issuerAttributes_;
  std::vector<SslAttribute> subjectAttributes_;
  std::vector<SslAltName> altNames_;
  int64_t notBefore_ = 0;
  int64_t notAfter_ = 0;
  uint16_t keyUsage_ = 0;
  bool hasKeyUsage_ = false;
  bool hasExtKeyUsage_ = false;
  std::vector<plat::String> extKeyUsages_;
};

}  // namespace ssl
