#include "os/Identity.h"

#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/Env.h"
#include "plat/Exception.h"
#include "plat/File.h"

namespace os {

namespace {

void writeStderr(const char* text) {
  [[maybe_unused]] ssize_t n = ::write(2, text, std::strlen(text));
}

// The step failed: say which and end at once, with no exit handlers.
[[noreturn]] void failStep(const char* what) {
  std::perror(what);
  ::_exit(1);
}

// Linux keeps the audit session with pam_loginuid: nothing in the process.
int noAuditGet(detail::AuditInfo*) {
  errno = ENOSYS;
  return -1;
}
int noAuditSet(const detail::AuditInfo*) {
  errno = ENOSYS;
  return -1;
}
bool noUserMask(const char*, uint32_t*, uint32_t*) { return false; }
int noKernelRelease() { return -1; }

const detail::AuditCalls kLinuxAudit = {noAuditGet, noAuditSet, noUserMask, noKernelRelease};
std::atomic<const detail::AuditCalls*> gAudit{&kLinuxAudit};

}  // namespace

void detail::setAuditCalls(const AuditCalls* calls) { gAudit = calls ? calls : &kLinuxAudit; }

void checkIds(uid_t uid, gid_t gid) {
  uid_t ruid, euid, suid;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ruid != uid || euid != uid || suid != uid) {
    writeStderr("Unexpected uid\n");
    std::abort();
  }
  if (gid == kAnyGid) return;
  gid_t rgid, egid, sgid;
  if (::getresgid(&rgid, &egid, &sgid) != 0 || rgid != gid || egid != gid) {
    writeStderr("Unexpected gid\n");
    ::_exit(1);
  }
}

void startAuditSession(const Passwd& user) {
  const detail::AuditCalls* calls = gAudit.load();
  detail::AuditInfo info;
  if (calls->get(&info) != 0) {
    if (errno == ENOSYS) return;
    failStep("getaudit_addr()");
  }
  info.auid = user.pw.pw_uid;
  if (!calls->userMask(user.pw.pw_name, &info.maskSuccess, &info.maskFailure))
    info.maskSuccess = info.maskFailure = 0;
  info.termPort = 0;
  info.termType = 4;
  std::memset(info.termAddr, 0, sizeof info.termAddr);
  // Old kernels cannot assign a new session: the current one is kept.
  const int release = calls->kernelRelease();
  if (release > 9) info.asid = -1;
  if (calls->set(&info) != 0) failStep("setaudit_addr()");
}

void beginLoginSession(const Passwd& user, bool start) {
  if (start) startAuditSession(user);
}

void becomeUser(const Passwd& user, bool setLogin) {
  beginLoginSession(user, setLogin);
  if (::setgid(user.pw.pw_gid) != 0) failStep("setgid()");
  if (::initgroups(user.pw.pw_name, user.pw.pw_gid) != 0) failStep("initgroups()");
  if (::setuid(user.pw.pw_uid) != 0) failStep("setuid()");
  checkIds(user.pw.pw_uid, user.pw.pw_gid);
}

void dropPrivileges(const Passwd& user) {
  const gid_t gid = user.pw.pw_gid;
  if (::setgid(gid) != 0) failStep("setgid()");
  if (::setgroups(1, &gid) != 0) failStep("setgroups()");
  if (::setuid(user.pw.pw_uid) != 0) failStep("setuid()");
  checkIds(user.pw.pw_uid, gid);
}

void execAsUser(uid_t uid, bool setLogin, const std::vector<plat::String>& args) {
  if (args.empty() || !args[0].get()) throw plat::Exception("execAsUser: no program");
  Passwd user;
  getPasswd(user, false, nullptr, uid);
  const char* name = user.pw.pw_name;
  setEnv("USER", name);
  setEnv("LOGNAME", name);
  setEnv("LOGIN", name);
  setEnv("HOME", user.pw.pw_dir);
  setEnv("SHELL", user.pw.pw_shell && *user.pw.pw_shell ? user.pw.pw_shell : "/bin/sh");
  if (!plat::chDirNoThrow(user.pw.pw_dir))
    throw plat::SystemExceptionFmt("chDir(%s)", errno, user.pw.pw_dir);
  becomeUser(user, setLogin);
  std::vector<char*> argv;
  for (const plat::String& a : args) argv.push_back(const_cast<char*>(a.get()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  throw plat::SystemExceptionFmt("execv(%s)", errno, argv[0]);
}

void setuidHelperMain(int argc, char** argv) {
  if (argc < 2 || !argv || !argv[1] || std::strcmp(argv[1], "-setuidhelper") != 0) return;
  if (argc < 4 || !argv[2] || !argv[3]) throw plat::Exception("setuidhelper: missing argument");
  const char* text = argv[2];
  errno = 0;
  char* end = nullptr;
  uid_t uid;
  // A uid that is not a whole number must not become 0.
  if (text[0] == '-') {
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < INT_MIN) throw plat::Exception("setuidhelper: bad uid");
    uid = static_cast<uid_t>(static_cast<int32_t>(v));
  } else {
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno || end == text || *end || text[0] < '0' || text[0] > '9' || v > UINT32_MAX)
      throw plat::Exception("setuidhelper: bad uid");
    uid = static_cast<uid_t>(v);
  }
  std::vector<plat::String> args;
  for (int i = 3; i < argc && argv[i]; i++) args.emplace_back(argv[i]);
  execAsUser(uid, true, args);
}

}  // namespace os
