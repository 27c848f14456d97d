#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "qvauth/QvauthStrings.h"

TEST(QvauthStrings, CatalogueIsCompleteAndOrdered) {
  EXPECT_EQ(loctest::checkCatalogue(qvauth::catalogue(), "qvauth_"), 20u);
}
