/*
 * Feeds routing texts made of pattern:destination:level elements to the logger and checks which
 * lines reach two recording destinations, which stay in the in-memory store and what is printed on
 * standard error. Sources, destinations, the override, the configured flag and the store are
 * shared by the whole process, so the fixture puts them back before and after its tests. Until
 * logging is configured, a line that no destination takes is stored; afterwards a source without a
 * route drops it. Two plain tests cover wildcard matching and the printed source list, and the
 * last test rebuilds routes while threads log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogDest.h"
#include "plat/LogSrc.h"
#include "plat/unix/Threading.h"

namespace {

using plat::LogDest;
using plat::LogDestMem;
using plat::LogSrc;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A named destination that keeps "<level> <source>: <text>" lines.
class RecordingDest : public LogDest {
 public:
  explicit RecordingDest(const char* name) : LogDest(name) {}
  void write(int level, const char* source, const char* text) override {
    plat::MutexLock lock(mutex_);
    lines_.push_back(std::to_string(level) + " " + source + ": " + text);
  }
  bool isActive() const override { return active_; }

  std::vector<std::string> lines() {
    // Returns a copy made under the lock, so a matcher works on a snapshot while writers may still
    // append.
    plat::MutexLock lock(mutex_);
    return lines_;
  }
  void reset() {
    plat::MutexLock lock(mutex_);
    lines_.clear();
    active_ = true;
    // The largest level as cap limits no route, which undoes an earlier cap().
    setLevelCap(INT32_MAX);
  }
  void setActive(bool on) { active_ = on; }
  // cachedLevel() is brought up to date by plat::updateLogLevels(), which the tests call after
  // changing the cap.
  void cap(int level) { setLevelCap(level); }

 private:
  plat::Mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<bool> active_{true};
};

// Destinations and sources live until the process ends, like the real ones.
RecordingDest& fileDest() {
  static RecordingDest* d = new RecordingDest("testFile");
  return *d;
}
RecordingDest& errDest() {
  static RecordingDest* d = new RecordingDest("testStderr");
  return *d;
}

LogSrc netIo("NetIo");
LogSrc timerLog("TestTimer");

// Uses the same "<level> <source>: <text>" form as RecordingDest, so stored and written lines
// compare alike.
std::vector<std::string> storedLines() {
  std::vector<std::string> out;
  for (const LogDestMem::Line& l : LogDestMem::instance().lines())
    out.push_back(std::to_string(l.level) + " " + l.source.c_str() + ": " + l.text.c_str());
  return out;
}

class LogRouting : public ::testing::Test {
 protected:
  // The first calls of fileDest() and errDest() also create the destinations, so their names can
  // be found before any routing text mentions them.
  void SetUp() override {
    fileDest().reset();
    errDest().reset();
    plat::setLogOverride(nullptr);
    LogDestMem::instance().clear();
  }
  void TearDown() override {
    // With the flag left on, the next test's unrouted lines would be dropped instead of stored.
    plat::detail::setLoggingConfigured(false);
    plat::setLogOverride(nullptr);
    LogDestMem::instance().clear();
    fileDest().reset();
    errDest().reset();
  }

  // Applies a routing text and returns what it printed on standard error.
  std::string route(const char* text) {
    ::testing::internal::CaptureStderr();
    // The text is parsed and the routes are in place when this returns, so complaints about its
    // elements fall inside the capture.
    plat::setLogOverride(text);
    return ::testing::internal::GetCapturedStderr();
  }
};

// NetIo matches both patterns, so its cached level is the larger of 100 and 10. TestTimer matches
// only "*": it has no route to testFile, shown as -1, and its info line at 30 is above the 10 that
// testStderr admits.
TEST_F(LogRouting, PatternsChooseDestinationsAndLevels) {
  EXPECT_EQ(route("Net*:testFile:100,*:testStderr:10"), "");
  EXPECT_EQ(netIo.routeLevel(&fileDest()), 100);
  EXPECT_EQ(netIo.routeLevel(&errDest()), 10);
  EXPECT_EQ(netIo.cachedLevel(), 100);
  EXPECT_EQ(timerLog.routeLevel(&fileDest()), -1);
  EXPECT_EQ(timerLog.cachedLevel(), 10);

  netIo.debug("debug %d", 1);
  netIo.status("status");
  timerLog.status("timer");
  timerLog.info("kept");
  EXPECT_THAT(fileDest().lines(), ElementsAre("100 NetIo: debug 1", "10 NetIo: status"));
  EXPECT_THAT(errDest().lines(), ElementsAre("10 NetIo: status", "10 TestTimer: timer"));
  // Taken by no destination: stored for a later replay.
  EXPECT_THAT(storedLines(), ElementsAre("30 TestTimer: kept"));
}

// For one source and destination the last matching element sets the level, even when it is lower:
// 100 and then 5 leaves NetIo at 5, while TestTimer, which the second pattern does not match,
// stays at 100.
TEST_F(LogRouting, LaterElementWins) {
  route("*:testFile:30,*:testFile:100");
  EXPECT_EQ(netIo.routeLevel(&fileDest()), 100);
  route("*:testFile:100,NetIo:testFile:5");
  EXPECT_EQ(netIo.routeLevel(&fileDest()), 5);
  EXPECT_EQ(timerLog.routeLevel(&fileDest()), 100);
}

// A malformed element and an unknown destination give different messages, while an empty element
// or an empty destination name is passed over silently. The level must be a non-negative 32-bit
// number, so 2147483648, one above the maximum, fails to parse.
TEST_F(LogRouting, FaultyElementsAreReportedAndSkipped) {
  struct Case {
    const char* element;
    const char* printed;
  } cases[] = {
      {"a:b", "Failed to parse log param element: 'a:b'\n"},
      {"x:testStderr:-1", "Failed to parse log param element: 'x:testStderr:-1'\n"},
      {"x:testStderr:30:1", "Failed to parse log param element: 'x:testStderr:30:1'\n"},
      {"x:testStderr:", "Failed to parse log param element: 'x:testStderr:'\n"},
      {"x:testStderr:2147483648", "Failed to parse log param element: 'x:testStderr:2147483648'\n"},
      {"x::30", ""},
      {"", ""},
      {"x:nosuch:30", "No LogDest found: 'nosuch'\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    plat::LogElement e = plat::parseLogElement(c.element);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.element;
    EXPECT_EQ(e.dest, nullptr) << c.element;
  }
  // Leading zeros do not make the level octal or invalid, and the pattern keeps the case it was
  // written in.
  plat::LogElement ok = plat::parseLogElement("N*:TESTSTDERR:007");
  EXPECT_EQ(ok.dest, &errDest());
  EXPECT_EQ(ok.level, 7);
  EXPECT_STREQ(ok.pattern.get(), "N*");

  // The good elements around a faulty one still apply.
  EXPECT_EQ(route("NetIo:testFile:1,,a:b,x:nosuch:3,netio:testStderr:2"),
            "Failed to parse log param element: 'a:b'\nNo LogDest found: 'nosuch'\n");
  EXPECT_EQ(netIo.routeLevel(&fileDest()), 1);
  EXPECT_EQ(netIo.routeLevel(&errDest()), 2);
}

TEST_F(LogRouting, NamesMatchWithoutRegardToCase) {
  route("net*:TESTFILE:5");
  EXPECT_EQ(netIo.routeLevel(&fileDest()), 5);
  EXPECT_EQ(LogDest::find("TestStdErr"), &errDest());
  EXPECT_EQ(LogDest::find("testStderr2"), nullptr);
  EXPECT_EQ(LogDest::find(nullptr), nullptr);
  char buf[4096] = {};
  // One byte less than the buffer leaves a terminating zero in place however much is printed;
  // closing the stream flushes the text before buf is read.
  FILE* f = fmemopen(buf, sizeof buf - 1, "w");
  LogDest::printNames(f);
  std::fclose(f);
  EXPECT_THAT(buf, HasSubstr("  testStderr\n"));
  EXPECT_THAT(buf, HasSubstr("  testFile\n"));
}

TEST_F(LogRouting, EmptyRoutingSilencesEverySourceOnceConfigured) {
  // An empty text is an override without elements, unlike a null pointer, which removes the
  // override.
  route("");
  EXPECT_EQ(netIo.cachedLevel(), -1);
  EXPECT_EQ(timerLog.cachedLevel(), -1);
  // Before configuration every line is still kept.
  EXPECT_TRUE(netIo.wants(LogSrc::kVerbose));
  netIo.error("early");
  EXPECT_THAT(storedLines(), ElementsAre("0 NetIo: early"));

  // Configuring empties the store, and from here the cached level decides alone: even an error at
  // 0 is above -1. writeText() is held to the same rule as the formatting calls.
  plat::initLogging();
  EXPECT_TRUE(plat::loggingConfigured());
  EXPECT_THAT(storedLines(), IsEmpty());
  EXPECT_FALSE(netIo.wants(LogSrc::kError));
  netIo.error("dropped");
  netIo.writeText(0, "dropped too");
  EXPECT_THAT(storedLines(), IsEmpty());
}

TEST_F(LogRouting, ConfiguredSourcesFormatOnlyWithinTheirLevel) {
  route("NetIo:testFile:30");
  plat::detail::setLoggingConfigured(true);
  EXPECT_TRUE(netIo.wants(LogSrc::kInfo));
  EXPECT_FALSE(netIo.wants(LogSrc::kDebug));
  // Levels are compared as signed numbers without a lower bound: with a cached level of 30, 31 is
  // refused and INT32_MIN is accepted.
  EXPECT_FALSE(netIo.wants(31));
  EXPECT_FALSE(netIo.wants(INT32_MAX));
  EXPECT_TRUE(netIo.wants(-5));
  EXPECT_TRUE(netIo.wants(INT32_MIN));
  netIo.debug("not formatted");
  netIo.info("kept");
  EXPECT_THAT(fileDest().lines(), ElementsAre("30 NetIo: kept"));
  // An inactive destination leaves the line to the store, also after configuration.
  fileDest().setActive(false);
  netIo.info("waits");
  EXPECT_THAT(storedLines(), ElementsAre("30 NetIo: waits"));
}

// Each route counts with the smaller of its level and its destination's cap, and the largest
// result is cached. A cap of 20 gives max(20, 10) = 20; a cap of 5 gives max(5, 10) = 10.
TEST_F(LogRouting, DestinationCapLowersTheCachedLevel) {
  route("NetIo:testFile:100,NetIo:testStderr:10");
  fileDest().cap(20);
  plat::updateLogLevels();
  EXPECT_EQ(netIo.cachedLevel(), 20);
  fileDest().cap(5);
  plat::updateLogLevels();
  EXPECT_EQ(netIo.cachedLevel(), 10);
}

TEST_F(LogRouting, StoreKeeps500LinesAndTheOverflowLine) {
  // Of 502 lines the first 500 are kept and the overflow adds a single marker, which makes 501.
  // The marker has level 0, so a replay at any non-negative level admits it.
  for (int i = 0; i < 502; i++) timerLog.writeText(20, "line");
  std::vector<LogDestMem::Line> lines = LogDestMem::instance().lines();
  ASSERT_EQ(lines.size(), 501u);
  EXPECT_EQ(lines[499].level, 20);
  EXPECT_EQ(lines[500].level, 0);
  EXPECT_STREQ(lines[500].source.get(), "LogDestMem");
  EXPECT_STREQ(lines[500].text.get(), "Too many messages, discarding further ones");
}

TEST_F(LogRouting, ReplayWritesTheLevelsItAdmits) {
  timerLog.error("e");
  timerLog.info("i");
  timerLog.debug("d");
  // A direct replay at 30 leaves out the debug line at 100, frames the rest with its own two lines
  // and removes nothing from the store.
  LogDestMem::instance().replay(&fileDest(), 30);
  EXPECT_THAT(fileDest().lines(),
              ElementsAre("30 LogDestMem: Start replaying stored messages", "0 TestTimer: e",
                          "30 TestTimer: i", "30 LogDestMem: Finished replaying stored messages"));
  EXPECT_EQ(LogDestMem::instance().size(), 3u);

  // A route of every source replays into its destination and keeps the rest.
  fileDest().reset();
  // Only the "*" element starts a replay. TestTimer's own route to testFile would admit the debug
  // line, yet that line stays stored because testStderr stops at 30.
  route("*:testStderr:30,TestTimer:testFile:100");
  EXPECT_THAT(errDest().lines(),
              ElementsAre("30 LogDestMem: Start replaying stored messages", "0 TestTimer: e",
                          "30 TestTimer: i", "30 LogDestMem: Finished replaying stored messages"));
  EXPECT_THAT(fileDest().lines(), IsEmpty());
  EXPECT_THAT(storedLines(), ElementsAre("100 TestTimer: d"));

  errDest().reset();
  // The line left at 100 brings no framing lines to testStderr, and configuration discards it.
  plat::initLogging();
  EXPECT_THAT(errDest().lines(), IsEmpty());
  EXPECT_THAT(storedLines(), IsEmpty());
}

TEST_F(LogRouting, ReplaySkipsInactiveDestinationsAndEmptyStores) {
  // With nothing stored, not even the framing lines are written.
  route("*:testFile:100");
  EXPECT_THAT(fileDest().lines(), IsEmpty());
  timerLog.error("x");  // routed: written, not stored
  fileDest().reset();
  fileDest().setActive(false);
  timerLog.error("y");
  // The new route admits "y", but an inactive destination receives no replay and the line stays in
  // the store.
  route("*:testFile:100");
  EXPECT_THAT(fileDest().lines(), IsEmpty());
  EXPECT_THAT(storedLines(), ElementsAre("0 TestTimer: y"));
}

TEST_F(LogRouting, InitLoggingReplaysOnce) {
  route("*:testFile:100");
  // Written straight to the store, because a source's line would go to testFile through the route
  // just set.
  LogDestMem::instance().write(5, "Early", "line");
  plat::initLogging();
  EXPECT_THAT(fileDest().lines(),
              ElementsAre("100 LogDestMem: Start replaying stored messages", "5 Early: line",
                          "100 LogDestMem: Finished replaying stored messages"));
  // The second initLogging() neither replays nor clears: testFile keeps its three lines and this
  // one remains stored.
  LogDestMem::instance().write(5, "Later", "line");
  plat::initLogging();
  EXPECT_EQ(fileDest().lines().size(), 3u);
  EXPECT_EQ(LogDestMem::instance().size(), 1u);
}

TEST_F(LogRouting, LineFeedsAreEscapedOrSplit) {
  route("TestTimer:testFile:100");
  // A control character becomes "~^" and a letter, so line feed gives "~^J" and tab "~^I"; "~" is
  // doubled to keep the escapes unambiguous. writeLines() splits at line feeds first and skips
  // empty pieces, so its second text yields just two lines.
  timerLog.write(30, "a\nb~");
  timerLog.writeLines(30, "\nfirst\n\n\nsecond\n");
  timerLog.writeLines(30, "tab\there");
  EXPECT_THAT(fileDest().lines(), ElementsAre("30 TestTimer: a~^Jb~~", "30 TestTimer: first",
                                              "30 TestTimer: second", "30 TestTimer: tab~^Ihere"));
}

TEST_F(LogRouting, LongMessagesAreCutOnACharacterBoundary) {
  route("TestTimer:testFile:100");
  std::string text(4094, 'x');
  // The text ends in a two-byte UTF-8 character after 4094 plain ones. It is dropped whole, since
  // its first byte alone would be invalid UTF-8.
  timerLog.info("%s\xC3\xA9", text.c_str());
  std::vector<std::string> lines = fileDest().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "30 TestTimer: " + text);
}

TEST_F(LogRouting, OverrideTakesThePlaceOfTheLogParameter) {
  plat::Configuration* global = plat::Configuration::global();
  ASSERT_TRUE(global->set("Log", "NetIo:testFile:50", 10));
  EXPECT_EQ(netIo.routeLevel(&fileDest()), 50);
  // The override replaces the parameter's text instead of adding to it, so the testFile route
  // vanishes. The parameter keeps its value and applies again once the override is gone.
  plat::setLogOverride("NetIo:testStderr:40");
  EXPECT_STREQ(plat::logOverride(), "NetIo:testStderr:40");
  EXPECT_EQ(netIo.routeLevel(&fileDest()), -1);
  EXPECT_EQ(netIo.routeLevel(&errDest()), 40);
  plat::setLogOverride(nullptr);
  EXPECT_EQ(netIo.routeLevel(&fileDest()), 50);
  // The fixture does not reset the parameter; left set, it would route NetIo in later tests.
  plat::logParam().unset(10);
  EXPECT_EQ(netIo.routeLevel(&fileDest()), -1);
  EXPECT_EQ(netIo.cachedLevel(), -1);
  EXPECT_STREQ(plat::logParam().getLocDesc(), "plat_param_log");
}

// Only "*" is special: it matches any run, also an empty one, while "?" stands for itself and the
// pattern must cover the whole text. The last case, many stars against a long run of one letter,
// would take very long with naive backtracking.
TEST(LogWildcard, Matches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool caseSensitive;
    bool match;
  } cases[] = {
      {"*", "", false, true},
      {"*", "anything", false, true},
      {"", "", false, true},
      {"", "a", false, false},
      {"Net*", "NetIo", false, true},
      {"net*", "NetIo", false, true},
      {"net*", "NetIo", true, false},
      {"Net*", "Ne", false, false},
      {"*Io", "NetIo", false, true},
      {"N*t*o", "NetIo", false, true},
      {"N*x*o", "NetIo", false, false},
      {"a*b*c", "aXbYbZc", false, true},
      {"a*b", "ab", false, true},
      {"a**", "a", false, true},
      {"abc", "abcd", false, false},
      {"a?c", "abc", false, false},
      {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::wildcardMatch(c.pattern, c.text, c.caseSensitive), c.match)
        << c.pattern << " / " << c.text;
}

TEST(LogSources, PrintedWrappedToTheWidth) {
  char buf[65536] = {};
  FILE* f = fmemopen(buf, sizeof buf - 1, "w");
  plat::printLogSources(40, f);
  std::fclose(f);
  std::string out = buf;
  EXPECT_EQ(out.rfind("  ", 0), 0u);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_THAT(out, HasSubstr("NetIo"));
  EXPECT_THAT(out, HasSubstr("ConfigParameter"));
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    EXPECT_LE(end - start, 40u) << out.substr(start, end - start);
    // Each line but the last ends in a comma, which counts toward the 40 columns.
    if (end + 1 < out.size()) {
      EXPECT_EQ(out[end - 1], ',');
    }
    start = end + 1;
  }
}

LogSrc raceLog("RaceLog");

// Counts RaceLog lines alone, so replay framing or other sources cannot change the total. The
// counter is atomic because several logging threads call write().
class CountingDest : public LogDest {
 public:
  CountingDest() : LogDest("testCount") {}
  void write(int, const char* source, const char*) override {
    if (std::string(source) == "RaceLog") count++;
  }
  std::atomic<long> count{0};
};

// Routes are rebuilt while other threads log: every line must reach the one
// destination that all the routing texts name, none may be lost or stored.
TEST_F(LogRouting, RebuildingRoutesDoesNotLoseLines) {
  static CountingDest* counter = new CountingDest;
  counter->count = 0;
  // The route exists before the threads start, so their first lines already have a destination.
  route("RaceLog:testCount:100");
  plat::detail::setLoggingConfigured(true);
  constexpr int kThreads = 3;
  constexpr int kLines = 20000;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kLines; i++) raceLog.info("line %d", i);
    });
  // Releases the threads together, so that their logging overlaps the rebuilding below. Both texts
  // there name testCount, at 100 or 50, and so admit the info lines at 30 throughout.
  go = true;
  for (int i = 0; i < 300; i++)
    route(i % 2 ? "RaceLog:testCount:100" : "TestTimer:testFile:1,Race*:testCount:50");
  for (std::thread& t : threads) t.join();
  // Three threads with 20000 lines each must give exactly 60000; a smaller count means a lost
  // line, a larger one a line written twice.
  EXPECT_EQ(counter->count.load(), static_cast<long>(kThreads) * kLines);
  EXPECT_THAT(storedLines(), IsEmpty());
}

}  // namespace
