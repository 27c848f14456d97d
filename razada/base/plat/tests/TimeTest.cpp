/*
 * Tests the plat time functions, whose int64_t tick is 100 ns counted from 1601-01-01 UTC, so that
 * times before 1601 are negative. Splitting and joining of dates is compared with gmtime_r and
 * timegm over a shared set of sample ticks, while text, Unix-second and timeval conversions are
 * pinned with worked values at the ends of their ranges. The later tests use real clocks, pipes
 * and signals: they time sleepMs and selectMs with monotonicNow, and the Alarm helper breaks into
 * blocking calls with SIGALRM. Timing checks on sleeps therefore set lower limits, since a busy
 * machine can make any wait longer.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/Time.h"

namespace {

using namespace plat;

// Division that rounds toward minus infinity, for b other than 0. C++ rounds toward zero, which
// would put tick -1 into second 0; here -1 / 10000000 gives 0 with remainder -1, the signs differ,
// and the result becomes -1.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// Tick values over the whole 64-bit range: the ends, day and second
// boundaries around them, the epochs, and a spread at every magnitude.
std::vector<int64_t> sampleTicks() {
  std::vector<int64_t> v = {INT64_MIN,
                            INT64_MIN + 1,
                            INT64_MAX,
                            INT64_MAX - 1,
                            0,
                            -1,
                            1,
                            kUnixEpochTicks,
                            kUnixEpochTicks - 1,
                            kTicksPerDay,
                            -kTicksPerDay,
                            -kTicksPerDay - 1};
  // The fixed seed gives the same samples on each run, so a failing tick can be reproduced.
  std::mt19937_64 rng(42);
  for (int bits = 1; bits < 64; ++bits) {
    for (int i = 0; i < 400; ++i) {
      // The shift leaves a value of at most `bits` bits. With bits at most 63 it fits a
      // non-negative int64_t, so the negation below cannot overflow.
      const int64_t mag = static_cast<int64_t>(rng() >> (64 - bits));
      v.push_back(mag);
      v.push_back(-mag);
    }
  }
  for (int i = 0; i < 20000; ++i) v.push_back(static_cast<int64_t>(rng()));
  return v;
}

TEST(TimeTest, UtcSplitMatchesGmtimeOverTheWholeRange) {
  for (int64_t ticks : sampleTicks()) {
    struct tm mine, theirs;
    timeToUtc(mine, ticks);
    // The floor matters for ticks below zero: tick -1 lies in the second that starts at -1, which
    // is 1600-12-31T23:59:59, not in second 0.
    const time_t secs = floorDiv(ticks, kTicksPerSecond) - kUnixEpochSeconds;
    ASSERT_NE(gmtime_r(&secs, &theirs), nullptr);
    // Adds the tick value to the failure message, as the field comparisons alone would not tell
    // which sample failed.
    SCOPED_TRACE(ticks);
    ASSERT_EQ(mine.tm_year, theirs.tm_year);
    ASSERT_EQ(mine.tm_mon, theirs.tm_mon);
    ASSERT_EQ(mine.tm_mday, theirs.tm_mday);
    ASSERT_EQ(mine.tm_hour, theirs.tm_hour);
    ASSERT_EQ(mine.tm_min, theirs.tm_min);
    ASSERT_EQ(mine.tm_sec, theirs.tm_sec);
    ASSERT_EQ(mine.tm_wday, theirs.tm_wday);
    ASSERT_EQ(mine.tm_yday, theirs.tm_yday);
    ASSERT_EQ(mine.tm_isdst, 0);
    ASSERT_EQ(mine.tm_gmtoff, 0);
    ASSERT_STREQ(mine.tm_zone, "UTC");
  }
}

TEST(TimeTest, MakeTimeMatchesTimegmAndRoundTrips) {
  for (int64_t ticks : sampleTicks()) {
    struct tm f;
    timeToUtc(f, ticks);
    int64_t made = 0;
    // struct tm counts years from 1900 and months from 0, while tryMakeTime takes the calendar
    // numbers.
    const bool ok =
        tryMakeTime(made, f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
    // The split drops the part below a second, so the round trip can only give back the start of
    // the second that holds the tick.
    const int64_t whole = floorDiv(ticks, kTicksPerSecond);
    SCOPED_TRACE(ticks);
    // Only the second of INT64_MIN starts before the range.
    if (whole < floorDiv(INT64_MIN, kTicksPerSecond) + 1) {
      // INT64_MIN lies in second -922337203686, whose start, -9223372036860000000, is less than
      // INT64_MIN and has no tick value.
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(made, whole * kTicksPerSecond);
    // timegm may normalise the struct it is given, so it works on a copy.
    struct tm g = f;
    ASSERT_EQ(timegm(&g) + kUnixEpochSeconds, whole);
  }
}

TEST(TimeTest, FirstTickIsAMonday) {
  struct tm f;
  timeToUtc(f, 0);
  // tm_year is relative to 1900, so 1601 is stored as -299.
  EXPECT_EQ(f.tm_year, 1601 - 1900);
  EXPECT_EQ(f.tm_mon, 0);
  EXPECT_EQ(f.tm_mday, 1);
  EXPECT_EQ(f.tm_wday, 1);
  EXPECT_EQ(f.tm_yday, 0);
  EXPECT_EQ(f.tm_hour + f.tm_min + f.tm_sec, 0);
}

TEST(TimeTest, MakeTimeLimits) {
  int64_t t = 123;
  // The last whole second of the range, and one past it.
  EXPECT_TRUE(tryMakeTime(t, 30828, 9, 14, 2, 48, 5));
  // INT64_MAX % 10000000 is 4775807, which leaves 9223372036850000000. One second more would be
  // 9223372036860000000, beyond int64_t.
  EXPECT_EQ(t, INT64_MAX - INT64_MAX % kTicksPerSecond);
  EXPECT_FALSE(tryMakeTime(t, 30828, 9, 14, 2, 48, 6));
  EXPECT_FALSE(tryMakeTime(t, 30829, 1, 1, 0, 0, 0));
  // The first whole second at the low end, and the one before.
  struct tm f;
  timeToUtc(f, INT64_MIN);
  EXPECT_FALSE(
      tryMakeTime(t, f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec));
  // Adding one to tm_sec needs no carry here: the second of INT64_MIN is number 54 of its minute.
  EXPECT_TRUE(
      tryMakeTime(t, f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec + 1));
  EXPECT_EQ(t, (floorDiv(INT64_MIN, kTicksPerSecond) + 1) * kTicksPerSecond);
  // Years far beyond either end must be refused, not wrapped round into some tick value.
  EXPECT_FALSE(tryMakeTime(t, -1000001, 1, 1, 0, 0, 0));
  EXPECT_FALSE(tryMakeTime(t, 1000000, 1, 1, 0, 0, 0));  // valid year, out of range
}

TEST(TimeTest, DateValidation) {
  int64_t t = 0;
  // Second 60 is accepted as input although ticks have no place for a leap second.
  EXPECT_TRUE(tryMakeTime(t, 2024, 2, 29, 23, 59, 60));
  EXPECT_EQ(t, makeTime(2024, 3, 1, 0, 0, 0));  // the leap second is the next day's start
  struct Case {
    // Each row has one field out of its range. 1900 is no leap year because it divides by 100 but
    // not by 400, unlike 2000 below.
    int y, mo, d, h, mi, s;
  } bad[] = {{2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 1, 0, 0, 0, 0},
             {2024, 1, 1, 24, 0, 0}, {2024, 0, 1, 0, 0, 0},  {2024, 4, 31, 0, 0, 0},
             {1900, 2, 29, 0, 0, 0}, {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, 61},
             {2024, 1, 1, -1, 0, 0}};
  for (const auto& c : bad) {
    // A failed call must leave the output as it was; 77 is a marker that would show a write.
    int64_t untouched = 77;
    EXPECT_FALSE(tryMakeTime(untouched, c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.y << "-" << c.mo;
    EXPECT_EQ(untouched, 77);
  }
  EXPECT_TRUE(isValidDate(2000, 2, 29, 0, 0, 0));
  // Leap years follow the same rule before year 1, with a year 0 counted, so -4 has a 29 February.
  EXPECT_TRUE(isValidDate(-4, 2, 29, 0, 0, 0));
  EXPECT_TRUE(isValidDate(2000000, 1, 1, 0, 0, 0));  // the year is not limited here
}

TEST(TimeTest, MakeTimeThrowsWithTheFields) {
  try {
    makeTime(2023, 2, 29, 1, 2, 3);
    FAIL();
  } catch (Exception& e) {
    // The message repeats the rejected fields as they were passed, padded with zeros.
    EXPECT_STREQ(e.msg(), "invalid date (2023-02-29T01:02:03)");
  }
}

TEST(TimeTest, UnixSecondsSaturate) {
  EXPECT_EQ(timeFromUnix(0), kUnixEpochTicks);
  EXPECT_EQ(timeFromUnix(-11644473600), 0);
  // 910692730085 + 11644473600 = 922337203685 seconds since 1601, the last whole second whose
  // ticks fit. The next one is clamped to INT64_MAX, and the low end mirrors this.
  EXPECT_EQ(timeFromUnix(910692730085), INT64_C(9223372036850000000));
  EXPECT_EQ(timeFromUnix(910692730086), INT64_MAX);
  EXPECT_EQ(timeFromUnix(INT64_MAX), INT64_MAX);
  EXPECT_EQ(timeFromUnix(-933981677285), INT64_C(-9223372036850000000));
  EXPECT_EQ(timeFromUnix(-933981677286), INT64_MIN);
  EXPECT_EQ(timeFromUnix(INT64_MIN), INT64_MIN);
}

TEST(TimeTest, TimevalOfTimesBefore1970HasPositiveMicroseconds) {
  // Five ticks are half a microsecond. Rounding down gives second -1 plus 999999 microseconds,
  // because tv_usec has to stay within 0 to 999999.
  struct timeval tv = timeToTimeval(kUnixEpochTicks - 5);
  EXPECT_EQ(tv.tv_sec, -1);
  EXPECT_EQ(tv.tv_usec, 999999);
  // 1234567 ticks are 123456.7 microseconds; the last digit is cut off, not rounded.
  tv = timeToTimeval(kUnixEpochTicks + 15 * kTicksPerSecond + 1234567);
  EXPECT_EQ(tv.tv_sec, 15);
  EXPECT_EQ(tv.tv_usec, 123456);
}

TEST(TimeTest, NowAgreesWithTheSystemClock) {
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  const int64_t now = timeNow();
  clock_gettime(CLOCK_REALTIME, &after);
  // The lower limit is cut to whole microseconds, ten ticks each, so a timeNow with microsecond
  // resolution still passes. The upper limit keeps the full 100 ns.
  EXPECT_GE(now, timeFromUnix(before.tv_sec) + before.tv_nsec / 1000 * 10);
  EXPECT_LE(now, timeFromUnix(after.tv_sec) + after.tv_nsec / 100);
}

TEST(TimeTest, LocalSplitMatchesLocaltime) {
  // The expected values come from localtime_r, so the test holds in whatever time zone the machine
  // uses.
  const int64_t ticks = makeTime(2025, 7, 1, 12, 0, 0);
  struct tm mine, theirs;
  timeToLocal(mine, ticks);
  const time_t secs = floorDiv(ticks, kTicksPerSecond) - kUnixEpochSeconds;
  localtime_r(&secs, &theirs);
  EXPECT_EQ(mine.tm_hour, theirs.tm_hour);
  EXPECT_EQ(mine.tm_mday, theirs.tm_mday);
  EXPECT_EQ(mine.tm_gmtoff, theirs.tm_gmtoff);
}

TEST(TimeTest, IsoTextOfUtcTimes) {
  // The old content must vanish: formatIsoUtc replaces the string, whereas formatTime appends to
  // it.
  DString s("stale");
  // 1234567 ticks are 123.4567 ms, written as .123 because digits past the millisecond are cut.
  EXPECT_TRUE(formatIsoUtc(s, makeTime(2025, 4, 9, 15, 55, 34) + 1234567, true));
  EXPECT_STREQ(s.c_str(), "2025-04-09T15:55:34.123Z");
  EXPECT_TRUE(formatIsoUtc(s, 0, false));
  EXPECT_STREQ(s.c_str(), "1601-01-01T00:00:00Z");
  EXPECT_TRUE(formatIsoUtc(s, makeTime(999, 12, 31, 23, 59, 59), false));
  EXPECT_STREQ(s.c_str(), "0999-12-31T23:59:59Z");
  EXPECT_TRUE(formatIsoUtc(s, INT64_MAX, true));
  EXPECT_STREQ(s.c_str(), "30828-09-14T02:48:05.477Z");
}

TEST(TimeTest, IsoMillisecondsBefore1601MatchTheSeconds) {
  DString s;
  // The fraction counts up from the start of the floored second: tick -1 is 9999999 ticks into
  // 23:59:59, hence .999. In the next case 20000 ticks give .002.
  EXPECT_TRUE(formatIsoUtc(s, -1, true));
  EXPECT_STREQ(s.c_str(), "1600-12-31T23:59:59.999Z");
  EXPECT_TRUE(formatIsoUtc(s, -kTicksPerSecond + 20000, true));
  EXPECT_STREQ(s.c_str(), "1600-12-31T23:59:59.002Z");
}

TEST(TimeTest, IsoTextOfUnwritableYears) {
  struct tm f = {};
  // 2147481748 + 1900 is 2147483648, one more than an int can hold, so the calendar year cannot be
  // computed in int. One year less, as used further down, is the last that can be written.
  f.tm_year = 2147481748;
  DString s("x");
  EXPECT_FALSE(formatIsoTime(s, f, 0, true));
  EXPECT_STREQ(s.c_str(), "<date error>");
  f.tm_year = 2147481747;
  // The zeroed struct has day 0, so the day is set to get a real date; month 0 is already January.
  f.tm_mday = 1;
  EXPECT_TRUE(formatIsoTime(s, f, 0, false));
  EXPECT_STREQ(s.c_str(), "2147483647-01-01T00:00:00");
}

TEST(TimeTest, ParseIsoForms) {
  const int64_t base = makeTime(2025, 4, 9, 15, 55, 34);
  // An offset is subtracted to reach UTC, so 16:55 at +01:00 and 13:25 at -02:30 are both 15:55,
  // and a text without a zone counts as UTC. Fraction digits after the seventh are dropped, as the
  // seventh is one tick. Month and day may have one digit. Offset parts are not limited to real
  // zones: +99:99 is 6039 minutes.
  struct Case {
    const char* text;
    int64_t expected;
  } good[] = {
      {"2025-04-09T15:55:34Z", base},
      {"2025-04-09T15:55:34", base},
      {"2025-04-09T16:55:34+01:00", base},
      {"2025-04-09T16:55:34+0100", base},
      {"2025-04-09T16:55:34+01", base},
      {"2025-04-09T13:25:34-02:30", base},
      {"2025-04-09T15:55:34.5Z", base + 5000000},
      {"2025-04-09T15:55:34.123456789012Z", base + 1234567},
      {"2025-04-09T15:55:34.0000001", base + 1},
      {"2025-04-09T16:55:34.25+01:00", base + 2500000},
      {"2025-4-9T15:55:34Z", base},
      {"0001-01-01T00:00:00Z", makeTime(1, 1, 1, 0, 0, 0)},
      {"9999-12-31T23:59:60Z", makeTime(10000, 1, 1, 0, 0, 0)},
      {"2025-04-09T15:55:34+99:99", base - (99 * 60 + 99) * 60 * kTicksPerSecond},
  };
  for (const auto& c : good) {
    int64_t t = 0;
    EXPECT_TRUE(tryParseIsoTime(t, c.text)) << c.text;
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

TEST(TimeTest, ParseIsoRejects) {
  // Hours, minutes and seconds need exactly two digits, a dot needs a digit after it, and nothing
  // may follow the zone. Years run from 1 to 9999, and an offset of zero may not carry a minus
  // sign.
  const char* bad[] = {
      "2025-04-09T15:55:34.1234567890123Z",  // 13 fraction digits
      "2025-04-09T15:55:34-00:00",
      "2025-04-09T15:55:34-0000",
      "2025-04-09",
      "0000-01-01T00:00:00Z",
      "10000-01-01T00:00:00Z",
      "2025-04-09T15:55:34ZZ",
      "2025-04-09T15:55:34Z ",
      "2025-04-09T15:55:34.Z",
      "2025-04-09T15:55:34.5x",
      "2025-04-09T15:55:34+1:00",
      "2025-04-09T15:55:34+010",
      "2025-04-09T15:55:34+01:0a",
      "2025-04-09T5:55:34Z",
      "2025-04-09T15:5:34Z",
      "2025-04-09T15:55:3Z",
      "2025-04-09T15:55:340Z",
      "2025-04-09T15:55Z",
      "2025-02-30T00:00:00Z",
      "2025-04-09T24:00:00Z",
      "+025-04-09T15:55:34Z",
      "2025--09T15:55:34Z",
      "2025-04-09T1 :55:34Z",
      "99999999999999999999-01-01T00:00:00Z",
      "",
  };
  for (const char* text : bad) {
    // As in DateValidation, the marker shows that a rejected text writes nothing to the output.
    int64_t t = 99;
    EXPECT_FALSE(tryParseIsoTime(t, text)) << text;
    EXPECT_EQ(t, 99) << text;
  }
  int64_t t;
  EXPECT_FALSE(tryParseIsoTime(t, nullptr));
}

TEST(TimeTest, ParsedMillisecondsFormatBack) {
  int64_t t = 0;
  ASSERT_TRUE(tryParseIsoTime(t, "2025-04-09T15:55:34.123Z"));
  DString s;
  formatIsoUtc(s, t, true);
  EXPECT_STREQ(s.c_str(), "2025-04-09T15:55:34.123Z");
}

TEST(TimeTest, FormatTimeWritesFourDigitYears) {
  struct tm f;
  timeToUtc(f, makeTime(999, 3, 4, 5, 6, 7));
  DString s("at ");
  EXPECT_TRUE(formatTime(s, "%Y-%m-%d %H:%M:%S", f));
  EXPECT_STREQ(s.c_str(), "at 0999-03-04 05:06:07");
  s.clear();
  // An escaped percent sign must be consumed as a pair: %%Y is the literal text %Y, and only the
  // second %Y is the year.
  EXPECT_TRUE(formatTime(s, "%%Y %Y%%", f));
  EXPECT_STREQ(s.c_str(), "%Y 0999%");
  timeToUtc(f, INT64_MAX);
  s.clear();
  EXPECT_TRUE(formatTime(s, "%Y", f));
  EXPECT_STREQ(s.c_str(), "30828");
}

TEST(TimeTest, FormatTimeErrors) {
  struct tm f;
  timeToUtc(f, 0);
  DString s("x");
  EXPECT_FALSE(formatTime(s, "", f));
  // The error text is added after the existing content, unlike the replacement seen with
  // formatIsoTime.
  EXPECT_STREQ(s.c_str(), "x<date error>");
  f.tm_year = 2147481748;
  s.clear();
  EXPECT_FALSE(formatTime(s, "%Y", f));
  EXPECT_STREQ(s.c_str(), "<date error>");
  s.clear();
  // The same unwritable year does no harm when the format does not use it.
  EXPECT_TRUE(formatTime(s, "%m", f));  // no year asked for
}

TEST(TimeTest, FormatTimeGrowsForLongTexts) {
  struct tm f;
  timeToUtc(f, 0);
  // Pins only that 1500 characters fit and 3000 do not, without fixing where in between the limit
  // lies.
  const std::string fits(1500, 'a');
  DString s;
  EXPECT_TRUE(formatTime(s, fits.c_str(), f));
  EXPECT_EQ(s.length(), 1500);
  const std::string tooLong(3000, 'a');
  s.clear();
  EXPECT_FALSE(formatTime(s, tooLong.c_str(), f));
  EXPECT_STREQ(s.c_str(), "<date error>");
}

TEST(TimeTest, MonotonicClockMovesForwardOnly) {
  const int64_t a = monotonicNow();
  EXPECT_GE(a, 0);
  int64_t prev = a;
  for (int i = 0; i < 1000; ++i) {
    const int64_t t = monotonicNow();
    ASSERT_GE(t, prev);
    prev = t;
  }
}

TEST(TimeTest, SleepLastsAtLeastTheTimeAsked) {
  const int64_t start = monotonicNow();
  sleepMs(25);
  EXPECT_GE(monotonicNow() - start, 25 * kTicksPerMs);
  // Zero and negative times only have to return; nothing is measured.
  sleepMs(0);
  sleepMs(-5);
}

TEST(TimeTest, SelectReportsReadyDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(fds[0], &rd);
  int t = 1000;
  // The first argument of select is the highest descriptor plus one. The byte in the pipe makes
  // the read end ready at once.
  EXPECT_EQ(selectMs(fds[0] + 1, &rd, nullptr, nullptr, t, true), 1);
  EXPECT_TRUE(FD_ISSET(fds[0], &rd));
  EXPECT_EQ(t, 1000);  // only a time-out or an interruption updates it

  char c;
  // Empties the pipe, so that the next call finds nothing ready and times out. The set is then
  // built again because select changes it in place.
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  FD_ZERO(&rd);
  FD_SET(fds[0], &rd);
  t = 0;
  EXPECT_EQ(selectMs(fds[0] + 1, &rd, nullptr, nullptr, t, true), 0);
  EXPECT_EQ(t, 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(TimeTest, SelectFailureThrows) {
  fd_set rd;
  FD_ZERO(&rd);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Both ends are closed first, so the set names a descriptor that is no longer open and select
  // fails with EBADF.
  close(fds[0]);
  close(fds[1]);
  FD_SET(fds[0], &rd);
  int t = 10;
  try {
    selectMs(fds[0] + 1, &rd, nullptr, nullptr, t, true);
    FAIL();
  } catch (SystemException& e) {
    EXPECT_EQ(e.err(), EBADF);
  }
}

// An empty handler is needed: the default action of SIGALRM ends the process, and an ignored
// signal would not interrupt a call.
void onAlarm(int) {}

// Interrupts the calling thread's blocking calls every `ms`. It repeats
// because on a busy machine the first signal can come before the call
// under test has started blocking.
class Alarm {
 public:
  explicit Alarm(int ms) {
    struct sigaction sa = {};
    sa.sa_handler = onAlarm;  // no SA_RESTART: select fails with EINTR
    sigaction(SIGALRM, &sa, &old_);
    struct itimerval it = {};
    // tv_usec must stay below 1000000, so ms has to be under 1000, and 0 would leave the timer
    // off.
    it.it_value.tv_usec = ms * 1000;
    it.it_interval = it.it_value;
    setitimer(ITIMER_REAL, &it, nullptr);
  }
  ~Alarm() {
    struct itimerval it = {};
    // The timer stops before the old handler returns. In the other order a late SIGALRM could meet
    // the default action and end the test program.
    setitimer(ITIMER_REAL, &it, nullptr);
    sigaction(SIGALRM, &old_, nullptr);
  }

 private:
  struct sigaction old_;
};

TEST(TimeTest, InterruptedSelectLeavesTheRemainingTime) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(fds[0], &rd);
  // Much longer than the 30 ms alarm period, so that an interruption comes well before the
  // time-out.
  int t = 5000;
  const int64_t start = monotonicNow();
  int rc;
  {
    Alarm alarm(30);
    rc = selectMs(fds[0] + 1, &rd, nullptr, nullptr, t, true);
  }
  const int64_t waited = (monotonicNow() - start) / kTicksPerMs;
  if (rc == -1) {
    // An interrupted call must leave the set empty, or a caller that tests it would take the
    // descriptor as ready.
    EXPECT_FALSE(FD_ISSET(fds[0], &rd));
    // The wait inside is at most ours; a busy machine may stall us after it.
    EXPECT_GT(t, 0);
    EXPECT_LT(t, 5000);
    // `waited` is rounded down to whole milliseconds, and the extra 1 allows for that. With 30.6
    // ms waited, t may be as low as 4969.
    EXPECT_GE(t, 5000 - waited - 1);
  } else {
    ADD_FAILURE() << "select was not interrupted: " << rc;
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(TimeTest, SleepResumesAfterAnInterruption) {
  const int64_t start = monotonicNow();
  {
    // The signal comes several times within the 60 ms, so sleepMs has to carry on after each one
    // and not just the first.
    Alarm alarm(10);
    sleepMs(60);
  }
  EXPECT_GE(monotonicNow() - start, 60 * kTicksPerMs);
}

}  // namespace
