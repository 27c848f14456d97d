#include <gtest/gtest.h>

#include <cstring>

#include "ServerConfig.h"
#include "TestLocales.h"
#include "plat/Exception.h"
#include "svr/SEncryption.h"

namespace {

using svr::SEncryption;

class SEncryptionTest : public ::testing::Test {
 protected:
  loctest::FakeSystemLocales system_{{}, ""};
  loctest::LocaleParamScope locale_{"en_US"};
};

TEST_F(SEncryptionTest, ValuesNameTheirLevelsWithCaseIgnoredAndNothingElse) {
  struct Case {
    const char* value;
    int level;
  } cases[] = {
      {"AlwaysMaximum", 0}, {"alwaysmaximum", 0},
      {"ALWAYSON", 1},      {"PreferOn", 2},
      {"preferOff", 3},     {"AlwaysOff", 4},
      {" AlwaysOn", 5},     {"AlwaysOn ", 5},
      {"Always On", 5},     {"", 5},
      {nullptr, 5},         {"Custom", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    EXPECT_EQ(SEncryption::parseLevel(c.value), c.level);
  }
}

TEST_F(SEncryptionTest, EachLevelHasItsValueNameAndSettingText) {
  struct Case {
    int level;
    const char* value;
    const char* name;
    const char* setting;
  } cases[] = {
      {0, "AlwaysMaximum", "Always maximum", "Always maximum (256-bit AES)"},
      {1, "AlwaysOn", "Always on", "Always on (at least 128-bit AES)"},
      {2, "PreferOn", "Prefer on", "Custom"},
      {3, "PreferOff", "Prefer off", "Custom"},
      {4, "AlwaysOff", "Always off", "Custom"},
      {5, "given", "", ""},
      {7, "given", "", ""},
      {-1, "given", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_STREQ(SEncryption::levelValue(c.level, "given").get(), c.value);
    EXPECT_STREQ(SEncryption::levelDisplayName(c.level).get(), c.name);
    EXPECT_STREQ(SEncryption::levelSettingText(c.level).get(), c.setting);
    if (c.level >= 0 && c.level <= 4)
      EXPECT_EQ(SEncryption::parseLevel(SEncryption::levelValue(c.level, nullptr).get()), c.level);
  }
  EXPECT_TRUE(SEncryption::levelValue(5, nullptr).isNull());
}

TEST_F(SEncryptionTest, TheLevelCountsOnlyWhileTheSecurityTypesAreDerived) {
  struct Case {
    const char* secTypes;
    const char* encryption;
    bool autoTypes;
    int level;
  } cases[] = {
      {"<auto>", "AlwaysOn", true, 1}, {"<AUTO>", "preferoff", true, 3},
      {"<Auto>", "Strong", true, 5},   {"RA2:256+", "AlwaysMaximum", false, 5},
      {"", "AlwaysOn", false, 5},      {"<auto> ", "AlwaysOn", false, 5},
      {"auto", "AlwaysOn", false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.secTypes) + " / " + c.encryption);
    svrtest::ServerConfig server(c.secTypes, c.encryption, "SystemAuth");
    EXPECT_EQ(SEncryption::isAutoSecTypes(server.config()), c.autoTypes);
    EXPECT_EQ(SEncryption::getLevel(server.config()), c.level);
  }
}

TEST_F(SEncryptionTest, AConfigurationWithoutTheParameterThrows) {
  plat::Configuration empty("server");
  try {
    SEncryption::getLevel(empty);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Parameter SecurityTypes not found");
  }
}

}  // namespace
