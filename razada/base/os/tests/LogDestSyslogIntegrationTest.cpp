/*
 * Writes three messages through a LogDestSyslog in the child process of syslogDatagrams and checks
 * the datagrams that come back. The destination is built inside the lambda, when the private
 * /dev/log is already in place. The child's exit status is looked at before any text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "OsTestSupport.h"
#include "os/LogDestSyslog.h"

namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

TEST(LogDestSyslogIntegration, SystemLogReceivesUserFacilityLines) {
  int status = 0;
  std::vector<std::string> got = ostest::syslogDatagrams(
      [] {
        os::LogDestSyslog dest("qtmtest", "com.example.qtmtest", true, nullptr);
        dest.write(0, "Net", "failed");
        dest.write(30, "Net", "connected");
        dest.write(110, "Net", "details");
      },
      3, status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "no mount namespace for a private /dev/log";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got.size(), 3u);
  // <facility * 8 + severity>: user (1) with error, informational and debug.
  EXPECT_THAT(got[0], StartsWith("<11>"));
  // The time and process id in the middle of the line vary, so only its two ends are compared.
  EXPECT_THAT(got[0], EndsWith("]: Net: failed"));
  EXPECT_THAT(got[1], StartsWith("<14>"));
  EXPECT_THAT(got[1], EndsWith("]: Net: connected"));
  EXPECT_THAT(got[2], StartsWith("<15>"));
  EXPECT_THAT(got[0], ::testing::HasSubstr(" qtmtest["));
}

}  // namespace
