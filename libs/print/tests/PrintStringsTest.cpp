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
  const loc::Catalogue& c = print::catalogue();
  for (size_t l = 0; l < c.count; l++)
    for (size_t i = 0; i < c.languages[l].count; i++)
      EXPECT_EQ(loc::Localize::instance().tableText(c.languages[l].language,
                                                    c.languages[l].entries[i].id),
                c.languages[l].entries[i].text)
          << c.languages[l].language << " " << c.languages[l].entries[i].id;
}

TEST(PrintStrings, TheSuggestedNamePutsTheDescriptionFirstInEveryLanguage) {
  for (const char* locale : {"de_DE", "es_ES", "fr_FR", "en_US", "pt_BR"}) {
    loctest::LocaleParamScope scope(locale);
    const std::string name = print::suggestedPrinterName("LaserJet", "studio").get();
    SCOPED_TRACE(locale);
    EXPECT_EQ(name.rfind("LaserJet", 0), 0u) << name;
    EXPECT_EQ(name.size() - name.rfind("studio"), std::strlen("studio")) << name;
  }
}

}  // namespace
