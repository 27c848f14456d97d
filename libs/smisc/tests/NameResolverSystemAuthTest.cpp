// Run by CTest with libnss_wrapper preloaded over the accounts in tests/data:
// root (0), daemon (1, no real name), jane (501, "Jane Doe"), an account named
// 42 (600); groups root (0), daemon (1), staff (20) and one named 7 (700).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TestLocales.h"
#include "os/Accounts.h"
#include "score/Mode.h"
#include "smisc/NameResolverSystemAuth.h"
#include "sysauth/SecurityPrincipal.h"

namespace {

using smisc::NameResolverSystemAuth;

class NameResolverSystemAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::strstr(preload, "nss_wrapper"))
        << "run through CTest, which preloads libnss_wrapper with the fixture accounts";
    os::Passwd jane;
    ASSERT_NO_THROW(os::getPasswd(jane, true, "jane", 0)) << "the fixture accounts are not seen";
  }
  void TearDown() override { score::currentMode = score::kModeUser; }

  loctest::FakeSystemLocales system_{{}, ""};
  loctest::LocaleParamScope locale_{"en_US"};
  NameResolverSystemAuth resolver_;
};

TEST_F(NameResolverSystemAuthTest, UsersAndGroupsShowByReadableNames) {
  struct Case {
    const char* name;
    bool group;
    const char* shown;
    const char* canonical;
  } cases[] = {
      {"jane", false, "Jane Doe (jane)", "jane"},
      {"501", false, "Jane Doe (501=jane)", "jane"},
      {"0", false, "root (0=root)", "root"},
      // No real name: the account's name stands in for it.
      {"daemon", false, "daemon (daemon)", "daemon"},
      // A name made of digits is a name first.
      {"42", false, "Answer Account (42)", "42"},
      {"600", false, "Answer Account (600=42)", "42"},
      {"nobody-here", false, "Unknown user (nobody-here)", "nobody-here"},
      {"9999", false, "Unknown user (9999)", "9999"},
      {"501 ", false, "Unknown user (501 )", "501 "},
      {" 501", false, "Unknown user ( 501)", " 501"},
      {"Jane", false, "Unknown user (Jane)", "Jane"},
      {"staff", true, "staff", "staff"},
      {"20", true, "20 (=staff)", "staff"},
      {"7", true, "7", "7"},
      {"700", true, "700 (=7)", "7"},
      {"20 ", true, "Unknown group (20 )", "20 "},
      {"wheel", true, "Unknown group (wheel)", "wheel"},
      {"jane", true, "Unknown group (jane)", "jane"},
      {"staff", false, "Unknown user (staff)", "staff"},
      {"", true, "Unknown group ()", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group ? "group " : "user ") + c.name);
    EXPECT_STREQ(resolver_.displayName(c.name, c.group).get(), c.shown);
    EXPECT_STREQ(resolver_.canonicalName(c.name, c.group).get(), c.canonical);
  }
}

TEST_F(NameResolverSystemAuthTest, TheEmptyUserNameIsTheServersOwner) {
  score::currentMode = score::kModeService;
  EXPECT_STREQ(resolver_.displayName("", false).get(), "Tolmar Server owner [root]");
  // In the other modes the owner is the user this process runs as, which the
  // fixture knows only when it is root.
  score::currentMode = score::kModeUser;
  EXPECT_STREQ(resolver_.displayName("", false).get(), geteuid() == 0
                                                           ? "Tolmar Server owner [root]"
                                                           : "Tolmar Server owner [Unknown user]");
  score::currentMode = score::kModeVirtual;
  EXPECT_STREQ(resolver_.displayName("", false).get(), geteuid() == 0
                                                           ? "Tolmar Server owner [root]"
                                                           : "Tolmar Server owner [Unknown user]");
}

TEST_F(NameResolverSystemAuthTest, AsThePrincipalsResolverItSortsByReadableNames) {
  sysauth::SecurityPrincipal::setResolver(&resolver_);
  sysauth::SecurityPrincipalList list;
  list.parse("%20:v,jane:d,zz-unknown:v,0:f");
  // "Jane Doe (jane)" < "root (0=root)" < "Unknown user (zz-unknown)", then the group.
  EXPECT_STREQ(list.toString().get(), "jane:ckps,0:ckpqs,zz-unknown:s,%20:s");
  EXPECT_STREQ(list.at(3).getDisplayName().get(), "20 (=staff)");
  sysauth::SecurityPrincipal::setResolver(nullptr);
}

}  // namespace
