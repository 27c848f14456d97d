#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "os/Accounts.h"
#include "plat/String.h"

// Process identity: checks after every change of ids, becoming another user
// and running a program as one. Each failing step of a change ends the
// process at once: a half-changed identity must never go on running.
namespace os {

// "Any group": checkIds then leaves the group ids alone.
constexpr gid_t kAnyGid = static_cast<gid_t>(-1);

// Returns when the real, effective and saved user ids all equal `uid` and,
// unless `gid` is kAnyGid, the real and effective group ids equal `gid`. A
// uid mismatch writes "Unexpected uid\n" to standard error and aborts; a gid
// mismatch writes "Unexpected gid\n" and exits with status 1. Safe between
// fork and exec.
void checkIds(uid_t uid, gid_t gid);

// The audit session of a login: Linux keeps it with pam_loginuid, not in
// the process, so the default calls report "no audit support" and this does
// nothing. A query that fails otherwise prints "getaudit_addr()" with the
// system's text and exits 1; a failed set prints "setaudit_addr()".
void startAuditSession(const Passwd& user);
// With `start`, the audit session for the user; Linux has no login name
// of a session to set (setlogin), which pam_loginuid stands in for.
void beginLoginSession(const Passwd& user, bool start);
// beginLoginSession, then the user's group, supplementary groups from the
// group database, and user id, checked with checkIds. A failure prints
// "setgid()", "initgroups()" or "setuid()" with the system's text and
// ends the process with status 1 (no exit handlers).
void becomeUser(const Passwd& user, bool setLogin);
// Back to a user for good without a new session: the user's gid as the
// only group, then the uid; failures as becomeUser ("setgroups()").
void dropPrivileges(const Passwd& user);
// As the user found by `uid`: USER, LOGNAME, LOGIN, HOME and SHELL ("/bin/sh"
// when the account has none) set, the home folder as working folder
// ("chDir(%s)"), becomeUser, then args[0] executed with args. A failed exec
// throws plat::SystemException "execv(<path>)".
[[noreturn]] void execAsUser(uid_t uid, bool setLogin, const std::vector<plat::String>& args);
// The first step of a program that a root process starts for another user
// ("<own path> -setuidhelper <uid> <program> <args...>"): returns at once
// for any other command line; otherwise runs execAsUser and never returns.
// A missing uid or program throws "setuidhelper: missing argument"; a uid
// that is not a whole decimal number "setuidhelper: bad uid".
void setuidHelperMain(int argc, char** argv);

namespace detail {
// The system's audit-information record as startAuditSession writes it.
struct AuditInfo {
  uint32_t auid = 0;
  uint32_t maskSuccess = 0, maskFailure = 0;
  uint32_t termPort = 0;
  uint32_t termType = 0;  // address type: 4 for IPv4
  uint32_t termAddr[4] = {0, 0, 0, 0};
  int32_t asid = 0;
  uint64_t flags = 0;
};
// Test seam: the audit calls. `get` and `set` answer 0 or -1 with errno;
// `userMask` answers false when the audit library or its function is
// missing or fails; `kernelRelease` answers the release's major number, or
// -1 when uname fails. Null restores the platform's (no audit support).
struct AuditCalls {
  int (*get)(AuditInfo* info);
  int (*set)(const AuditInfo* info);
  bool (*userMask)(const char* name, uint32_t* success, uint32_t* failure);
  int (*kernelRelease)();
};
void setAuditCalls(const AuditCalls* calls);
}  // namespace detail

}  // namespace os
