#pragma once

#include <cstdint>
#include <ctime>

#include "plat/DString.h"
#include "plat/String.h"

// Durations, byte counts, rates and dates in the user's language.
namespace loc {

// Date and time styles of formatDateTime.
enum DateStyle { kStyleShort = 0, kStyleMedium = 1, kStyleLong = 2, kStyleNone = 3 };

// Seconds, minutes (from 120 s), hours (from 2 h) or days (from 2 days).
plat::DString periodText(int32_t seconds);
// Bytes below 1024, else KB, MB, GB or TB with one fraction digit below 10.
plat::DString byteSizeText(uint64_t bytes);
// Bytes, KB, MB or GB per second, rounded down.
plat::DString byteRateText(uint64_t bytesPerSecond);
// The time for today, the word for yesterday or tomorrow, else the date.
plat::String relativeDayText(const struct tm& localTime);
// The broken-down time (with its offset from UTC and zone abbreviation) in
// the styles of the calling thread's locale; false when it cannot be
// formatted (both styles none, for one), leaving the result as it was.
bool formatDateTime(plat::String& result, int dateStyle, int timeStyle, const struct tm& time);
// As formatDateTime, with "<date error>" on failure.
void formatDate(plat::String& result, int dateStyle, int timeStyle, const struct tm& time);

}  // namespace loc
