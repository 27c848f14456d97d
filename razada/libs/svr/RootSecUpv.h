#pragma once

#include <cstdint>
#include <memory>

#include "qvauth/SAuthUserPasswd.h"
#include "sysauth/PasswordChecks.h"
#include "sysauth/UserPasswdCheck.h"

namespace svr {

// The root co-process's verifier "SystemAuth": the computer's accounts
// through PAM, under the failed-attempt blocklist of the user who launched
// the server (counted per viewer address the connection's properties name),
// each result in the system log. Its sessions are standard ("d").
class RootSecUpv : public qvauth::UserPasswdVerifier {
 public:
  static constexpr const char* kName = "SystemAuth";

  explicit RootSecUpv(uint32_t launchingUid) : check_(launchingUid, system_) {}

  const char* name() const override { return kName; }
  bool needsUserName(const qvauth::SConn& conn) override { return true; }
  bool needsPassword(const qvauth::SConn& conn) override { return true; }
  // Throws qvauth::TooManySecFail while the blocklist refuses.
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn& conn, const char* user,
                                           const char* password) override;

 private:
  sysauth::UpcUnix system_;
  sysauth::UpcWithBlocklist check_;
};

}  // namespace svr
