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
  loctest::expectTextsInStore(screenrecorder::catalogue());
}

}  // namespace
