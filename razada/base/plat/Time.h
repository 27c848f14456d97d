#pragma once

#include <sys/select.h>
#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "plat/DString.h"

namespace plat {

// Wall-clock time values are 100 ns ticks since 1601-01-01T00:00:00 UTC;
// monotonic readings are 100 ns ticks since the clock's first use here.
constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = INT64_C(864000000000);
constexpr int64_t kUnixEpochTicks = INT64_C(116444736000000000);
constexpr int64_t kUnixEpochSeconds = INT64_C(11644473600);

// Wall clock and conversions. Out-of-range results saturate at the int64 limits.
int64_t timeNow();
int64_t timeFromUnix(int64_t seconds);
// Seconds since 1970 and a microsecond part that is never negative.
struct timeval timeToTimeval(int64_t ticks);
// Valid for every tick value; zone "UTC", no daylight saving.
void timeToUtc(struct tm& fields, int64_t ticks);
// Falls back to the UTC split when the system cannot convert the time.
void timeToLocal(struct tm& fields, int64_t ticks);

// Months 1-12, days within the month, hours 0-23, minutes 0-59, seconds
// 0-60 (a leap second passes); any year.
bool isValidDate(int year, int month, int day, int hour, int minute, int second);
// Builds the time value of UTC fields (years -1000000 to 1000000); false
// when a field is invalid or the value does not fit. `out` is written only
// on success.
bool tryMakeTime(int64_t& out, int year, int month, int day, int hour, int minute, int second);
// Throws plat::Exception "invalid date (...)" where tryMakeTime fails.
int64_t makeTime(int year, int month, int day, int hour, int minute, int second);

// Text. The formatters write "<date error>" and answer false when the year
// cannot be written.
extern const char* const kDateError;
bool formatIsoTime(DString& out, const struct tm& fields, int64_t ticks, bool withMs);
bool formatIsoUtc(DString& out, int64_t ticks, bool withMs);
// "YYYY-MM-DDThh:mm:ss" with an optional fraction of up to 12 digits and an
// optional zone ("Z", "+hh:mm", "+hhmm", "+hh", or the same with "-"); no
// zone means UTC. `out` is written only on success.
bool tryParseIsoTime(int64_t& out, const char* text);
// Appends strftime's text for the format; "%Y" always gives at least four digits.
bool formatTime(DString& out, const char* format, const struct tm& fields);

// Monotonic clock: no allocation, one (vDSO) system call.
int64_t monotonicNow();

// select with a millisecond limit: negative waits without limit; other than
// 0 and INT32_MAX the wait is one millisecond longer so it never ends early.
// An interrupted wait clears the sets and returns -1. With `update` and a
// limit of 0 or more, a result of 0 or -1 leaves the milliseconds still to
// wait in `timeoutMs`. Other failures throw plat::SystemException.
int selectMs(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, int& timeoutMs,
             bool update);
// Returns after at least `ms` milliseconds, resuming interrupted waits.
void sleepMs(int ms);

// The two clocks behind timers, replaceable so that tests control time.
class Clock {
 public:
  virtual ~Clock();
  virtual int64_t monotonicNow() const = 0;
  virtual int64_t timeNow() const = 0;

  // Reads the given clock, or the system's when it is null.
  static int64_t monotonic(const Clock* clock) {
    return clock ? clock->monotonicNow() : plat::monotonicNow();
  }
  static int64_t wall(const Clock* clock) { return clock ? clock->timeNow() : plat::timeNow(); }
};

}  // namespace plat
