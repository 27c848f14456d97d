#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "plat/Utf8.h"

namespace {

bool valid(const std::string& s) { return plat::isValidUtf8(s.data(), s.data() + s.size()); }

TEST(Utf8, StrictValidity) {
  struct Case {
    const char* bytes;
    bool ok;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xE2\x82\xAC", true},          // U+20AC
      {"\xF4\x8F\xBF\xBD", true},      // U+10FFFD
      {"\xEF\xBF\xBD", true},          // U+FFFD
      {"\xC0\x80", false},             // overlong NUL
      {"\xE0\x80\xAF", false},         // overlong '/'
      {"\xED\xA0\x80", false},         // U+D800
      {"\xEF\xB7\x90", false},         // U+FDD0
      {"\xEF\xB7\xAF", false},         // U+FDEF
      {"\xEF\xBF\xBE", false},         // U+FFFE
      {"\xEF\xBF\xBF", false},         // U+FFFF
      {"\xF0\x9F\xBF\xBE", false},     // U+1FFFE
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\x80", false},                 // lone continuation
      {"\xF8\x88\x80\x80\x80", false}, // five-byte form
      {"\xC3", false},                 // truncated
      {"\xE2\x82", false},
      {"a\xC3(", false},
  };
  for (auto c : cases) {
    EXPECT_EQ(valid(c.bytes), c.ok) << c.bytes;
    EXPECT_EQ(plat::isValidUtf8(c.bytes), c.ok) << "NUL-terminated " << c.bytes;
  }
  // Long ASCII runs around a bad byte exercise the word-at-a-time path.
  std::string text(100, 'a');
  EXPECT_TRUE(valid(text));
  for (size_t pos : {0u, 7u, 8u, 31u, 32u, 63u, 99u}) {
    std::string bad = text;
    bad[pos] = '\xFF';
    EXPECT_FALSE(valid(bad)) << pos;
  }
}

TEST(Utf8, DecodeAdvancesOverAcceptedContinuations) {
  const char* bytes = "\xE2\x82\xAC";
  const char* cur = bytes + 1;
  EXPECT_EQ(plat::utf8Decode(0xE2, cur, 3), 0x20AC);
  EXPECT_EQ(cur, bytes + 3);

  const char* bad = "\xE2\x82x";
  cur = bad + 1;
  EXPECT_EQ(plat::utf8Decode(0xE2, cur, 3), -1);
  EXPECT_EQ(cur, bad + 2);

  cur = bytes + 1;
  EXPECT_EQ(plat::utf8Decode(0xE2, cur, 2), -1);  // not enough bytes available
  EXPECT_EQ(cur, bytes + 1);
}

TEST(Utf8, EncodeAndBack) {
  char buf[8];
  char* p = buf;
  plat::utf8Encode(0x1F600, p);
  EXPECT_EQ(p - buf, 4);
  EXPECT_EQ(std::string(buf, 4), "\xF0\x9F\x98\x80");
  p = buf;
  EXPECT_THROW(plat::utf8Encode(0x110000, p), plat::Exception);

  const char* s = "a\xE2\x82\xAC";
  EXPECT_EQ(plat::utf8Back(s + 4, s), s + 1);
  EXPECT_EQ(plat::utf8Back(s + 1, s), s);
  EXPECT_EQ(plat::utf8Back(s, s), s);
}

TEST(Utf8, RepairReplacesInvalidSequences) {
  EXPECT_STREQ(plat::toValidUtf8("a\xC3" "b").get(), "a\xEF\xBF\xBD" "b");
  EXPECT_STREQ(plat::toValidUtf8("a\xC3" "b", nullptr, 3).get(), "a");
  EXPECT_STREQ(plat::toValidUtf8("a\xE2\x82" "b").get(), "a\xEF\xBF\xBD" "b");
  EXPECT_STREQ(plat::toValidUtf8("\xED\xA0\x80").get(), "\xEF\xBF\xBD");
  EXPECT_STREQ(plat::toValidUtf8("ab\xC3\xA9", nullptr, 3).get(), "ab");
  const char withNul[] = "ab\0cd";
  EXPECT_STREQ(plat::toValidUtf8(withNul, withNul + 5).get(), "ab");
  EXPECT_STREQ(plat::toValidUtf8(nullptr).get(), "");
}

TEST(Utf8, LogEscape) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"50~ done", "50~~ done"},
      {"\t", "~^I"},
      {"a\nb", "a~^Jb"},
      {"\x7F", "~^?"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xC3", "~M-C"},
      {"\xFF", "~M^?"},
      {"\xA0", "~M^`"},
      {"\xE2\x82x", "~M-b~M^Bx"},
  };
  for (auto c : cases) {
    plat::String out = plat::logEscape(c.in);
    EXPECT_STREQ(out.get(), c.out) << c.in;
    EXPECT_TRUE(plat::isValidUtf8(out.get()));
  }
}

TEST(Utf8, Latin1Clipboard) {
  size_t n = 0;
  plat::String l = plat::utf8ToLatin1("\xE2\x82\xAC" "1 \xE2\x98\x83", -1, &n);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(std::string(l.get(), n), std::string("\x80" "1 ?"));
  l = plat::utf8ToLatin1("\xC3\xA9\xC3x", -1, &n);
  EXPECT_EQ(std::string(l.get(), n), std::string("\xE9?x"));

  EXPECT_STREQ(plat::latin1ToUtf8("\xE9", 1, &n).get(), "\xC3\xA9");
  EXPECT_STREQ(plat::latin1ToUtf8("\x80" "a\0b", 4, &n).get(), "\xE2\x82\xAC" "a");
  EXPECT_EQ(n, 4u);
}

TEST(Utf8, ClampRange) {
  const char* t = "a\xC3\xA9";
  int start = 2, len = 1;
  EXPECT_EQ(plat::utf8ClampRange(t, start, &len), 3u);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(len, 0);

  start = -4;
  len = 2;  // would end inside é
  plat::utf8ClampRange(t, start, &len);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(len, 3);

  start = 1;
  len = -1;
  plat::utf8ClampRange(t, start, &len);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(len, 2);

  start = 99;
  plat::utf8ClampRange(t, start, nullptr);
  EXPECT_EQ(start, 3);
}

TEST(Utf8, DisplayWidth) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(plat::utf8DisplayWidth("abc"), 3);
  EXPECT_EQ(plat::utf8DisplayWidth("\xE6\x97\xA5\xE6\x9C\xAC"), 4);  // two wide CJK characters
  EXPECT_EQ(plat::utf8DisplayWidth("ab\xC3z"), 2);                    // stops at the bad byte
  std::setlocale(LC_CTYPE, "C");
}

TEST(BadUtf8, IsAnException) {
  plat::BadUtf8 e(1, "bad byte at %d", 3);
  EXPECT_STREQ(e.msg(), "bad byte at 3");
  EXPECT_STREQ(e.type(), "");
}

TEST(BadUtf8DeathTest, DebugSwitchTurnsItIntoAnAssertion) {
  EXPECT_DEATH(
      {
        plat::setBadUtf8Assert(true);
        plat::BadUtf8 e("broken");
      },
      "Assertion '!_BadUtf8Assert' failed at [^:]*:[0-9]+: broken");
}

}  // namespace

namespace {

TEST(Utf8, NeedsLogEscapeFindsEveryUnsafeByte) {
  for (int b = 1; b < 256; ++b) {
    bool unsafe = b < 32 || b >= 126;
    for (size_t pos : {0u, 5u, 8u, 15u, 20u}) {
      std::string s(21, 'a');
      s[pos] = static_cast<char>(b);
      ASSERT_EQ(plat::needsLogEscape(s.data(), s.size()), unsafe) << b << " at " << pos;
    }
  }
  EXPECT_FALSE(plat::needsLogEscape("", 0));
}

}  // namespace
