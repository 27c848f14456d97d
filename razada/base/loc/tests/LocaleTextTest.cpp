/*
 * Compares, searches, case-maps and formats text under chosen languages and checks the results,
 * then checks how folder paths are shown. The LocaleText tests first put a language in force with
 * a LocaleParamScope, and the loc calls after it answer for that language until the scope ends, so
 * nested blocks can switch language and fall back. Two of them put loc's fast paths beside a
 * slower reference, either another loc function or ICU itself. The DisplayPath tests set no
 * language; their fixture points HOME into a scratch folder and restores it afterwards.
 */
#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestLocales.h"
#include "loc/LocaleText.h"
#include "plat/File.h"

namespace {

using loctest::LocaleParamScope;

// A null String becomes visible text here, because building a std::string from a null pointer is
// undefined. An unexpected null then fails its expectation with "<null>" in the message.
std::string str(const plat::String& s) { return s ? s.get() : "<null>"; }

TEST(LocaleText, CompareSortsNumbersByValueAndNullFirst) {
  LocaleParamScope locale("en_US");
  EXPECT_GT(loc::compare("file10", "file2"), 0);
  EXPECT_LT(loc::compare("file2", "file10"), 0);
  EXPECT_EQ(loc::compare("text", nullptr), 1);
  EXPECT_EQ(loc::compare(nullptr, "text"), -1);
  EXPECT_EQ(loc::compare(nullptr, nullptr), 0);
  EXPECT_EQ(loc::compare("same", "same"), 0);
  EXPECT_NE(loc::compare("Name", "name"), 0) << "different strings never compare equal";
  EXPECT_EQ(loc::compare("Name", "name"), -loc::compare("name", "Name"));
  // Without accents the texts are "ete" and "ete2", so the shorter one comes first on its letters
  // alone. The accents would decide only if the letters were equal.
  EXPECT_LT(loc::compare("\xc3\xa9t\xc3\xa9", "ete2"), 0) << "accents are a secondary difference";

  // The accented e stands in a literal of its own because a hex escape takes every hex digit after
  // it: "\xa9" followed directly by "cole" would swallow the c.
  std::vector<std::string> names = {"file10",
                                    "File1",
                                    "file2",
                                    "\xc3\xa9"
                                    "cole",
                                    "ecole",
                                    "Zebra"};
  // std::sort needs a strict weak ordering, so compare has to be consistent over all pairs, not
  // just right for neighbours.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return loc::compare(a.c_str(), b.c_str()) < 0;
  });
  // "ecole" precedes its accented twin because only the accent differs. The three file names
  // follow their numbers, 1, 2, 10, and the capital in "File1" does not matter since the numbers
  // already differ.
  EXPECT_EQ(names, (std::vector<std::string>{"ecole",
                                             "\xc3\xa9"
                                             "cole",
                                             "File1", "file2", "file10", "Zebra"}));
}

// Sorting by keys gives the order of compare, texts that collate alike
// included.
TEST(LocaleText, SortKeysOrderAsCompareDoes) {
  const char* fullWidthAbc = "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3";
  // Several entries nearly coincide on purpose: ABC in two widths, and a with an acute accent both
  // as one character and as a letter plus combining mark. Invalid UTF-8, the empty text and null
  // are in the list too, so the key of "" must relate to null's empty key just as compare relates
  // the two texts.
  std::vector<const char*> texts = {"file10",
                                    "File1",
                                    "file2",
                                    "\xc3\xa9"
                                    "cole",
                                    "ecole",
                                    "Zebra",
                                    "",
                                    "a",
                                    "A",
                                    "ABC",
                                    fullWidthAbc,
                                    "abc",
                                    "bad\xff",
                                    "bad",
                                    "a\xcc\x81",
                                    "\xc3\xa1",
                                    "10",
                                    "9",
                                    "file 2",
                                    "file2 ",
                                    nullptr};
  // Keys and comparisons both depend on the language in force, so they are made and compared under
  // the same scope.
  for (const char* language : {"en_US", "sv_SE"}) {
    LocaleParamScope locale(language);
    // All ordered pairs are tried, each text with itself included: 21 texts give 441 pairs per
    // language.
    for (const char* a : texts) {
      for (const char* b : texts) {
        int byKey = loc::sortKey(a).compare(loc::sortKey(b));
        // std::string::compare promises only a sign, while the expectation below is for the exact
        // value, so the result is reduced to -1, 0 or 1 first. It compares bytes as unsigned,
        // which puts key bytes above 0x7f after the lower ones.
        byKey = byKey < 0 ? -1 : byKey > 0 ? 1 : 0;
        EXPECT_EQ(byKey, loc::compare(a, b))
            << language << ": " << str(plat::String(a)) << " / " << str(plat::String(b));
      }
    }
  }
  EXPECT_EQ(loc::sortKey(nullptr), "");
}

// The same pair is asked in two languages. The inner block ends the Swedish scope before German
// begins, so the second answer also shows that nothing of the first collation is kept.
TEST(LocaleText, CollationFollowsTheLanguage) {
  {
    LocaleParamScope locale("sv_SE");
    EXPECT_GT(loc::compare("\xc3\xa4", "z"), 0) << "Swedish sorts a-umlaut after z";
  }
  LocaleParamScope locale("de_DE");
  EXPECT_LT(loc::compare("\xc3\xa4", "z"), 0);
}

// Width never separates two texts here, whereas case does unless the NoCase form is called.
// Accents count in both forms, and null equals only null, not a text.
TEST(LocaleText, EqualityIgnoresWidthAndOnRequestCase) {
  LocaleParamScope locale("en_US");
  const char* fullWidthAbc = "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3";  // U+FF21..U+FF23
  EXPECT_TRUE(loc::equals("ABC", fullWidthAbc));
  EXPECT_FALSE(loc::equals("abc", "ABC"));
  EXPECT_TRUE(loc::equalsNoCase("abc", fullWidthAbc));
  // The left text is e followed by the combining acute accent U+0301, the right one the single
  // character U+00E9. Their bytes differ, so a plain byte comparison would wrongly say no.
  EXPECT_TRUE(loc::equals("e\xcc\x81", "\xc3\xa9")) << "canonically equivalent";
  EXPECT_FALSE(loc::equalsNoCase("e", "\xc3\xa9")) << "accents still count";
  EXPECT_TRUE(loc::equals(nullptr, nullptr));
  EXPECT_FALSE(loc::equals("a", nullptr));
  EXPECT_FALSE(loc::equalsNoCase(nullptr, "a"));
}

TEST(LocaleText, SearchFindsPrefixesAndParts) {
  LocaleParamScope locale("en_US");
  struct Case {
    const char* text;
    const char* part;
    bool startsWith, startsWithNoCase, contains, containsNoCase;
  };
  // An empty or null part is found in any text, even a null one, while a real part is never found
  // in a null or empty text. The last row has full-width A and B in the text and plain "AB" as the
  // part, so width is ignored in searching too.
  const Case cases[] = {
      {"abc", "", true, true, true, true},
      {"abc", nullptr, true, true, true, true},
      {nullptr, "a", false, false, false, false},
      {nullptr, "", true, true, true, true},
      {"", "a", false, false, false, false},
      {"Hello World", "hello", false, true, false, true},
      {"Hello World", "World", false, false, true, true},
      {"Hello World", "WORLD", false, false, false, true},
      {"Caf\xc3\xa9 Noir", "cafe", false, false, false, false},
      {"\xef\xbc\xa1\xef\xbc\xa2"
       "c",
       "AB", true, true, true, true},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the null checks are needed because a null pointer cannot
    // be made into a std::string.
    std::string what =
        std::string(c.text ? c.text : "<null>") + " / " + (c.part ? c.part : "<null>");
    EXPECT_EQ(loc::startsWith(c.text, c.part), c.startsWith) << what;
    EXPECT_EQ(loc::startsWithNoCase(c.text, c.part), c.startsWithNoCase) << what;
    EXPECT_EQ(loc::contains(c.text, c.part), c.contains) << what;
    EXPECT_EQ(loc::containsNoCase(c.text, c.part), c.containsNoCase) << what;
    // The finder shares the containsNoCase column, as both must give the same answer.
    EXPECT_EQ(loc::NoCaseFinder(c.part).foundIn(c.text), c.containsNoCase) << what;
  }
  // One finder over many texts answers each as containsNoCase does.
  loc::NoCaseFinder finder("world");
  for (const Case& c : cases)
    EXPECT_EQ(finder.foundIn(c.text), loc::containsNoCase(c.text, "world"))
        << (c.text ? c.text : "<null>");
}

// The finder is built under English and asked again under Turkish and then English. Whatever it
// prepares for its part must therefore be renewed when the language changes, in both directions.
TEST(LocaleText, FinderFollowsALocaleChange) {
  LocaleParamScope english("en_US");
  const char* dotlessIf =
      "\xc4\xb1"
      "f";
  loc::NoCaseFinder finder("I");
  EXPECT_TRUE(finder.foundIn("if"));
  {
    // In Turkish, I is the capital of the dotless i, not of i.
    LocaleParamScope turkish("tr_TR");
    EXPECT_FALSE(finder.foundIn("if"));
    EXPECT_TRUE(finder.foundIn(dotlessIf));
  }
  EXPECT_TRUE(finder.foundIn("if"));
}

// The texts hold letter pairs that some languages treat as one letter: aa in Danish sorts as
// a-ring, and ch in Czech is a letter of its own. The last text is i, a combining dot above and f,
// where a byte search for "i" would match part of a combined character.
TEST(LocaleText, FinderOverAsciiAnswersAsTheCollatorsSearchInEachLanguage) {
  // Printable ASCII is searched as plain bytes where the language allows
  // it; everywhere the answers are those of the collator's search.
  const char* texts[] = {"build-agent-0042",
                         "Haase",
                         "Chata",
                         "charlie",
                         "SCHLOSS",
                         "Istanbul",
                         "if only",
                         "a.b,c;d!e?f",
                         "~`@#$%^&*()_+=[]{}|\\:\"'<>/",
                         " ",
                         "aa",
                         "AAB",
                         "Zo\xc3\xab",
                         "i\xcc\x87\x66"};
  // Single letters such as "c", "h" and "a" are here because they may be halves of such pairs, and
  // "I" and "i" because Turkish keeps them apart.
  const char* parts[] = {"agent-00", "AGENT", "a", "aa", "A", "ch", "c",  "h",   "ss", "I",
                         "i",        "if",    " ", "-",  "|", "\\", "\"", "zoe", "42", "x"};
  for (const char* language : {"en_US", "de_DE", "da_DK", "cs_CZ", "tr_TR", "ja_JP"}) {
    LocaleParamScope locale(language);
    for (const char* part : parts) {
      loc::NoCaseFinder finder(part);
      for (const char* text : texts)
        EXPECT_EQ(finder.foundIn(text), loc::containsNoCase(text, part))
            << language << ": " << part << " in " << text;
    }
  }
  LocaleParamScope english("en_US");
  // The loop above shows only that two functions agree; these fixed answers show that they are
  // also right. The second one fails to match because a hyphen is not an underscore.
  EXPECT_TRUE(loc::NoCaseFinder("AGENT-00").foundIn("build-agent-0042"));
  EXPECT_FALSE(loc::NoCaseFinder("agent_").foundIn("build-agent-0042"));
}

// Equality of printable ASCII is a comparison of classes where the
// language allows it; in every language the answers are the collator's,
// asked directly of ICU with the same strengths.
TEST(LocaleText, EqualityOverAsciiAnswersAsTheCollatorInEachLanguage) {
  // "Host 42" and "Host 042", like "0" and "00", must stay unequal: the ICU collators below are
  // opened without numeric ordering, so digits count one by one, unlike in compare.
  const char* texts[] = {"aa", "AA",     "Aa",  "\xc3\xa5", "ch",      "CH",        "c",
                         "h",  "I",      "i",   "\xc4\xb1", "Host 42", "host 42",   "Host 042",
                         "ss", "SS",     "a.b", "a b",      "",        " ",         "a\x01b",
                         "ab", "~`@#$%", "0",   "00",       "Zoe",     "Zo\xc3\xab"};
  for (const char* language : {"en_US", "de_DE", "da_DK", "cs_CZ", "tr_TR", "ja_JP"}) {
    LocaleParamScope locale(language);
    // ICU functions do nothing when handed a status that already holds an error, so one check
    // after both opens covers them. Warnings, such as a fallback to another locale's rules, still
    // count as success.
    UErrorCode status = U_ZERO_ERROR;
    UCollator* same = ucol_open(language, &status);
    UCollator* noCase = ucol_open(language, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << language;
    // Tertiary strength sees case, while secondary strength drops case but still sees accents. So
    // "ss" and "SS" differ for the first collator and are equal for the second.
    ucol_setStrength(same, UCOL_TERTIARY);
    ucol_setStrength(noCase, UCOL_SECONDARY);
    for (const char* a : texts)
      for (const char* b : texts) {
        // A length of -1 tells ICU that the text ends at its null byte.
        EXPECT_EQ(loc::equals(a, b), ucol_strcollUTF8(same, a, -1, b, -1, &status) == UCOL_EQUAL)
            << language << ": " << a << " = " << b;
        EXPECT_EQ(loc::equalsNoCase(a, b),
                  ucol_strcollUTF8(noCase, a, -1, b, -1, &status) == UCOL_EQUAL)
            << language << ": " << a << " ~ " << b;
      }
    // Collators from ucol_open belong to the caller, so each language's pair is closed before the
    // next is opened.
    ucol_close(same);
    ucol_close(noCase);
  }
}

TEST(LocaleText, CaseMappingFollowsTheLanguage) {
  {
    LocaleParamScope locale("en_US");
    EXPECT_EQ(str(loc::toUpper("istanbul")), "ISTANBUL");
    // Upper-casing can lengthen a text: the sharp s becomes two letters, so six characters become
    // seven.
    EXPECT_EQ(str(loc::toUpper("stra\xc3\x9f"
                               "e")),
              "STRASSE");
    EXPECT_EQ(str(loc::toLower("\xc3\x89T\xc3\x89")), "\xc3\xa9t\xc3\xa9");
    // Null stays null and empty stays empty; isNull is asked directly so that the two cannot be
    // confused.
    EXPECT_TRUE(loc::toUpper(nullptr).isNull());
    EXPECT_TRUE(loc::toLower(nullptr).isNull());
    EXPECT_EQ(str(loc::toUpper("")), "");
  }
  LocaleParamScope locale("tr_TR");
  EXPECT_EQ(str(loc::toUpper("i")), "\xc4\xb0");
  EXPECT_EQ(str(loc::toLower("I")), "\xc4\xb1");
}

TEST(LocaleText, NumbersUseTheUsersDecimalFormat) {
  {
    LocaleParamScope locale("en_US");
    // The first argument is the number of decimals, and rounding comes before grouping: 1023.999
    // with none becomes 1024 and then gets its separator.
    EXPECT_EQ(str(loc::formatDecimal(1, 1234.56)), "1,234.6");
    EXPECT_EQ(str(loc::formatDecimal(0, 1023.999)), "1,024");
    EXPECT_EQ(str(loc::formatDecimal(1, 9.999)), "10.0");
    // 0.125 is exact in binary and so a true tie between 0.12 and 0.13; the even last digit wins.
    EXPECT_EQ(str(loc::formatDecimal(2, 0.125)), "0.12") << "half to even";
    // A negative count does not mean rounding to a whole number: 2.5 keeps its decimal.
    EXPECT_EQ(str(loc::formatDecimal(-1, 2.5)), "2.5");
    EXPECT_EQ(str(loc::formatInteger(-1234567)), "-1,234,567");
  }
  LocaleParamScope locale("de_DE");
  EXPECT_EQ(str(loc::formatDecimal(1, 1234.56)), "1.234,6");
  EXPECT_EQ(str(loc::formatInteger(1234567)), "1.234.567");
}

// Gives each test a home folder of its own, so the results do not depend on who runs them or
// where.
class DisplayPath : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    // The value is copied before setenv runs, since the pointer from getenv may not outlive a
    // change to the environment. The flag keeps an unset HOME apart from an empty one.
    savedHome_ = home ? home : "";
    hadHome_ = home != nullptr;
    plat::mkDirs((dir_ / "home/me/Documents").c_str());
    setenv("HOME", (dir_ / "home/me").c_str(), 1);
  }
  void TearDown() override {
    if (hadHome_)
      setenv("HOME", savedHome_.c_str(), 1);
    else
      unsetenv("HOME");
  }

  // The scratch folder's components joined as displayPath joins them.
  std::string shown(const std::string& rest) {
    // Turns "/tmp/x" into "/", then "tmp" and "x", each preceded by the triangle U+25B8 between
    // spaces. The path must be absolute, as the loop starts at 1 to skip the leading slash. The
    // argument is appended as it stands, so callers begin it with a separator.
    std::string out = "/";
    for (size_t start = 1; start < dir_.path().size();) {
      size_t slash = dir_.path().find('/', start);
      if (slash == std::string::npos) slash = dir_.path().size();
      out += " \xe2\x96\xb8 " + dir_.path().substr(start, slash - start);
      start = slash + 1;
    }
    return out + rest;
  }

  // As a member it exists before SetUp and until after TearDown, the whole time HOME points into
  // it.
  plattest::ScratchDir dir_;
  std::string savedHome_;
  bool hadHome_ = false;
};

TEST_F(DisplayPath, AFolderInsideHomeShowsOnlyWhatLiesBelowIt) {
  std::string docs = dir_ / "home/me/Documents";
  EXPECT_EQ(str(loc::displayPath(docs.c_str(), true)), "Documents");
  EXPECT_EQ(str(loc::displayPath(docs.c_str(), false)),
            shown(" \xe2\x96\xb8 home \xe2\x96\xb8 me \xe2\x96\xb8 Documents"));
  std::string home = dir_ / "home/me";
  // Shortening would leave nothing to show for the home folder, so it is displayed in full even
  // when shortening is asked for.
  EXPECT_EQ(str(loc::displayPath(home.c_str(), true)), shown(" \xe2\x96\xb8 home \xe2\x96\xb8 me"))
      << "the home folder itself keeps every component";
  EXPECT_EQ(str(loc::displayPath("/", false)), "/");
}

TEST_F(DisplayPath, MissingNamesAreShownAsWritten) {
  // Only the part up to Documents exists. The path is still shortened below home, and the two
  // missing names follow unchanged.
  std::string path = dir_ / "home/me/Documents/new folder/file.txt";
  EXPECT_EQ(str(loc::displayPath(path.c_str(), true)),
            "Documents \xe2\x96\xb8 new folder \xe2\x96\xb8 file.txt");
  EXPECT_EQ(str(loc::displayPath("no-such-name/here", true)), "no-such-name \xe2\x96\xb8 here")
      << "a relative path with nothing existing is not made relative to home";
}

TEST_F(DisplayPath, NamesThatAreNotUtf8AreRepairedForDisplay) {
  // The byte 0xff never occurs in UTF-8, so this makes a folder whose name cannot be shown as it
  // is; the display puts U+FFFD in its place.
  std::string bad = dir_ / "home/me/bad\xff";
  plat::mkDir(bad.c_str());
  EXPECT_EQ(str(loc::displayPath(bad.c_str(), true)), "bad\xef\xbf\xbd");
}

}  // namespace
