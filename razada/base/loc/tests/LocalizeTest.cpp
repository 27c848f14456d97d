/*
 * Registers texts and checks what the lookup hands out for a language, including plural forms,
 * fallback to English, and reports of missing or malformed texts. Texts enter the Localize
 * instance through add or setText, and reach the lookup when it is rebuilt or when a
 * LocaleParamScope changes the language. The instance is shared by the whole process and keeps its
 * texts between tests, so new tests should use identifiers of their own. A LogCapture, where used,
 * is opened after the setup so that it holds only the messages of the calls under test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestLocales.h"
#include "loc/Localize.h"
#include "loc/TransMap.h"

namespace {

using loc::Localize;
using loctest::LocaleParamScope;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Texts added while tests run reach the lookup only through a rebuild.
void rebuild() { Localize::instance().rebuildTransMap(loc::TransMap::process()); }

std::vector<std::string> reports(const plat::test::LogCapture& capture) {
  return capture.textsFrom("Localize");
}

// The fake system has no languages, and as a member it is in place before any scope in a test body
// and outlives it. The languages of the machine therefore never enter the list.
class LocalizeTest : public ::testing::Test {
 protected:
  loctest::FakeSystemLocales system_{{}, ""};
};

TEST_F(LocalizeTest, LookupListExpandsEachNameAndEndsWithEnglish) {
  LocaleParamScope locale("fr");
  EXPECT_EQ(loctest::storeLocales(), "fr_FR:en_US");
  std::vector<std::string> names;
  for (const plat::String& n : loc::TransMap::process()->locales()) names.push_back(n.c_str());
  // Both listed names are expanded to name and bare language, and the expansion then adds its own
  // English pair, which is why English appears twice.
  EXPECT_THAT(names, ElementsAre("fr_FR", "fr", "en_US", "en", "en_US", "en"));
}

TEST_F(LocalizeTest, MissingLanguageFallsBackToEnglishSilently) {
  Localize::instance().add("en", "test_only_english", "English only");
  Localize::instance().add("de", "test_both", "Deutsch");
  Localize::instance().add("en", "test_both", "English");
  LocaleParamScope locale("de_DE");
  rebuild();
  plat::test::LogCapture capture("Localize", 0);
  EXPECT_STREQ(LOC_TEXT("test_only_english"), "English only");
  // German has this text, so the English one is not reached. The text above exists only in
  // English, and using it is not reported as missing.
  EXPECT_STREQ(LOC_TEXT("test_both"), "Deutsch");
  EXPECT_THAT(reports(capture), IsEmpty());
}

TEST_F(LocalizeTest, MissingIdentifierIsShownAndReportedEveryTime) {
  LocaleParamScope locale("de_DE");
  plat::test::LogCapture capture("Localize", 0);
  // A missing text yields its own identifier, so callers always have something to show.
  EXPECT_STREQ(loc::translate("test_nowhere", "Here.cpp", 12, false), "test_nowhere");
  EXPECT_STREQ(loc::translate("test_nowhere", nullptr, 0, false), "test_nowhere");
  // Unlike translate, this returns null and logs nothing, so three calls leave just two reports.
  // The second report has no place because no file was given.
  EXPECT_EQ(loc::findTranslation("test_nowhere", false), nullptr);
  EXPECT_THAT(reports(capture),
              ElementsAre("Missing translation for \"test_nowhere\" (Here.cpp:12)",
                          "Missing translation for \"test_nowhere\""));
}

// A second add under the same language and identifier is ignored, whereas setText replaces the
// text.
TEST_F(LocalizeTest, FirstRegistrationWins) {
  Localize::instance().add("en", "test_first", "first");
  Localize::instance().add("en", "test_first", "second");
  EXPECT_STREQ(Localize::instance().tableText("en", "test_first"), "first");
}

TEST_F(LocalizeTest, PluralSuffixFollowsTheLanguage) {
  struct Case {
    const char* locale;
    uint32_t count;
    const char* suffix;
  };
  // French uses the singular for 0 and 1, German only for 1. Portuguese depends on the region:
  // pt_PT goes with German, while pt_BR and bare "pt" go with French. Japanese, Korean, Chinese
  // and Vietnamese have one form, "many", even for 1. The last count is the largest a uint32_t can
  // hold.
  const Case cases[] = {
      {"fr_FR", 0, "sing"},    {"fr_FR", 1, "sing"},
      {"fr", 2, "many"},       {"de_DE", 0, "many"},
      {"de_DE", 1, "sing"},    {"en", 2, "many"},
      {"pt_PT", 0, "many"},    {"pt_PT", 1, "sing"},
      {"pt_BR", 0, "sing"},    {"pt", 0, "sing"},
      {"pt-BR", 1, "sing"},    {"ja_JP", 1, "many"},
      {"ko", 0, "many"},       {"zh_CN", 1, "many"},
      {"vi.UTF-8", 1, "many"}, {"en_US", 4294967295u, "many"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(loc::pluralSuffix(c.locale, c.count), c.suffix) << c.locale << " " << c.count;
}

TEST_F(LocalizeTest, PluralLookupUsesEachLocalesRule) {
  {
    LocaleParamScope locale("fr_FR");
    // The suffix for the count is joined to the identifier with an underscore to find the text.
    // The %D is left in place, as LOC_PLURAL only chooses the form.
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 1), "%D jour");
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 0), "%D jour");
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 2), "%D jours");
  }
  {
    LocaleParamScope locale("de_DE");
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 0), "%D Tage");
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 1), "%D Tag");
  }
  {
    LocaleParamScope locale("en_US");
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 1), "%D day");
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 2), "%D days");
    EXPECT_STREQ(LOC_PLURAL("loc_byterate_gibi", 1), "%D GB/s");
    EXPECT_STREQ(LOC_PLURAL("loc_byterate_gibi", 7), "%D GB/s");
  }
}

TEST_F(LocalizeTest, PluralFallsBackToEnglishOnlyWhenTheLanguageLacksTheForm) {
  Localize::instance().add("en", "test_items_many", "%D items");
  Localize::instance().add("en", "test_items_sing", "%D item");
  // The rule must come from the language that supplies the text. By the Japanese rule 1 would be
  // "many" and give "%D items", which is wrong in English.
  LocaleParamScope locale("ja_JP");
  // No Japanese table: English decides, by the English rule.
  EXPECT_STREQ(LOC_PLURAL("test_items", 1), "%D item");
}

TEST_F(LocalizeTest, MissingPluralIsReportedWithTheBareIdentifier) {
  LocaleParamScope locale("de_DE");
  plat::test::LogCapture capture("Localize", 0);
  // For 3 the lookup wants the "many" form, but both the returned text and the report carry the
  // identifier without a suffix.
  EXPECT_STREQ(loc::translatePlural("test_no_plural", 3, "P.cpp", 7), "test_no_plural");
  EXPECT_THAT(reports(capture),
              ElementsAre("Missing plural translation for \"test_no_plural\" (P.cpp:7)"));
}

TEST_F(LocalizeTest, FinishedTextWithPercentIsFormattedOnceOnFirstUse) {
  Localize::instance().add("en", "test_percent_ok", "Scale to 100%%");
  Localize::instance().add("en", "test_percent_bad", "100%");
  LocaleParamScope locale("en_US");
  rebuild();
  plat::test::LogCapture capture("Localize", 0);
  // Finished text goes through formatting even without arguments, so "100%%" comes out as "100%".
  EXPECT_STREQ(LOC_TEXT("test_percent_ok"), "Scale to 100%");
  // A lone percent sign is not a valid conversion, so it is doubled and reported. The second call
  // returns the same text without formatting or reporting it again, hence the single report
  // expected below.
  EXPECT_STREQ(LOC_TEXT("test_percent_bad"), "100%%");
  EXPECT_STREQ(LOC_TEXT("test_percent_bad"), "100%%");
  EXPECT_THAT(reports(capture), ElementsAre("Bad loc string for args - 100%"));
}

TEST_F(LocalizeTest, RawTextKeepsItsConversions) {
  Localize::instance().add("en", "test_raw_fmt", "%S of %D");
  LocaleParamScope locale("en_US");
  rebuild();
  // Raw text is a format for the caller to fill in, so it must come back unchanged on the first
  // use and on later ones.
  EXPECT_STREQ(LOC_RAW("test_raw_fmt"), "%S of %D");
  EXPECT_STREQ(LOC_RAW("test_raw_fmt"), "%S of %D");
}

TEST_F(LocalizeTest, SameTextRawAndFinishedEndsTheProcess) {
  // In this style the child process runs the test again from its start, so the text is also
  // registered and read raw there before the call that ends it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Localize::instance().add("en", "test_both_ways", "text");
  LocaleParamScope locale("en_US");
  rebuild();
  EXPECT_STREQ(LOC_RAW("test_both_ways"), "text");
  EXPECT_DEATH(LOC_TEXT("test_both_ways"),
               "Can't use same string as both raw and formatted - test_both_ways");
}

TEST_F(LocalizeTest, BadUtf8InACatalogueEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 0xC3 opens a two-byte sequence, but "(" cannot be its second byte. The check is made in add,
  // so a bad catalogue shows up when it is registered and not when the text is first used.
  EXPECT_DEATH(Localize::instance().add("en", "test_bad_utf8", "\xC3("),
               "Bad UTF-8 in test_bad_utf8");
}

TEST_F(LocalizeTest, FileTextOverridesTheCatalogueAndStaysValidWhenReplaced) {
  Localize& store = Localize::instance();
  store.add("fr", "test_override", "catalogue");
  LocaleParamScope locale("fr_FR");
  rebuild();
  EXPECT_STREQ(LOC_TEXT("test_override"), "catalogue");

  store.setText("fr", "test_override", "from a file");
  rebuild();
  // Callers keep such pointers without copying, so replacing a text and rebuilding the lookup must
  // leave the old characters in place. The check after the second rebuild reads through this
  // pointer again.
  const char* handedOut = LOC_TEXT("test_override");
  EXPECT_STREQ(handedOut, "from a file");

  // A later file replaces the text while a caller still holds the old one.
  store.setText("fr", "test_override", "from a later file");
  rebuild();
  EXPECT_STREQ(handedOut, "from a file");
  EXPECT_STREQ(LOC_TEXT("test_override"), "from a later file");
}

TEST_F(LocalizeTest, ReplacedTextForgetsHowItWasUsed) {
  Localize& store = Localize::instance();
  store.setText("en", "test_reuse", "%D raw");
  LocaleParamScope locale("en_US");
  rebuild();
  EXPECT_STREQ(LOC_RAW("test_reuse"), "%D raw");
  // Without a rebuild the new text already reaches the lookup, and the raw mark goes with the old
  // one. If the mark stayed, the finished use below would end the process.
  store.setText("en", "test_reuse", "shown");
  EXPECT_STREQ(LOC_TEXT("test_reuse"), "shown");
}

TEST_F(LocalizeTest, LocaleFileNamedForTheRegionWinsOverTheLanguage) {
  Localize& store = Localize::instance();
  store.add("fr", "test_region", "France");
  // For fr_CA the lookup tries "fr_CA" before "fr", so the regional text wins although it was
  // added later. For fr_FR the Canadian name is not in the list and "fr" answers.
  store.setText("fr_CA", "test_region", "Canada");
  {
    LocaleParamScope locale("fr_CA");
    EXPECT_STREQ(LOC_TEXT("test_region"), "Canada");
  }
  LocaleParamScope locale("fr_FR");
  EXPECT_STREQ(LOC_TEXT("test_region"), "France");
}

TEST_F(LocalizeTest, ReloadLogsTheListOnlyWhenItChanges) {
  LocaleParamScope locale("fr");
  // Opened after the scope has loaded French, so that list is not among the captured lines.
  plat::test::LogCapture capture("Localize", 30);
  locale.set("de");
  // Setting the same value again leads to the same list, so no second line is logged.
  locale.set("de");
  std::vector<std::string> lines;
  // Searching backwards from position 0 can match only at the start, so this keeps the lines that
  // begin with the prefix.
  for (const std::string& t : reports(capture))
    if (t.rfind("Locales ", 0) == 0) lines.push_back(t);
  EXPECT_THAT(lines, ElementsAre("Locales de_DE:en_US"));
}

TEST_F(LocalizeTest, ChangingTheParameterReloadsOnceInitialised) {
  Localize::instance().init({});
  LocaleParamScope locale("es");
  // Sets the parameter directly instead of through the scope, to show that after init a change of
  // the parameter is enough to reload the texts.
  loc::localeParam().setParam("pt-PT:de", plat::kPriorityPreference);
  EXPECT_EQ(loctest::storeLocales(), "pt_PT:de_DE:en_US");
  EXPECT_EQ(Localize::instance().localesText().c_str(), std::string("pt_PT:de_DE:en_US"));
}

TEST_F(LocalizeTest, DescriptionsOfParametersAreTranslated) {
  LocaleParamScope locale("de_DE");
  // plat asks for its parameter descriptions through its own function, and the German answer shows
  // that loc's lookup serves it as well.
  EXPECT_STREQ(plat::translateText("plat_param_log_keep_days"),
               "Protokolldateien X Tage lang aufbewahren.");
  EXPECT_STREQ(loc::localeParam().getDescription(), LOC_TEXT("loc_param_locale"));
}

}  // namespace
