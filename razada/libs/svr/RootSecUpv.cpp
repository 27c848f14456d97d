/*
 * Answers user-and-password checks against the computer's accounts, on a thread per check when a
 * relayed phase is running and on the caller's thread otherwise. A phase's first verify starts the
 * thread and leaves by VerifyPending; the worker's byte in the pipe wakes the loop, checksEnded
 * resumes the phase, and the next verify collects the finished Check. The loop's thread owns the
 * list of checks, while a worker writes to its own Check and hands it over through `ended`.
 */
#include "svr/RootSecUpv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "plat/String.h"
#include "qvauth/Permissions.h"
#include "qvauth/SSessionWithPerms.h"
#include "svr/AuthEvent.h"
#include "svr/RootCoprocessSec.h"
#include "sysauth/BlocklistCheck.h"

namespace svr {

namespace {

plat::LogSrc vlog("RootSecUpv");

}  // namespace

RootSecUpv::RootSecUpv(uint32_t launchingUid) : uid_(launchingUid), check_(launchingUid, system_) {
  // Without the pipe every check runs on the loop, as it always could.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    vlog.error("pipe: %s", std::strerror(errno));
    wake_[0] = wake_[1] = -1;
  }
}

RootSecUpv::~RootSecUpv() {
  // Joined before the pipe is closed, since a worker still running writes to that descriptor and
  // its number could by then belong to another file.
  for (const std::shared_ptr<Check>& c : checks_) c->thread.join();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

std::unique_ptr<qvauth::SSession> RootSecUpv::verify(const qvauth::SConn& conn, const char* user,
                                                     const char* password) {
  // PAM may hand back another form of the name; that is who logged in.
  std::string name = user ? user : "";
  // Counted for the viewer's own address, so one guesser shuts out itself.
  const std::string source = sysauth::BlocklistCheck::sourceOf(conn.ioProperties());
  if (SecIpcSConn* phase = SecIpcSConn::running()) {
    if (std::shared_ptr<Check> ended = phase->takeEndedCheck()) {
      // Whatever the check threw on its thread, a blocklist refusal for one, surfaces here on the
      // loop's thread, just as from the direct check below.
      if (ended->error) std::rethrow_exception(ended->error);
      return outcome(ended->ok, ended->user);
    }
    if (startCheck(*phase, name, source, password)) throw qvauth::VerifyPending();
  }
  check_.setSource(source);
  const bool ok = check_.check(name, password ? password : "");
  return outcome(ok, name);
}

bool RootSecUpv::startCheck(SecIpcSConn& phase, const std::string& user, const std::string& source,
                            const char* password) {
  if (wake_[1] < 0) return false;
  std::unique_ptr<sysauth::UserPasswdCheck> inner = sysauth::newPasswordCheck();
  if (!inner) return false;
  auto check = std::make_shared<Check>();
  check->phase = &phase;
  check->user = user;
  try {
    // The worker gets copies of the source, uid, descriptor and password, because it outlives this
    // call; the bare Check pointer holds because checks_ keeps the Check until its thread is
    // joined.
    check->thread = std::thread(
        [c = check.get(), inner = std::move(inner), source, uid = uid_, wake = wake_[1],
         secret = plat::SecureString(plat::String(password ? password : ""))]() mutable {
          try {
            sysauth::UpcWithBlocklist counted(uid, *inner);
            counted.setSource(source);
            c->ok = counted.check(c->user, secret.c_str());
          } catch (...) {
            c->error = std::current_exception();
          }
          secret.reset();
          // Set after the result and before the byte: were the byte first, the loop could drain
          // it, find `ended` still false and not be woken again for this check.
          c->ended.store(true);
          const char one = 1;
          while (::write(wake, &one, 1) < 0 && errno == EINTR) {
          }
        });
  } catch (const std::system_error& e) {
    vlog.error("No thread for the check: %s", e.what());
    return false;
  }
  checks_.push_back(check);
  phase.awaitCheck(std::move(check));
  return true;
}

void RootSecUpv::checksEnded() {
  char drained[64];
  // Emptied before the flags are read, so a check ending later leaves a fresh byte and another
  // wake-up.
  while (::read(wake_[0], drained, sizeof drained) > 0) {
  }
  // Taken out first: a phase run here may start a check of its own.
  std::vector<std::shared_ptr<Check>> ended;
  std::erase_if(checks_, [&](const std::shared_ptr<Check>& c) {
    if (!c->ended.load()) return false;
    ended.push_back(c);
    return true;
  });
  for (const std::shared_ptr<Check>& c : ended) {
    c->thread.join();
    if (c->phase) c->phase->checkEnded();
  }
}

std::unique_ptr<qvauth::SSession> RootSecUpv::outcome(bool ok, const std::string& user) {
  if (!ok) {
    logAuthEvent("authentication failure");
    return nullptr;
  }
  logAuthEvent("user %s authenticated", user.c_str());
  return std::make_unique<qvauth::SSessionWithPerms>(user.c_str(), kName, qvauth::Permissions("d"));
}

}  // namespace svr
