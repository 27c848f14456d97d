#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CatalogueCheck.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/Configuration.h"
#include "vwr/CEncryption.h"
#include "vwr/ConnParams.h"
#include "vwr/ServerRec.h"
#include "vwr/VwrStrings.h"

namespace vwr {
namespace {

TEST(ConnParams, DefaultsOfTheSessionParameters) {
  plat::Configuration config("Connection");
  registerConnParams(config);
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"Quality", "Auto"},          {"Encryption", "Server"},
      {"Scaling", "FitAutoAspect"}, {"SendPointerEvents", "1"},
      {"ServerCutText", "1"},       {"SendVolumeKeys", "0"},
      {"WarnUnencrypted", "1"},     {"KeepAliveInterval", "60"},
      {"BumpScrollSpeed", "10"},    {"PasswordKeystrokesTime", "30"},
      {"ProtocolVersion", ""},      {"DynamicResolution", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ConfigParameter* p = config.find(c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getValueStr().c_str(), c.value);
  }
  EXPECT_FALSE(config.set("BumpScrollSpeed", "0", 20));
  EXPECT_FALSE(config.set("ClipboardKeystrokesEnable", "3", 20));
  EXPECT_TRUE(config.set("Encryption", "alwaysmaximum", 20));
  EXPECT_EQ(config.getIntParam("Encryption")->getInt(), 1);
}

TEST(ConnParams, UserNameReadsExpandedAndWritesEscaped) {
  plat::Configuration config("Connection");
  registerConnParams(config);
  UserNameParam user(config);
  const std::string login = loginName().c_str();

  config.set("UserName", "$USER", 10);
  EXPECT_EQ(std::string(user.get().get()), login);
  EXPECT_EQ(user.getPriority(), 10);

  // The expanded value is already the text: nothing is written at 20.
  EXPECT_TRUE(user.set(login.c_str(), 20));
  EXPECT_EQ(user.getPriority(), 10);

  EXPECT_TRUE(user.set("cost$5", 20));
  EXPECT_EQ(user.getPriority(), 20);
  EXPECT_STREQ(config.getStringParam("UserName")->get(), "cost$$5");
  EXPECT_STREQ(user.get().get(), "cost$5");

  EXPECT_TRUE(user.set("$USER", 20));  // a literal, not the login name
  EXPECT_STREQ(user.get().get(), "$USER");
}

TEST(VwrMessages, CatalogueHasTheCommonForm) {
  registerMessages();
  EXPECT_EQ(loctest::checkCatalogue(catalogue(), "vwr_"), 42u);
  for (const char* id : {"vwr_viewer_app_name_r", "vwr_viewer_closed", "vwr_desc_quality"})
    EXPECT_NE(loc::Localize::instance().tableText("en", id), nullptr) << id;
  for (const char* lang : {"de", "es", "fr", "en", "pt"})
    EXPECT_STREQ(loc::Localize::instance().tableText(lang, "vwr_viewer_app_name_r"),
                 "Tessaly\u00ae Rezuroz");
}

TEST(VwrMessages, ParameterDescriptionsAreKnown) {
  plat::Configuration config("Connection");
  registerConnParams(config);
  registerMessages();
  for (plat::ConfigIterator i(&config); i; i.next()) {
    const char* id = i->getLocDesc();
    ASSERT_NE(id, nullptr) << i->getName();
    if (std::string(id).rfind("vwr_", 0) != 0) continue;  // other catalogues' texts
    EXPECT_NE(loc::Localize::instance().tableText("en", id), nullptr) << id;
  }
}

// The texts in English, whatever the machine's settings.
class EnglishTexts : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
  }
  static void TearDownTestSuite() {
    loc::localeParam().unset(plat::kPriorityPreference);
    loc::Localize::instance().reload();
  }
};

using CEncryption = EnglishTexts;

TEST_F(CEncryption, TooltipListsEveryChoice) {
  EXPECT_EQ(std::string(encryptionTooltip().get()),
            "Configure encryption settings:\n"
            "  Let Tolmar Server choose: Use Tolmar Server's encryption preference\n"
            "  Always maximum: Support only maximum-strength encryption\n"
            "  Always on: Do not support unencrypted connections\n"
            "  Prefer on: Use an encrypted connection if possible\n"
            "  Prefer off: Use an unencrypted connection if possible\n");
}

}  // namespace
}  // namespace vwr
