/*
 * Parses, completes and cleans locale names, and checks which languages and which process locale
 * result from the locale parameter, the environment and the system settings. A FakeSystemLocales
 * supplies the system's preferred languages and its current locale. Where a LocaleParamScope is
 * used as well it comes second, so the list is worked out from the fake values. Tests that need
 * locales installed on the system share a fixture that skips them when those cannot be made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "loc/LocaleSetter.h"
#include "loc/Locales.h"
#include "loc/Localize.h"

namespace {

using loctest::LocaleParamScope;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the names into std::string so that the matchers compare contents and print them readably.
std::vector<std::string> strings(const loc::LocaleList& list) {
  std::vector<std::string> out;
  for (const plat::String& s : list) out.push_back(s.c_str());
  return out;
}

// The last two arguments are the match values; left null, a bare language gets its default region.
std::vector<std::string> parse(const char* text, const char* lang = nullptr,
                               const char* region = nullptr) {
  loc::LocaleList list;
  loc::parseLocaleList(text, list, lang, region);
  return strings(list);
}

// The region is not simply the language in capitals: "pt" gives BR and "nn" gives NO. Unknown,
// empty and upper-case input gives null.
TEST(Locales, DefaultRegions) {
  EXPECT_STREQ(loc::defaultRegion("af"), "ZA");
  EXPECT_STREQ(loc::defaultRegion("de"), "DE");
  EXPECT_STREQ(loc::defaultRegion("pt"), "BR");
  EXPECT_STREQ(loc::defaultRegion("nn"), "NO");
  EXPECT_STREQ(loc::defaultRegion("zh"), "CN");
  EXPECT_EQ(loc::defaultRegion("xx"), nullptr);
  EXPECT_EQ(loc::defaultRegion("DE"), nullptr);  // case is never changed
  EXPECT_EQ(loc::defaultRegion(""), nullptr);
}

TEST(Locales, ParsingMakesCanonicalNames) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  // Codeset and modifier are dropped, a dash becomes an underscore and empty entries between
  // colons vanish. A bare "de" gets its default region, but "de_", with a separator and nothing
  // after it, stays "de". An entry without a language disappears, and an unknown language is kept
  // without a region.
  const Case cases[] = {
      {"fr", {"fr_FR"}},
      {"pt-BR", {"pt_BR"}},
      {"de_AT.UTF-8", {"de_AT"}},
      {"de.UTF-8", {"de_DE"}},
      {"sr_RS@latin", {"sr_RS"}},
      {"xx", {"xx"}},
      {"fr::de", {"fr_FR", "de_DE"}},
      {"pt-PT:de", {"pt_PT", "de_DE"}},
      {"de_", {"de"}},
      {"_DE", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.names) << c.text;
}

TEST(Locales, MatchValuesFillTheRegionOfTheSameLanguage) {
  // "en" matches the given language and takes GB instead of its default US, while "fr" does not
  // match and gets its own default. A region already written, as in en_AU below, is never
  // replaced.
  EXPECT_THAT(parse("en:fr", "en", "GB"), ElementsAre("en_GB", "fr_FR"));
  EXPECT_THAT(parse("en_AU", "en", "GB"), ElementsAre("en_AU"));
}

TEST(Locales, ComposeWithoutLanguageGivesNothing) {
  EXPECT_FALSE(loc::composeLocaleName(nullptr, "DE", nullptr, nullptr));
  EXPECT_FALSE(loc::composeLocaleName("", "DE", nullptr, nullptr));
  // The last argument is the separator, an underscore unless given. An empty region adds neither
  // region nor separator.
  EXPECT_STREQ(loc::composeLocaleName("de", "CH", nullptr, nullptr, '-').get(), "de-CH");
  EXPECT_STREQ(loc::composeLocaleName("de", "", nullptr, nullptr).get(), "de");
}

TEST(Locales, ExpandedList) {
  loc::LocaleList list;
  list.emplace_back("fr_FR");
  list.emplace_back("xx");
  list.emplace_back("pt-BR");
  // Each name is followed by its bare language when it has a region, so "xx" adds nothing. The
  // dash in "pt-BR" is kept, since expanding does not normalise names, and English closes the
  // list.
  EXPECT_THAT(strings(loc::expandLocaleList(list)),
              ElementsAre("fr_FR", "fr", "xx", "pt-BR", "pt", "en_US", "en"));
}

TEST(Locales, CleanLocaleListKeepsTerritoryAndCodeset) {
  struct Case {
    const char* text;
    int max;
    bool dropCodeset;
    const char* want;  // null: nothing kept
  };
  // The limit counts names that are kept, not names read: in "1:de:fr:it" with a limit of 2, the
  // malformed "1" uses up no place and "de:fr" remains. A bad part is removed without losing the
  // rest: "de_D3.UTF-8" loses its region but keeps its codeset.
  const Case cases[] = {
      {"de_DE.UTF-8@euro:fr_FR", 1, false, "de_DE.UTF-8"},
      {"fr_FR.UTF-8:de", 8, true, "fr_FR:de"},
      {"pt-BR", 8, true, "pt_BR"},
      {"12345", 1, false, nullptr},
      {"de_D3.UTF-8", 1, false, "de.UTF-8"},
      {"de.bad$set:en_US.ISO-8859-1", 8, false, "de:en_US.ISO-8859-1"},
      {"1:de:fr:it", 2, false, "de:fr"},
      {"", 1, false, nullptr},
  };
  for (const Case& c : cases) {
    plat::String got = loc::cleanLocaleList(c.text, c.max, c.dropCodeset);
    // Nothing kept means a null String, which differs from an empty one, so it is tested apart.
    if (!c.want)
      EXPECT_FALSE(got) << c.text;
    else
      EXPECT_STREQ(got.get(), c.want) << c.text;
  }
}

TEST(Locales, SanitizeKeepsWellFormedNames) {
  plat::String out;
  // With the codeset flag off, only the first name keeps its codeset: fr_FR loses its own. "x1"
  // goes because its language part holds a digit.
  EXPECT_STREQ(loc::sanitizeLocaleList(out, "de.UTF-8:fr_FR.UTF-8:x1", 10, false).get(),
               "de.UTF-8:fr_FR");
  EXPECT_STREQ(loc::sanitizeLocaleList(out, "de.UTF-8:fr_FR.UTF-8:x1", 1, false).get(), "de.UTF-8");
  EXPECT_STREQ(loc::sanitizeLocaleList(out, "de.UTF-8:pt-BR", 10, true).get(), "de:pt_BR");
  EXPECT_STREQ(loc::sanitizeLocaleList(out, "x1:de_D3:ab.c$d", 10, false).get(), "de:ab");
  EXPECT_FALSE(loc::sanitizeLocaleList(out, "1:_:", 10, false));
  // Seventeen letters are too many for a language, so nothing is left and the result is null, as
  // it is for a limit of 0.
  EXPECT_FALSE(loc::sanitizeLocaleList(out, "abcdefghijklmnopq", 10, false));
  EXPECT_FALSE(loc::sanitizeLocaleList(out, "de", 0, false));
}

TEST(Locales, LanguagesFromTheEnvironment) {
  const char* saved = std::getenv("LANGUAGE");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv.
  std::string savedValue = saved ? saved : "";
  loc::LocaleList list;
  setenv("LANGUAGE", "en:fr", 1);
  // The locale passed in supplies the region for its own language, so "en" becomes en_GB and not
  // en_US.
  EXPECT_TRUE(loc::languagesFromEnvironment("en_GB", list));
  EXPECT_THAT(strings(list), ElementsAre("en_GB", "fr_FR"));
  list.clear();
  setenv("LANGUAGE", "", 1);
  EXPECT_FALSE(loc::languagesFromEnvironment("en_GB", list));
  unsetenv("LANGUAGE");
  EXPECT_FALSE(loc::languagesFromEnvironment("en_GB", list));
  // No else is needed: the variable has just been unset, which is how it was found if nothing was
  // saved.
  if (saved) setenv("LANGUAGE", savedValue.c_str(), 1);
}

TEST(Locales, EnvironmentSettingsOfLinux) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"LC_ALL", "", false},
               {"LC_MESSAGES", "", false},
               {"LC_TIME", "", false},
               {"LANG", "", false}};
  // All four variables are saved and cleared first, so that the machine's own settings cannot leak
  // into the results.
  for (Saved& s : saved) {
    if (const char* v = std::getenv(s.name)) {
      s.value = v;
      s.set = true;
    }
    unsetenv(s.name);
  }

  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_TIME", "en_GB.UTF-8", 1);
  // With LC_ALL and LC_MESSAGES unset, the preferred language comes from LANG, while the current
  // locale takes LC_TIME ahead of LANG.
  loc::SystemLocales s = loc::environmentLocales();
  EXPECT_THAT(strings(s.preferred), ElementsAre("de_DE.UTF-8"));
  EXPECT_STREQ(s.current.get(), "en_GB.UTF-8");

  setenv("LC_MESSAGES", "fr_CA.UTF-8", 1);
  // LC_ALL outranks LC_MESSAGES even when it names no language: the list is empty rather than
  // falling through to fr_CA.
  setenv("LC_ALL", "POSIX", 1);  // names no language
  s = loc::environmentLocales();
  EXPECT_THAT(strings(s.preferred), IsEmpty());
  unsetenv("LC_ALL");
  s = loc::environmentLocales();
  EXPECT_THAT(strings(s.preferred), ElementsAre("fr_CA.UTF-8"));

  // The codeset does not turn C into a language, and the current locale is null although LC_TIME
  // still says en_GB.
  setenv("LC_ALL", "C.UTF-8", 1);
  s = loc::environmentLocales();
  EXPECT_THAT(strings(s.preferred), IsEmpty());
  EXPECT_FALSE(s.current);

  for (Saved& s : saved) {
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}

TEST(Locales, ParameterListEndsWithEnglishAndIsPublished) {
  loctest::FakeSystemLocales system({}, "");
  LocaleParamScope locale("fr");
  EXPECT_EQ(loctest::storeLocales(), "fr_FR:en_US");
  locale.set("pt-PT:de");
  EXPECT_EQ(loctest::storeLocales(), "pt_PT:de_DE:en_US");
  loc::PublishedLocales published = loc::publishedLocales();
  EXPECT_STREQ(published.locale.get(), "pt_PT");
  EXPECT_THAT(strings(published.languages), ElementsAre("pt_PT", "de_DE", "en_US"));
  // An unknown language stays as the published locale because it was asked for first, but it is
  // left out of the published languages.
  locale.set("xx:fr");
  published = loc::publishedLocales();
  EXPECT_STREQ(published.locale.get(), "xx");
  EXPECT_THAT(strings(published.languages), ElementsAre("fr_FR", "en_US"));
}

TEST(Locales, NoSystemLanguagesGiveOnlyEnglish) {
  // The current locale alone adds no language: without preferred ones, de_DE is not used and only
  // English remains.
  loctest::FakeSystemLocales system({}, "de_DE");
  LocaleParamScope locale(nullptr);
  EXPECT_EQ(loctest::storeLocales(), "en_US");
}

// Runs its tests against locales made for testing; a skip in SetUp also keeps the test body from
// running.
class SystemLocalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loctest::useTestLocales()) GTEST_SKIP() << "localedef cannot make test locales";
    // Comes after the test locales are in place, so that answers cached by earlier tests about
    // which locales exist are not used again.
    loc::detail::clearProbeCache();
  }
};

TEST_F(SystemLocalesTest, RegionSettingComesFirstWhenTheSystemHasIt) {
  // The test locales hold de_DE, so the user's language in the user's
  // region leads, and the preferred languages follow as they are.
  loctest::FakeSystemLocales system({"de-DE", "fr-CA", "en-GB"}, "de_DE.UTF-8");
  LocaleParamScope locale(nullptr);
  // German appears twice, once from the region setting and once from the preferred languages;
  // duplicates are not removed.
  EXPECT_EQ(loctest::storeLocales(), "de_DE:de_DE:fr_CA:en_GB:en_US");
  EXPECT_STREQ(loc::processLocale().name.get(), "de_DE.UTF-8");
}

TEST_F(SystemLocalesTest, UnsupportedRegionSettingIsLeftOut) {
  loctest::FakeSystemLocales system({"fr-CA", "en-GB"}, "de_CH.UTF-8");
  loc::LocaleList list;
  loc::systemLocaleList(list);
  // Nothing stands in for the missing de_CH: the list starts directly with the first preferred
  // language.
  EXPECT_THAT(strings(list), ElementsAre("fr_CA", "en_GB"));
}

TEST_F(SystemLocalesTest, AtMostFivePreferredLanguagesAndPosixNames) {
  loctest::FakeSystemLocales system({"fr_FR.UTF-8@euro", "de", "es", "it", "nl", "pl"},
                                    "fr_FR.UTF-8");
  loc::LocaleList list;
  loc::systemLocaleList(list);
  // The first fr_FR comes from the region setting and the other five from the preferred languages,
  // so "pl", the sixth, is cut.
  EXPECT_THAT(strings(list), ElementsAre("fr_FR", "fr_FR", "de_DE", "es_ES", "it_IT", "nl_NL"));
}

TEST_F(SystemLocalesTest, ProcessLocaleFallsBackToTheLanguagesDefaultRegion) {
  // fr_CA is not on the system; French with its default region is.
  loctest::FakeSystemLocales system({"fr-CA"}, "");
  loc::LocaleList list;
  loc::setProcessLocaleFromSystem(list);
  // Only the process locale falls back; the language list keeps fr_CA, so Canadian texts can still
  // be found.
  EXPECT_THAT(strings(list), ElementsAre("fr_CA"));
  EXPECT_STREQ(loc::processLocale().name.get(), "fr_FR.UTF-8");
  EXPECT_EQ(loc::processLocale().kind, loc::kCodesetUtf8);
}

TEST_F(SystemLocalesTest, ParameterChoosesTheFirstSupportedProcessLocale) {
  loctest::FakeSystemLocales system({}, "");
  // No system locale exists for "xx", so the process takes the next name in the list.
  LocaleParamScope locale("xx:de");
  EXPECT_STREQ(loc::processLocale().name.get(), "de_DE.UTF-8");
}

TEST_F(SystemLocalesTest, CurrentNamesFollowTheInnermostRequest) {
  loctest::FakeSystemLocales system({}, "");
  LocaleParamScope locale("de");
  EXPECT_STREQ(loc::currentLocaleNames().get(), "de_DE:en_US");
  {
    loc::LocaleSetter fr("fr");
    // A null request sets nothing, so the "fr" outside it still counts. That name is returned as
    // written, without a region or English after it. Leaving the block undoes both requests and
    // the parameter's list shows again.
    loc::LocaleSetter plain(nullptr);
    EXPECT_STREQ(loc::currentLocaleNames().get(), "fr");
  }
  EXPECT_STREQ(loc::currentLocaleNames().get(), "de_DE:en_US");
}

}  // namespace
