// Single sign-on's pieces that need no provider: the redirect URI forms,
// masked URLs in the log, the organisation identifier and its store.
#include <gtest/gtest.h>

#include <string>

#include "ScratchDir.h"
#include "TestDaemon.h"
#include "hostedremoteaccess/SignInSso.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "qvutil/ConfigStore.h"

namespace {

using hostedremoteaccess::oidcOrgIdentifierParam;
using hostedremoteaccess::SignInSso;

TEST(SignInSso, RedirectUriForEachProviderType) {
  plat::ConfigParameter* portal = plat::Configuration::global()->find("_PortalUri");
  ASSERT_NE(portal, nullptr);
  EXPECT_STREQ(SignInSso::redirectUri("com.tessaly.tolmarviewer.sso", "OIDC").c_str(),
               "com.tessaly.tolmarviewer.sso://localhost/login");
  // An empty portal address leaves the path alone at the front.
  portal->setParam("", plat::kPriorityPreference);
  EXPECT_STREQ(SignInSso::redirectUri("com.tessaly.tolmarviewer.sso", "OKTA").c_str(),
               "/sso_client_callback?sso_uri=com.tessaly.tolmarviewer.sso://localhost/login");
  portal->setParam("https://portal.example", plat::kPriorityPreference);
  EXPECT_STREQ(SignInSso::redirectUri("s", "OKTA").c_str(),
               "https://portal.example/sso_client_callback?sso_uri=s://localhost/login");
  portal->unset(plat::kPriorityPreference);
}

TEST(SignInSso, LoggedUrlsHaveTheirValuesMasked) {
  const struct {
    const char* url;
    const char* masked;
  } rows[] = {
      {"s://localhost/login#code=abc&state=xyz", "s://localhost/login#code=...&state=..."},
      {"https://idp/authorize?nonce=n1&state=s1", "https://idp/authorize?nonce=...&state=..."},
      {"https://h/a?x=1#code=2&error", "https://h/a?x=...#code=...&error"},
      {"https://h/path=kept", "https://h/path=kept"},
      {"s://localhost/login#code=a=b", "s://localhost/login#code=..."},
  };
  for (const auto& r : rows) EXPECT_STREQ(SignInSso::maskedUrl(r.url).c_str(), r.masked) << r.url;
  EXPECT_STREQ(SignInSso::maskedUrl(nullptr).c_str(), "");
}

TEST(SignInSso, OrgIdentifierIsSavedClearedAndKnowsPolicy) {
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  if (!os::getAppName(true)[0]) os::setAppName("qtmconnect");
  plat::StringParameter& org = oidcOrgIdentifierParam();
  {
    qvutil::ConfigStoreFile store(nullptr, nullptr, dir.c_str());
    EXPECT_TRUE(SignInSso::isOrgIdentifierUsable());
    EXPECT_FALSE(SignInSso::isOrgIdentifierFromPolicy());

    SignInSso::setOrgIdentifier("front-office");
    EXPECT_STREQ(SignInSso::orgIdentifier().c_str(), "front-office");
    EXPECT_EQ(org.getPriority(), plat::kPriorityPreference);
    EXPECT_NE(io::test::readFile(store.userFile()).find("OidcOrgIdentifier=front-office"),
              std::string::npos);
    EXPECT_FALSE(SignInSso::isOrgIdentifierFromPolicy());

    SignInSso::clearOrgIdentifier();
    EXPECT_STREQ(SignInSso::orgIdentifier().c_str(), "");
    EXPECT_EQ(io::test::readFile(store.userFile()).find("OidcOrgIdentifier"), std::string::npos);
  }
  // Policy: a value wins and is reported as policy's; an empty one makes
  // single sign-on by identifier unusable.
  org.setParam("policy-org", plat::kPriorityPolicy);
  EXPECT_TRUE(SignInSso::isOrgIdentifierFromPolicy());
  EXPECT_TRUE(SignInSso::isOrgIdentifierUsable());
  org.setParam("", plat::kPriorityPolicy);
  EXPECT_FALSE(SignInSso::isOrgIdentifierFromPolicy());
  EXPECT_FALSE(SignInSso::isOrgIdentifierUsable());
  org.unset(plat::kPriorityPolicy);
  EXPECT_TRUE(SignInSso::isOrgIdentifierUsable());
  // Without a store the value still changes.
  SignInSso::setOrgIdentifier("x-org");
  EXPECT_STREQ(SignInSso::orgIdentifier().c_str(), "x-org");
  SignInSso::clearOrgIdentifier();
}

}  // namespace
