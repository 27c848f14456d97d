#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "TestLocales.h"
#include "hosted/HostedStrings.h"
#include "loc/Localize.h"

namespace {

TEST(HostedStrings, CatalogueHasTheSameTextsInEveryLanguage) {
  EXPECT_EQ(loctest::checkCatalogue(hosted::catalogue(), "hosted_"), 7u);
}

TEST(HostedStrings, LookupsFallBackToEnglish) {
  // Registration runs once however often it is asked for.
  hosted::registerStrings();
  hosted::RegisterStrings again;
  struct Case {
    const char* locale;
    const char* text;
  } cases[] = {
      {"fr_FR", "Connexion cloud"},  {"de_DE", "Cloud-Verbindung"}, {"pt_BR", "Conexão em nuvem"},
      {"en_US", "Cloud connection"}, {"it_IT", "Cloud connection"},
  };
  for (const Case& c : cases) {
    loctest::LocaleParamScope locale(c.locale);
    EXPECT_STREQ(loc::findTranslation("hosted_iounknown", false), c.text) << c.locale;
  }
}

}  // namespace
