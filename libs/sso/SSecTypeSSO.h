#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "plat/SecureString.h"
#include "plat/String.h"
#include "rdr/ByteReader.h"
#include "rfbsec/SSecTypeRA2.h"
#include "sso/Acceptor.h"

namespace sso {

// The server's single-sign-on types of versions 3 and 4 (SSO, SSOr and
// SSOne): after the RA2 key exchange, the SSO version, the viewer's
// packages, then per package its name and the service principal and
// tokens both ways; when no package gives a session, an empty package name
// asks the viewer for a user name and password instead.
class SSecTypeSSO : public rfbsec::SSecTypeRA2Base {
 public:
  static constexpr uint8_t kVersion = 1;
  static constexpr uint32_t kMaxPackages = 1023;

  SSecTypeSSO(uint32_t number, rfb::SProtoV4Down& proto, AcceptorFactory& acceptors,
              qvauth::UserPasswdVerifier* verifier, const crypto::RsaPrivateKey* key);
  ~SSecTypeSSO() override;
  void unserialise(rdr::InStream& in) override;

 protected:
  bool afterKeyExchange() override;

 private:
  bool readVersion();
  bool readCount();
  bool readName();
  bool readToken();
  bool readCredentials();
  bool verify();
  void nextPackage();
  void requestPassword();
  void sendToken(const plat::MBuf& token);
  void fail(const rfb::ConnClose& reason);
  rdr::InStream& in();
  rdr::OutStream& out();

  AcceptorFactory& acceptors_;
  qvauth::UserPasswdVerifier* verifier_;
  uint32_t namesLeft_ = 0;
  std::vector<plat::String> ours_;
  std::deque<plat::String> common_;
  rdr::ByteReader token_;
  std::unique_ptr<Acceptor> acceptor_;
  plat::SecureString user_;
  plat::SecureString password_;
};

// Registers the families "SSO" and "SSOne" (11, 12, 14, 131, 132, 134).
class SSecTypeSSOFactory : public rfbsec::SSecTypeFactoryRA2Base {
 public:
  SSecTypeSSOFactory(rfbsec::SSecTypeFactoryMgr* mgr, qvauth::UserPasswdVerifier& verifier,
                     const crypto::RsaPrivateKey* key, AcceptorFactory& acceptors);
  void registerTypes() override;
  std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) override;

 private:
  AcceptorFactory& acceptors_;
};

}  // namespace sso
