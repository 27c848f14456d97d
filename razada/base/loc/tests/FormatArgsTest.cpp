/*
 * Runs the checked formatter on small argument lists and compares both the text and the log lines
 * it leaves. The tests go through format(), which captures the "Localize" log around a single
 * call, so the reports counted belong to that call alone. Tables cover the accepted and rejected
 * conversions by argument kind; the later tests cover precision, number limits and the DString
 * constructor that uses the same formatter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "loc/FormatArgs.h"
#include "plat/DString.h"

namespace {

using loc::FmtArgs;

// The formatted text and the number of bad-format lines logged while it was made.
struct Result {
  std::string text;
  int reports = 0;
};

Result format(const char* fmt, const FmtArgs& args) {
  plat::test::LogCapture capture("Localize", 0);
  plat::String out;
  loc::formatArgs(out, fmt, args.head());
  Result r{out.c_str(), 0};
  for (const std::string& line : capture.textsFrom("Localize")) {
    // The log line quotes the whole format, not just the conversion that failed.
    EXPECT_EQ(line, std::string("Bad loc string for args - ") + fmt);
    r.reports++;
  }
  return r;
}

struct Case {
  const char* fmt;
  std::string expected;
  // When set, exactly one report is expected; otherwise none.
  bool bad;
};

TEST(FormatArgs, OneTextArgument) {
  // A conversion that cannot be done is written out with its percent sign doubled, so "%D" against
  // a text gives "%%D". Good conversions in the same text are still filled: "%S%" gives "abc%%".
  const Case cases[] = {
      {"Bad argument '%S'.", "Bad argument 'abc'.", false},
      {"%S and %1$S", "abc and abc", false},
      {"no conversion", "no conversion", false},
      {"%.3S", "abc", false},
      {"%.10S", "abc", false},
      {"%D", "%%D", true},
      {"%X", "%%X", true},
      {"%+S", "%%+S", true},
      {"%5S", "%%5S", true},
      {"%0$S", "%%0$S", true},
      {"%2$S", "%%2$S", true},
      {"%s", "%%s", true},
      {"%.0S", "%%.0S", true},
      {"%.3$S", "%%.3$S", true},
      {"%1$1$S", "%%1$1$S", true},
      {"%S%", "abc%%", true},
  };
  for (const Case& c : cases) {
    FmtArgs args("abc");
    Result r = format(c.fmt, args);
    EXPECT_EQ(r.text, c.expected) << c.fmt;
    EXPECT_EQ(r.reports, c.bad ? 1 : 0) << c.fmt;
  }
}

TEST(FormatArgs, StringArgumentsStayTheCallersOwn) {
  // The arguments point into the caller's strings, not into copies that end
  // with the constructor.
  const plat::String name("report.txt");
  const plat::DString folder("Documents");
  FmtArgs args(name, folder, 7u);
  EXPECT_EQ(format("%1$S in %2$S (%3$D)", args).text, "report.txt in Documents (7)");
}

TEST(FormatArgs, NumberedArgumentsReorder) {
  FmtArgs args("a", "b");
  // With two arguments each conversion names its own by position, counted from 1; number 3 is past
  // the end and fails like any other bad conversion.
  EXPECT_EQ(format("%1$S, %2$S", args).text, "a, b");
  EXPECT_EQ(format("%2$S %1$S", args).text, "b a");
  // Without a number the choice is ambiguous.
  Result r = format("%S", args);
  EXPECT_EQ(r.text, "%%S");
  EXPECT_EQ(r.reports, 1);
  EXPECT_EQ(format("%3$S", args).text, "%%3$S");
  // Leading space and a sign before the number are read as strtol reads them.
  EXPECT_EQ(format("% 2$S", args).text, "b");
}

TEST(FormatArgs, Numbers) {
  struct NumCase {
    const char* fmt;
    int kind;  // 0 signed, 1 unsigned
    // Wide enough for both 4000000000 and -42; the value is narrowed to the argument's kind when
    // it is added.
    int64_t value;
    std::string expected;
    bool bad;
  };
  // A plus sign goes with signed numbers only, "%X" with unsigned ones only, and a precision with
  // neither. One plus is allowed, also after the argument number, so "%1$+D" turns 7 into "+7"
  // while "%++D" is rejected.
  const NumCase cases[] = {
      {"%D", 1, 4000000000, "4000000000", false},
      {"%D", 0, -42, "-42", false},
      {"%+D", 0, 5, "+5", false},
      {"%+D", 0, -5, "-5", false},
      {"%+D", 1, 5, "%%+D", true},
      {"%X", 1, 255, "ff", false},
      {"%X", 0, 255, "%%X", true},
      {"%x", 1, 255, "%%x", true},
      {"%.2D", 0, 5, "%%.2D", true},
      {"%S", 0, 5, "%%S", true},
      {"%D%%", 1, 75, "75%", false},
      {"%1$+D", 0, 7, "+7", false},
      {"%++D", 0, 7, "%%++D", true},
  };
  for (const NumCase& c : cases) {
    // The list starts empty and grows by add(), because the kind is known only at run time.
    FmtArgs args;
    if (c.kind == 0)
      args.add(static_cast<int32_t>(c.value));
    else
      args.add(static_cast<uint32_t>(c.value));
    Result r = format(c.fmt, args);
    EXPECT_EQ(r.text, c.expected) << c.fmt;
    EXPECT_EQ(r.reports, c.bad ? 1 : 0) << c.fmt;
  }
}

TEST(FormatArgs, PercentSignsWithoutArguments) {
  FmtArgs none;
  Result ok = format("50%%", none);
  EXPECT_EQ(ok.text, "50%");
  EXPECT_EQ(ok.reports, 0);
  Result bad = format("100%", none);
  EXPECT_EQ(bad.text, "100%%");
  EXPECT_EQ(bad.reports, 1);
  // Several failures in one text are reported once.
  Result twice = format("%S %D", none);
  EXPECT_EQ(twice.text, "%%S %%D");
  EXPECT_EQ(twice.reports, 1);
}

TEST(FormatArgs, PrecisionNeverSplitsACharacter) {
  // "abc" then a two-byte character: four bytes would split it.
  FmtArgs twoByte("abc\xC3\xA9xyz");
  // The character takes bytes four and five, so a precision of 4 drops it whole and 5 keeps it
  // whole.
  EXPECT_EQ(format("%.4S", twoByte).text, "abc");
  EXPECT_EQ(format("%.5S", twoByte).text, "abc\xC3\xA9");
  // A four-byte character does not fit three bytes, even as a replacement.
  FmtArgs fourByte("\xF0\x9F\x98\x80");
  EXPECT_EQ(format("%.3S", fourByte).text, "");
  // Invalid bytes within the precision are replaced.
  FmtArgs invalid(
      "a\xFF"
      "b");
  // The replacement takes three bytes where the bad one took one, so the result is 1 + 3 + 1 = 5
  // bytes, no longer than the precision.
  EXPECT_EQ(format("%.5S", invalid).text,
            "a\xEF\xBF\xBD"
            "b");
  // Without a precision the text goes through unchanged.
  EXPECT_EQ(format("%S", invalid).text,
            "a\xFF"
            "b");
}

TEST(FormatArgs, HugePrecisionAndNumbersOutOfRange) {
  FmtArgs args("abc");
  // 2147483647 is the largest precision accepted, and it simply leaves a shorter text whole. One
  // more is rejected, as is an argument number too large for any integer type.
  EXPECT_EQ(format("%.2147483647S", args).text, "abc");
  EXPECT_EQ(format("%.2147483648S", args).text, "%%.2147483648S");
  EXPECT_EQ(format("%99999999999999999999$S", args).text, "%%99999999999999999999$S");
}

TEST(FormatArgs, UnusedArgumentsAreNotReported) {
  FmtArgs args("a", 3u);
  // The unsigned 3 is left out by the format, which a translation is free to do.
  Result r = format("%1$S only", args);
  EXPECT_EQ(r.text, "a only");
  EXPECT_EQ(r.reports, 0);
}

TEST(FormatArgs, TranslatedStringSeamUsesTheFormatter) {
  FmtArgs args("x", -3);
  plat::DString s(plat::DString::LocFmt{}, "%1$S=%2$D", args.head());
  EXPECT_STREQ(s.c_str(), "x=-3");
}

}  // namespace
