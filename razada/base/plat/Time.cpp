#include "plat/Time.h"

#include <errno.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "plat/Exception.h"

namespace plat {

const char* const kDateError = "<date error>";

namespace {

constexpr int64_t kTicksPerHour = INT64_C(36000000000);
constexpr int64_t kTicksPerMinute = INT64_C(600000000);
// Days from 1970-01-01 back to 1601-01-01.
constexpr int64_t kDays1601To1970 = 134774;
// Largest years-since-1900 whose year still fits an int.
constexpr int kMaxTmYear = INT_MAX - 1900;

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b) != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

bool isLeapYear(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int monthLength(int64_t year, int month) {
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kLengths[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date. The year is shifted to
// start in March so that the leap day is the last day of a 400-year era.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

int64_t timeFromUnix(int64_t seconds) {
  if (seconds >= INT64_C(910692730086)) return INT64_MAX;
  if (seconds < INT64_C(-933981677285)) return INT64_MIN;
  // Shifted to 1601 first: at the low end the product alone would overflow.
  return (seconds + kUnixEpochSeconds) * kTicksPerSecond;
}

int64_t timeNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return saturatingAdd(timeFromUnix(tv.tv_sec), static_cast<int64_t>(tv.tv_usec) * 10);
}

struct timeval timeToTimeval(int64_t ticks) {
  const int64_t secs = floorDiv(ticks, kTicksPerSecond);
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(secs - kUnixEpochSeconds);
  tv.tv_usec = static_cast<suseconds_t>((ticks - secs * kTicksPerSecond) / 10);
  return tv;
}

void timeToUtc(struct tm& fields, int64_t ticks) {
  int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  if (rest < 0) {
    rest += kTicksPerDay;
    --days;
  }
  int64_t year;
  int month, day;
  civilFromDays(days - kDays1601To1970, year, month, day);

  std::memset(&fields, 0, sizeof fields);
  fields.tm_sec = static_cast<int>((rest % kTicksPerMinute) / kTicksPerSecond);
  fields.tm_min = static_cast<int>((rest % kTicksPerHour) / kTicksPerMinute);
  fields.tm_hour = static_cast<int>(rest / kTicksPerHour);
  fields.tm_mday = day;
  fields.tm_mon = month - 1;
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_wday = static_cast<int>(((days + 1) % 7 + 7) % 7);
  fields.tm_yday = static_cast<int>(days - kDays1601To1970 - daysFromCivil(year, 1, 1));
  fields.tm_isdst = 0;
  fields.tm_gmtoff = 0;
  fields.tm_zone = "UTC";
}

void timeToLocal(struct tm& fields, int64_t ticks) {
  static std::once_flag tzOnce;
  std::call_once(tzOnce, [] { tzset(); });
  const time_t secs = static_cast<time_t>(floorDiv(ticks, kTicksPerSecond) - kUnixEpochSeconds);
  if (!localtime_r(&secs, &fields)) timeToUtc(fields, ticks);
}

bool isValidDate(int year, int month, int day, int hour, int minute, int second) {
  return month >= 1 && month <= 12 && day >= 1 && day <= monthLength(year, month) && hour >= 0 &&
         hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

bool tryMakeTime(int64_t& out, int year, int month, int day, int hour, int minute, int second) {
  if (!isValidDate(year, month, day, hour, minute, second)) return false;
  if (year < -1000000 || year > 1000000) return false;
  const int64_t days = daysFromCivil(year, month, day) + kDays1601To1970;
  const int64_t timeOfDay =
      hour * kTicksPerHour + minute * kTicksPerMinute + second * kTicksPerSecond;
  if (days >= 1) {
    if (days > 10675199 || days * kTicksPerDay > INT64_MAX - timeOfDay) return false;
    out = days * kTicksPerDay + timeOfDay;
  } else {
    if (days < -10675200) return false;
    // Built from the day after, so the product cannot overflow at the low end.
    const int64_t dayAfter = (days + 1) * kTicksPerDay + timeOfDay;
    if (dayAfter < INT64_MIN + kTicksPerDay) return false;
    out = dayAfter - kTicksPerDay;
  }
  return true;
}

int64_t makeTime(int year, int month, int day, int hour, int minute, int second) {
  int64_t t;
  if (!tryMakeTime(t, year, month, day, hour, minute, second))
    throw Exception(1, "invalid date (%04d-%02d-%02dT%02d:%02d:%02d)", year, month, day, hour,
                    minute, second);
  return t;
}

bool formatIsoTime(DString& out, const struct tm& fields, int64_t ticks, bool withMs) {
  out.clear();
  if (fields.tm_year > kMaxTmYear) {
    out.append(kDateError);
    return false;
  }
  out.appendf("%04d-%02d-%02dT%02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
              fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  if (withMs) {
    // Floor division keeps the milliseconds of times before 1601 in 0-999,
    // in step with the seconds of the UTC split.
    const int64_t ms = floorDiv(ticks, kTicksPerMs);
    out.appendf(".%03d", static_cast<int>(ms - floorDiv(ms, 1000) * 1000));
  }
  return true;
}

bool formatIsoUtc(DString& out, int64_t ticks, bool withMs) {
  struct tm fields;
  timeToUtc(fields, ticks);
  if (!formatIsoTime(out, fields, ticks, withMs)) return false;
  out.appendChar('Z');
  return true;
}

namespace {

// A whole unsigned decimal number over [begin, end), at most 32 bits.
bool parseUnsigned(const char* begin, const char* end, uint32_t& value) {
  if (begin == end) return false;
  uint64_t v = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// A field of the date that has to fit an int for the calendar checks.
bool parseField(const char* begin, const char* end, int& value) {
  uint32_t v;
  if (!parseUnsigned(begin, end, v) || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

const char* findAny(const char* text, const char* set) {
  const char* p = std::strpbrk(text, set);
  return p ? p : text + std::strlen(text);
}

}  // namespace

bool tryParseIsoTime(int64_t& out, const char* text) {
  if (!text) return false;
  const char* yearEnd = std::strchr(text, '-');
  if (!yearEnd) return false;
  const char* monthEnd = std::strchr(yearEnd + 1, '-');
  if (!monthEnd) return false;
  const char* dayEnd = std::strchr(monthEnd + 1, 'T');
  if (!dayEnd) return false;
  const char* hourEnd = std::strchr(dayEnd + 1, ':');
  if (!hourEnd || hourEnd - (dayEnd + 1) != 2) return false;
  const char* minuteEnd = std::strchr(hourEnd + 1, ':');
  if (!minuteEnd || minuteEnd - (hourEnd + 1) != 2) return false;
  const char* secondEnd = findAny(minuteEnd + 1, ".Z+-");
  if (secondEnd - (minuteEnd + 1) != 2) return false;

  int year, month, day, hour, minute, second;
  if (!parseField(text, yearEnd, year) || !parseField(yearEnd + 1, monthEnd, month) ||
      !parseField(monthEnd + 1, dayEnd, day) || !parseField(dayEnd + 1, hourEnd, hour) ||
      !parseField(hourEnd + 1, minuteEnd, minute) || !parseField(minuteEnd + 1, secondEnd, second))
    return false;
  if (year < 1 || year > 9999) return false;
  int64_t value;
  if (!tryMakeTime(value, year, month, day, hour, minute, second)) return false;

  const char* marker = secondEnd;
  if (*marker == '.') {
    const char* fracEnd = findAny(marker + 1, "Z+-");
    const long digits = fracEnd - (marker + 1);
    if (digits < 1 || digits > 12) return false;
    uint64_t fraction = 0;
    for (const char* p = marker + 1; p != fracEnd; ++p) {
      if (*p < '0' || *p > '9') return false;
      fraction = fraction * 10 + static_cast<uint64_t>(*p - '0');
    }
    // fraction * 10^7 / 10^digits, truncated, without overflowing.
    for (long i = digits; i < 7; ++i) fraction *= 10;
    for (long i = 7; i < digits; ++i) fraction /= 10;
    value += static_cast<int64_t>(fraction);
    marker = fracEnd;
  }

  if (*marker == 'Z') {
    if (marker[1] != '\0') return false;
  } else if (*marker == '+' || *marker == '-') {
    const char* zone = marker + 1;
    const size_t len = std::strlen(zone);
    uint32_t hours, minutes;
    if (len == 5) {
      if (zone[2] != ':' || !parseUnsigned(zone, zone + 2, hours) ||
          !parseUnsigned(zone + 3, zone + 5, minutes))
        return false;
    } else if (len == 4) {
      uint32_t n;
      if (!parseUnsigned(zone, zone + 4, n)) return false;
      hours = n / 100;
      minutes = n % 100;
    } else if (len == 2) {
      if (!parseUnsigned(zone, zone + 2, hours)) return false;
      minutes = 0;
    } else {
      return false;
    }
    if (*marker == '-' && hours == 0 && minutes == 0) return false;
    const int64_t offset = (static_cast<int64_t>(hours) * 60 + minutes) * 60 * kTicksPerSecond;
    value += *marker == '+' ? -offset : offset;
  }
  out = value;
  return true;
}

bool formatTime(DString& out, const char* format, const struct tm& fields) {
  DString fmt;
  if (std::strstr(format, "%Y")) {
    if (fields.tm_year > kMaxTmYear) {
      out.append(kDateError);
      return false;
    }
    // The system pads only to the year's own digits; years below 1000 get four.
    char year[16] = "";
    formatShort(year, "%04d", fields.tm_year + 1900);
    for (const char* p = format; *p; ++p) {
      if (p[0] == '%' && p[1] == 'Y') {
        fmt.append(year);
        ++p;
      } else if (p[0] == '%' && p[1] == '%') {
        fmt.append(p, 2);
        ++p;
      } else {
        fmt.appendChar(*p);
      }
    }
    format = fmt.c_str();
  }
  char buf[2048];
  for (size_t size = 16;; size *= 2) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const size_t n = strftime(buf, size, format, &fields);
#pragma GCC diagnostic pop
    if (n > 0) {
      out.append(buf, static_cast<int>(n));
      return true;
    }
    if (size > 1024) break;
  }
  out.append(kDateError);
  return false;
}

namespace {

int64_t rawMonotonicTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

}  // namespace

int64_t monotonicNow() {
  // The base is read once, under the guard of a function-local static.
  static const int64_t base = rawMonotonicTicks();
  return rawMonotonicTicks() - base;
}

int selectMs(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, int& timeoutMs,
             bool update) {
  const int t = timeoutMs;
  struct timeval tv;
  struct timeval* wait = nullptr;
  if (t >= 0) {
    const int64_t ms = (t == 0 || t == INT_MAX) ? t : int64_t{t} + 1;
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    wait = &tv;
  }
  const bool track = update && t >= 0;
  const int64_t deadline = track ? monotonicNow() + int64_t{t} * kTicksPerMs + 9999 : 0;

  int rc = ::select(nfds, readSet, writeSet, errorSet, wait);
  if (rc < 0) {
    const int err = errno;
    if (err != EINTR) throw SystemException("select", err);
    if (readSet) FD_ZERO(readSet);
    if (writeSet) FD_ZERO(writeSet);
    if (errorSet) FD_ZERO(errorSet);
    rc = -1;
  }
  if (track && rc <= 0) {
    int64_t remaining = (deadline - monotonicNow()) / kTicksPerMs;
    if (remaining < 0) remaining = 0;
    if (remaining > INT_MAX) remaining = INT_MAX;
    timeoutMs = static_cast<int>(remaining);
  }
  return rc;
}

void sleepMs(int ms) {
  int t = ms;
  while (t > 0) selectMs(0, nullptr, nullptr, nullptr, t, true);
}

Clock::~Clock() = default;

}  // namespace plat
