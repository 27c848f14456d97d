#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SecRelay.h"
#include "crypto/RsaPrivateKey.h"
#include "qvauth/SAuth.h"
#include "qvauth/SAuthProtoImpl.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SSecTypeFactoryMgr.h"

namespace rfbsec {
class SCipherRA4Factory;
class SCipherRA4neFactory;
}  // namespace rfbsec

// The public-key method (3) as the serve role's own security phase: RA4
// with a key of this program's, then the viewer's signature checked against
// one configured certificate (docs/protocol/public-key.md), with OpenSSL's
// libcrypto. The certificate's key logs in as one user; no other method is
// offered, and versions 3 and 4 get no security type.
namespace qtmserverdouble {

class CertificateLogin : public OwnSecurity {
 public:
  // Reads the PEM certificate and this program's key from its file (made,
  // owner-only, when there is none). Throws plat::Exception when either is
  // unusable.
  CertificateLogin(const std::string& certificateFile, const std::string& keyFile,
                   std::string user);
  ~CertificateLogin() override;

  rfb::SSecTypeFactory* secTypes() override { return &noTypes_; }
  rfb::SCipherFactoryMgr* ciphers() override { return &ciphers_; }
  qvauth::SAuthProtoFactory* methods() override { return &proto_; }

  // The certificate key's wire form and its form-1 identifier.
  const std::vector<uint8_t>& keyWire() const { return wire_; }
  const std::vector<uint8_t>& keyId() const { return id_; }
  const std::string& user() const { return user_; }
  // Whether the signature of that type, by the certificate's key, covers
  // the data.
  bool verify(uint8_t type, const std::vector<uint8_t>& data,
              const std::vector<uint8_t>& signature) const;

  // The signature types offered: no SHA-1.
  static const std::vector<uint8_t>& types();

 private:
  class Factory;
  struct Key;

  std::string user_;
  std::unique_ptr<Key> cert_;
  std::vector<uint8_t> wire_;
  std::vector<uint8_t> id_;
  crypto::RsaPrivateKey key_;
  rfbsec::SSecTypeFactoryMgr noTypes_;
  rfbsec::SCipherFactoryMgr ciphers_;
  std::unique_ptr<rfbsec::SCipherRA4Factory> ra4_;
  std::unique_ptr<rfbsec::SCipherRA4neFactory> ra4ne_;
  qvauth::SAuthFactoryMgr methodMgr_;
  std::unique_ptr<Factory> factory_;
  qvauth::SAuthProtoFactoryImpl proto_{methodMgr_};
};

}  // namespace qtmserverdouble
