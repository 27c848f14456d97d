#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/Identity.h"
#include "os/Syslog.h"
#include "plat/Exception.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

#define NEEDS_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "changes of identity need the super-user"

// The account's record, kept for the test's life (records cannot be copied).
const os::Passwd& account(uid_t uid) {
  static std::map<uid_t, std::unique_ptr<os::Passwd>> records;
  auto& rec = records[uid];
  if (!rec) {
    rec = std::make_unique<os::Passwd>();
    os::getPasswd(*rec, false, nullptr, uid);
  }
  return *rec;
}

TEST(IdentityDeathTest, CheckIdsEndsTheProcessOnAnyMismatch) {
  NEEDS_ROOT();
  os::checkIds(0, 0);
  os::checkIds(0, os::kAnyGid);
  EXPECT_EXIT(os::checkIds(1, 0), KilledBySignal(SIGABRT), "Unexpected uid");
  EXPECT_EXIT(os::checkIds(0, 1), ExitedWithCode(1), "Unexpected gid");
  // The saved uid counts: only the real and effective ones were dropped.
  EXPECT_EXIT(
      {
        if (setresuid(1, 1, 0) != 0) _exit(9);
        os::checkIds(1, os::kAnyGid);
      },
      KilledBySignal(SIGABRT), "Unexpected uid");
}

TEST(IdentityDeathTest, DropPrivilegesKeepsOnlyTheUsersGroup) {
  NEEDS_ROOT();
  EXPECT_EXIT(
      {
        const os::Passwd& nobody = account(65534);
        os::dropPrivileges(nobody);
        gid_t groups[4];
        const int n = getgroups(4, groups);
        _exit(n == 1 && groups[0] == nobody.pw.pw_gid && getuid() == 65534 ? 7 : 8);
      },
      ExitedWithCode(7), "");
  // Once dropped, going back fails at the first step and ends the process.
  EXPECT_EXIT(
      {
        os::dropPrivileges(account(65534));
        os::becomeUser(account(0), false);
      },
      ExitedWithCode(1), "setgid\\(\\): Operation not permitted");
}

TEST(IdentityDeathTest, ExecAsUserRunsTheProgramWithTheUsersSetting) {
  NEEDS_ROOT();
  const os::Passwd& daemon = account(1);
  const std::string shell =
      daemon.pw.pw_shell && *daemon.pw.pw_shell ? daemon.pw.pw_shell : "/bin/sh";
  const std::string check =
      std::string("test \"$(id -u):$(id -G)\" = \"1:") + std::to_string(daemon.pw.pw_gid) +
      "\" && test \"$USER$LOGNAME$LOGIN\" = " + daemon.pw.pw_name + daemon.pw.pw_name +
      daemon.pw.pw_name + " && test \"$HOME\" = " + daemon.pw.pw_dir +
      " && test \"$(pwd)\" = " + daemon.pw.pw_dir + " && test \"$SHELL\" = " + shell + " && exit 7";
  EXPECT_EXIT(
      os::execAsUser(1, true,
                     {plat::String("/bin/sh"), plat::String("-c"), plat::String(check.c_str())}),
      ExitedWithCode(7), "");
  // Through the helper's command line.
  std::vector<std::string> texts{"self", "-setuidhelper", "1", "/bin/sh", "-c", check};
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  EXPECT_EXIT(os::setuidHelperMain(static_cast<int>(argv.size()), argv.data()), ExitedWithCode(7),
              "");
}

TEST(Identity, ExecAsUserFailures) {
  NEEDS_ROOT();
  // nobody's home folder does not exist on Debian; nothing has changed then.
  if (access(account(65534).pw.pw_dir, F_OK) == 0) GTEST_SKIP() << "nobody has a home folder";
  try {
    os::execAsUser(65534, false, {plat::String("/bin/true")});
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_THAT(e.msg(), ::testing::StartsWith(std::string("chDir(") + account(65534).pw.pw_dir));
  }
  EXPECT_EQ(getuid(), 0u);
  EXPECT_THROW(os::execAsUser(4123456789u, false, {plat::String("/bin/true")}), plat::Exception)
      << "no such account";
}

TEST(Identity, SetuidHelperMainTakesOnlyItsOwnCommandLine) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // null: returns
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"self"}, nullptr},
      {{"self", "-other", "1", "/bin/true"}, nullptr},
      {{"self", "-setuidhelper", "1"}, "setuidhelper: missing argument"},
      {{"self", "-setuidhelper"}, "setuidhelper: missing argument"},
      {{"self", "-setuidhelper", "x1", "/bin/true"}, "setuidhelper: bad uid"},
      {{"self", "-setuidhelper", "", "/bin/true"}, "setuidhelper: bad uid"},
      {{"self", "-setuidhelper", "1x", "/bin/true"}, "setuidhelper: bad uid"},
      {{"self", "-setuidhelper", "4294967296", "/bin/true"}, "setuidhelper: bad uid"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = c.args;
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    try {
      os::setuidHelperMain(static_cast<int>(texts.size()), argv.data());
      EXPECT_EQ(c.error, nullptr) << ::testing::PrintToString(c.args);
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.msg(), c.error) << ::testing::PrintToString(c.args);
    }
  }
}

// Audit calls that record what they were given.
os::detail::AuditInfo gSet;
int gGetErr = 0;
int gRelease = 20;
bool gHasMask = true;
const os::detail::AuditCalls kFakeAudit = {[](os::detail::AuditInfo* info) {
                                             if (gGetErr) {
                                               errno = gGetErr;
                                               return -1;
                                             }
                                             info->asid = 42;
                                             info->flags = 0x5;
                                             info->termAddr[0] = 0x7f000001;
                                             return 0;
                                           },
                                           [](const os::detail::AuditInfo* info) {
                                             gSet = *info;
                                             return 0;
                                           },
                                           [](const char*, uint32_t* s, uint32_t* f) {
                                             *s = 0x11;
                                             *f = 0x22;
                                             return gHasMask;
                                           },
                                           [] { return gRelease; }};

TEST(IdentityDeathTest, AuditSessionRecord) {
  const os::Passwd& daemon = account(1);
  // Linux: no audit support, nothing happens.
  os::startAuditSession(daemon);
  os::detail::setAuditCalls(&kFakeAudit);
  struct Case {
    int release;
    bool mask;
    int32_t asid;
    uint32_t success;
  };
  for (const Case& c :
       {Case{20, true, -1, 0x11}, Case{9, false, 42, 0}, Case{-1, true, 42, 0x11}}) {
    gRelease = c.release;
    gHasMask = c.mask;
    gSet = {};
    os::beginLoginSession(daemon, true);
    EXPECT_EQ(gSet.auid, 1u);
    EXPECT_EQ(gSet.asid, c.asid) << c.release;
    EXPECT_EQ(gSet.maskSuccess, c.success);
    EXPECT_EQ(gSet.termType, 4u);
    EXPECT_EQ(gSet.termAddr[0], 0u);
    EXPECT_EQ(gSet.flags, 0x5u) << "kept";
  }
  gSet = {};
  os::beginLoginSession(daemon, false);
  EXPECT_EQ(gSet.auid, 0u) << "no session without the flag";
  gGetErr = EPERM;
  EXPECT_EXIT(os::startAuditSession(daemon), ExitedWithCode(1), "getaudit_addr\\(\\): ");
  gGetErr = 0;
  os::detail::setAuditCalls(nullptr);
}

TEST(Identity, SyslogIdentityNamesTheUser) {
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(std::string(os::syslogIdentity("qtmtest", 0).get()), "qtmtest[" + pid + ",root]");
  EXPECT_EQ(std::string(os::syslogIdentity("qtmtest", 4123456789u).get()),
            "qtmtest[" + pid + ",<euid-4123456789>]");
}

}  // namespace
