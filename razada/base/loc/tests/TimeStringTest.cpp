#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "TestLocales.h"
#include "loc/LocaleSetter.h"
#include "loc/TimeString.h"
#include "plat/Time.h"

namespace {

using loctest::LocaleParamScope;

std::string str(const plat::DString& s) { return s.c_str(); }

TEST(TimeString, PeriodsPickTheirUnitByFixedThresholds) {
  LocaleParamScope locale("en_US");
  struct Case {
    int32_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 seconds"},     {1, "1 second"},    {59, "59 seconds"},    {60, "60 seconds"},
      {119, "119 seconds"}, {120, "2 minutes"}, {7199, "119 minutes"}, {7200, "2 hours"},
      {172799, "47 hours"}, {172800, "2 days"}, {-5, "-5 seconds"},    {86400 * 400, "400 days"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(loc::periodText(c.seconds)), c.text) << c.seconds;
}

TEST(TimeString, PeriodsUseTheLanguagesPluralRule) {
  LocaleParamScope locale("fr_FR");
  EXPECT_EQ(str(loc::periodText(0)), "0 seconde");
  EXPECT_EQ(str(loc::periodText(7200)), "2 heures");
}

TEST(TimeString, SizesShowOneFractionDigitBelowTen) {
  LocaleParamScope locale("en_US");
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {10 * 1024 - 1, "10.0 KB"},
      {10240, "10 KB"},
      {1048575, "1,024 KB"},
      {UINT64_C(1) << 20, "1.0 MB"},
      {(UINT64_C(3) << 30) + (UINT64_C(1) << 29), "3.5 GB"},
      {UINT64_C(5) << 40, "5.0 TB"},
      {UINT64_C(2000) << 40, "2,000 TB"},
      {UINT64_MAX, "16,777,216 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(loc::byteSizeText(c.bytes)), c.text) << c.bytes;
}

TEST(TimeString, SizesFollowTheLanguage) {
  LocaleParamScope locale("de_DE");
  EXPECT_EQ(str(loc::byteSizeText(1536)), "1,5 KB");
  EXPECT_EQ(str(loc::byteSizeText(1)), "1 Byte");
  LocaleParamScope fr("fr_FR");
  EXPECT_EQ(str(loc::byteSizeText(UINT64_C(1) << 30)), "1,0 Go");
}

TEST(TimeString, RatesRoundDownToTheirUnit) {
  LocaleParamScope locale("en_US");
  struct Case {
    uint64_t rate;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes/s"},
      {1, "1 byte/s"},
      {1023, "1023 bytes/s"},
      {1536, "1 KB/s"},
      {(UINT64_C(1) << 20) - 1, "1023 KB/s"},
      {UINT64_C(1) << 20, "1 MB/s"},
      {(UINT64_C(1) << 30) * 3, "3 GB/s"},
      {UINT64_MAX, "2147483647 GB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(loc::byteRateText(c.rate)), c.text) << c.rate;
}

struct tm fieldsOf(int64_t ticks) {
  struct tm t {};
  plat::timeToLocal(t, ticks);
  return t;
}

// Midnight of today in local time.
int64_t todayStart() {
  struct tm now = fieldsOf(plat::timeNow());
  struct tm midnight = now;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  return plat::timeNow() -
         (static_cast<int64_t>(now.tm_hour) * 3600 + now.tm_min * 60 + now.tm_sec) *
             plat::kTicksPerSecond;
}

TEST(TimeString, RelativeDaysNameYesterdayAndTomorrow) {
  LocaleParamScope locale("en_US");
  int64_t midnight = todayStart();
  EXPECT_EQ(
      std::string(loc::relativeDayText(fieldsOf(midnight - 3600 * plat::kTicksPerSecond)).c_str()),
      "yesterday");
  EXPECT_EQ(
      std::string(
          loc::relativeDayText(fieldsOf(midnight + 36 * 3600 * plat::kTicksPerSecond)).c_str()),
      "tomorrow");
  struct tm noon = fieldsOf(midnight + 12 * 3600 * plat::kTicksPerSecond);
  std::string today = loc::relativeDayText(noon).c_str();
  EXPECT_NE(today.find("12:00"), std::string::npos) << today;
  EXPECT_EQ(today.find(std::to_string(noon.tm_year + 1900 - 2000)), std::string::npos) << today;

  struct tm old = fieldsOf(midnight - 40 * plat::kTicksPerDay);
  std::string date = loc::relativeDayText(old).c_str();
  EXPECT_NE(date.find('/'), std::string::npos) << date;
  EXPECT_EQ(date.find(':'), std::string::npos) << date;
}

struct tm fixedTime(int offsetSeconds, const char* zone) {
  struct tm t {};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 3;
  t.tm_mday = 9;
  t.tm_hour = 15;
  t.tm_min = 55;
  t.tm_sec = 34;
  t.tm_gmtoff = offsetSeconds;
  t.tm_zone = zone;
  return t;
}

TEST(TimeString, DatesFollowTheStylesAndTheLocale) {
  plat::String out;
  {
    LocaleParamScope locale("en_US");
    struct tm t = fixedTime(0, "UTC");
    ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleShort, loc::kStyleNone, t));
    EXPECT_STREQ(out.get(), "4/9/25");
    ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleNone, loc::kStyleShort, t));
    EXPECT_STREQ(out.get(), "3:55\xe2\x80\xafPM");
    ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleLong, loc::kStyleNone, t));
    EXPECT_STREQ(out.get(), "April 9, 2025");
  }
  LocaleParamScope locale("de_DE");
  struct tm t = fixedTime(0, "UTC");
  ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleMedium, loc::kStyleShort, t));
  EXPECT_STREQ(out.get(), "09.04.2025, 15:55");
  loctest::LocaleParamScope fr("fr");
  ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleLong, loc::kStyleNone, t));
  EXPECT_STREQ(out.get(), "9 avril 2025");
}

TEST(TimeString, ThreadLocaleSettersChooseTheFormats) {
  LocaleParamScope locale("en_US");
  plat::String out;
  struct tm t = fixedTime(0, "UTC");
  {
    loc::LocaleSetter setter("de_DE");
    ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleLong, loc::kStyleNone, t));
    EXPECT_STREQ(out.get(), "9. April 2025");
  }
  ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleLong, loc::kStyleNone, t));
  EXPECT_STREQ(out.get(), "April 9, 2025");
}

TEST(TimeString, TheTimeIsShownInItsOwnZone) {
  LocaleParamScope locale("en_US");
  plat::String out;
  // A known zone whose offset matches, one that does not, and an unknown name.
  struct tm cet = fixedTime(7200, "CET");
  ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleNone, loc::kStyleLong, cet));
  EXPECT_STREQ(out.get(), "3:55:34\xe2\x80\xafPM GMT+2");
  struct tm wrong = fixedTime(3 * 3600 + 1800, "CET");
  ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleNone, loc::kStyleLong, wrong));
  EXPECT_STREQ(out.get(), "3:55:34\xe2\x80\xafPM GMT+3:30");
  struct tm unknown = fixedTime(-5 * 3600, "XYZ");
  ASSERT_TRUE(loc::formatDateTime(out, loc::kStyleNone, loc::kStyleShort, unknown));
  EXPECT_STREQ(out.get(), "3:55\xe2\x80\xafPM");
  struct tm noZone = fixedTime(0, nullptr);
  EXPECT_TRUE(loc::formatDateTime(out, loc::kStyleShort, loc::kStyleShort, noZone));
}

TEST(TimeString, NoStyleAtAllIsAnError) {
  LocaleParamScope locale("en_US");
  plat::String out("kept");
  struct tm t = fixedTime(0, "UTC");
  EXPECT_FALSE(loc::formatDateTime(out, loc::kStyleNone, loc::kStyleNone, t));
  EXPECT_STREQ(out.get(), "kept");
  EXPECT_FALSE(loc::formatDateTime(out, 7, 0, t));
  loc::formatDate(out, loc::kStyleNone, loc::kStyleNone, t);
  EXPECT_STREQ(out.get(), "<date error>");
}

}  // namespace
