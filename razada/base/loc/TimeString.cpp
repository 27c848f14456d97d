/*
 * Turns durations, byte counts, byte rates and local times into text in the user's language.
 * Counts pick a plural form and are formatted into it, while dates go through ICU. The date path
 * keeps one shared cache with the patterns, a formatter and the last time zone, all used under its
 * mutex; a change of locale empties the patterns and closes the formatter. Every call sets the
 * pattern and the calendar on the formatter anew, since the previous call may have left others
 * there.
 */
#include "loc/TimeString.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstring>
#include <vector>

#include "loc/FormatArgs.h"
#include "loc/LocStrings.h"
#include "loc/LocaleText.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/Time.h"
#include "plat/unix/Threading.h"

namespace loc {

namespace {

RegisterStrings gRegisterStrings;

struct SizeUnit {
  uint64_t threshold;
  const char* id;
};

// Must stay in descending order: byteSizeText takes the first threshold that is not above the
// size.
constexpr SizeUnit kSizeUnits[] = {
    {UINT64_C(1) << 40, "loc_bytesize_tebi_decimal"},
    {UINT64_C(1) << 30, "loc_bytesize_gibi_decimal"},
    {UINT64_C(1) << 20, "loc_bytesize_mebi_decimal"},
    {UINT64_C(1) << 10, "loc_bytesize_kibi_decimal"},
};

// The count is capped at INT32_MAX, and the capped value serves both the choice of the form and
// the number shown, so the two agree.
plat::DString pluralText(const char* id, int64_t count) {
  int32_t n = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  FmtArgs args(n);
  const char* text = translatePlural(id, static_cast<uint32_t>(n), __FILE__, __LINE__);
  return plat::DString(plat::DString::LocFmt{}, text, args.head());
}

UDateFormatStyle icuStyle(int style) {
  switch (style) {
    case kStyleShort:
      return UDAT_SHORT;
    case kStyleMedium:
      return UDAT_MEDIUM;
    case kStyleLong:
      return UDAT_LONG;
    default:
      return UDAT_NONE;
  }
}

plat::String toUtf8(const UChar* text, int32_t length) {
  // A UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units); the
  // extra byte leaves room for the terminator.
  std::vector<char> buf(static_cast<size_t>(length) * 3 + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8WithSub(buf.data(), static_cast<int32_t>(buf.size()), &n, text, length, 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) return plat::String();
  return plat::String(buf.data(), n);
}

std::vector<UChar> toUtf16(const char* text) {
  // UTF-16 never needs more units than the UTF-8 text has bytes, so its length plus a terminator
  // is enough.
  std::vector<UChar> out(std::strlen(text) + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text, -1, 0xFFFD, nullptr,
                       &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

// Made once per locale and shared: patterns per style pair and one formatter
// that takes each pattern in turn.
struct DateCache {
  // Held for the whole of formatDateTime, because the formatter carries the pattern and calendar
  // of the call in progress.
  plat::Mutex mutex;
  plat::String locale;
  // Indexed by time style + 4 * date style, both from 0 to 3.
  std::vector<UChar> patterns[16];
  bool havePattern[16] = {};
  UDateFormat* formatter = nullptr;
  plat::String zoneName;
  std::vector<UChar> zoneId;  // empty when the name is no zone the system knows

  // The zone fields stay, as the zone lookup does not depend on the locale.
  void forgetLocale() {
    for (int i = 0; i < 16; ++i) {
      patterns[i].clear();
      havePattern[i] = false;
    }
    if (formatter) udat_close(formatter);
    formatter = nullptr;
  }
};

DateCache& dateCache() {
  static DateCache* c = new DateCache;  // shared by every thread until exit
  return *c;
}

// The offset from UTC of the zone at the instant, in milliseconds.
bool zoneOffset(const std::vector<UChar>& zone, UDate instant, int64_t& offsetMs) {
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* cal =
      ucal_open(zone.data(), static_cast<int32_t>(zone.size()), "", UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return false;
  ucal_setMillis(cal, instant, &status);
  // Standard offset plus daylight saving, to be comparable with tm_gmtoff, which includes both.
  int64_t offset = static_cast<int64_t>(ucal_get(cal, UCAL_ZONE_OFFSET, &status)) +
                   ucal_get(cal, UCAL_DST_OFFSET, &status);
  ucal_close(cal);
  if (U_FAILURE(status)) return false;
  offsetMs = offset;
  return true;
}

// A zone ID the system knows for the abbreviation, or nothing.
std::vector<UChar> knownZone(const char* name) {
  if (!name || !*name) return {};
  std::vector<UChar> id = toUtf16(name);
  UChar canonical[128];
  UBool isSystem = false;
  UErrorCode status = U_ZERO_ERROR;
  ucal_getCanonicalTimeZoneID(id.data(), static_cast<int32_t>(id.size()), canonical, 128, &isSystem,
                              &status);
  // Custom identifiers such as "GMT+01:00" are valid to ICU but not system zones, and are turned
  // down here.
  if (U_FAILURE(status) || !isSystem) return {};
  return id;
}

// Gives the zone as hours and minutes, dropping odd seconds: -12600 becomes "GMT-03:30". The sign
// is written separately so that the divisions work on a positive number.
std::vector<UChar> fixedZone(long offsetSeconds) {
  long a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char text[32];
  std::snprintf(text, sizeof text, "GMT%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', a / 3600,
                (a / 60) % 60);
  return toUtf16(text);
}

}  // namespace

// A larger unit starts at two of it, apart from the fraction that division cuts off: 119 is 119
// seconds, 120 is 2 minutes, 7199 is 119 minutes, 7200 is 2 hours and 172800 is 2 days.
plat::DString periodText(int32_t seconds) {
  int32_t v = seconds;
  if (v >= 172800) return pluralText("loc_period_day", v / 86400);
  if (v >= 7200) return pluralText("loc_period_hour", v / 3600);
  if (v < 120) return pluralText("loc_period_second", v);
  return pluralText("loc_period_minute", v / 60);
}

plat::DString byteSizeText(uint64_t bytes) {
  if (bytes < 1024) return pluralText("loc_bytesize_unit", static_cast<int64_t>(bytes));
  const SizeUnit* unit = &kSizeUnits[3];
  for (const SizeUnit& u : kSizeUnits) {
    if (u.threshold <= bytes) {
      unit = &u;
      break;
    }
  }
  float x = static_cast<float>(bytes) / static_cast<float>(unit->threshold);
  // One decimal below ten units, none from there on: 1536 bytes are 1.5 kibi, 10240 are 10.
  plat::String number = formatDecimal(x < 10 ? 1 : 0, x);
  FmtArgs args(number.c_str());
  return plat::DString(plat::DString::LocFmt{}, LOC_RAW(unit->id), args.head());
}

// Whole units, rounded down by the shift: 1536 gives 1 kibi. Gibi is the largest unit, so 2^40
// gives 1024 of them.
plat::DString byteRateText(uint64_t n) {
  if (n >= (UINT64_C(1) << 30))
    return pluralText("loc_byterate_gibi", static_cast<int64_t>(n >> 30));
  if (n >= (UINT64_C(1) << 20))
    return pluralText("loc_byterate_mebi", static_cast<int64_t>(n >> 20));
  if (n < 1024) return pluralText("loc_byterate_unit", static_cast<int64_t>(n));
  return pluralText("loc_byterate_kibi", static_cast<int64_t>(n >> 10));
}

plat::String relativeDayText(const struct tm& localTime) {
  struct tm now {};
  plat::timeToLocal(now, plat::timeNow());
  // Counts calendar days from the date fields alone at midnight, so neither the time of day nor a
  // daylight saving change affects the comparison: 23:59 and 00:01 the next day are one day apart.
  auto dayNumber = [](const struct tm& t) -> int64_t {
    int64_t ticks = 0;
    if (!plat::tryMakeTime(ticks, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 0, 0, 0))
      return INT64_MIN;
    return ticks / plat::kTicksPerDay;
  };
  int64_t today = dayNumber(now), day = dayNumber(localTime);
  plat::String result;
  if (day != INT64_MIN && day == today - 1) return plat::String(LOC_TEXT("loc_time_yesterday"));
  if (day != INT64_MIN && day == today + 1) return plat::String(LOC_TEXT("loc_time_tomorrow"));
  // Today shows just the time, any day beyond the neighbouring ones just the date.
  if (day == today)
    formatDate(result, kStyleNone, kStyleShort, localTime);
  else
    formatDate(result, kStyleShort, kStyleNone, localTime);
  return result;
}

// Result is assigned at the very end, so it keeps its old value whenever this returns false.
bool formatDateTime(plat::String& result, int dateStyle, int timeStyle, const struct tm& time) {
  if (dateStyle < 0 || dateStyle > 3 || timeStyle < 0 || timeStyle > 3) return false;
  DateCache& c = dateCache();
  plat::MutexLock lock(c.mutex);

  LocaleList list;
  plat::String names = currentLocaleNames();
  parseLocaleList(names.c_str(), list);
  // Dates follow the first locale of the list alone.
  plat::String locale = list.empty() ? plat::String("en_US") : list.front();
  if (!(c.locale == locale)) {
    c.locale = locale;
    c.forgetLocale();
  }
  if (dateStyle == kStyleNone && timeStyle == kStyleNone) return false;

  int index = timeStyle + 4 * dateStyle;
  if (!c.havePattern[index]) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened just to learn the locale's pattern for this pair of styles; the shared formatter then
    // applies that pattern.
    UDateFormat* styled = udat_open(icuStyle(timeStyle), icuStyle(dateStyle), locale.get(), u"UTC",
                                    -1, nullptr, 0, &status);
    if (U_FAILURE(status)) return false;
    UChar pattern[256];
    int32_t len = udat_toPattern(styled, false, pattern, 256, &status);
    udat_close(styled);
    // A length of 256 or more means the pattern did not fit, and such a pattern must not enter the
    // cache.
    if (U_FAILURE(status) || len <= 0 || len >= 256) return false;
    c.patterns[index].assign(pattern, pattern + len);
    c.havePattern[index] = true;
  }
  const std::vector<UChar>& pattern = c.patterns[index];

  UErrorCode status = U_ZERO_ERROR;
  if (!c.formatter) {
    c.formatter = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.get(), u"UTC", -1, pattern.data(),
                            static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) {
      c.formatter = nullptr;
      return false;
    }
  }
  udat_applyPattern(c.formatter, false, pattern.data(), static_cast<int32_t>(pattern.size()));

  // The instant: the fields as UTC, less their offset.
  UCalendar* utc = ucal_open(u"UTC", -1, locale.get(), UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return false;
  // A new calendar holds the current time, and ucal_setDateTime leaves the milliseconds as they
  // are, so they have to be cleared first.
  ucal_clear(utc);
  ucal_setDateTime(utc, time.tm_year + 1900, time.tm_mon, time.tm_mday, time.tm_hour, time.tm_min,
                   time.tm_sec, &status);
  // 12:00 with tm_gmtoff 3600 is the instant 11:00 UTC. UDate counts milliseconds, hence the
  // factor.
  UDate instant = ucal_getMillis(utc, &status) - static_cast<UDate>(time.tm_gmtoff) * 1000.0;
  ucal_close(utc);
  if (U_FAILURE(status)) return false;

  const char* zoneName = time.tm_zone ? time.tm_zone : "";
  if (!(c.zoneName == plat::String(zoneName))) {
    c.zoneName = plat::String(zoneName);
    c.zoneId = knownZone(zoneName);
  }
  // A copy, so that the fallback below replaces the zone for this call without touching the cached
  // one.
  std::vector<UChar> zone = c.zoneId;
  int64_t offsetMs = 0;
  // Abbreviations are ambiguous: "CST" is US Central time to ICU, yet a local time in China
  // carries it with tm_gmtoff 28800. When the offsets at this instant differ, the fixed zone
  // "GMT+08:00" is used, which keeps the clock time right.
  if (zone.empty() || !zoneOffset(zone, instant, offsetMs) ||
      offsetMs != static_cast<int64_t>(time.tm_gmtoff) * 1000)
    zone = fixedZone(time.tm_gmtoff);

  UCalendar* cal = ucal_open(zone.data(), static_cast<int32_t>(zone.size()), locale.get(),
                             UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return false;
  udat_setCalendar(c.formatter, cal);
  // The formatter has taken its own copy of the calendar, so this one can be closed before
  // formatting.
  ucal_close(cal);

  UChar out[512];
  int32_t len = udat_format(c.formatter, instant, out, 512, nullptr, &status);
  if (U_FAILURE(status) || len <= 0 || len >= 512) return false;
  plat::String text = toUtf8(out, len);
  if (!text) return false;
  result = std::move(text);
  return true;
}

// For callers that need something to show in any case: a failure, including both styles being
// kStyleNone, becomes a visible marker.
void formatDate(plat::String& result, int dateStyle, int timeStyle, const struct tm& time) {
  if (!formatDateTime(result, dateStyle, timeStyle, time)) result = plat::String("<date error>");
}

}  // namespace loc
