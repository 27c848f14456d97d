#pragma once

#include <cstdint>
#include <memory>

#include "plat/MBuf.h"
#include "qvauth/CAuth.h"
#include "rdr/ByteReader.h"
#include "sso/Initiator.h"

namespace sso {

// Method 4, "SingleSignOn", on the viewer: the packages offer, the
// server's choice of package and principal, then tokens both ways until
// the server's final length 0. A failure on this side is answered with the
// retry marker 0xFFFF; what follows is the server's decision.
class CAuthSSO : public qvauth::CAuth {
 public:
  static constexpr uint16_t kRetry = 0xFFFF;

  CAuthSSO(qvauth::CConn& conn, InitiatorFactory* initiators);
  ~CAuthSSO() override;

  void start(rdr::InStream& data) override;
  // Resumes a token that arrives in pieces.
  bool processMsg() override;

  bool finished() const { return state_ == nullptr; }

 private:
  using StateFn = bool (CAuthSSO::*)();

  bool readPackageChoice();
  bool readToken();
  void sendToken(const plat::MBuf& token);
  void sendRetry();
  void end();

  InitiatorFactory* initiators_;
  StateFn state_ = &CAuthSSO::readPackageChoice;
  rdr::ByteReader token_;
  std::unique_ptr<Initiator> initiator_;
};

class CAuthSSOFactory : public qvauth::CAuthFactory {
 public:
  CAuthSSOFactory(qvauth::CAuthFactoryMgr* mgr, InitiatorFactory* initiators);
  ~CAuthSSOFactory() override;
  std::unique_ptr<qvauth::CAuth> create(uint32_t number, qvauth::CConn& conn) override;

 private:
  InitiatorFactory* initiators_;
};

}  // namespace sso
