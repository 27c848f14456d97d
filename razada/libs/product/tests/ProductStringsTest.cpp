#include <gtest/gtest.h>

#include <cstring>

#include "CatalogueCheck.h"
#include "loc/Localize.h"
#include "product/ProductStrings.h"

namespace {

TEST(ProductStrings, TheCatalogueHasItsTextsInFiveLanguages) {
  EXPECT_EQ(loctest::checkCatalogue(product::catalogue(), "product_"), 7u);
}

TEST(ProductStrings, TheMarkedUpInformationLinksTheAcknowledgementsInEveryLanguage) {
  product::registerStrings();
  for (const char* lang : {"de", "es", "fr", "en", "pt"}) {
    const char* text = loc::Localize::instance().tableText(lang, "product_info_marked_up_fmt");
    ASSERT_NE(text, nullptr) << lang;
    EXPECT_NE(std::strstr(text, "<a href=\"%S\">"), nullptr) << lang;
    EXPECT_EQ(std::strncmp(text, "<div style=\"text-align:left\">", 29), 0) << lang;
  }
  EXPECT_STREQ(loc::Localize::instance().tableText("en", "product_about_fmt"),
               "About Tessaly Rezuroz %S");
}

}  // namespace
