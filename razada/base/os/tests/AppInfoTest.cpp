#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "os/AppInfo.h"

namespace {

// The identity is process-wide: checks of the unset state run in a fresh
// process of their own.
class AppInfoUnset : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AppInfoUnset, GettersAnswerEmptyWhenAskedAndAbortOtherwise) {
  EXPECT_EXIT(
      {
        bool ok = !os::isAppNameSet() && !os::isAppInfoComplete() &&
                  std::strcmp(os::getAppName(true), "") == 0 &&
                  std::strcmp(os::getAppCompany(true), "") == 0 &&
                  std::strcmp(os::getAppPathComp(true), "") == 0 &&
                  std::strcmp(os::getAppGroup(true), "") == 0 &&
                  std::strcmp(os::getAppDisplayName(true), "") == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_DEATH(os::getAppName(false), "emptyIfUnset \\|\\| app");
  EXPECT_DEATH(os::getAppPathComp(false), "emptyIfUnset \\|\\| pathComp");
  EXPECT_DEATH(os::setAppName(nullptr), "Assertion 'a' failed");
  EXPECT_DEATH(os::setAppGroup(nullptr), "Assertion 'g' failed");
}

const char* fakeTranslate(const char* id) {
  return std::strcmp(id, "app_display") == 0 ? "Translated Name" : id;
}

TEST(AppInfo, DisplayNamePrefersTranslatedIdThenNameThenAppName) {
  os::setAppInfo("viewer", "Tessaly", "tolmar", nullptr, nullptr);
  EXPECT_TRUE(os::isAppNameSet());
  EXPECT_TRUE(os::isAppInfoComplete());
  EXPECT_STREQ(os::getAppDisplayName(), "viewer");

  os::setAppInfo("viewer", "Tessaly", "tolmar", nullptr, "Shown Name");
  EXPECT_STREQ(os::getAppDisplayName(), "Shown Name");

  os::setAppInfo("viewer", "Tessaly", "tolmar", "app_display", "Shown Name");
  os::setAppTextTranslator(fakeTranslate);
  EXPECT_STREQ(os::getAppDisplayName(), "Translated Name");
  os::setAppTextTranslator(nullptr);
  EXPECT_STREQ(os::getAppDisplayName(), "app_display");

  // Setting a display name forgets the identifier.
  os::setAppDisplayName("Other");
  EXPECT_STREQ(os::getAppDisplayName(), "Other");

  EXPECT_STREQ(os::getAppName(), "viewer");
  EXPECT_STREQ(os::getAppCompany(), "Tessaly");
  EXPECT_STREQ(os::getAppPathComp(), "tolmar");
  os::setAppName("other");
  EXPECT_STREQ(os::getAppName(), "other");
  os::setAppGroup("grp");
  EXPECT_STREQ(os::getAppGroup(), "grp");
}

TEST(AppInfo, RegisteredSignIsRemovedWherever) {
  os::setAppInfo("viewer", "Tessaly", "tolmar", nullptr, "Viewer\xc2\xae");
  EXPECT_STREQ(os::getAppDisplayNameRegistered(), "Viewer");
  os::setAppDisplayName("Tol\xc2\xaemar Viewer\xc2\xae");
  EXPECT_STREQ(os::getAppDisplayNameRegistered(), "Tolmar Viewer");
}

TEST(AppInfo, IncompleteWithoutCompany) {
  os::setAppInfo("viewer", nullptr, "tolmar", nullptr, nullptr);
  EXPECT_FALSE(os::isAppInfoComplete());
  EXPECT_STREQ(os::getAppCompany(true), "");
}

}  // namespace
