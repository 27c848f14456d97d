#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"

// Outside the anonymous namespace and never inlined, so that stack traces
// can name it.
[[gnu::noinline]] int checkedHalf(int v) {
  PLAT_ASSERT(v % 2 == 0);
  return v / 2;
}

namespace {

TEST(AssertionFail, MessageNamesExpressionPathAndLine) {
  plat::AssertionFail f("x != 0", "razada/base/plat/DString.cpp", 42);
  EXPECT_STREQ(f.msg(), "Assertion 'x != 0' failed at razada/base/plat/DString:42");
  EXPECT_STREQ(f.type(), "AssertionFail");
  f.appendf("%s is null", "ptr");
  EXPECT_STREQ(f.msg(), "Assertion 'x != 0' failed at razada/base/plat/DString:42: ptr is null");
}

TEST(AssertionFail, ThrowingCheckIsAnOrdinaryException) {
  auto check = [](int v) { PLAT_ASSERT_THROWF(v > 0, "v=%d", v); };
  EXPECT_NO_THROW(check(1));
  try {
    check(-2);
    FAIL();
  } catch (const plat::Exception& e) {
    std::string msg = e.msg();
    EXPECT_NE(msg.find("Assertion 'v > 0' failed at razada/base/plat/tests/AssertTest:"),
              std::string::npos);
    EXPECT_NE(msg.find(": v=-2"), std::string::npos);
  }
}

TEST(AssertionFail, WarningCheckLogsAndContinues) {
  std::vector<std::string> lines;
  {
    plat::test::LogCapture capture("Assertion");
    int v = 0;
    PLAT_ASSERT_WARN(v == 1);
    lines = capture.lines();
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("0 Assertion: Warning: Assertion 'v == 1' failed at ", 0), 0u);
}

using AssertDeathTest = ::testing::Test;

TEST_F(AssertDeathTest, AbortingCheckWritesMessageAndAborts) {
  EXPECT_EQ(checkedHalf(4), 2);
  EXPECT_DEATH(checkedHalf(3),
               "^Assertion 'v % 2 == 0' failed at razada/base/plat/tests/AssertTest:[0-9]+\n");
}

TEST_F(AssertDeathTest, FailureIsLoggedWithStackTrace) {
  // The log lines follow the standard-error line; the capture echoes them to stderr.
  EXPECT_DEATH(
      {
        plat::test::LogCapture capture;
        capture.setCallback([](int, const char* src, const char* text) {
          fprintf(stderr, "LOG %s: %s\n", src, text);
        });
        checkedHalf(1);
      },
      "LOG Assertion: Assertion 'v % 2 == 0'.*\nLOG Assertion: stacktrace: 0 "
      "+[^\n]*plat::assertionFailed"
      "[^\n]*\nLOG Assertion: stacktrace: 1 +[^\n]*checkedHalf");
}

TEST_F(AssertDeathTest, SecondFailureWhileReportingAbortsAtOnce) {
  // The destination fails a second check on another thread while the first is being
  // reported: nothing more is written, the stack trace never reaches the log.
  EXPECT_DEATH(
      {
        plat::test::LogCapture capture;
        capture.setCallback([](int, const char*, const char* text) {
          fprintf(stderr, "LOG %s\n", text);
          std::thread t([] { checkedHalf(5); });
          t.join();
          fprintf(stderr, "UNREACHED\n");
        });
        checkedHalf(1);
      },
      "^Assertion 'v % 2 == 0'[^\n]*\nLOG Assertion[^\n]*\n$");
}

}  // namespace
