#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "plat/SecureString.h"
#include "plat/String.h"
#include "rdr/ByteReader.h"
#include "rfb/ConnClose.h"
#include "rfbsec/SSecTypeRA2.h"
#include "sso/Acceptor.h"

namespace rfb {
class Connection;
}

namespace sso {

// The single-sign-on part of the server's SSO types, on the streams it is
// given (the RA2 session's): the SSO version, the viewer's packages, then
// per package its name and the service principal and tokens both ways;
// when no package gives a session, an empty package name asks the viewer
// for a user name and password instead. Short strings are in the
// connection's wire character set.
class SsoServerExchange {
 public:
  static constexpr uint8_t kVersion = 1;
  static constexpr uint32_t kMaxPackages = 1023;

  SsoServerExchange(rfb::Connection& conn, const qvauth::SConn& authConn,
                    AcceptorFactory& acceptors, qvauth::UserPasswdVerifier* verifier);
  ~SsoServerExchange();

  // Writes the server's version.
  void begin(rdr::InStream* in, rdr::OutStream* out);
  // Runs the current step; false while it waits (for input, or for the
  // verifier's answer). Protocol errors throw.
  bool step();
  bool done() const { return state_ == nullptr; }
  // Once done: the session, or the refusal to raise when the handshake ends.
  std::unique_ptr<qvauth::SSession> takeSession() { return std::move(session_); }
  const rfb::ConnClose* failure() const { return failure_.get(); }

 private:
  using StateFn = bool (SsoServerExchange::*)();
  bool readVersion();
  bool readCount();
  bool readName();
  bool readToken();
  bool readCredentials();
  bool verify();
  void nextPackage();
  void requestPassword();
  void sendToken(const plat::MBuf& token);

  rfb::Connection& conn_;
  const qvauth::SConn& authConn_;
  AcceptorFactory& acceptors_;
  qvauth::UserPasswdVerifier* verifier_;
  rdr::InStream* in_ = nullptr;
  rdr::OutStream* out_ = nullptr;
  StateFn state_ = nullptr;
  uint32_t namesLeft_ = 0;
  std::vector<plat::String> ours_;
  std::deque<plat::String> common_;
  rdr::ByteReader token_;
  std::unique_ptr<Acceptor> acceptor_;
  plat::SecureString user_;
  plat::SecureString password_;
  std::unique_ptr<qvauth::SSession> session_;
  std::unique_ptr<rfb::ConnClose> failure_;
};

// The SSO, SSOr and SSOne types: the RA2 key exchange, the exchange above
// under its session streams, then the RA2 types' final step.
class SSecTypeSSO : public rfbsec::SSecTypeRA2Base {
 public:
  SSecTypeSSO(uint32_t number, rfb::SProtoV4Down& proto, AcceptorFactory& acceptors,
              qvauth::UserPasswdVerifier* verifier, const crypto::RsaPrivateKey* key);
  ~SSecTypeSSO() override;
  void unserialise(rdr::InStream& in) override;

 protected:
  bool afterKeyExchange() override;

 private:
  bool runExchange();

  SsoServerExchange exchange_;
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
