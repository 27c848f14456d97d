/*
 * Checks the number parsers, which come in three forms: the to functions take a whole text and
 * throw BadNum, the parse functions move a cursor and return a bool, and the read functions move a
 * cursor and throw. Hand-picked cases fix the rules on signs, ranges, messages and the cursor. A
 * large generated table then compares the parse functions, in several bases, with what strtoll and
 * strtoull make of the same text once their results are cut to the same ranges.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "plat/NumParse.h"

namespace {

// Returns the message of the BadNum that f throws, and checks on the way that its type is empty.
std::string badNumText(const std::function<void()>& f) {
  try {
    f();
  } catch (plat::BadNum& e) {
    EXPECT_STREQ(e.type(), "");
    return e.msg();
  }
  return "(no throw)";
}

}  // namespace

// Leading blanks are skipped but trailing ones are an error. Base 0 reads the prefix, so "0x1F" is
// 31 and "010" is octal 8; base 10 stops at the x, which fails because the whole text must be
// used.
TEST(NumParse, WholeTextFormsFollowTheirRangeRules) {
  EXPECT_EQ(plat::toInt(" 42", 10), 42);
  EXPECT_EQ(badNumText([] { plat::toInt("42 ", 10); }), "Failed to parse integer");
  EXPECT_EQ(plat::toInt("0x1F", 0), 31);
  EXPECT_EQ(plat::toInt("010", 0), 8);
  EXPECT_THROW(plat::toInt("0x1F", 10), plat::BadNum);
  EXPECT_THROW(plat::toInt("2147483648", 10), plat::BadNum);
  EXPECT_EQ(plat::toInt("-2147483648", 10), INT32_MIN);

  EXPECT_EQ(plat::toUInt("+7", 10), 7u);
  // A minus sign is refused in the unsigned forms even for zero, where strtoul would accept it.
  EXPECT_THROW(plat::toUInt("-0", 10), plat::BadNum);
  EXPECT_THROW(plat::toUInt("4294967296", 10), plat::BadNum);
  EXPECT_EQ(plat::toUInt("4294967295", 10), UINT32_MAX);

  EXPECT_EQ(plat::toS64("9223372036854775807", 10), INT64_MAX);
  EXPECT_EQ(badNumText([] { plat::toS64("9223372036854775808", 10); }),
            "Failed to parse S64 integer");
  EXPECT_EQ(plat::toU64("18446744073709551615", 10), UINT64_MAX);
  EXPECT_EQ(badNumText([] { plat::toU64("-1", 10); }), "Failed to parse U64 integer");
}

// The limits are inclusive. The caller's message replaces the default one both for a value out of
// range and for text that is no number; a null text fails like any other bad input.
TEST(NumParse, RangesAndCallerMessages) {
  EXPECT_EQ(plat::toInt("5", 10, nullptr, 1, 5), 5);
  EXPECT_EQ(badNumText([] { plat::toInt("6", 10, "Bad port", 1, 5); }), "Bad port");
  EXPECT_EQ(badNumText([] { plat::toInt("x", 10, "Bad port"); }), "Bad port");
  EXPECT_EQ(badNumText([] { plat::toUInt("0", 10, nullptr, 1, 9); }), "Failed to parse integer");
  EXPECT_EQ(badNumText([] { plat::toInt(nullptr, 10); }), "Failed to parse integer");
}

// Success leaves the cursor right behind the number. Failure sets the value to 0 and leaves the
// cursor in front of any blanks, so the caller can try something else from there.
TEST(NumParse, CursorMovesOnlyOnSuccess) {
  const char* text = "  -12abc";
  const char* p = text;
  int32_t v = 99;
  EXPECT_TRUE(plat::parseInt(v, p, 10));
  EXPECT_EQ(v, -12);
  EXPECT_STREQ(p, "abc");

  p = "  abc";
  const char* start = p;
  EXPECT_FALSE(plat::parseInt(v, p, 10));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(p, start);

  // A number too large for the type consumes nothing either, although its digits are well formed.
  p = "99999999999";
  start = p;
  EXPECT_FALSE(plat::parseInt(v, p, 10));
  EXPECT_EQ(p, start);

  const char* none = nullptr;
  uint64_t u = 5;
  EXPECT_FALSE(plat::parseU64(u, none, 10));
  EXPECT_EQ(u, 0u);

  p = "ff rest";
  EXPECT_EQ(plat::readUInt(p, 16), 255u);
  EXPECT_STREQ(p, " rest");
  // These throw in turn on the same " rest", since none of them moves the cursor when it fails.
  EXPECT_THROW(plat::readUInt(p, 10), plat::BadNum);
  EXPECT_THROW(plat::readS64(p, 10), plat::BadNum);
  EXPECT_THROW(plat::readU64(p, 10), plat::BadNum);
  EXPECT_THROW(plat::readInt(p, 10), plat::BadNum);
}

TEST(NumParse, ErrnoIsLeftAlone) {
  // The first input matters most: it overflows, the case in which the C library sets errno to
  // ERANGE.
  const char* inputs[] = {"99999999999999999999999", "12", "zz", "-5"};
  for (const char* in : inputs) {
    errno = 1234;
    const char* p = in;
    int64_t s;
    uint32_t u;
    plat::parseS64(s, p, 10);
    p = in;
    plat::parseUInt(u, p, 10);
    EXPECT_EQ(errno, 1234) << in;
  }
}

// The C library's strtol family, with the same range and sign rules, as the
// reference for every form.
namespace {

// What the C library made of a text: s is filled by the signed reference, u by the unsigned one.
// consumed counts leading blanks and the sign as well.
struct Ref {
  bool ok;
  long long s;
  unsigned long long u;
  ptrdiff_t consumed;
};

bool hasMinus(const char* from, const char* to) { return std::memchr(from, '-', to - from); }

Ref refSigned(const char* text, int base, long long min, long long max) {
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would spoil the check
  // below.
  errno = 0;
  char* end;
  long long v = std::strtoll(text, &end, base);
  // An end equal to the start means that no digits were found. The limits narrow the 64-bit result
  // to the type under test.
  bool ok = end != text && errno != ERANGE && v >= min && v <= max;
  return {ok, v, 0, end - text};
}

Ref refUnsigned(const char* text, int base, unsigned long long max) {
  errno = 0;
  char* end;
  unsigned long long v = std::strtoull(text, &end, base);
  // strtoull takes a minus sign and negates the value, so "-1" would come out as the largest
  // number. Looking for the sign in the consumed part applies the stricter rule of the parsers
  // here.
  bool ok = end != text && errno != ERANGE && v <= max && !hasMinus(text, end);
  return {ok, 0, v, end - text};
}

// Combines each blank, sign, prefix, digit string and suffix, 16704 texts in all. The digit
// strings sit on both sides of the 32-bit and 64-bit limits, in decimal and in hexadecimal.
std::vector<std::string> generatedInputs() {
  const char* spaces[] = {"", " ", "\t\n", "\v\f\r "};
  const char* signs[] = {"", "+", "-", "--", "+-", "- "};
  const char* prefixes[] = {"", "0", "0x", "0X", "00x", "0b"};
  const char* digits[] = {"",
                          "1",
                          "7",
                          "8",
                          "9",
                          "a",
                          "F",
                          "g",
                          "z",
                          "Z",
                          "10",
                          "2147483647",
                          "2147483648",
                          "4294967295",
                          "4294967296",
                          "9223372036854775807",
                          "9223372036854775808",
                          "18446744073709551615",
                          "18446744073709551616",
                          "99999999999999999999999",
                          "7fffffff",
                          "80000000",
                          "ffffffff",
                          "100000000",
                          "7fffffffffffffff",
                          "8000000000000000",
                          "ffffffffffffffff",
                          "10000000000000000",
                          "1y2"};
  const char* suffixes[] = {"", " ", "x", "\xff"};
  std::vector<std::string> out;
  for (auto sp : spaces)
    for (auto sg : signs)
      for (auto pf : prefixes)
        for (auto dg : digits)
          for (auto sf : suffixes) out.push_back(std::string(sp) + sg + pf + dg + sf);
  // And random strings over the bytes that matter.
  std::mt19937 rng(7);
  const char alphabet[] = " \t+-0123456789abcfxXzZ";
  for (int i = 0; i < 20000; i++) {
    std::string s;
    int n = static_cast<int>(rng() % 24);
    // One less than the array size keeps the terminating zero out of the strings.
    for (int j = 0; j < n; j++) s += alphabet[rng() % (sizeof alphabet - 1)];
    out.push_back(s);
  }
  return out;
}

}  // namespace

TEST(NumParse, EveryFormMatchesTheCLibraryOnAGeneratedTable) {
  const int bases[] = {0, 2, 8, 10, 16, 36};
  int checked = 0;
  for (const std::string& s : generatedInputs()) {
    const char* text = s.c_str();
    for (int base : bases) {
      // Names the text and base in the failure output, which the assertions below do not show.
      SCOPED_TRACE(testing::Message() << "'" << s << "' base " << base);
      {
        Ref r = refSigned(text, base, INT32_MIN, INT32_MAX);
        const char* p = text;
        int32_t v;
        ASSERT_EQ(plat::parseInt(v, p, base), r.ok);
        // On failure the cursor must not have moved, even where the C library consumed digits
        // before it found the value out of range.
        ASSERT_EQ(p - text, r.ok ? r.consumed : 0);
        ASSERT_EQ(v, r.ok ? r.s : 0);
      }
      {
        Ref r = refUnsigned(text, base, UINT32_MAX);
        const char* p = text;
        uint32_t v;
        ASSERT_EQ(plat::parseUInt(v, p, base), r.ok);
        ASSERT_EQ(p - text, r.ok ? r.consumed : 0);
        ASSERT_EQ(v, r.ok ? r.u : 0);
      }
      {
        Ref r = refSigned(text, base, LLONG_MIN, LLONG_MAX);
        const char* p = text;
        int64_t v;
        ASSERT_EQ(plat::parseS64(v, p, base), r.ok);
        ASSERT_EQ(p - text, r.ok ? r.consumed : 0);
        ASSERT_EQ(v, r.ok ? r.s : 0);
      }
      {
        Ref r = refUnsigned(text, base, ULLONG_MAX);
        const char* p = text;
        uint64_t v;
        ASSERT_EQ(plat::parseU64(v, p, base), r.ok);
        ASSERT_EQ(p - text, r.ok ? r.consumed : 0);
        ASSERT_EQ(v, r.ok ? r.u : 0);
      }
      checked++;
    }
  }
  // Guards against an empty table, with which the loops would pass without checking anything.
  EXPECT_GT(checked, 0);
}

// Bases other than 0 and 2 to 36 are refused, though "10" would be a number in many bases.
TEST(NumParse, BadBasesParseNothing) {
  for (int base : {-1, 1, 37}) {
    const char* p = "10";
    int32_t v;
    EXPECT_FALSE(plat::parseInt(v, p, base));
  }
}
