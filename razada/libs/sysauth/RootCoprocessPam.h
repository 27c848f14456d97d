#pragma once

#include <cstdint>
#include <string>

#include "sysauth/PamHelperCheck.h"
#include "sysauth/PamIpc.h"

namespace sysauth {

// "UpcPam" in the root co-process: under the server user's blocklist, in a
// qtmpamhelper started for each request. The PAM service and the account
// flag come from the co-process's own configuration, never from the request:
// the unprivileged server must not pick a service that lets root through.
class RootCoprocessUpcPam : public BaseCoprocessUpc {
 public:
  RootCoprocessUpcPam(io::MsgIpc& channel, uint32_t uid, AuthEventLogger logger,
                      std::string helperProgram = {});

 protected:
  void readRequestExtra(rdr::InStream& in) override;
  void afterCheck(bool authenticated, const std::string& user) override;

 private:
  UpcPamViaHelper helper_;
  UpcWithBlocklist blocklist_;
  AuthEventLogger logger_;
};

// "UacPam" in the root co-process: the account rules in a qtmpamhelper,
// under the server user's blocklist like a password check, since its
// answer tells whether an account exists and may log in.
class RootCoprocessUacPam : public BaseCoprocessUpc {
 public:
  RootCoprocessUacPam(io::MsgIpc& channel, uint32_t uid, std::string helperProgram = {});

 protected:
  void readRequestExtra(rdr::InStream& in) override;

 private:
  UacPamViaHelper helper_;
  UpcWithBlocklist blocklist_;
};

}  // namespace sysauth
