/*
 * Runs the shared catalogue check on the qvutil_ texts, expecting 8 back, and looks up registered
 * texts in English and German.
 */
#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "loc/Localize.h"
#include "qvutil/QvutilStrings.h"

namespace {

TEST(QvutilStrings, TheCatalogueHasItsTextsInFiveLanguages) {
  EXPECT_EQ(loctest::checkCatalogue(qvutil::catalogue(), "qvutil_"), 8u);
}

TEST(QvutilStrings, RegisteringAddsTheTextsToTheStore) {
  // The second call checks that registering again leaves the lookups working.
  qvutil::registerMessages();
  qvutil::registerMessages();
  EXPECT_STREQ(loc::Localize::instance().tableText("en", "qvutil_editmenu_select_all"),
               "Select All");
  EXPECT_STREQ(loc::Localize::instance().tableText("de", "qvutil_editmenu_copy"), "Kopieren");
}

}  // namespace
