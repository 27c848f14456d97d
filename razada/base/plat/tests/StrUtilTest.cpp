#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FreedSecretWatch.h"
#include "plat/MBuf.h"
#include "plat/StrUtil.h"

namespace {

std::vector<std::string> tokens(const char* text, char delim, bool skip) {
  plat::String copy(text);
  char* cursor = copy.buf();
  std::vector<std::string> out;
  while (char* t = plat::strToken(cursor, delim, skip)) out.push_back(t);
  EXPECT_EQ(cursor, nullptr);
  return out;
}

TEST(StrUtil, BoundedAppendNeverSplitsACharacter) {
  char buf[4] = "ab";
  plat::strAppend(buf, sizeof buf, "\xC3\xA9");
  EXPECT_STREQ(buf, "ab");

  char b2[6] = "a";
  plat::strAppend(b2, sizeof b2, "bc\xE2\x82\xAC");  // € would need bytes 3..5
  EXPECT_STREQ(b2, "abc");
  char b3[7] = "a";
  plat::strAppend(b3, sizeof b3, "bc\xE2\x82\xAC");
  EXPECT_STREQ(b3, "abc\xE2\x82\xAC");
  char b4[8] = "";
  plat::strAppendf(b4, sizeof b4, "%s", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  EXPECT_STREQ(b4, "\xF0\x9F\x98\x80");
  char b5[6] = "";
  plat::strAppend(b5, sizeof b5, "abcdef", 2);
  plat::strAppend(b5, sizeof b5, nullptr);
  EXPECT_STREQ(b5, "ab");
}

TEST(StrUtil, AppendRepeatAddsWholeCopies) {
  char buf[8] = "x";
  plat::strAppendRepeat(buf, sizeof buf, 0x20AC, 5);  // room for two
  EXPECT_STREQ(buf, "x\xE2\x82\xAC\xE2\x82\xAC");
  char b2[4] = "";
  plat::strAppendRepeat(b2, sizeof b2, '-', 2);
  EXPECT_STREQ(b2, "--");
}

TEST(StrUtil, CopyReportsFullLength) {
  char buf[4];
  EXPECT_EQ(plat::strCopy(buf, "abcdef", sizeof buf), 6u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(plat::strCopy(buf, nullptr, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(StrUtil, DupLengthCompare) {
  EXPECT_TRUE(plat::strDup(nullptr).isNull());
  EXPECT_STREQ(plat::strDup("abcdef", 3).get(), "abc");
  EXPECT_STREQ(plat::strDup("ab", 10).get(), "ab");
  EXPECT_EQ(plat::strLen(nullptr), 0u);
  EXPECT_EQ(plat::strLenMax("abcdef", 4), 4u);
  EXPECT_EQ(plat::strLenMax("abcdef", -1), 6u);
  EXPECT_LT(plat::strCompare(nullptr, ""), 0);
  EXPECT_EQ(plat::strCompare(nullptr, nullptr), 0);
  EXPECT_EQ(plat::strCompare("a\xE9", "a"), 0xE9);
  EXPECT_LT(plat::strCompare("a", "a\x80"), 0);
}

TEST(StrUtil, Tokenizers) {
  EXPECT_EQ(tokens(",,a,,b,", ',', true), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tokens("a,,b", ',', false), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(tokens("a,", ',', false), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(tokens(",,,", ',', true), std::vector<std::string>{});

  plat::String t("12:30.5");
  char* cursor = t.buf();
  char found = 'x';
  EXPECT_STREQ(plat::strTokenAny(cursor, ".:", &found, false), "12");
  EXPECT_EQ(found, ':');
  EXPECT_STREQ(plat::strTokenAny(cursor, ".:", &found, false), "30");
  EXPECT_EQ(found, '.');
  EXPECT_STREQ(plat::strTokenAny(cursor, ".:", &found, false), "5");
  EXPECT_EQ(found, '\0');

  plat::String s("a::b::::c");
  cursor = s.buf();
  std::vector<std::string> parts;
  while (char* p = plat::strTokenStr(cursor, "::", true)) parts.push_back(p);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));

  plat::String n("name.tar.gz");
  cursor = n.buf();
  EXPECT_STREQ(plat::strSplitLast(cursor, '.'), "gz");
  EXPECT_STREQ(cursor, "name.tar");
  plat::String plain("plain");
  cursor = plain.buf();
  EXPECT_STREQ(plat::strSplitLast(cursor, '.'), "plain");
  EXPECT_EQ(cursor, nullptr);
}

TEST(StrUtil, SplitToSetAndUniqueVector) {
  auto set = plat::strSplitToSet("b,a,,b", ',');
  std::vector<std::string> got;
  for (auto& s : set) got.push_back(s.get());
  EXPECT_EQ(got, (std::vector<std::string>{"", "a", "b"}));

  std::vector<plat::String> v;
  plat::addUniqueString(v, "x");
  plat::addUniqueString(v, "x");
  plat::addUniqueString(v, nullptr);
  plat::addUniqueString(v, nullptr);
  EXPECT_EQ(v.size(), 2u);
}

TEST(StrUtil, PrefixSuffixAndSearch) {
  EXPECT_TRUE(plat::strStartsWith("abc", nullptr));
  EXPECT_TRUE(plat::strStartsWith(nullptr, ""));
  EXPECT_FALSE(plat::strStartsWith(nullptr, "a"));
  EXPECT_TRUE(plat::strStartsWithNoCase("HeLLo", "hel"));
  EXPECT_TRUE(plat::strEndsWith("file.txt", ".txt"));
  EXPECT_FALSE(plat::strEndsWith("t", ".txt"));
  EXPECT_TRUE(plat::strEndsWithNoCase("FILE.TXT", ".txt"));
  const char* text = "Hello World";
  EXPECT_EQ(plat::strCaseFind(text, "WORLD"), text + 6);
  EXPECT_EQ(plat::strCaseFind(text, ""), text);
  EXPECT_EQ(plat::strCaseFind(text, "xyz"), nullptr);
  const char* num = "12-3";
  EXPECT_TRUE(plat::strContainsChar(num, nullptr, '-'));
  EXPECT_FALSE(plat::strContainsChar(num, num + 2, '-'));
  EXPECT_FALSE(plat::strContainsChar(nullptr, nullptr, '-'));
}

TEST(StrUtil, BlankMeansOnlySpaceTabLineFeedReturn) {
  EXPECT_FALSE(plat::strHasNonBlank(" \t\r\n"));
  EXPECT_TRUE(plat::strHasNonBlank("\v"));
  EXPECT_TRUE(plat::strHasNonBlank("\xC2\xA0"));
  EXPECT_FALSE(plat::strHasNonBlank(nullptr));
  EXPECT_FALSE(plat::strHasNonBlank(""));
  char t[] = " \t x y \r\n";
  plat::strTrimStart(t);
  plat::strTrimEnd(t);
  EXPECT_STREQ(t, "x y");
}

TEST(StrUtil, HashIsSignExtendedFnv) {
  EXPECT_EQ(plat::strHash(""), 14695981039346656037ULL);
  EXPECT_EQ(plat::strHash("a"), 12638187200555641996ULL);
  // A high byte is XORed sign-extended, unlike plain FNV-1a.
  uint64_t fnv = 14695981039346656037ULL;
  fnv = (fnv ^ 0xE9) * 1099511628211ULL;
  EXPECT_NE(plat::strHash("\xE9"), fnv);
  uint64_t ext = (14695981039346656037ULL ^ 0xFFFFFFFFFFFFFFE9ULL) * 1099511628211ULL;
  EXPECT_EQ(plat::strHash("\xE9"), ext);
}

TEST(StrUtil, EditingInPlace) {
  char t[] = "a-b_c-d";
  plat::strRemoveChars(t, "-_");
  EXPECT_STREQ(t, "abcd");
  struct Case {
    const char* in;
    int n;
    const char* out;
  } cases[] = {
      {"abcdef", 2, "ab-cd-ef"}, {"abcde", 2, "ab-cd-e"}, {"ab", 2, "ab"}, {"abc", 0, "abc"}};
  for (auto c : cases) {
    plat::String s(c.in);
    plat::strInsertEvery(s, '-', c.n);
    EXPECT_STREQ(s.get(), c.out);
  }
  char m[] = "MiXeD\xC3\x89";
  plat::strToLowerAscii(m);
  EXPECT_STREQ(m, "mixed\xC3\x89");
}

TEST(SecureMemory, EqualCompareAndWipe) {
  unsigned char a[32], b[32];
  for (int i = 0; i < 32; ++i) a[i] = b[i] = static_cast<unsigned char>(i);
  EXPECT_TRUE(plat::secureEqual(a, b, 32));
  b[0] ^= 1;
  EXPECT_FALSE(plat::secureEqual(a, b, 32));
  b[0] ^= 1;
  b[31] ^= 0x80;
  EXPECT_FALSE(plat::secureEqual(a, b, 32));
  EXPECT_TRUE(plat::secureEqual(a, b, 0));
  plat::secureZero(a, sizeof a);
  for (unsigned char c : a) EXPECT_EQ(c, 0);

  plat::String s("pw");
  plat::secureAssign(s, "newpassword", 3);
  EXPECT_STREQ(s.get(), "new");
  plat::secureReplace(s, plat::String());
  EXPECT_TRUE(s.isNull());
}

TEST(StrUtil, MaskUrlPasswordHidesOnlyThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://alice:pw@proxy:3128/", "http://alice:********@proxy:3128/"},
      {"socks://a:b:c@h", "socks://a:********@h"},
      {"alice:pw@proxy:8080", "alice:********@proxy:8080"},
      {"http://alice@proxy:3128", "http://alice@proxy:3128"},
      {"http://proxy:3128/p?q=a:b@c", "http://proxy:3128/p?q=a:b@c"},
      {"http://u:p@w@host/", "http://u:********@host/"},
      {"<system>", "<system>"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_STREQ(plat::maskUrlPassword(in).c_str(), want) << in;
  EXPECT_TRUE(plat::maskUrlPassword(nullptr).isNull());
}

}  // namespace

namespace {

// The watch the secret-wiping tests rely on sees an unwiped copy and is
// blind to a wiped one.
TEST(FreedSecretWatch, SeesUnwipedCopiesOnly) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "needs the sanitizer's hooks";
  plat::test::FreedSecretWatch watch({"needle-7Q"});
  { std::string copy = std::string("needle-7Q") + " and enough text to leave the string"; }
  EXPECT_EQ(watch.hits(), 1);
  {
    plat::MBuf wiped;
    wiped.setSecure(true);
    wiped.assign(9, reinterpret_cast<const uint8_t*>("needle-7Q"));
  }
  EXPECT_EQ(watch.hits(), 1);
}

}  // namespace
