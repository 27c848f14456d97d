#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "sso/SsoStrings.h"

namespace {

// The module's catalogue in its five languages; one key of the server's
// Windows acceptor ("sspi_") shares it.
TEST(SsoStrings, CatalogueHasItsKeysInEveryLanguage) {
  EXPECT_EQ(loctest::checkCatalogue(sso::catalogue(), "s"), 8u);
  loctest::expectTextsInStore(sso::catalogue());
}

}  // namespace
