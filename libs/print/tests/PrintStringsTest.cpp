#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "loc/Localize.h"
#include "print/PrintStrings.h"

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

}  // namespace
