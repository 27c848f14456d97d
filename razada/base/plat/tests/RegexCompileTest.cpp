#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Regex.h"
#include "plat/Utf8.h"

namespace {

using plat::Regex;

std::string compileError(const char* pattern, uint32_t flags = 0) {
  try {
    Regex re(pattern, flags);
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

std::string cursorError(const char* text) {
  try {
    const char* p = text;
    Regex re(p);
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

std::string substError(const char* text) {
  try {
    const char* p = text;
    plat::String repl;
    Regex re(p, repl);
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(RegexCompile, AlternationAndStarProgram) {
  Regex re("a|b*", 0);
  const plat::RegexProgram& p = re.program();
  std::vector<int32_t> expected = {plat::kReAny,
                                   plat::kReSplitLazy,
                                   0,
                                   plat::kReSave,
                                   0,
                                   -9,
                                   plat::kReChar,
                                   'a',
                                   -16,
                                   plat::kReSplit,
                                   6,
                                   -14,
                                   plat::kReChar,
                                   'b',
                                   plat::kReSplit,
                                   12,
                                   plat::kReSave,
                                   1};
  EXPECT_EQ(p.program, expected);
  EXPECT_EQ(p.bodyEntry, 9u);
  EXPECT_EQ(p.searchEntry, 1u);
  EXPECT_EQ(p.groupCount, 0u);
  EXPECT_EQ(p.depth, 0u);
}

TEST(RegexCompile, GroupsCountTheirInnerSlots) {
  Regex re("((a)(?:(b)c))", 0);
  const std::vector<int32_t>& w = re.program().program;
  EXPECT_EQ(re.groupCount(), 3);
  // Outer group: slot 2, clears its end and the four slots of groups 2 and 3.
  EXPECT_EQ(w[6], plat::kReGroupStart);
  EXPECT_EQ(w[7], 2);
  EXPECT_EQ(w[8], 5);
  bool sawReset = false;
  for (size_t i = 6; i + 2 < w.size(); ++i)
    if (w[i] == plat::kReGroupReset && w[i + 1] == 6 && w[i + 2] == 2) sawReset = true;
  EXPECT_TRUE(sawReset);
}

TEST(RegexCompile, ClassEscapesAndRanges) {
  struct Case {
    const char* pattern;
    std::vector<int32_t> pairs;  // the ranges of the first instruction of the body
  } cases[] = {
      {"[a-c]", {'a', 'c'}},
      {"[-a]", {'-', '-', 'a', 'a'}},
      {"[a-]", {'a', 'a', '-', '-'}},
      {"[a-\\d]", {'a', 'a', '-', '-', '0', '9'}},
      {"[\\d-a]", {'0', '9', '-', '-', 'a', 'a'}},
      {"[a\\-z]", {'a', 'a', '-', '-', 'z', 'z'}},
      {"[z-a]", {'z', 'a'}},
      {"[\\b\\0\\x41-\\u0043]", {8, 8, 0, 0, 'A', 'C'}},
      {"[\\cJ\\/]", {10, 10, '/', '/'}},
      {"[\\ud83d\\ude00]", {0x1F600, 0x1F600}},
      {"[]", {}},
  };
  for (const Case& c : cases) {
    Regex re(c.pattern, 0);
    const std::vector<int32_t>& w = re.program().program;
    size_t at = re.program().bodyEntry;
    ASSERT_EQ(w[at], plat::kReClass) << c.pattern;
    std::vector<int32_t> got(w.begin() + at + 2, w.begin() + at + 2 + 2 * w[at + 1]);
    EXPECT_EQ(got, c.pairs) << c.pattern;
  }
  Regex notDigit("\\D", 0);
  EXPECT_EQ(notDigit.program().program[6], plat::kReNotClass);
  EXPECT_EQ(notDigit.program().program[7], 1);
}

TEST(RegexCompile, FailuresName) {
  struct Case {
    const char* pattern;
    const char* msg;
  } cases[] = {
      {"a)b", "trailing characters: \")b\""},
      {"a{2}", "unsupported UNSAFE counted quantifier"},
      {"\\1", "unsupported UNSAFE backreference"},
      {"[\\1]", "invalid class escape sequence '\\1'"},
      {"[\\q]", "invalid class escape sequence '\\q'"},
      {"(?<n>x)", "unexpected metacharacter '?'"},
      {"(?=a)", "unsupported lookahead assertion '(?=...'"},
      {"(?!a)", "unsupported lookahead assertion '(?!...'"},
      {"]", "unexpected metacharacter ']'"},
      {"}", "unexpected metacharacter '}'"},
      {"{", "unexpected metacharacter '{'"},
      {"a**", "unexpected metacharacter '*'"},
      {"a*??", "unexpected metacharacter '?'"},
      {"^*", "unexpected metacharacter '*'"},
      {"(a", "expected closing ')'"},
      {"[a", "expected closing ']'"},
      {"a\\", "unterminated escape sequence"},
      {"[a\\", "unterminated escape sequence"},
      {"\\q", "invalid escape sequence '\\q'"},
      {"\\c1", "expected control letter after '\\c'"},
      {"\\x4", "expected hex escape after '\\x'"},
      {"\\u12G4", "expected Unicode escape after '\\u'"},
      {"\\ud800", "expected low surrogate after high surrogate"},
      {"\\ud800\\u0041", "expected low surrogate after high surrogate"},
      {"\\udc00", "unexpected low surrogate"},
      {"\\01", "illegal decimal escape sequence"},
      {"[\\01]", "illegal decimal escape sequence"},
      {"a\xC3(", "Bad UTF-8 string"},
  };
  for (const Case& c : cases) EXPECT_EQ(compileError(c.pattern), c.msg) << c.pattern;
  EXPECT_THROW(Regex("\xFF", 0), plat::BadUtf8);
  // Line breaks are literals in a bare pattern.
  EXPECT_EQ(compileError("a\nb"), "");
}

TEST(RegexCompile, SixteenLevelsOfGroups) {
  std::string ok = std::string(16, '(') + "a" + std::string(16, ')');
  EXPECT_EQ(compileError(ok.c_str()), "");
  std::string deep = std::string(17, '(') + "a" + std::string(17, ')');
  EXPECT_EQ(compileError(deep.c_str()), "unsupported depth of nested expressions");
  std::string mixed =
      std::string(8, '(') + std::string("(?:(?:(?:(?:(?:(?:(?:(?:(?:") + "a" + std::string(17, ')');
  EXPECT_EQ(compileError(mixed.c_str()), "unsupported depth of nested expressions");
  // Siblings do not add up.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "(a)";
  Regex re(wide.c_str(), 0);
  EXPECT_EQ(re.groupCount(), 40);
  EXPECT_EQ(re.program().depth, 0u);
}

TEST(RegexCompile, DelimitedFormReadsFlagsAndStopsAfterThem) {
  const char* text = "/abc/i&x";
  const char* p = text;
  Regex re(p);
  EXPECT_EQ(re.flags(), uint32_t(Regex::kIgnoreCase));
  EXPECT_STREQ(p, "&x");

  text = "/a[/]b/ms rest";
  p = text;
  Regex withClass(p);
  EXPECT_EQ(withClass.flags(), uint32_t(Regex::kMultiline | Regex::kDotAll));
  EXPECT_STREQ(p, " rest");
  EXPECT_TRUE(withClass.search("xa/b"));

  p = "/a\\/b/";
  Regex escaped(p);
  EXPECT_TRUE(escaped.fullMatch("a/b"));
  EXPECT_EQ(*p, '\0');
}

TEST(RegexCompile, DelimitedFormFailures) {
  struct Case {
    const char* text;
    const char* msg;
  } cases[] = {
      {"abc/", "expected '/'-delimited regex"},
      {"/abc", "expected terminating '/'"},
      {"/[a/", "expected terminating ']'"},
      {"/a\\", "unterminated escape sequence"},
      {"/abc/gi", "unsupported flag 'g'"},
      {"/abc/y", "unsupported flag 'y'"},
      {"/abc/ii", "invalid flag 'i'"},
      {"/abc/u", "invalid flag 'u'"},
      {"/abc/_", "invalid flag '_'"},
      {"/a/b/", "invalid flag 'b'"},
      {"/a)b/x", "invalid flag 'x'"},
      {"/a)b/", "trailing characters: \")b/\""},
      {"/a)b/ and more", "trailing characters: \")b/ and more\""},
      {"/a\nb/", "illegal line break in literal"},
      {"/a\xE2\x80\xA8/", "illegal line break in literal"},
      {"/(/", "expected closing ')'"},
      {"/a\xC3/", "Bad UTF-8 string"},
      {"/a{2}/", "unsupported UNSAFE counted quantifier"},
  };
  for (const Case& c : cases) EXPECT_EQ(cursorError(c.text), c.msg) << c.text;
}

TEST(RegexCompile, SubstitutionDecodesTheReplacement) {
  struct Case {
    const char* text;
    const char* replacement;
    const char* rest;
  } cases[] = {
      {"s/x/\\$1/", "$1", ""},
      {"s/x/a\\/b\\\\c/i,", "a/b\\c", ","},
      {"s/x/\\t\\n\\r\\f\\v/", "\t\n\r\f\v", ""},
      {"s/x/\\cA\\x41\\u00e9\\ud83d\\ude00/",
       "\x01"
       "A\xC3\xA9\xF0\x9F\x98\x80",
       ""},
      {"s/x//m;", "", ";"},
      {"s/[/]/ok/", "ok", ""},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    plat::String repl("old");
    Regex re(p, repl);
    EXPECT_STREQ(repl.get(), c.replacement) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }

  struct Bad {
    const char* text;
    const char* msg;
  } bad[] = {
      {"/x/y/", "expected 's/../../' substitution"},
      {"s/x/y", "expected terminating '/'"},
      {"s/x/y\\", "unterminated escape sequence"},
      {"s/x/\\q/", "invalid escape sequence '\\q'"},
      {"s/x/\\c1/", "expected control letter after '\\c'"},
      {"s/x/\\xZZ/", "expected hex escape after '\\x'"},
      {"s/x/\\u12/", "expected Unicode escape after '\\u'"},
      {"s/x/\\ud800x/", "expected low surrogate after high surrogate"},
      {"s/x/\\udfff/", "unexpected low surrogate"},
      {"s/x/y/g", "unsupported flag 'g'"},
      {"s/x(/y/", "expected closing ')'"},
  };
  for (const Bad& c : bad) EXPECT_EQ(substError(c.text), c.msg) << c.text;

  // A failed substitution leaves the caller's slot alone.
  const char* p = "s/(/y/";
  plat::String repl("kept");
  EXPECT_THROW(Regex(p, repl), plat::Exception);
  EXPECT_STREQ(repl.get(), "kept");
}

TEST(RegexCompile, QuoteMatchesTheTextLiterally) {
  EXPECT_STREQ(Regex::quote("1+1", false).get(), "\\u0031\\+1");
  EXPECT_STREQ(Regex::quote("a/b", true).get(), "a\\/b");
  EXPECT_STREQ(Regex::quote("a/b", false).get(), "a/b");
  EXPECT_STREQ(Regex::quote("", false).get(), "");
  EXPECT_STREQ(Regex::quote("^$\\.*+?()[]{}|", false).get(),
               "\\^\\$\\\\\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|");
  EXPECT_STREQ(Regex::quote("a\nb\r\xE2\x80\xA8\xE2\x80\xA9", true).get(),
               "a\\nb\\r\\u2028\\u2029");
  EXPECT_STREQ(Regex::quote("a\xFF"
                            "b",
                            false)
                   .get(),
               "a[]b");

  const char* texts[] = {"1+1", "a.b*c", "(x)|[y]", "caf\xC3\xA9 {1}", "9$", "path/to\nfile"};
  for (const char* t : texts) {
    plat::String plain = Regex::quote(t, false);
    EXPECT_TRUE(Regex(plain.get(), 0).fullMatch(t)) << t;
    std::string delimited = std::string("/") + Regex::quote(t, true).get() + "/";
    const char* p = delimited.c_str();
    Regex re(p);
    EXPECT_TRUE(re.fullMatch(t)) << delimited;
  }
  // A quoted invalid byte can never match, not even itself.
  plat::String bad = Regex::quote("a\xFF", false);
  EXPECT_FALSE(Regex(bad.get(), 0).search("a\xFF"));
}

}  // namespace
