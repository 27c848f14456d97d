#include <gtest/gtest.h>

#include "CatalogueCheck.h"
#include "loc/Localize.h"
#include "screenrecorder/ScreenRecorderStrings.h"

namespace {

TEST(ScreenRecorderStrings, CatalogueHasEveryTextInFiveLanguages) {
  EXPECT_EQ(loctest::checkCatalogue(screenrecorder::catalogue(), "screenrecorder_"), 71u);
}

TEST(ScreenRecorderStrings, ASecondRegistrationChangesNoText) {
  screenrecorder::registerStrings();
  screenrecorder::RegisterStrings again;
  const loc::Catalogue& c = screenrecorder::catalogue();
  for (size_t l = 0; l < c.count; l++)
    for (size_t i = 0; i < c.languages[l].count; i++)
      EXPECT_EQ(loc::Localize::instance().tableText(c.languages[l].language,
                                                    c.languages[l].entries[i].id),
                c.languages[l].entries[i].text)
          << c.languages[l].language << " " << c.languages[l].entries[i].id;
}

}  // namespace
