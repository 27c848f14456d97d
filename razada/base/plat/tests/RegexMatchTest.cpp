#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/Regex.h"
#include "plat/RegexDfa.h"
#include "plat/Utf8.h"

namespace {

using plat::Regex;

// "start-end" of the match and of each group ("-" for a group that took no part).
std::string matchText(const Regex& re, const std::string& text, int groups = 9) {
  const char* starts[9];
  const char* ends[9];
  const char* end = nullptr;
  const char* s = re.match(text.c_str(), &end, starts, ends, groups);
  if (!s) return "none";
  std::string out = std::to_string(s - text.c_str()) + "-" + std::to_string(end - text.c_str());
  int n = groups < re.groupCount() ? groups : re.groupCount();
  for (int i = 0; i < n; ++i) {
    if (!starts[i])
      out += " -";
    else
      out += " " + std::string(starts[i], ends[i]);
  }
  return out;
}

std::string replaced(const char* pattern, const char* text, const char* tmpl, bool all,
                     bool keep = true, uint32_t flags = 0) {
  Regex re(pattern, flags);
  plat::DString out;
  if (all)
    re.replaceAll(text, tmpl, out, keep);
  else
    re.replaceFirst(text, tmpl, out, keep);
  return out.c_str();
}

// Parts joined by "|", "<null>" for a group that took no part.
std::string splitText(const char* pattern, const char* text, uint32_t flags = 0) {
  Regex re(pattern, flags);
  std::vector<plat::String> parts;
  re.split(text, parts);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "|";
    out += parts[i].isNull() ? "<null>" : parts[i].get();
  }
  return "[" + out + "]";
}

TEST(RegexMatch, FullMatchAndSearch) {
  Regex name("[a-zA-Z0-9_-]+", 0);
  EXPECT_TRUE(name.fullMatch("team-1"));
  EXPECT_FALSE(name.fullMatch("team 1"));
  EXPECT_FALSE(name.fullMatch(""));
  Regex b("b", 0);
  EXPECT_TRUE(b.search("abc"));
  EXPECT_FALSE(b.fullMatch("abc"));
  EXPECT_FALSE(b.search("acd"));
  Regex empty("", 0);
  EXPECT_TRUE(empty.fullMatch(""));
  EXPECT_FALSE(empty.fullMatch("a"));
  EXPECT_EQ(matchText(empty, "abc"), "0-0");
  // An explicit end bounds the text, also past a NUL.
  const char text[] = "xx\0ab";
  EXPECT_TRUE(Regex("ab", 0).search(text, text + 5));
  EXPECT_FALSE(Regex("ab", 0).search(text));
  EXPECT_TRUE(Regex("a", 0).fullMatch("ab", nullptr) == false);
  const char* t = "abc";
  EXPECT_TRUE(Regex("ab", 0).fullMatch(t, t + 2));
}

TEST(RegexMatch, PrefersWhatABacktrackingMatcherFindsFirst) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* expect;
  } cases[] = {
      {"a(b)?c", "xac", "1-3 -"},
      {"a|ab", "abc", "0-1"},
      {"(a|ab)(c|bcd)", "abcd", "0-4 a bcd"},
      {"a*?", "aaa", "0-0"},
      {"a*", "aaa", "0-3"},
      {"a+?", "aaa", "0-1"},
      {"(a*)*", "b", "0-0 -"},
      {"(a*)+", "b", "0-0 "},
      {"(a|b)*c", "abac", "0-4 a"},
      {"(?:(a)|b)*", "ab", "0-2 -"},
      {"((a)|b)+", "ab", "0-2 b -"},
      {"(a)|(b)", "b", "0-1 - b"},
      {"x(a|b*)*y", "xbby", "0-4 bb"},
      {"\\bfoo\\b", "a foo.", "2-5"},
      {"\\Boo", "foo", "1-3"},
      {"a$", "ab\na", "3-4"},
      {"^b", "a\nb", "none"},
      {"", "", "0-0"},
      {"[^]", "\n", "0-1"},
      {"[]", "abc", "none"},
      {"[z-a]", "abcz", "none"},
      {".",
       "\n\r\xE2\x80\xA8"
       "a",
       "5-6"},
      {"\\d+", "ab123c", "2-5"},
      {"\\s\\S", "a b", "1-3"},
      {"\\W", "ab-", "2-3"},
  };
  for (const Case& c : cases) {
    Regex re(c.pattern, 0);
    EXPECT_EQ(matchText(re, c.text), c.expect) << c.pattern << " on " << c.text;
  }
}

TEST(RegexMatch, Flags) {
  struct Case {
    const char* pattern;
    uint32_t flags;
    const char* text;
    const char* expect;
  } cases[] = {
      {"^b", Regex::kMultiline, "a\nb", "2-3"},
      {"^b", Regex::kMultiline,
       "a\xE2\x80\xA9"
       "b",
       "4-5"},
      {"a$", Regex::kMultiline, "a\r\n", "0-1"},
      {".", Regex::kDotAll, "\n", "0-1"},
      {".", 0, "\n", "none"},
      {"[A-Z]+", Regex::kIgnoreCase, "q", "0-1"},
      {"[a-z]+", Regex::kIgnoreCase, "QX", "0-2"},
      {"x", Regex::kIgnoreCase, "X", "0-1"},
      {"\xC3\xA9", Regex::kIgnoreCase, "\xC3\x89", "none"},
      {"[Z-a]", Regex::kIgnoreCase, "z", "0-1"},
      {"[\\W]", Regex::kIgnoreCase, "k", "none"},
  };
  for (const Case& c : cases) {
    Regex re(c.pattern, c.flags);
    EXPECT_EQ(matchText(re, c.text), c.expect) << c.pattern << " on " << c.text;
  }
}

TEST(RegexMatch, InvalidUtf8IsOneCharacterThatOnlyNegationsTake) {
  std::string text = "\xFF";
  EXPECT_TRUE(Regex(".", 0).fullMatch(text.c_str()));
  EXPECT_TRUE(Regex("[^a]", 0).fullMatch(text.c_str()));
  EXPECT_TRUE(Regex("\\W", 0).fullMatch(text.c_str()));
  EXPECT_FALSE(Regex("\\w", 0).search(text.c_str()));
  EXPECT_FALSE(Regex("[\\x00-\\uFFFF]", 0).search(text.c_str()));
  // A truncated sequence is taken whole: lead and accepted continuation bytes.
  EXPECT_TRUE(
      Regex("a.b", 0).fullMatch("a\xE2\x82"
                                "b"));
  // A sequence cut short by the text end leaves the lead byte alone.
  EXPECT_TRUE(Regex("^...$", 0).search("\xF0\x9F\x98"));
  // A bad character on either side of a word boundary counts as non-word.
  EXPECT_TRUE(Regex("\\bx", 0).search("\xFFx"));
}

TEST(RegexMatch, GroupsReportedUpToTheCountAsked) {
  Regex re("(a)(b)(c)", 0);
  EXPECT_EQ(matchText(re, "abc", 2), "0-3 a b");
  EXPECT_EQ(matchText(re, "abc", 0), "0-3");
  EXPECT_EQ(matchText(re, "abc", -1), "0-3");
  const char* end = nullptr;
  EXPECT_EQ(re.match("xyz", &end, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(end, nullptr);
  // A non-null end on entry bounds the text.
  const char* text = "abcabc";
  end = text + 2;
  EXPECT_EQ(re.match(text, &end, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(end, nullptr);
}

TEST(RegexMatch, FirstGroup) {
  Regex agent("Firefox/([0-9.]+)", 0);
  EXPECT_STREQ(agent.firstGroup("Mozilla/5.0 Firefox/115.0 x").get(), "115.0");
  EXPECT_TRUE(agent.firstGroup("Chrome/1").isNull());
  EXPECT_TRUE(Regex("abc", 0).firstGroup("abc").isNull());
  EXPECT_TRUE(Regex("a(x)?", 0).firstGroup("a").isNull());
  EXPECT_STREQ(Regex("a(x*)", 0).firstGroup("a").get(), "");
}

TEST(RegexMatch, Replacement) {
  EXPECT_EQ(replaced("x*", "abc", "-", true), "-a-b-c-");
  EXPECT_EQ(replaced("(\\w+)=(\\w+)", "key=value;", "$2:$1", false), "value:key;");
  EXPECT_EQ(replaced("(\\w+)=(\\w+)", "key=value;", "$2:$1", false, false), "value:key");
  EXPECT_EQ(replaced("(\\w+)=(\\w+)", "a=b;c=d", "$2=$1", true), "b=a;d=c");
  EXPECT_EQ(replaced("(\\w+)=(\\w+)", "a=b;c=d", "<$&>", true, false), "<a=b><c=d>");
  EXPECT_EQ(replaced("b", "abc", "$$", false), "a$c");
  EXPECT_EQ(replaced("b", "abc", "[$`|$']", false), "a[a|c]c");
  EXPECT_EQ(replaced("(b)", "abc", "$0$9$x$", false), "a$0$9$x$c");
  EXPECT_EQ(replaced("(b)", "abc", "$1$10$99999999999", false), "ab$10$99999999999c");
  EXPECT_EQ(replaced("(b)|(z)", "abc", "[$2]", false), "a[]c");
  EXPECT_EQ(replaced("(b)", "abc", "$$1", false), "a$1c");
  EXPECT_EQ(replaced("z", "abc", "-", false), "abc");
  EXPECT_EQ(replaced("z", "abc", "-", false, false), "");
  EXPECT_EQ(replaced("", "", "-", true), "-");
  // Without multiline, ^ holds at the text start only, also in later runs.
  EXPECT_EQ(replaced("^a", "aaa", "-", true), "-aa");
  EXPECT_EQ(replaced("\\ba", "a a", "-", true), "- -");
  plat::DString out("keep:");
  Regex("a", 0).replaceAll("banana", "o", out, true);
  EXPECT_STREQ(out.c_str(), "keep:bonono");
}

TEST(RegexMatch, Split) {
  EXPECT_EQ(splitText(",", "a,b"), "[a|b]");
  EXPECT_EQ(splitText("(,)", "a,b"), "[a|,|b]");
  EXPECT_EQ(splitText("x*", "abc"), "[a|b|c]");
  EXPECT_EQ(splitText(",", ""), "[]");
  EXPECT_EQ(splitText("x*", ""), "[]") << "no parts at all";
  EXPECT_EQ(splitText(",", ",a,"), "[|a|]");
  EXPECT_EQ(splitText("(,)|(;)", "a;b"), "[a|<null>|;|b]");
  EXPECT_EQ(splitText("\\s*", "a b"), "[a|b]");
  EXPECT_EQ(splitText("^", "ab\ncd", Regex::kMultiline), "[ab\n|cd]");
}

// Empty matches never fall between the bytes of one character: after an empty
// match the next search starts a whole character on.
TEST(RegexMatch, EmptyMatchesStepOverWholeCharacters) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  EXPECT_EQ(replaced("x*", text, "-", true), "-a-\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x98\x80-z-");
  EXPECT_EQ(splitText("", text), "[a|\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80|z]");
  EXPECT_EQ(splitText("\\b|\\B", "\xC3\xA9\xC3\xA9"), "[\xC3\xA9|\xC3\xA9]");
  plat::DString out;
  Regex("", 0).replaceAll("\xE2\x82\xAC\xE2\x82\xAC", "|", out, true);
  EXPECT_TRUE(plat::isValidUtf8(out.c_str()));
  EXPECT_STREQ(out.c_str(), "|\xE2\x82\xAC|\xE2\x82\xAC|");
  // An invalid sequence is stepped over as the matcher reads it.
  out.clear();
  Regex("", 0).replaceAll(
      "\xE2\x82"
      "a",
      "|", out, true);
  EXPECT_STREQ(out.c_str(), "|\xE2\x82|a|");
}

// A loop body that can match the empty string: an empty pass through an
// optional group counts as taking part, and once the body matched empty at a
// position no further pass starts there, so later alternatives of the body
// are not tried. (Backtracking engines that refuse empty passes choose
// differently here.)
TEST(RegexMatch, EmptyLoopBodies) {
  EXPECT_EQ(matchText(Regex("a()?", 0), "a"), "0-1 ");
  EXPECT_EQ(matchText(Regex("(|b)+", 0), "b"), "0-0 ");
  EXPECT_EQ(matchText(Regex("(b|)+", 0), "bb"), "0-2 b");
  EXPECT_EQ(matchText(Regex("(a*)*", 0), "b"), "0-0 -");
  EXPECT_EQ(matchText(Regex("(a*)*", 0), "aab"), "0-2 aa");
}

TEST(RegexMatch, LongTextsStayLinear) {
  // A nested star over a long run without the final letter: every candidate
  // advances together, so this finishes at once instead of backtracking.
  std::string text(200000, 'a');
  Regex re("(a*)*b", 0);
  EXPECT_FALSE(re.search(text.c_str()));
  EXPECT_EQ(matchText(re, text), "none");
  text += "b";
  EXPECT_TRUE(re.fullMatch(text.c_str()));
  Regex many("(x+x+)+y", 0);
  EXPECT_FALSE(many.search(std::string(100000, 'x').c_str()));
}

// Long texts get their yes-or-no answers from cached states; they must be
// those of the candidate lists, also when the cache overflows and restarts.
TEST(RegexMatch, CachedAnswersAgreeWithTheCandidateLists) {
  std::string ab;
  uint32_t x = 12345;
  for (int i = 0; i < 60000; ++i) {
    x = x * 1103515245 + 12345;
    ab += (x >> 16) & 1 ? 'a' : 'b';
  }
  struct Case {
    const char* pattern;
    uint32_t flags;
    std::string text;
  } cases[] = {
      // 2^12 sets of live candidates: more than the cache keeps.
      {"a[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]c", 0, ab + "c"},
      {"a[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]c", 0, ab + "bc"},
      {"^(a|b)*$", 0, ab},
      {"\\bba+b\\b", 0, ab},
      {"\\Bab\\B", 0, ab + " x"},
      {"b$", Regex::kMultiline, ab + "\n\xC3\xA9"},
      {"\\xE9a", Regex::kIgnoreCase,
       "\xC3\x89"
       "A" +
           ab +
           "\xC3\xA9"
           "A\xFF"},
      {"[^ab]", 0, ab + "\xFF" + ab},
      {"[^ab]", 0, ab},
      {"(?:a|b)*\\u20ac", 0, ab + "\xE2\x82\xAC"},
      {"ab{", 0, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Regex> re;
    try {
      re = std::make_unique<Regex>(c.pattern, c.flags);
    } catch (const plat::Exception&) {
      continue;
    }
    const char* t = c.text.c_str();
    const char* end = t + c.text.size();
    plat::setRegexDfaMinLength(INT32_MAX);
    bool search = re->search(t, end), full = re->fullMatch(t, end);
    plat::setRegexDfaMinLength(0);
    EXPECT_EQ(re->search(t, end), search) << c.pattern;
    EXPECT_EQ(re->fullMatch(t, end), full) << c.pattern;
    plat::setRegexDfaMinLength(256);
  }
  Regex blowUp("a[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]c", 0);
  EXPECT_TRUE(blowUp.search((ab + "aaaaaaaaaaaac").c_str()));
  EXPECT_FALSE(blowUp.search((ab + "bbbbbbbbbbbbc").c_str()));
  EXPECT_TRUE(Regex("^[ab]*$", 0).fullMatch(ab.c_str()));
}

TEST(RegexMatch, LargeGroupCountsGrowTheThreadStorage) {
  std::string pattern;
  std::string text;
  for (int i = 0; i < 60; ++i) {
    pattern += "(a|b)";
    text += (i % 2) ? "b" : "a";
  }
  Regex re(pattern.c_str(), 0);
  std::vector<plat::String> parts;
  re.split(("x" + text + "y").c_str(), parts);
  ASSERT_EQ(parts.size(), 62u);
  EXPECT_STREQ(parts[0].get(), "x");
  EXPECT_STREQ(parts[60].get(), "b");
  EXPECT_STREQ(parts[61].get(), "y");
}

}  // namespace
