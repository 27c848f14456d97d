#include <gtest/gtest.h>

#include <string>

#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "qvauth/Permissions.h"

namespace {

using qvauth::Permissions;

TEST(Permissions, ParsesAndWritesTheTextForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},     {"skp!c", "kps!c"}, {"f", "ckpqs"},  {"d!q", "ckps!q"}, {"v", "s"},
      {"i", "ckp"}, {"!s", "!s"},       {"sk!s", "k!s"}, {"zab", "abz"},    {"f!f", "!ckpqs"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Permissions(c.in).toString(), c.out) << c.in;
  EXPECT_STREQ(Permissions(nullptr).toString(), "");
}

TEST(Permissions, RefusesInvalidText) {
  for (const char* bad : {"S", "s!k!p", "s k", "1", "s-"}) {
    try {
      Permissions p(bad);
      ADD_FAILURE() << bad;
    } catch (const Permissions::ParseException& e) {
      EXPECT_EQ(std::string(e.msg()), std::string("Invalid permissions string: ") + bad);
    }
  }
}

TEST(Permissions, MergeDeniesWhenEitherDenies) {
  Permissions a("sk!p");
  a.merge(Permissions("pc!k"));
  EXPECT_STREQ(a.toString(), "cs!kp");
  EXPECT_TRUE(a.anyGranted());
  EXPECT_FALSE(Permissions("!s").anyGranted());
  EXPECT_TRUE(Permissions("sk") == Permissions("ks"));
}

TEST(Permissions, DefinedGroupsGoInFrontOfQ) {
  auto letters = [] {
    std::string s;
    for (const auto& d : Permissions::definitions()) s += d.letter;
    return s;
  };
  EXPECT_EQ(letters(), "skpcq");
  Permissions::defineGroup('l', "qvauth_permissions_listen_desc", "fd", "AcceptAudio");
  Permissions::defineGroup('h', "chat", "f", nullptr);
  EXPECT_EQ(letters(), "skpclhq");
  EXPECT_EQ(Permissions::groupMembers('d'), "skpcl");
  EXPECT_STREQ(Permissions("d").toString(), "cklps");
  ASSERT_TRUE(Permissions::lookup('l'));
  EXPECT_EQ(Permissions::lookup('l')->params, std::vector<std::string>{"AcceptAudio"});
  Permissions::undefineGroup('h');
  Permissions::undefineGroup('l');
  EXPECT_EQ(letters(), "skpcq");
  EXPECT_STREQ(Permissions("f").toString(), "ckpqs");
  EXPECT_EQ(Permissions::lookup('l'), nullptr);
}

TEST(Permissions, DescriptionNamesPresetsElseCustom) {
  static bool english = [] {
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
    return true;
  }();
  (void)english;
  EXPECT_STREQ(qvauth::permissionsDescription("f").c_str(), "Full access");
  EXPECT_STREQ(qvauth::permissionsDescription("skpc").c_str(), "Standard");
  EXPECT_STREQ(qvauth::permissionsDescription("s").c_str(), "View only");
  EXPECT_STREQ(qvauth::permissionsDescription("sk").c_str(), "Custom (sk)");
  EXPECT_STREQ(qvauth::permissionsDescription("S?").c_str(), "Custom (S?)");
}

}  // namespace
