/*
 * Checks that a LocaleSetter switches both the translated texts and the POSIX locale of its own
 * thread, and that its end restores what was there before. The fixture makes German the process
 * locale on top of a faked system list, and each test then nests setters, probes locale names or
 * uses a second thread. The decimal sign stands for the POSIX side: a comma in German and French,
 * a point in "C". Probe results are cached across calls, so the fixture clears them before each
 * test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "TestLocales.h"
#include "loc/LocaleSetter.h"
#include "loc/Localize.h"

namespace {

using loc::LocaleSetter;
using loctest::LocaleParamScope;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// nl_langinfo reads the locale in effect for the calling thread, so this shows a per-thread
// switch.
std::string radix() { return nl_langinfo(RADIXCHAR); }

class LocaleSetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skipped test still runs TearDown; locale_ is then null and the reset does nothing.
    if (!loctest::useTestLocales()) GTEST_SKIP() << "localedef cannot make test locales";
    // Results cached by earlier tests could otherwise answer for the locales set up just above.
    loc::detail::clearProbeCache();
    locale_ = std::make_unique<LocaleParamScope>("de");
  }
  void TearDown() override { locale_.reset(); }

  // Declared before locale_, so the faked system list is there first and outlives it.
  loctest::FakeSystemLocales system_{{}, ""};
  std::unique_ptr<LocaleParamScope> locale_;
};

TEST_F(LocaleSetterTest, RequestedLocaleSwitchesTextsAndPosixLocaleOfTheThread) {
  ASSERT_STREQ(LOC_TEXT("loc_time_yesterday"), "gestern");
  // Without a setter the texts are already German, from the process map, while the thread's POSIX
  // locale is still "C".
  ASSERT_EQ(radix(), ".");
  {
    LocaleSetter setter("fr");
    EXPECT_STREQ(setter.record().name.get(), "fr_FR.UTF-8");
    EXPECT_EQ(setter.record().kind, loc::kCodesetUtf8);
    EXPECT_STREQ(LOC_TEXT("loc_time_yesterday"), "hier");
    // French uses the singular for zero, so the form depends on the language and not on a test for
    // one.
    EXPECT_STREQ(LOC_PLURAL("loc_period_day", 0), "%D jour");
    EXPECT_EQ(radix(), ",");
    std::vector<std::string> names;
    for (const plat::String& n : loc::TransMap::current()->locales()) names.push_back(n.c_str());
    // The request "fr" gains its region in front, and English closes the list as the fallback.
    EXPECT_THAT(names, ElementsAre("fr_FR", "fr", "en_US", "en"));
  }
  EXPECT_STREQ(LOC_TEXT("loc_time_yesterday"), "gestern");
  EXPECT_EQ(radix(), ".");
  EXPECT_EQ(LocaleSetter::current(), nullptr);
}

TEST_F(LocaleSetterTest, SetterWithoutRequestTakesTheOuterLocale) {
  LocaleSetter outer("de");
  {
    LocaleSetter inner(nullptr);
    EXPECT_STREQ(inner.record().name.get(), outer.record().name.get());
    EXPECT_EQ(inner.record().kind, outer.record().kind);
    EXPECT_STREQ(LOC_TEXT("loc_time_tomorrow"), "morgen");
    // The record of the thread is now that of the inner setter, which took it from the outer one.
    EXPECT_STREQ(loc::currentLocaleRecord().name.get(), "de_DE.UTF-8");
  }
  // The end of the inner setter makes the outer one current again.
  EXPECT_EQ(LocaleSetter::current(), &outer);
}

TEST_F(LocaleSetterTest, SetterWithoutRequestOrOuterTakesTheProcessLocale) {
  // The process locale does not reach the thread's record until a setter is made, even one with an
  // empty request.
  EXPECT_STREQ(loc::currentLocaleRecord().name.get(), "C");
  LocaleSetter setter("");
  EXPECT_STREQ(setter.record().name.get(), loc::processLocale().name.get());
  EXPECT_STREQ(setter.record().name.get(), "de_DE.UTF-8");
  EXPECT_EQ(radix(), ",");
}

TEST_F(LocaleSetterTest, UnsupportedLocaleStillLooksUpItsOwnTexts) {
  // The text is stored under the bare language, while the request below also names a region.
  loc::Localize::instance().add("xx", "test_setter_xx", "xx text");
  plat::test::LogCapture capture("Localize", 30);
  LocaleSetter setter("xx_YY");
  EXPECT_THAT(capture.textsFrom("Localize"), ElementsAre("No OS support for locale \"xx_YY\""));
  // The "C" of this system has a UTF-8 form.
  EXPECT_THAT(setter.record().name.c_str(), StartsWith("C"));
  EXPECT_EQ(radix(), ".");
  // The lookup goes from "xx_YY" to "xx" and finds the added text there; the next one finds
  // nothing under either name and ends in English.
  EXPECT_STREQ(LOC_TEXT("test_setter_xx"), "xx text");
  EXPECT_STREQ(LOC_TEXT("loc_time_yesterday"), "yesterday");
}

TEST_F(LocaleSetterTest, SettersOfOtherThreadsDoNotShowHere) {
  // Phase 1 means the other thread holds its French setter, 2 that this thread has finished
  // checking. The setter thus stays alive during the checks.
  std::atomic<int> phase{0};
  std::string otherText;
  std::thread other([&] {
    LocaleSetter setter("fr");
    otherText = LOC_TEXT("loc_time_tomorrow");
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();
  });
  while (phase.load() != 1) std::this_thread::yield();
  EXPECT_STREQ(LOC_TEXT("loc_time_tomorrow"), "morgen");
  EXPECT_EQ(radix(), ".");
  phase = 2;
  other.join();
  // Read only after join(), so the string is not shared between running threads.
  EXPECT_EQ(otherText, "demain");
}

TEST_F(LocaleSetterTest, DestroyingOutOfOrderEndsTheProcess) {
  // This style runs the test binary again for the dying child, instead of carrying on in a bare
  // fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The outer setter goes while the inner one is still current. The pattern is the asserted
  // condition as spelled in the destructor of TransMap, so the wording of that expression matters
  // here.
  EXPECT_DEATH(
      {
        auto outer = std::make_unique<LocaleSetter>(nullptr);
        auto inner = std::make_unique<LocaleSetter>(nullptr);
        outer.reset();
      },
      "thrInst == this");
}

TEST_F(LocaleSetterTest, ProbingPrefersUtf8AndIsCached) {
  struct Case {
    const char* name;
    bool supported;
    const char* used;
    uint32_t kind;
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", true, "fr_FR.UTF-8", loc::kCodesetUtf8},
      // The system's en_US is ISO-8859-1; a UTF-8 form exists beside it.
      {"en_US", true, "en_US.UTF-8", loc::kCodesetUtf8},
      {"de_DE", true, "de_DE.UTF-8", loc::kCodesetUtf8},
      // The modifier stays with the codeset variant.
      {"de_DE@euro", true, "de_DE.UTF-8@euro", loc::kCodesetUtf8},
      {"xx_YY", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    loc::LocaleRecord record;
    EXPECT_EQ(loc::probeLocale(c.name, record), c.supported) << c.name;
    // The name and kind are compared only for a supported locale.
    if (!c.supported) continue;
    EXPECT_STREQ(record.name.get(), c.used) << c.name;
    EXPECT_EQ(record.kind, c.kind) << c.name;
  }
  // "en_US" was probed in the loop above, so asking again must add exactly one hit.
  int hits = loc::detail::probeCacheHits();
  loc::LocaleRecord again;
  EXPECT_TRUE(loc::probeLocale("en_US", again));
  EXPECT_STREQ(again.name.get(), "en_US.UTF-8");
  EXPECT_EQ(loc::detail::probeCacheHits(), hits + 1);
}

TEST_F(LocaleSetterTest, ProbingLeavesTheLocaleOfOtherThreadsAlone) {
  // A null name only queries. The result is copied because later setlocale calls may overwrite its
  // buffer.
  std::string before = setlocale(LC_ALL, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  // This thread follows the process-wide locale, which a probe must not touch.
  std::thread watcher([&] {
    while (!done.load()) {
      // The "C" locale has one byte per character at most and a UTF-8 locale more, so a probe that
      // switched the whole process would show here.
      if (MB_CUR_MAX != 1) changes++;
    }
  });
  for (int i = 0; i < 200; i++) {
    // Without this, the probes after the first round would be answered from the cache and exercise
    // nothing.
    loc::detail::clearProbeCache();
    loc::LocaleRecord record;
    loc::probeLocale("fr_FR.UTF-8", record);
    loc::probeLocale("de_DE", record);
  }
  done = true;
  watcher.join();
  EXPECT_EQ(changes.load(), 0);
  EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
}

TEST_F(LocaleSetterTest, ProcessLocaleFromAListLogsUnsupportedNames) {
  plat::test::LogCapture capture("Localize", 30);
  loc::LocaleList list;
  list.emplace_back("xx_YY");
  list.emplace_back("fr_FR");
  loc::setProcessLocale(list);
  // The unsupported first name is logged and passed over, and the next one in the list is used.
  EXPECT_STREQ(loc::processLocale().name.get(), "fr_FR.UTF-8");
  EXPECT_THAT(capture.textsFrom("Localize"), ElementsAre("No OS support for locale \"xx_YY\""));
}

TEST_F(LocaleSetterTest, WordWrapRunsInTheProcessLocale) {
  plat::DString text("one two three four");
  EXPECT_STREQ(loc::wordWrap(text, 9, 2).c_str(), plat::DString(text).wordWrap(9, 2).c_str());
  // The call leaves no setter behind on this thread.
  EXPECT_EQ(LocaleSetter::current(), nullptr);
}

}  // namespace
