/*
 * Checks the printing texts: the catalogue's count, that registering twice does no harm, and the
 * word order of suggested printer names in five locales.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CatalogueCheck.h"
#include "TestLocales.h"
#include "loc/Localize.h"
#include "print/PrintStrings.h"
#include "print/PrinterIniProxy.h"

namespace {

TEST(PrintStrings, CatalogueHasEveryTextInFiveLanguages) {
  EXPECT_EQ(loctest::checkCatalogue(print::catalogue(), "print_"), 31u);
}

TEST(PrintStrings, ASecondRegistrationChangesNoText) {
  print::registerStrings();
  print::RegisterStrings again;
  loctest::expectTextsInStore(print::catalogue());
}

TEST(PrintStrings, TheSuggestedNamePutsTheDescriptionFirstInEveryLanguage) {
  for (const char* locale : {"de_DE", "es_ES", "fr_FR", "en_US", "pt_BR"}) {
    loctest::LocaleParamScope scope(locale);
    const std::string name = print::suggestedPrinterName("LaserJet", "studio").get();
    SCOPED_TRACE(locale);
    EXPECT_EQ(name.rfind("LaserJet", 0), 0u) << name;
    // The last "studio" must start exactly six characters before the end, so nothing may follow
    // the host name.
    EXPECT_EQ(name.size() - name.rfind("studio"), std::strlen("studio")) << name;
  }
}

}  // namespace
