/*
 * Registers the strings first, then checks the catalogue under its prefix and the text store.
 */
#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "rtp/RtpStrings.h"

TEST(RtpStrings, TheCatalogueHasItsKeysInFiveLanguages) {
  rtp::registerStrings();
  EXPECT_EQ(loctest::checkCatalogue(rtp::catalogue(), "rtp_"), 2u);
  loctest::expectTextsInStore(rtp::catalogue());
}
