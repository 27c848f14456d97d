#include <gtest/gtest.h>

#include <string>

#include "CatalogueCheck.h"
#include "HeadlessWindows.h"
#include "SessionFixture.h"
#include "bkVwr/BkVwrStrings.h"
#include "bkVwr/CBeckon.h"
#include "bkVwr/CModuleZitherBeckon.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

TEST(BeckonTeamId, OnlyTheBracketedFormWithATeamIsAnEndpoint) {
  struct Case {
    const char* host;
    const char* team;  // null: not a Beckon endpoint
  } cases[] = {
      {"[beckon:team-1]", "team-1"},
      {"[beckon:a/b%c]", "a/b%c"},
      {"[beckon:]", nullptr},
      {"beckon:team-1", nullptr},
      {"[beckon:team-1", nullptr},
      {"[Beckon:team-1]", nullptr},
      {"[hosted:a/b/c]", nullptr},
      {"srv-0", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "<null>");
    std::optional<std::string> team = bkVwr::beckonTeamId(c.host);
    ASSERT_EQ(team.has_value(), c.team != nullptr);
    if (c.team) EXPECT_EQ(*team, c.team);
  }
}

// What the service hears of a closed session: the technician's own ends
// (a close, the code window's Cancel, a prompt's Cancel) are the viewer's,
// the end user's side going is the server's, anything else unexpected.
TEST(BeckonCloseReason, TheSessionsCloseTypesMapToTheThreeReasons) {
  struct Case {
    const char* closeType;
    const char* reasonType;
    const char* expected;
  } cases[] = {
      {"ViewerClosed", nullptr, "ViewerClosed"},
      {"", "ViewerClosed", "ViewerClosed"},
      {"", "Cancelled", "ViewerClosed"},
      {"", "AuthCancelled", "ViewerClosed"},
      {"ServerClosed", "", "ServerClosed"},
      {nullptr, "ServerClosed", "ServerClosed"},
      // The session's own account of who ended it comes first.
      {"ServerClosed", "AuthCancelled", "ServerClosed"},
      {"ViewerClosed", "ServerClosed", "ViewerClosed"},
      {"", "BadId", "Unexpected"},
      {"", "NoMatchingCipherSuites", "Unexpected"},
      {"", "cancelled", "Unexpected"},
      {"", "", "Unexpected"},
      {nullptr, nullptr, "Unexpected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.closeType ? c.closeType : "<null>") + " / " +
                 (c.reasonType ? c.reasonType : "<null>"));
    EXPECT_STREQ(bkVwr::beckonCloseReason(c.closeType, c.reasonType), c.expected);
  }
}

TEST(BkVwrStrings, CatalogueHasTheSameTextsInEveryLanguage) {
  EXPECT_EQ(loctest::checkCatalogue(bkVwr::catalogue(), ""), 18u);
}

// The feature gives a module to Beckon endpoints alone; its module goes
// with the session, and an ordinary session's page hears nothing of it.
TEST(CFeatureZitherBeckon, OnlyBeckonSessionsGetAModule) {
  ztw::test::HeadlessWindows windows;
  vwr::CFeatureMgr mgr;
  auto* feature = std::make_unique<bkVwr::CFeatureZitherBeckon>(&mgr, nullptr, nullptr).release();
  feature->setEnabled(true);
  vwrtest::Owner owner;
  auto record = [](const char* host) {
    auto rec = std::make_unique<vwr::ServerRec>();
    rec->setHost(host);
    return plat::SharedPtr<vwr::ServerRec>(rec.release());
  };
  vwr::CSession ordinary(&owner, record("office.example.com"));
  vwr::CSession beckon(&owner, record("[beckon:team-1]"));
  vwr::CSession empty(&owner, record("[beckon:]"));
  for (vwr::CSession* s : {&ordinary, &beckon, &empty}) mgr.registerSession(s, true);
  EXPECT_EQ(feature->findModule(&ordinary), nullptr);
  EXPECT_EQ(feature->findModule(&empty), nullptr);
  ASSERT_NE(feature->findModule(&beckon), nullptr);
  EXPECT_NE(dynamic_cast<bkVwr::CModuleZitherBeckon*>(feature->findModule(&beckon)), nullptr);
  EXPECT_TRUE(windows.received(0, bkVwr::CModuleZitherBeckon::kChannel).empty());
  for (vwr::CSession* s : {&ordinary, &beckon, &empty}) mgr.registerSession(s, false);
  EXPECT_EQ(feature->findModule(&beckon), nullptr);
}

}  // namespace
