/*
 * Exercises the growable text buffer DString, the nullable plat::String, join and the fixed-size
 * formatting helpers. Most tests build text through append or printf calls and compare the result,
 * and the table-driven ones name the failing input. For a buffer that holds nothing, get() answers
 * null while c_str() answers "", so the two are not interchangeable in these checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat/DString.h"
#include "plat/Exception.h"

using plat::DString;

namespace {

TEST(DString, GrowsByPowersOfTwoFromEight) {
  DString s;
  EXPECT_EQ(s.capacity(), 0);
  EXPECT_STREQ(s.c_str(), "");
  s.append("abc");
  EXPECT_EQ(s.capacity(), 8);
  s.append("defghi");  // length 9 needs 10 bytes
  EXPECT_EQ(s.capacity(), 16);
  EXPECT_STREQ(s.get(), "abcdefghi");

  // A size is rounded up to a power of two, with 8 as the floor: 9 becomes 16 and 17 becomes 32.
  // The largest power of two an int32_t can hold is 1 << 30, so one byte more answers -1 instead
  // of overflowing.
  struct Case {
    int64_t needed;
    int32_t cap;
  } cases[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1 << 30, 1 << 30}, {(1 << 30) + 1, -1},
               {INT64_C(1) << 40, -1}};
  for (auto c : cases) EXPECT_EQ(DString::capacityFor(c.needed), c.cap) << c.needed;
}

TEST(DString, PrintfAppendRetriesUntilTheResultFits) {
  DString s("%s-%d", "x", 5);
  EXPECT_STREQ(s.get(), "x-5");
  // The brackets make 1002 characters; with the 3 already there and the final zero, 1006 bytes are
  // needed, which round up to 1024.
  std::string big(1000, 'z');
  s.appendf("[%s]", big.c_str());
  EXPECT_EQ(s.length(), 3 + 1002);
  EXPECT_EQ(std::string(s.get()), "x-5[" + big + "]");
  EXPECT_EQ(s.capacity(), 1024);
  EXPECT_EQ(plat::strFormat("%d%%", 50).get(), std::string("50%"));
}

TEST(DString, AppendHonoursLimitAndNull) {
  DString s;
  // The limit 3 stops after "abc", null adds nothing, -1 means no limit, and the limit 5 still
  // ends at the zero byte after 'q'.
  s.append("abcdef", 3).append(nullptr).append("xy", -1).append("q\0r", 5);
  EXPECT_STREQ(s.get(), "abcxyq");
  // The text fills 7 of 8 bytes, so two more characters force growth to 16 while the source points
  // into the old buffer. The bytes must still be readable when they are copied.
  s.append(s.get() + 1, 2);  // part of itself
  EXPECT_STREQ(s.get(), "abcxyqbc");
}

TEST(DString, ReplaceRangeOnlyWithinBounds) {
  // The end is exclusive: {1, 3} drops "bc". Equal ends insert, even at the length 6; a reversed
  // range or one outside 0..6 changes nothing.
  struct Case {
    int start, end;
    const char* expect;
  } cases[] = {{1, 3, "aXYdef"}, {0, 0, "XYabcdef"}, {6, 6, "abcdefXY"}, {3, 2, "abcdef"},
               {-1, 2, "abcdef"}, {2, 7, "abcdef"},  {0, 6, "XY"}};
  for (auto c : cases) {
    DString s;
    s.append("abcdef");
    s.replaceRange(c.start, c.end, "XY");
    EXPECT_STREQ(s.c_str(), c.expect) << c.start << "," << c.end;
  }
}

TEST(DString, ReplaceAndAppendReplaced) {
  DString s;
  s.append("aaa");
  // Matches are taken from the left and do not overlap: the first two letters become "b" and the
  // third is left over.
  s.replace("aa", "b");
  EXPECT_STREQ(s.get(), "ba");
  DString t;
  t.appendReplaced("a.b.c", ".", "::");
  EXPECT_STREQ(t.get(), "a::b::c");
  DString u;
  u.append("x%y%");
  // The replacement contains the needle, so inserted text must not be searched again or the loop
  // would not end.
  u.replace("%", "%%");
  EXPECT_STREQ(u.get(), "x%%y%%");
}

TEST(DStringDeathTest, EmptyNeedleFailsTheCheck) {
  DString s;
  EXPECT_DEATH(s.appendReplaced("abc", "", "x"), "Assertion 'findLen' failed at razada/base/plat/DString:");
}

TEST(DString, AppendUnicodeCountsAndSizes) {
  DString s;
  // The four characters take one, two, three and four bytes in UTF-8; the second argument repeats
  // them, and 0 adds nothing.
  s.appendUnicode('a', 3).appendUnicode(0xE9, 1).appendUnicode(0x20AC, 2).appendUnicode(0x1F600, 1);
  s.appendUnicode('z', 0);
  EXPECT_STREQ(s.get(), "aaa\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_THROW(s.appendUnicode(0x110000, 1), plat::Exception);
}

TEST(DString, MakeValidUtf8RepairsOnlyWhenNeeded) {
  DString ok;
  ok.append("caf\xC3\xA9");
  EXPECT_FALSE(ok.makeValidUtf8());
  DString bad;
  // The literal is split because 'b' is a hex digit and would otherwise join the escape. 0xC3
  // announces a second byte that 'b' cannot be, so it alone becomes U+FFFD.
  bad.append("a\xC3" "b");
  EXPECT_TRUE(bad.makeValidUtf8());
  EXPECT_STREQ(bad.get(), "a\xEF\xBF\xBD" "b");
}

TEST(DString, WordWrap) {
  // Width counts characters, not bytes: the accented case is 9 bytes but 5 characters and fits. A
  // word longer than the width stays whole, and only lines broken by the wrap get the indent, not
  // those after a newline in the text.
  struct Case {
    const char* text;
    int width, indent;
    const char* expect;
  } cases[] = {
      {"one two three four", 10, 2, "one two\n  three\n  four"},
      {"     ", 10, 0, ""},
      {"a  b", 10, 0, "a  b"},
      {"  lead", 10, 0, "  lead"},
      {"x\ny z", 3, 1, "x\ny z"},
      {"superlongword x", 5, 0, "superlongword\nx"},
      {"ab cd   ", 10, 0, "ab cd"},
      {"\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 5, 0, "\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9"},
  };
  for (auto c : cases) {
    DString s;
    s.append(c.text);
    s.wordWrap(c.width, c.indent);
    EXPECT_STREQ(s.c_str(), c.expect) << c.text;
  }
  DString none;
  none.wordWrap(10, 0);
  EXPECT_EQ(none.get(), nullptr);
}

TEST(DString, CopyAndMove) {
  DString a;
  a.append("hello");
  DString b(a);
  EXPECT_STREQ(b.get(), "hello");
  EXPECT_NE(b.get(), a.get());
  DString empty;
  // Assigning an empty buffer brings b back to null rather than to "".
  b = empty;
  EXPECT_EQ(b.get(), nullptr);
  DString c(std::move(a));
  EXPECT_STREQ(c.get(), "hello");
  plat::String taken = c.take();
  EXPECT_STREQ(taken.get(), "hello");
  EXPECT_EQ(c.get(), nullptr);
}

TEST(Join, SeparatorsOnlyBetweenWrittenStrings) {
  DString out;
  plat::join(out, {plat::String("a"), plat::String("b"), plat::String("c")}, ", ");
  EXPECT_STREQ(out.get(), "a, b, c");
  DString out2;
  // The separator depends on text having been written, so an empty first string does not leave a
  // leading comma.
  plat::join(out2, {plat::String(""), plat::String("b"), plat::String("c")}, ", ");
  EXPECT_STREQ(out2.get(), "b, c");
}

TEST(String, SetStrKeepsBufferWhenEqual) {
  plat::String s("abc");
  const char* before = s.get();
  plat::setStr(s, "abc");
  // Equal text must not be reallocated, so pointers taken earlier stay valid.
  EXPECT_EQ(s.get(), before);
  plat::setStr(s, "abd");
  EXPECT_STREQ(s.get(), "abd");
  plat::setStr(s, nullptr);
  EXPECT_TRUE(s.isNull());
  plat::setStr(s, "");
  EXPECT_FALSE(s.isNull());
  EXPECT_FALSE(plat::String("") == plat::String());
}

TEST(String, WipeAndFreeLeavesNull) {
  plat::String s("secret");
  plat::wipeAndFreeStr(s);
  EXPECT_TRUE(s.isNull());
  plat::wipeAndFreeStr(s);  // twice is harmless
}

TEST(FixedBuffers, CutToTheirSize) {
  char b16[16] = {};
  plat::formatShort(b16, "%s", "abcdefghijklmnopqrst");
  EXPECT_STREQ(b16, "abcdefghijklmno");
  // The text goes after the "x" already in the buffer instead of replacing it.
  char b32[32] = "x";
  EXPECT_STREQ(plat::formatSmall(b32, "%d%s%d", 3, " x ", 4), "x3 x 4");
  plat::ShortStr r("%dx%d at %d,%d", 10, 20, 1, 2);
  EXPECT_STREQ(r.c_str(), "10x20 at 1,2");
  char b128[128] = {};
  std::string longText(200, 'q');
  EXPECT_EQ(std::string(plat::appendf128(b128, "%s", longText.c_str())).size(), 127u);
}

}  // namespace
