// Authentication events in the system log, read from a /dev/log of the
// test's own in a private mount namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "OsTestSupport.h"
#include "os/AppInfo.h"
#include "os/Syslog.h"
#include "svr/AuthEvent.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::StartsWith;

std::vector<std::string> logged(void (*body)(), int& status) {
  std::vector<std::string> got = ostest::syslogDatagrams(body, 1, status);
  return got;
}

TEST(AuthEventIntegration, AuthprivNoticeUnderTheIdentityOfTheServedUser) {
  struct Case {
    void (*body)();
    const char* identity;  // a pattern
    const char* text;
  };
  const Case cases[] = {
      {[] {
         os::initSyslog("qtmserver-root-root", 4123456789u);
         svr::logAuthEvent("user %s authenticated", "alice");
       },
       "qtmserver-root-root\\[[0-9]+,<euid-4123456789>\\]", "user alice authenticated"},
      {[] {
         os::initSyslog("qtmserver-root-root", 0);
         svr::logAuthEvent("authentication failure");
       },
       "qtmserver-root-root\\[[0-9]+,root\\]", "authentication failure"},
      // Opened on first use: the application's name and the effective uid.
      {[] {
         os::setAppInfo("qtmauthtest", "Tessaly", "tolmar", nullptr, nullptr);
         svr::logAuthEvent("user %s authenticated", "bob");
       },
       "qtmauthtest\\[[0-9]+,root\\]", "user bob authenticated"},
  };
  for (const Case& c : cases) {
    int status = 0;
    std::vector<std::string> got = logged(c.body, status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
      GTEST_SKIP() << "no mount namespace for a private /dev/log";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got.size(), 1u);
    // authpriv (10) * 8 + notice (5); no process id of syslog's own.
    EXPECT_THAT(got[0], StartsWith("<85>"));
    EXPECT_THAT(got[0], ContainsRegex(std::string(" ") + c.identity + ": " + c.text + "$"));
  }
}

}  // namespace
