/*
 * Replaces the system log's open, write and close calls with fakes that each append a line to
 * gRec, then checks which calls a LogDestSyslog makes and in what order. The fixture empties the
 * record and installs the fakes before each test and takes them out afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "os/LogDestSyslog.h"

namespace {

using os::LogDestSyslog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Recorded {
  std::vector<std::string> calls;
  bool openSucceeds = true;
};
Recorded gRec;

bool fakeOpen(const char* identity) {
  gRec.calls.push_back(std::string("open ") + identity);
  return gRec.openSucceeds;
}
void fakeLog(int priority, const char* source, const char* text) {
  gRec.calls.push_back(std::to_string(priority) + " " + source + ": " + text);
}
void fakeClose() { gRec.calls.push_back("close"); }

// Lives as long as the program, since setSyslogCalls is handed its address.
const os::detail::SyslogCalls kFake = {fakeOpen, fakeLog, fakeClose};

class LogDestSyslogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This also sets openSucceeds back to true after a test that cleared it.
    gRec = Recorded();
    os::detail::setSyslogCalls(&kFake);
  }
  void TearDown() override { os::detail::setSyslogCalls(nullptr); }
};

// The rows sit on both sides of each border: up to 0 is an error, 1 to 5 a warning, 6 to 10 a
// notice, 11 to 30 informational, and 31 upwards debug.
TEST_F(LogDestSyslogTest, LevelsMapToSeverityBands) {
  struct Case {
    int level, severity;
  };
  const Case cases[] = {{-1, LOG_ERR},   {0, LOG_ERR},     {1, LOG_WARNING}, {5, LOG_WARNING},
                        {6, LOG_NOTICE}, {10, LOG_NOTICE}, {11, LOG_INFO},   {30, LOG_INFO},
                        {31, LOG_DEBUG}, {100, LOG_DEBUG}};
  for (const Case& c : cases) EXPECT_EQ(LogDestSyslog::systemLevel(c.level), c.severity) << c.level;
}

TEST_F(LogDestSyslogTest, WritesSourceAndMessageAtTheMappedLevel) {
  {
    // The inner scope destroys the destination before the check, so that the record includes its
    // close.
    LogDestSyslog dest("prog", "com.example.prog", true, nullptr);
    dest.write(30, "Net", "connected");
    dest.write(100, "Net", "details");
    dest.write(0, "Net", "failed");
  }
  EXPECT_THAT(gRec.calls, ElementsAre("open prog", "6 Net: connected", "7 Net: details",
                                      "3 Net: failed", "close"));
}

TEST_F(LogDestSyslogTest, DisabledUntilEnabled) {
  LogDestSyslog dest("prog", "f", false, nullptr);
  dest.write(0, "S", "dropped");
  dest.enable();
  dest.write(0, "S", "kept");
  // No close is expected, because dest is still alive here.
  EXPECT_THAT(gRec.calls, ElementsAre("open prog", "3 S: kept"));
}

TEST_F(LogDestSyslogTest, UnopenedLogStaysDisabled) {
  gRec.openSucceeds = false;
  {
    LogDestSyslog dest("prog", "f", true, nullptr);
    EXPECT_FALSE(dest.enabled());
    dest.enable();
    dest.write(0, "S", "nothing");
  }
  // One open and nothing more: enable() does not try again after a failed open, the write is
  // dropped, and a log that never opened is not closed.
  EXPECT_THAT(gRec.calls, ElementsAre("open prog"));
}

TEST_F(LogDestSyslogTest, ProcessDestinationIsNamedSyslog) {
  LogDestSyslog* dest = LogDestSyslog::init("prog", "com.example.prog");
  // The first call decides. A later init returns the same object and ignores its own arguments, as
  // the facility checked below shows.
  EXPECT_EQ(LogDestSyslog::init("other", "x"), dest);
  EXPECT_EQ(plat::LogDest::find("SysLog"), dest);
  EXPECT_TRUE(dest->enabled());
  EXPECT_STREQ(dest->facility(), "com.example.prog");
}

}  // namespace
