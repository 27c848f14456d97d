/*
 * Checks the platform and localisation catalogues as they stand in the translation store, then
 * formats some of their texts. The tests share the one Localize instance of the process, so a test
 * that changes a text has to put it back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CatalogueCheck.h"
#include "TestLocales.h"
#include "loc/FormatArgs.h"
#include "loc/LocStrings.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/PlatStrings.h"

namespace {

using loc::Localize;

TEST(Catalogue, PlatformCatalogueForm) {
  // The number of English identifiers; adding or removing one changes it here too.
  EXPECT_EQ(loctest::checkCatalogue(plat::catalogue(), "plat_"), 19u);
}

TEST(Catalogue, LocalisationCatalogueForm) {
  EXPECT_EQ(loctest::checkCatalogue(loc::catalogue(), "loc_"), 27u);
}

TEST(Catalogue, TextsAreRegisteredAtLoadTimeWithoutCopies) {
  for (const loc::Catalogue* c : {&plat::catalogue(), &loc::catalogue()}) {
    for (size_t l = 0; l < c->count; l++) {
      const loc::CatalogueLanguage& lang = c->languages[l];
      // The addresses are compared, not the characters, which is what shows that the store took no
      // copy.
      for (size_t i = 0; i < lang.count; i++)
        EXPECT_EQ(Localize::instance().tableText(lang.language, lang.entries[i].id),
                  lang.entries[i].text)
            << lang.language << " " << lang.entries[i].id;
    }
  }
}

TEST(Catalogue, RegisteringAgainChangesNothing) {
  // A text given for a registered identifier would stay out anyway (the
  // first one wins); the count keeps a second run from even trying.
  Localize::instance().setText("en", "loc_time_tomorrow", "changed");
  loc::registerStrings();
  plat::registerStrings();
  // The changed text acts as a marker: a registration that overwrote it would bring back
  // "tomorrow".
  EXPECT_STREQ(Localize::instance().tableText("en", "loc_time_tomorrow"), "changed");
  // Later tests in the same process read this text from the shared store.
  Localize::instance().setText("en", "loc_time_tomorrow", "tomorrow");
}

TEST(Catalogue, SeparatorsTakeTheirArgumentsByNumber) {
  loc::FmtArgs args("Monday", "10:00");
  plat::String out;
  loc::formatArgs(out, Localize::instance().tableText("en", "loc_timedate_separator"), args.head());
  EXPECT_STREQ(out.get(), "Monday, 10:00");
  // A translation may put the second before the first.
  loc::formatArgs(out, "%2$S, %1$S", args.head());
  EXPECT_STREQ(out.get(), "10:00, Monday");
}

TEST(Catalogue, UsageTextsFormatTheirArgument) {
  loctest::FakeSystemLocales system({}, "");
  loctest::LocaleParamScope locale("es");
  loc::FmtArgs args("-x");
  // The raw lookup keeps the "%S" of the Spanish text for the argument list to fill.
  plat::DString text(plat::DString::LocFmt{}, LOC_RAW("plat_bad_argument"), args.head());
  EXPECT_STREQ(text.c_str(), "Argumento no válido '-x'.");
}

}  // namespace
