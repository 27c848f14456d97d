/*
 * Draws patterns, texts and replacement templates from a seeded generator, gives each case both to
 * Regex and to a node script, and compares the two answers field by field. The cases travel to
 * node in a file with one line per case, hex-coded so that tabs and line breaks in the data cannot
 * split a line. ourLine() puts our results in the same tab-separated form, and describe() spells
 * out a difference. While it works, ourLine() changes the setting behind
 * plat::setRegexDfaMinLength and leaves it at 256.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "plat/Regex.h"
#include "plat/RegexDfa.h"
#include "plat/Utf8.h"

// Generated patterns of the supported grammar checked against the JavaScript
// engine (with its code-point mode, so that both step over whole characters).
// The generator keeps to what both read the same way: no reversed ranges, no
// '-' between a class escape and a character, ASCII-only case folding.

namespace {

using plat::Regex;

// The draws share one random sequence, so adding, removing or reordering a pick changes the cases
// made after it. The nullable mark is worked out while the pattern text is built: a sequence is
// nullable when its terms all are, an alternation when at least one branch is.
class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1; n must be positive. A plain remainder of mt19937 is the same with any
  // standard library, which std::uniform_int_distribution does not promise.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  // Characters of texts: letters without non-ASCII case partners, line
  // breaks, spaces and characters of two, three and four bytes.
  std::string textChar(bool noCase) {
    static const char* chars[] = {"a",
                                  "b",
                                  "c",
                                  "A",
                                  "B",
                                  "x",
                                  "X",
                                  "-",
                                  " ",
                                  ",",
                                  "\n",
                                  "\r",
                                  "_",
                                  "0",
                                  "1",
                                  "\t",
                                  "\xC2\xA0",
                                  "\xE2\x82\xAC",
                                  "\xE4\xB8\xAD",
                                  "\xF0\x9F\x98\x80",
                                  "\xE2\x80\xA8",
                                  "\xC3\xA9"};
    // With case folding on, the last entry is left out: é has the partner É outside ASCII. It has
    // to stay last in the table for this to work.
    int n = sizeof(chars) / sizeof(chars[0]) - (noCase ? 1 : 0);
    return chars[pick(n)];
  }

  std::string text(bool noCase) {
    std::string t;
    // 0 to 11 characters, so empty texts occur too.
    int n = pick(12);
    for (int i = 0; i < n; ++i) t += textChar(noCase);
    return t;
  }

  std::string literal(bool noCase) {
    static const char* escaped[] = {"\\.", "\\*", "\\(", "\\)",  "\\[", "\\]", "\\{", "\\}",
                                    "\\|", "\\^", "\\$", "\\\\", "\\+", "\\?", "\\/"};
    static const char* escapes[] = {
        "\\n", "\\t", "\\x41", "\\u20ac", "\\cJ", "\\0", "\\ud83d\\ude00", "\\r", "\\u2028"};
    int k = pick(10);
    // Plain characters can go in unescaped, as textChar() makes none that is special outside
    // brackets.
    if (k < 7) {
      std::string c = textChar(noCase);
      return c;
    }
    if (k < 8) return escaped[pick(sizeof(escaped) / sizeof(escaped[0]))];
    return escapes[pick(sizeof(escapes) / sizeof(escapes[0]))];
  }

  std::string classItem(bool noCase) {
    static const char* sets[] = {"\\d", "\\D", "\\s", "\\S", "\\w", "\\W"};
    static const char* ranges[] = {"a-c",         "A-Z",
                                   "0-9",         "a-z",
                                   "\\x00-\\x7f", "\\u00a0-\\uffff",
                                   "b-x",         "_-a",
                                   "\\t-\\r",     "\\u20ac-\\u{1F600}"};
    // Inside brackets \b is the backspace character, not the word boundary that term() makes. The
    // hyphen and the caret are escaped here, so joining items can neither form a new range nor
    // negate the class.
    static const char* singles[] = {
        "a",       "b", "x",   "X",   "\\-", "\\]",          "\\\\",
        "\\^",     " ", "\\n", "\\b", ",",   "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\\u2028", "_"};
    int k = pick(10);
    if (k < 3) return sets[pick(6)];
    if (k < 5) {
      std::string r = ranges[pick(sizeof(ranges) / sizeof(ranges[0]))];
      // Braced escapes are not ours: spell the astral end as a surrogate pair.
      if (r == "\\u20ac-\\u{1F600}") r = "\\u20ac-\\ud83d\\ude00";
      return r;
    }
    std::string s = singles[pick(sizeof(singles) / sizeof(singles[0]))];
    (void)noCase;
    return s;
  }

  // A piece of pattern and whether it can match the empty string.
  struct Piece {
    std::string text;
    bool nullable;
  };

  Piece atom(int depth, bool noCase) {
    int k = pick(20);
    // The depth limit ends the recursion: atoms at depth 4 are literals, so groups nest at most
    // four deep.
    if (k < 9 || depth > 3) return {literal(noCase), false};
    if (k < 11) return {".", false};
    if (k < 14) {
      std::string c = chance(25) ? "[^" : "[";
      // Zero items give "[]", which matches nothing in JavaScript, or "[^]", which matches any
      // character. Neither can match the empty string, so false holds for them as well.
      int n = pick(4);
      for (int i = 0; i < n; ++i) c += classItem(noCase);
      return {c + "]", false};
    }
    if (k < 16) {
      static const char* sets[] = {"\\d", "\\D", "\\s", "\\S", "\\w", "\\W"};
      return {sets[pick(6)], false};
    }
    // The parentheses are needed because '|' binds loosest: without them "a|b" followed by "c"
    // would read as "a" or "bc".
    std::string open = chance(30) ? "(?:" : "(";
    Piece body = alternation(depth + 1, noCase);
    return {open + body.text + ")", body.nullable};
  }

  // Loops are put only around what cannot match the empty string: there the
  // JavaScript engine's rule against empty iterations and our single pass
  // choose differently (see RegexMatchTest, EmptyLoopBodies).
  Piece term(int depth, bool noCase) {
    // The assertions return before a quantifier can be added; JavaScript's code-point mode rejects
    // a repeated one.
    int k = pick(20);
    if (k == 0) return {"^", true};
    if (k == 1) return {"$", true};
    if (k == 2) return {chance(50) ? "\\b" : "\\B", true};
    Piece a = atom(depth, noCase);
    int q = pick(10);
    if (q < 5 || a.nullable) return a;
    static const char* quants[] = {"*", "+", "?"};
    int which = pick(3);
    a.text += quants[which];
    if (chance(25)) a.text += "?";
    // Only "+" (index 1) still needs one round of its body, which is not nullable here. The lazy
    // "?" changes the preference, not what can match.
    a.nullable = which != 1;
    return a;
  }

  Piece sequence(int depth, bool noCase) {
    Piece s{"", true};
    // One to five terms at the top level, none to two inside a group, so "()" and empty branches
    // come up.
    int n = pick(depth ? 3 : 5) + (depth ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      Piece t = term(depth, noCase);
      s.text += t.text;
      s.nullable = s.nullable && t.nullable;
    }
    return s;
  }

  Piece alternation(int depth, bool noCase) {
    Piece s = sequence(depth, noCase);
    while (chance(25)) {
      Piece next = sequence(depth, noCase);
      s.text += "|" + next.text;
      s.nullable = s.nullable || next.nullable;
    }
    return s;
  }

  std::string tmpl() {
    static const char* pieces[] = {"-",  "<",  ">",  "$$", "$&", "$`",
                                   "$'", "$1", "$2", "$9", "$",  "\xC3\xA9"};
    std::string t;
    int n = pick(4);
    // Pieces join without a separator, so new references can form: "$" followed by "$1" gives
    // "$$1", which JavaScript reads as a literal dollar and a 1.
    for (int i = 0; i < n; ++i) t += pieces[pick(sizeof(pieces) / sizeof(pieces[0]))];
    return t;
  }

 private:
  std::mt19937 rng_;
};

std::string toHex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  // The bytes must be unsigned: with a signed char, a byte such as 0xC3 would give a negative
  // index. The character é becomes "c3a9".
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// Takes whole pairs only, so a lone character such as the oracle's "?" comes out empty.
std::string fromHex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

std::vector<std::string> fields(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  // getline gives no field after a final separator, so it is added here: "a" and a tab give two
  // fields, the second empty. An empty line gives no fields.
  if (!line.empty() && line.back() == sep) out.push_back("");
  return out;
}

struct Case {
  std::string flags, pattern, text, tmpl;
};

uint32_t flagBits(const std::string& f) {
  uint32_t bits = 0;
  for (char c : f)
    bits |= c == 'i' ? Regex::kIgnoreCase : c == 'm' ? Regex::kMultiline : Regex::kDotAll;
  return bits;
}

// Our answers in the oracle's line form.
std::string ourLine(const Case& c) {
  std::unique_ptr<Regex> re;
  try {
    re = std::make_unique<Regex>(c.pattern.c_str(), flagBits(c.flags));
  } catch (const plat::Exception&) {
    return "err";
  }
  // Neither the generated texts nor the hand-picked ones hold a NUL byte, so the C string covers
  // the full text.
  const char* text = c.text.c_str();
  // The extra entry keeps the arrays from being empty when a pattern has no groups.
  std::vector<const char*> starts(static_cast<size_t>(re->groupCount()) + 1);
  std::vector<const char*> ends(starts.size());
  const char* end = nullptr;
  const char* s = re->match(text, &end, starts.data(), ends.data(), re->groupCount());
  std::string match = "none";
  if (s) {
    // Offsets count bytes. A match of bytes 0 to 4 with groups at 0-1, 1-4 and 4-4 is written "0,4
    // 0,1 1,4 4,4"; a group that took no part is "-".
    match = std::to_string(s - text) + "," + std::to_string(end - text);
    for (int g = 0; g < re->groupCount(); ++g)
      match += starts[g]
                   ? " " + std::to_string(starts[g] - text) + "," + std::to_string(ends[g] - text)
                   : " -";
  }
  plat::DString first, all;
  re->replaceFirst(text, c.tmpl.c_str(), first, true);
  re->replaceAll(text, c.tmpl.c_str(), all, true);
  std::vector<plat::String> parts;
  re->split(text, parts);
  std::string split;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) split += ",";
    // The "~" keeps a null part apart from an empty one, and cannot be mistaken for hex.
    split += parts[i].isNull() ? "~" : toHex(parts[i].get());
  }
  // The yes-or-no questions, answered both by the candidate lists and by the
  // cached states.
  std::string full;
  for (int32_t bound : {INT32_MAX, 0}) {
    plat::setRegexDfaMinLength(bound);
    bool found = re->search(text);
    full = re->fullMatch(text) ? "1" : "0";
    // A disagreement between our own methods is added to the field, so it surfaces like a
    // difference from the oracle.
    if (found != (s != nullptr)) match += bound ? " search disagrees" : " cached search disagrees";
    if (bound == 0 && full != (re->fullMatch(text, text + c.text.size()) ? "1" : "0"))
      full += " (cached)";
  }
  plat::setRegexDfaMinLength(INT32_MAX);
  // The loop above kept only the cached answer in full, so the lists are asked once more to
  // compare the two.
  bool listFull = re->fullMatch(text);
  plat::setRegexDfaMinLength(0);
  if (listFull != re->fullMatch(text)) full += " lists and cache disagree";
  plat::setRegexDfaMinLength(256);
  return "ok\t" + match + "\t" + toHex(first.c_str()) + "\t" + toHex(all.c_str()) + "\t" + split +
         "\t" + full;
}

std::string describe(const Case& c, const std::string& node, const std::string& ours) {
  std::string d =
      "/" + c.pattern + "/" + c.flags + " on \"" + c.text + "\" template \"" + c.tmpl + "\"";
  std::vector<std::string> a = fields(node, '\t'), b = fields(ours, '\t');
  const char* names[] = {"status", "match", "first", "all", "split", "full"};
  for (size_t i = 0; i < 6; ++i) {
    // Missing fields count as empty, so an "err" line can be set against a full one.
    std::string x = i < a.size() ? a[i] : "", y = i < b.size() ? b[i] : "";
    if (x == y) continue;
    if (i == 2 || i == 3) {
      x = fromHex(x);
      y = fromHex(y);
    }
    d += std::string("\n  ") + names[i] + ": node \"" + x + "\" ours \"" + y + "\"";
  }
  return d;
}

TEST(RegexOracle, AgreesWithJavaScriptOnGeneratedPatterns) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";

  std::vector<Case> cases;
  Gen gen(20240527);
  static const char* flagSets[] = {"", "", "", "i", "m", "s", "im", "ms", "ims"};
  for (int p = 0; p < 3000; ++p) {
    std::string flags = flagSets[gen.pick(9)];
    bool noCase = flags.find('i') != std::string::npos;
    std::string pattern = gen.alternation(0, noCase).text;
    // Braced initializers run left to right, so the text is always drawn before the template.
    for (int t = 0; t < 4; ++t) cases.push_back({flags, pattern, gen.text(noCase), gen.tmpl()});
  }
  // Hand-picked ones that generated sets find rarely.
  const char* extra[][3] = {{"x*", "a\xC3\xA9\xF0\x9F\x98\x80", "-"},
                            {"", "\xE4\xB8\xAD\xE4\xB8\xAD", "|"},
                            {"(a*)*b", "aaab", "[$1]"},
                            {"(a|ab)(c|bcd)(d*)", "abcd", "$3$2$1"},
                            {"\\b", "ab cd", "|"},
                            {"(?:a|(b))*c", "abac", "$1"},
                            {"(a+|b)*?c", "aabc", "$1"}};
  for (auto& e : extra) cases.push_back({"", e[0], e[1], e[2]});

  plattest::ScratchDir dir;
  std::string input;
  for (const Case& c : cases)
    input += c.flags + "\t" + toHex(c.pattern) + "\t" + toHex(c.text) + "\t" + toHex(c.tmpl) + "\n";
  plattest::writeFile(dir / "cases.txt", input);
  std::string cmd =
      "node " QTM_TEST_DATA "/RegexOracle.js " + (dir / "cases.txt") + " " + (dir / "answers.txt");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> answers = fields(plattest::readFile(dir / "answers.txt"), '\n');
  // Not an exact count, since a line break at the end of the file adds an empty last entry.
  // answers[i] belongs to cases[i].
  ASSERT_GE(answers.size(), cases.size());

  int compiled = 0, failures = 0, unguided = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string ours = ourLine(cases[i]);
    if (ours != "err") ++compiled;
    std::vector<std::string> a = fields(answers[i], '\t'), b = fields(ours, '\t');
    bool same = a.size() == b.size();
    for (size_t k = 0; same && k < a.size(); ++k) {
      // A "?" from the oracle leaves that field uncompared. Such fields are counted, so that the
      // limit below notices when too many go unchecked.
      if (a[k] == "?") {
        ++unguided;
        continue;
      }
      same = a[k] == b[k];
    }
    // Ours never cut a character, whatever the oracle did.
    for (size_t k = 2; k < 4 && k < b.size(); ++k) {
      std::string text = fromHex(b[k]);
      same = same && plat::isValidUtf8(text.data(), text.data() + text.size());
    }
    // Each mismatch is counted, but only the first 20 are printed.
    if (!same && ++failures <= 20) ADD_FAILURE() << describe(cases[i], answers[i], ours);
  }
  EXPECT_EQ(failures, 0);
  // With 3000 * 4 + 7 = 12007 cases, fewer than 240 fields may go uncompared, and more than 10806
  // cases must compile.
  EXPECT_LT(unguided, static_cast<int>(cases.size()) / 50);
  // The generator must mostly make patterns both sides accept.
  EXPECT_GT(compiled, static_cast<int>(cases.size()) * 9 / 10);
}

}  // namespace
