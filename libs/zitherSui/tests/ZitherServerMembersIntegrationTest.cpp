// The bridge's members for the device pages against the qtmserver double's
// status-menu peer: the server's features (and the authentication methods
// they bring), connected viewers, Passjoin, events with their resolvers, and
// the settings object over the double's configuration helper.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "SuiTestSupport.h"
#include "http/UserAgent.h"
#include "os/Accounts.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "qvauth/Permissions.h"
#include "score/ConnInfo.h"
#include "score/Mode.h"
#include "svr/SAuthentication.h"
#include "zitherSui/ZitherServerConfig.h"
#include "zitherSui/ZitherServerResolvers.h"

namespace {

using suitest::BridgeFixture;
using suitest::V;
using Peer = std::unique_ptr<qtmserverdouble::StatusMenuPeer>;

std::string str8(const std::string& s) { return std::string(1, char(s.size())) + s; }

V strings(std::initializer_list<const char*> items) {
  V::List l;
  for (const char* s : items) l.emplace_back(s);
  return V(std::move(l));
}

using Members = suitest::MembersTest;

// ---- features ----

TEST_F(Members, FeaturesRegisterMethodsOnlyWhenBothFlagsAreSetAndTellTheListeners) {
  // No list yet: nothing offered.
  EXPECT_FALSE(bridge_->impl()->features().hasFeature("Passjoin"));

  // One flag clear: not offered, its method not registered.
  EXPECT_FALSE(sendAndWait("updateFeatures", features({{"DuoAuth", 1, 0}, {"Passjoin", 0, 1}}),
                           "passjoinFeatureEnabled")
                   .getBool());
  EXPECT_FALSE(bridge_->impl()->features().hasFeature("DuoAuth"));
  EXPECT_EQ(svr::SAuthentication::methodNumber("Duo"), 0u);

  // Both set; a name given twice keeps its last flags.
  EXPECT_TRUE(sendAndWait("updateFeatures",
                          features({{"SystemAuth", 1, 1}, {"Passjoin", 0, 0}, {"Passjoin", 1, 1}}),
                          "passjoinFeatureEnabled")
                  .getBool());
  EXPECT_EQ(svr::SAuthentication::methodNumber("SystemAuth"), 1u);
  EXPECT_EQ(svr::SAuthentication::methodNumber("InteractiveSystemAuth"), 2u);

  // The same list again still tells the listeners.
  const int before = count("passjoinFeatureEnabled");
  EXPECT_TRUE(sendAndWait("updateFeatures", features({{"SystemAuth", 1, 1}, {"Passjoin", 1, 1}}),
                          "passjoinFeatureEnabled")
                  .getBool());
  EXPECT_EQ(count("passjoinFeatureEnabled"), before + 1);

  // Count 0 empties the list; methods stay registered.
  EXPECT_FALSE(sendAndWait("updateFeatures", features({}), "passjoinFeatureEnabled").getBool());
  EXPECT_TRUE(bridge_->impl()->features().features().empty());
  EXPECT_EQ(svr::SAuthentication::methodNumber("SystemAuth"), 1u);
}

// ---- connected viewers ----

TEST_F(Members, ViewersComeAndGoAndOneIsDisconnectedByBothAddresses) {
  auto conn = [](const std::string& local, bool added) {
    score::ConnInfo ci{"alice", "Alice's desk", "192.0.2.7", local, "skpc", "Standard"};
    std::string p;
    for (const std::string* s : {&ci.userName, &ci.peerDisplayAddr, &ci.peerAddr, &ci.localAddr,
                                 &ci.permissions, &ci.userType})
      p += str8(*s);
    return p + char(added ? 1 : 0);
  };
  score::ConnInfo shown{"alice", "", "", "", "", "Standard"};
  auto expected = [&](const char* local, bool added) {
    V::Map m;
    m[V("userType")] = V(score::getConnInfoLocUser(shown).c_str());
    m[V("peerDisplayAddr")] = V("Alice's desk");
    m[V("permissions")] = V(qvauth::permissionsDescription("skpc"));
    m[V("peerAddr")] = V("192.0.2.7");
    m[V("localAddr")] = V(local);
    return V(V::List{V(added), V(std::move(m))});
  };
  // Two viewers from one address are two entries; a removal the interface
  // never listed is passed on all the same (the interface keeps the list).
  EXPECT_EQ(sendAndWait("addRemConn", conn("198.51.100.1:5900", true), "updateConnectionInfo"),
            expected("198.51.100.1:5900", true));
  EXPECT_EQ(sendAndWait("addRemConn", conn("198.51.100.2:5900", true), "updateConnectionInfo"),
            expected("198.51.100.2:5900", true));
  EXPECT_EQ(sendAndWait("addRemConn", conn("198.51.100.9:5900", false), "updateConnectionInfo"),
            expected("198.51.100.9:5900", false));

  auto reply = callWith("disconnect", strings({"192.0.2.7", "198.51.100.2:5900"}));
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
  EXPECT_TRUE(reply.result.isNull());
  waitSent("disconnClient", 1);
  EXPECT_THAT(sentToServer("disconnClient"), ::testing::ElementsAre(qtmserverdouble::toHex(
                                                 str8("192.0.2.7") + str8("198.51.100.2:5900"))));
}

TEST_F(Members, ArgumentsOfTheWrongShapeGetAnErrorAndWriteNothing) {
  const std::string longText(256, 'a');
  struct Case {
    const char* method;
    V args;
  };
  const Case cases[] = {
      {"disconnect", V()},
      {"disconnect", strings({"192.0.2.7"})},
      {"disconnect", V(V::List{V(int32_t(1)), V("x")})},
      {"disconnect", V(V::List{V("192.0.2.7"), V(longText.c_str())})},
      {"passjoinQueryResponse", V()},
      {"passjoinQueryResponse", V(int32_t(1))},
      {"passjoinQueryResponse", V(longText.c_str())},
      {"resolveEvent", V(true)},
      {"resolveEvent", V(longText.c_str())},
  };
  // An open question, so a sound answer would be written.
  sendAndWait("passjoinQuery", str8("bob") + str8("203.0.113.4"), "passjoinQuery");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(callWith(c.method, c.args).kind, ztw::test::DecodedReply::kError);
  }
  // A message sent after them arrives first if they wrote nothing.
  ASSERT_EQ(callWith("generatePassjoin", V()).kind, ztw::test::DecodedReply::kSuccess);
  waitSent("passjoinGenerate", 1);
  for (const char* name : {"disconnClient", "passjoinQueryResult", "resolveEvent"})
    EXPECT_TRUE(sentToServer(name).empty()) << name;
}

// ---- Passjoin ----

TEST_F(Members, PassjoinCodeAndQueriesAnsweredOnlyWhileOpen) {
  ASSERT_EQ(callWith("generatePassjoin", V()).kind, ztw::test::DecodedReply::kSuccess);
  waitSent("passjoinGenerate", 1);
  EXPECT_EQ(sendAndWait("passjoinGenerateResult", str8("482913"), "passjoinGenerated"),
            V("482913"));
  EXPECT_EQ(sendAndWait("passjoinInboundEnableChanged", std::string("\x01\x00", 2),
                        "passjoinInboundEnableChanged"),
            V(V::List{V(true), V(false)}));

  // Let in.
  EXPECT_EQ(sendAndWait("passjoinQuery", str8("bob") + str8("203.0.113.4"), "passjoinQuery"),
            strings({"bob", "203.0.113.4"}));
  ASSERT_EQ(callWith("passjoinQueryResponse", V("d")).kind, ztw::test::DecodedReply::kSuccess);
  waitSent("passjoinQueryResult", 1);
  // Answered once: a second answer has no question.
  ASSERT_EQ(callWith("passjoinQueryResponse", V("d")).kind, ztw::test::DecodedReply::kSuccess);

  // Refused.
  sendAndWait("passjoinQuery", str8("carol") + str8("203.0.113.5"), "passjoinQuery");
  ASSERT_EQ(callWith("passjoinQueryResponse", V("")).kind, ztw::test::DecodedReply::kSuccess);
  waitSent("passjoinQueryResult", 2);

  // Cancelled by the server: the interface's refusal comes too late.
  sendAndWait("passjoinQuery", str8("dave") + str8("203.0.113.6"), "passjoinQuery");
  EXPECT_TRUE(sendAndWait("passjoinQueryCancel", "", "passjoinQueryCancel").isNull());
  ASSERT_EQ(callWith("passjoinQueryResponse", V("")).kind, ztw::test::DecodedReply::kSuccess);

  // Asked by a server that went: the answer is not for the next one.
  sendAndWait("passjoinQuery", str8("eve") + str8("203.0.113.7"), "passjoinQuery");
  w_.clearSent();
  peer_->drop();
  waitFor([&] { return !bridge_->connected(); }, "the bridge to see the peer go");
  EXPECT_EQ(count("turnPassjoinOff"), 1);
  ASSERT_TRUE(peer_->connectToApp());
  waitFor([&] { return bridge_->connected(); }, "the second connection");
  ASSERT_EQ(callWith("passjoinQueryResponse", V("d")).kind, ztw::test::DecodedReply::kSuccess);
  ASSERT_EQ(callWith("generatePassjoin", V()).kind, ztw::test::DecodedReply::kSuccess);
  waitSent("passjoinGenerate", 2);

  EXPECT_THAT(sentToServer("passjoinQueryResult"),
              ::testing::ElementsAre(qtmserverdouble::toHex(str8("d") + std::string(1, '\0')),
                                     qtmserverdouble::toHex(str8("") + std::string(1, '\0'))));
}

// ---- events and resolvers ----

class Events : public Members {
 protected:
  void SetUp() override {
    Members::SetUp();
    suiResolvers::setUrlOpener([this](const char* url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override { suiResolvers::setUrlOpener({}); }
  std::vector<std::string> opened_;
};

TEST_F(Events, RecoveriesNeedAResolverHereAndResolveBothWays) {
  struct Case {
    const char* id;
    const char* recovery;
    const char* resolver;  // "" for none
    int32_t sent;
  };
  const Case cases[] = {
      {"power", "2", "PowerSettings", 2},         {"unknownAsk", "2", "NoSuchResolver", 0},
      {"resolver", "1", "NoSuchResolver", 1},     {"flags", "3", "", 3},
      {"update", "5", "CloudJoinOnlineEvent", 5}, {"updateNone", "5", "NoSuchResolver", 0},
      {"LdapErr", "2", "PubkeyOnlineEventId", 2}, {"otherPubkey", "2", "PubkeyOnlineEventId", 2},
      {"SsoErr", "1", "SsoOnlineEventId", 1},
  };
  for (const Case& c : cases) {
    std::string cmd =
        std::string("event\t") + c.id + "\t1\tTitle " + c.id + "\tDesc\tFix\t" + c.recovery;
    if (*c.resolver) cmd += std::string("\t") + c.resolver;
    peer_->run(cmd);
  }
  waitFor(
      [&] {
        return last("updateEvents").kind() == V::kMap &&
               last("updateEvents").getMap().size() == std::size(cases);
      },
      "\"updateEvents\" with every event");
  const V::Map events = last("updateEvents").getMap();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    V::Map m;
    m[V("id")] = V(c.id);
    m[V("title")] = V((std::string("Title ") + c.id).c_str());
    m[V("desc")] = V("Desc");
    m[V("solution")] = V("Fix");
    m[V("severity")] = V(int32_t(1));
    m[V("recovery")] = V(c.sent);
    ASSERT_EQ(events.count(V(c.id)), 1u);
    EXPECT_EQ(events.at(V(c.id)), V(std::move(m)));
  }

  // The user's request goes to the server.
  auto reply = callWith("resolveEvent", V("power"));
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
  EXPECT_TRUE(reply.result.isNull());
  waitSent("resolveEvent", 1);
  EXPECT_THAT(sentToServer("resolveEvent"),
              ::testing::ElementsAre(qtmserverdouble::toHex(str8("power"))));

  // The server hands resolutions back; unknown ids, unknown resolvers and
  // ids a resolver does not handle open nothing.
  for (const char* id :
       {"otherPubkey", "LdapErr", "nothere", "unknownAsk", "power", "SsoErr", "update"})
    send("resolveEvent", str8(id));
  waitFor([&] { return opened_.size() >= 4; }, "four product pages");
  idle(50);
  EXPECT_THAT(opened_,
              ::testing::ElementsAre(http::productUri("/docs/certificate-auth.html").c_str(),
                                     http::productUri("/doclink/kb-542").c_str(),
                                     http::productUri("/docs/sso.html").c_str(),
                                     http::productUri("/download/").c_str()));
}

TEST_F(Events, TheLastEventRemovedSendsAnEmptyMap) {
  peer_->run("event\tdisk\t2\tDisk full");
  waitFor(
      [&] {
        return last("updateEvents").kind() == V::kMap && last("updateEvents").getMap().size() == 1;
      },
      "\"updateEvents\" with the event");
  const int before = count("updateEvents");
  peer_->run("remove\tEvent\tdisk");
  waitFor([&] { return count("updateEvents") > before && last("updateEvents").getMap().empty(); },
          "\"updateEvents\" with an empty map");
}

// ---- the settings object ----

using Settings = suitest::SettingsTest;

TEST_F(Settings, OpeningReadsTheServersConfigurationAndOffersEveryParameter) {
  send("updateFeatures", features({{"SystemAuth", 1, 1}, {"DuoAuth", 1, 1}}));
  waitFor([&] { return bridge_->impl()->features().hasFeature("DuoAuth"); }, "the features");
  const size_t from = names().size();
  open();
  EXPECT_THAT(sinceOpen(from),
              ::testing::ElementsAre("updateAuthMethods", "updateDuoSettings", "configReady"));
  const auto starts = helperStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_THAT(starts[0], ::testing::Not(::testing::Contains("-service"))) << "user mode";

  // Every parameter but the Duo credentials, which have their own page.
  const auto reply = callWith("requestParams", V(V::List()));
  ASSERT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
  std::vector<std::string> listed;
  for (const auto& [k, v] : reply.result.getMap()) listed.push_back(k.getString().get());
  EXPECT_THAT(listed,
              ::testing::UnorderedElementsAre("Authentication", "LogDir", "LogFile", "RfbPort"));

  // The log file in this user's home.
  callWith("requestLogLocation", V());
  EXPECT_EQ(std::string(last("requestLogLocationResult").getString().get()),
            std::string(std::getenv("HOME")) + "/.tolmar/logs/qtmserver.log");
}

TEST_F(Settings, AnEditIsSavedThroughTheHelperThenTheServerReloads) {
  open();
  const size_t from = names().size();
  const auto reply = callWith("setParamValue", V(V::List{V("RfbPort"), V("5901"), V(false)}));
  ASSERT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
  // The save has been answered before the call returns; "reload" follows it.
  const auto saved = helperRecords("setXML");
  ASSERT_EQ(saved.size(), 1u);
  const std::string doc = server().savedFile(saved[0].at(1));
  EXPECT_THAT(doc, ::testing::HasSubstr("<value data=\"5901\" priority=\"10\""));
  waitSent("reload", 1);
  EXPECT_THAT(sentToServer("reload"), ::testing::ElementsAre(""));
  EXPECT_THAT(sinceOpen(from), ::testing::ElementsAre("configReady"));
  // One helper process for the whole time.
  EXPECT_EQ(helperStarts().size(), 1u);
}

TEST_F(Settings, AFailedSaveSendsNoReload) {
  server().set("configHelper.setXML", "drop");
  open();
  const size_t from = names().size();
  const auto reply = callWith("setParamValue", V(V::List{V("RfbPort"), V("5901"), V(false)}));
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kError);
  idle(100);
  EXPECT_TRUE(sentToServer("reload").empty());
  EXPECT_TRUE(sinceOpen(from).empty()) << "no \"configReady\"";
}

TEST_F(Settings, ClearUpdatesWritesOneEmptyMessage) {
  open();
  const auto reply = callWith("clearUpdates", V());
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  waitSent("clearUpdates", 1);
  idle(50);
  EXPECT_THAT(sentToServer("clearUpdates"), ::testing::ElementsAre(""));
  EXPECT_TRUE(helperRecords("setXML").empty());
}

TEST_F(Settings, ResetClosesOnceAndLateCallsReachNothing) {
  open();
  const size_t definitions = qvauth::Permissions::definitions().size();
  call("resetSettings");
  EXPECT_EQ(count("settingsClosed"), 1);
  EXPECT_FALSE(bridge_->impl()->hasConfig());
  // The deleted object's methods are gone: a late call is not handled.
  for (const char* method : {"setParamValue", "setDuoParam", "clearUpdates", "requestParams"})
    EXPECT_EQ(callWith(method, V(V::List{V("RfbPort"), V("1"), V(false)})).kind,
              ztw::test::DecodedReply::kNotHandled)
        << method;
  idle(50);
  EXPECT_TRUE(sentToServer("clearUpdates").empty());
  EXPECT_TRUE(helperRecords("setXML").empty());

  // Opening again asks the server again and reads the configuration again.
  w_.clearSent();
  call("initConfig");
  waitSent("requestOptions", 1);
  open();
  EXPECT_EQ(helperStarts().size(), 2u);
  EXPECT_EQ(qvauth::Permissions::definitions().size(), definitions) << "defined once per process";
}

TEST_F(Settings, AConfigurationWithoutDuoCredentialsMakesNoObject) {
  server().set("configHelper.fixture", "");
  peer_->run("showOptions\t");
  waitFor([&] { return !helperRecords("dumpXML").empty(); }, "the helper's dump");
  idle(200);
  EXPECT_FALSE(bridge_->connected() && bridge_->impl()->hasConfig());
  EXPECT_EQ(count("configReady"), 0);
  EXPECT_EQ(count("settingsClosed"), 0);
  EXPECT_EQ(callWith("requestParams", V(V::List())).kind, ztw::test::DecodedReply::kNotHandled)
      << "the half-made object's methods went with it";
}

TEST_F(Settings, TheAuthenticationMethodsFollowTheFeatures) {
  send("updateFeatures", features({{"SystemAuth", 1, 1}, {"DuoAuth", 1, 1}}));
  waitFor([&] { return bridge_->impl()->features().hasFeature("DuoAuth"); }, "the features");
  open();
  auto values = [&] {
    std::vector<std::string> out;
    const V methods = last("updateAuthMethods");
    for (const V& e : methods.getList()) {
      EXPECT_EQ(e.getList().size(), 3u);
      out.push_back(e.getList()[2].getString().get());
    }
    return out;
  };
  EXPECT_THAT(values(),
              ::testing::ElementsAre("SystemAuth", "InteractiveSystemAuth", "SystemAuth+Duo"));
  EXPECT_EQ(std::string(last("updateAuthMethods").getList()[2].getList()[0].getString().get()),
            svr::SAuthentication::schemeDisplayName(7).get());
  const int duo = count("updateDuoSettings");
  sendAndWait("updateFeatures",
              features({{"SystemAuth", 1, 1}, {"DuoAuth", 1, 1}, {"RadiusAuth", 1, 1}}),
              "updateAuthMethods");
  EXPECT_THAT(values(), ::testing::ElementsAre("SystemAuth", "InteractiveSystemAuth",
                                               "SystemAuth+Duo", "SystemAuth+Radius"));
  EXPECT_EQ(count("updateDuoSettings"), duo) << "the Duo settings are not sent again";
}

TEST_F(Settings, TheDuoSettingsGoToTheUrlAndBackWithoutTheSecretKey) {
  open();
  // The fixture's value: the secret key is stored, and stays here.
  EXPECT_EQ(ztw::test::show(last("updateDuoSettings")),
            "[\"DIKEY\", \"\", \"api-1.duosecurity.com\", true]");

  struct Case {
    const char* key;
    const char* secret;
    const char* host;
    const char* stored;
  };
  const Case cases[] = {
      {"DI@K:EY", "s:e@c%r/et", "api-2.duosecurity.com",
       "https://DI%40K%3AEY:s%3Ae%40c%25r%2Fet@api-2.duosecurity.com"},
      // An empty secret key keeps the stored one.
      {"DI2", "", "api-3.duosecurity.com", "https://DI2:s%3Ae%40c%25r%2Fet@api-3.duosecurity.com"},
  };
  size_t saves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto reply = callWith("setDuoParam", strings({c.key, c.secret, c.host}));
    ASSERT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
    EXPECT_EQ(std::string(config().getStringParam("DuoCredentials")->getValueStr().get()),
              c.stored);
    EXPECT_EQ(helperRecords("setXML").size(), ++saves);
    const V sentValue = last("updateDuoSettings");
    const V::List& sent = sentValue.getList();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(std::string(sent[0].getString().get()), c.key);
    EXPECT_EQ(std::string(sent[1].getString().get()), "") << "the secret key never goes back";
    EXPECT_EQ(std::string(sent[2].getString().get()), c.host);
    EXPECT_TRUE(sent[3].getBool());
  }
  idle(50);
  EXPECT_TRUE(sentToServer("reload").empty()) << "the Duo settings are saved without a reload";

  // Wrong shapes fail and store nothing.
  for (const V& bad : {V("x"), strings({"a", "b"}), V(V::List{V("a"), V(1), V("h")})})
    EXPECT_EQ(callWith("setDuoParam", bad).kind, ztw::test::DecodedReply::kError);
  EXPECT_EQ(helperRecords("setXML").size(), saves);
}

// The settings log each value they read or set: the secret key in the Duo
// URL is masked there, whether the server marks the parameter or not.
TEST_F(Settings, TheDuoSecretKeyIsMaskedInTheLog) {
  const std::string typed = "Typed-Secret-41";
  plat::test::LogCapture logs("*", 1000);
  open();
  // A new key, then an empty one, which keeps the stored key.
  for (const auto& [secret, host] : {std::pair{typed.c_str(), "api-2.duosecurity.com"},
                                     std::pair{"", "api-3.duosecurity.com"}}) {
    SCOPED_TRACE(host);
    const auto reply = callWith("setDuoParam", strings({"DIKEY", secret, host}));
    ASSERT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
  }
  std::vector<std::string> masked;
  for (const std::string& line : logs.lines()) {
    // The fixture's stored key, as stored and decoded, and the typed one.
    for (const char* secret : {"s%40cret", "s@cret", typed.c_str()})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    const size_t at = line.find("DuoCredentials(string) to https://DIKEY:********@");
    if (at != std::string::npos) masked.push_back(line.substr(line.find('@', at) + 1, 5));
  }
  // Read from the server, then set twice: each logged with the key masked.
  EXPECT_THAT(masked, ::testing::ElementsAre("api-1", "api-2", "api-3"));
}

TEST_F(Settings, StoredDuoValuesThatLackPartsSendNulls) {
  struct Case {
    const char* stored;
    const char* sent;
  };
  const Case cases[] = {
      {"https://api-1.duosecurity.com", "[null, null, \"api-1.duosecurity.com\", false]"},
      {"https://a:b:c@host", "[null, null, null, false]"},  // no URL
      {"", "[null, null, null, false]"},
  };
  open();
  auto* auth = &bridge_->impl()->config()->auth();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    config().getStringParam("DuoCredentials")->setParam(c.stored, 10);
    auth->sendDuoSettings();
    EXPECT_EQ(ztw::test::show(last("updateDuoSettings")), c.sent);
  }
}

TEST_F(Settings, InServiceModeTheHelperIsElevatedAndHomeIsTheSuperusers) {
  if (geteuid() != 0) GTEST_SKIP() << "a service-mode helper needs root (or the elevation prompt)";
  peer_->run("updateUi\t1\t0");
  waitFor([&] { return score::currentMode == score::kModeService; }, "service mode");
  open();
  const auto starts = helperStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_THAT(starts[0], ::testing::Contains("-service"));
  // This user's home differs, whoever runs the test.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/nonexistent-home", 1);
  callWith("requestLogLocation", V());
  ::setenv("HOME", home.c_str(), 1);
  os::Passwd root;
  os::getPasswd(root, false, nullptr, 0);
  EXPECT_EQ(std::string(last("requestLogLocationResult").getString().get()),
            std::string(root.pw.pw_dir) + "/.tolmar/logs/qtmserver.log");
}

// The interface's exchanges with the settings object, recorded as the bytes
// on the channels (the form of testdata/settings_transcripts.json, with what
// the server was sent meanwhile), for the interface's server-settings models
// to replay. QTM_UPDATE_TRANSCRIPTS=1 writes the file anew after a
// deliberate change.
TEST_F(Settings, GoldenTranscriptsOfTheInterfacesExchanges) {
  const V edit(V::List{V("RfbPort"), V("5901"), V(false)});
  // What reaches the server on its own time: the settings (the server
  // answers "requestOptions" with "showOptions"), "reload" after an edit,
  // "clearUpdates"; the rest is known once the call returns.
  const auto opened = [&] {
    waitSent("requestOptions", 1);
    open();
  };
  const auto reloads = [&](size_t n) { return [this, n] { waitSent("reload", n); }; };
  const std::vector<suitest::Transcript> transcripts = {
      {"server: open, list, edit and reset a parameter",
       {{"initConfig", V(), opened},
        {"requestParams", V(V::List()), {}},
        {"setParamValue", edit, reloads(1)},
        {"requestParams", V(V::List{V("RfbPort")}), {}},
        {"resetToDefault", V("RfbPort"), reloads(2)}},
       {}},
      {"server: the Duo settings, the secret key kept",
       {{"setDuoParam", strings({"DI@K:EY", "s:e@c%r/et", "api-2.duosecurity.com"}), {}},
        {"setDuoParam", strings({"DI2", "", "api-3.duosecurity.com"}), {}}},
       {}},
      {"server: clear updates, close, and a late call",
       {{"clearUpdates", V(), [&] { waitSent("clearUpdates", 1); }},
        {"resetSettings", V(), {}},
        {"setParamValue", edit, {}}},
       {}},
  };
  send("updateFeatures", features({{"SystemAuth", 1, 1}, {"DuoAuth", 1, 1}}));
  waitFor([&] { return bridge_->impl()->features().hasFeature("DuoAuth"); }, "the features");
  std::string fromNative;
  const std::string json = suitest::recordTranscripts(
      *this,
      "Exchanges of the interface with the local server's settings object on the serverUi pair "
      "(the server offering SystemAuth and DuoAuth, its configuration "
      "libs/zitherSui/tests/data/server-config.xml), written by "
      "ZitherServerMembersIntegrationTest.cpp (QTM_UPDATE_TRANSCRIPTS=1). Each exchange: the "
      "call message the interface sends, the reply, the calls the interface receives meanwhile "
      "(in hex of the channel value encoding) and the names of the messages the server "
      "receives.",
      transcripts, fromNative);
  // The fixture's and the typed secret keys never reach the interface.
  for (const std::string secret : {"s@cret", "s:e@c%r/et", "s%40cret", "s%3Ae%40c%25r%2Fet"})
    EXPECT_EQ(fromNative.find(ztw::test::toHex({secret.begin(), secret.end()})), std::string::npos)
        << secret;

  ztw::test::expectTranscriptFile(QTM_SOURCE_DIR "/testdata/server_settings_transcripts.json",
                                  json);
}

}  // namespace
