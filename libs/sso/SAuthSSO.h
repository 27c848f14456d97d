#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "plat/ConfigParameter.h"
#include "plat/String.h"
#include "qvauth/SAuth.h"
#include "rdr/ByteReader.h"
#include "sso/Acceptor.h"

namespace sso {

// `StopSsoIfAuthPackageFails`: a refusal (not a retry) of one package ends
// method 4 instead of trying the next.
plat::BoolParameter& stopSsoIfAuthPackageFailsParam();

// Method 4 on the server: the viewer's packages, then per package the name
// and the service principal, tokens both ways until the acceptor yields a
// session (u16 0 to the viewer) or the package is abandoned (0xFFFF).
class SAuthSSO : public qvauth::SAuth {
 public:
  SAuthSSO(qvauth::SAuthConn& conn, AcceptorFactory& acceptors);
  ~SAuthSSO() override;
  // Resumes a message that arrives in pieces.
  bool processMsg(int type) override;

 private:
  using StateFn = bool (SAuthSSO::*)();
  bool readPackages();
  bool readToken();
  void nextPackage();
  void sendToken(const plat::MBuf& token);
  void sendRetry();
  void finish(std::unique_ptr<qvauth::SSession> session);

  AcceptorFactory& acceptors_;
  StateFn state_ = &SAuthSSO::readPackages;
  std::deque<plat::String> common_;
  rdr::ByteReader token_;
  std::unique_ptr<Acceptor> acceptor_;
};

class SAuthSSOFactory : public qvauth::SAuthFactory {
 public:
  SAuthSSOFactory(qvauth::SAuthFactoryMgr* mgr, AcceptorFactory& acceptors);
  ~SAuthSSOFactory() override;
  std::unique_ptr<qvauth::SAuth> create(uint32_t method, qvauth::SAuthConn& conn,
                                        const std::vector<uint8_t>& offerData) override;

 private:
  AcceptorFactory& acceptors_;
};

}  // namespace sso
