#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvauth/SAuthUserPasswd.h"
#include "sysauth/PasswordChecks.h"
#include "sysauth/UserPasswdCheck.h"

namespace svr {

class SecIpcSConn;

// The root co-process's verifier "SystemAuth": the computer's accounts
// through PAM, under the failed-attempt blocklist of the user who launched
// the server (counted per viewer address the connection's properties name),
// each result in the system log. Its sessions are standard ("d").
//
// Asked from a relayed phase's run, a check goes to a thread of its own and
// verify throws qvauth::VerifyPending: a failed PAM check takes seconds,
// and every other viewer's phase goes on meanwhile. The thread runs the
// whole counted check (blocklist, PAM, the success taken back), so a phase
// that ends first leaves the count right; its result is dropped.
class RootSecUpv : public qvauth::UserPasswdVerifier {
 public:
  static constexpr const char* kName = "SystemAuth";

  // One check on its thread. `phase` belongs to the loop's thread: null
  // once the phase that asked has gone.
  struct Check {
    SecIpcSConn* phase = nullptr;
    // The name asked for; on success the one PAM gave back.
    std::string user;
    bool ok = false;
    std::exception_ptr error;
    std::atomic<bool> ended{false};
    std::thread thread;
  };

  explicit RootSecUpv(uint32_t launchingUid);
  // Waits for the checks still running.
  ~RootSecUpv() override;
  RootSecUpv(const RootSecUpv&) = delete;
  RootSecUpv& operator=(const RootSecUpv&) = delete;

  const char* name() const override { return kName; }
  bool needsUserName(const qvauth::SConn& conn) override { return true; }
  bool needsPassword(const qvauth::SConn& conn) override { return true; }
  // Throws qvauth::TooManySecFail while the blocklist refuses.
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn& conn, const char* user,
                                           const char* password) override;

  // Readable when a check has ended; the loop then calls checksEnded.
  int wakeFd() const { return wake_[0]; }
  // Joins the ended checks and runs on each one's phase, if it is still there.
  void checksEnded();

 private:
  // False when the check cannot leave this thread.
  bool startCheck(SecIpcSConn& phase, const std::string& user, const std::string& source,
                  const char* password);
  std::unique_ptr<qvauth::SSession> outcome(bool ok, const std::string& user);

  uint32_t uid_;
  sysauth::UpcUnix system_;
  sysauth::UpcWithBlocklist check_;
  int wake_[2] = {-1, -1};
  std::vector<std::shared_ptr<Check>> checks_;
};

}  // namespace svr
