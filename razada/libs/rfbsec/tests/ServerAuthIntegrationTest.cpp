// The server's security types and authentication methods against the
// landed viewer: every RA2 type at 3.8 and 4.1, method 1 at 5.0 over RA4,
// the flows, the refusals and where their bytes go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "ServerAuthPair.h"
#include "qvauth/AuthMethods.h"
#include "rfb/CipherSuites.h"
#include "rfb/SProtoV4Down.h"
#include "rfb/SecTypes.h"

namespace {

using rfbsectest::AuthPair;
using rfbsectest::flow;
using rfbsectest::kTestMethod;
using rfbsectest::Vec;

constexpr const char* kBadPassword =
    "Either the username was not recognised, or the password was incorrect";
constexpr uint32_t kAllRA2[] = {5, 6, 13, 129, 130, 133};
const rfb::Version kVersions[] = {rfb::Version(3, 8), rfb::Version(4, 1)};

std::string versionText(const rfb::Version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor);
}

// The plaintext lengths of the protected records in a run of server bytes:
// each a u16 length, the body and a 16-byte tag.
std::vector<size_t> recordLengths(const Vec& bytes) {
  std::vector<size_t> out;
  size_t i = 0;
  while (i + 2 <= bytes.size()) {
    size_t len = (size_t(bytes[i]) << 8) | bytes[i + 1];
    out.push_back(len);
    i += 2 + len + 16;
  }
  if (i != bytes.size()) out.push_back(SIZE_MAX);
  return out;
}

constexpr const char* kWrong = "Wr0ng-pa55word";

// The refusal names the user; the password is in no line at any level.
void expectLoggedWithoutPassword(const plat::test::LogCapture& log) {
  bool named = false;
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(kWrong), std::string::npos) << line;
    if (line.find("Failed authentication attempt for user \"alice\"") != std::string::npos)
      named = true;
  }
  EXPECT_TRUE(named);
}

TEST(ServerAuth, EveryRA2TypeAtEachVersionReachesNormalMessages) {
  for (bool trickle : {false, true}) {
    for (const rfb::Version& v : kVersions) {
      for (uint32_t type : kAllRA2) {
        SCOPED_TRACE(rfb::secTypeName(type).c_str() + std::string(" at ") + versionText(v) +
                     (trickle ? " trickled" : ""));
        AuthPair p;
        p.secMgr.protectedOnly = false;
        p.secType(type);
        p.trickle = trickle;
        p.start(v);
        p.run();
        ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
        EXPECT_EQ(p.chosen(), type);
        ASSERT_NE(p.session(), nullptr);
        EXPECT_STREQ(p.session()->userName(), "alice");
        EXPECT_STREQ(p.session()->lastSource(), "SystemAuth");
        EXPECT_EQ(p.table.users, std::vector<std::string>{"alice"});
        p.exchangeMessages("after RA2");
      }
    }
  }
}

TEST(ServerAuth, WrongPasswordOnRA2EndsWithTheTranslatedReason) {
  for (const rfb::Version& v : kVersions) {
    for (uint32_t type : kAllRA2) {
      SCOPED_TRACE(rfb::secTypeName(type).c_str() + std::string(" at ") + versionText(v));
      plat::test::LogCapture log;
      AuthPair p;
      p.secMgr.protectedOnly = false;
      p.secType(type);
      p.prompt.password = kWrong;
      p.start(v);
      p.run();
      expectLoggedWithoutPassword(log);
      EXPECT_EQ(p.server->state(), rfb::SConnection::kClosing);
      EXPECT_STREQ(p.server->closeReason().type(), "AuthFailure");
      EXPECT_EQ(p.server->closeReason().reason(), rfb::ConnClose::kAuth);
      EXPECT_NE(p.client->state(), rfb::CConnection::kNormal);
      EXPECT_NE(std::string(p.viewerReason().msg()).find(kBadPassword), std::string::npos)
          << p.viewerReason().msg() << " / " << p.ccb.joined();
      EXPECT_EQ(p.server->session(), nullptr);

      // The server's last turns: for the "r" types the fresh key (one
      // record of the key's length) before the failure; for the others the
      // failure right after the credential request (one byte).
      ASSERT_GE(p.serverTurns.size(), 2u);
      const Vec& last = p.serverTurns.back();
      const Vec& before = p.serverTurns[p.serverTurns.size() - 2];
      bool encrypted = rfb::secTypeEncryptionBits(type) != 0;
      bool fresh = type == 13 || type == 133;
      size_t resultLen = 4 + 4 + std::string(kBadPassword).size();
      if (encrypted) {
        EXPECT_EQ(recordLengths(last), std::vector<size_t>{resultLen});
      } else {
        // After the "ne" types the result is plain.
        ASSERT_EQ(last.size(), resultLen);
        EXPECT_EQ(Vec(last.begin(), last.begin() + 4), (Vec{0, 0, 0, 1}));
      }
      size_t keyLen = size_t(rfb::secTypeBits(type)) / 8;
      EXPECT_EQ(recordLengths(before), std::vector<size_t>{fresh ? keyLen : 1});
    }
  }
}

TEST(ServerAuth, RA2CredentialsAtTheirLimits) {
  const std::string longName(255, 'n');
  struct Case {
    std::string user, password;
    bool wantUser, wantPassword;
    bool in;
    std::string verifiedUser;
  };
  const Case cases[] = {
      {longName, "secret", true, true, true, longName},
      // Both asked for, both empty: the verifier still decides.
      {"", "", true, true, false, ""},
      // Nothing asked for: nothing sent, the verifier sees an empty name.
      {"alice", "secret", false, false, true, ""},
      // Only a password: the viewer sends an empty name.
      {"alice", "secret", false, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.substr(0, 8) + " " + std::to_string(c.wantUser) +
                 std::to_string(c.wantPassword));
    AuthPair p;
    p.secType(13);
    p.prompt.user = c.user;
    p.prompt.password = c.password;
    p.table.wantUser = c.wantUser;
    p.table.wantPassword = c.wantPassword;
    p.table.accounts = {{longName, "secret"}, {"", c.wantPassword ? "secret" : ""}};
    p.start(rfb::Version(3, 8));
    p.run();
    EXPECT_EQ(p.normal(), c.in) << p.scb.joined() << " / " << p.ccb.joined();
    EXPECT_EQ(p.table.users, std::vector<std::string>{c.verifiedUser});
    EXPECT_EQ(p.prompt.asked, c.wantUser || c.wantPassword ? 1 : 0);
  }
}

TEST(ServerAuth, OfferRulesOfTheSecurityTypes) {
  struct Case {
    std::vector<uint32_t> offered;
    const char* property;
    bool protectedOnly, allow256;
    std::vector<uint32_t> listed;
  };
  const Case cases[] = {
      {{5, 129, 13, 133, 6}, nullptr, true, true, {13, 133, 6}},
      {{5, 129, 13, 133, 6}, nullptr, false, true, {5, 129, 13, 133, 6}},
      {{13, 133, 6, 130}, nullptr, true, false, {13, 6, 130}},
      {{13, 133, 6, 130}, "requiresEnc", true, true, {13, 133}},
      {{13, 133, 6, 130}, "requiresPsk", true, true, {}},
      // Type 1 has no factory here, and none is listed under requiresAuth.
      {{1, 13}, "requiresAuth", false, true, {13}},
      {{1, 13}, nullptr, false, true, {13}},
  };
  for (const Case& c : cases) {
    AuthPair p;
    p.secMgr.offered = c.offered;
    p.secMgr.protectedOnly = c.protectedOnly;
    p.secMgr.allow256 = c.allow256;
    plat::StringSet props;
    if (c.property) props.insert(plat::String(c.property));
    std::vector<uint32_t> types;
    std::vector<plat::String> names;
    p.secMgr.getSecTypes(props, types, names);
    EXPECT_EQ(types, c.listed) << (c.property ? c.property : "");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_STREQ(names[0].get(), "SystemAuth");
  }
}

TEST(ServerAuth, SkipAuthTakesItsOwnTypesAndNames) {
  AuthPair p;
  p.secMgr.skipAuthOffered = {130};
  p.secMgr.skipAuthVerifierNames = {plat::String("Other")};
  plat::StringSet props{plat::String("skipAuth")};
  std::vector<uint32_t> types;
  std::vector<plat::String> names;
  p.secMgr.getSecTypes(props, types, names);
  EXPECT_EQ(types, std::vector<uint32_t>{130});
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names[0].get(), "Other");
}

TEST(ServerAuth, ATypeIsMadeOnlyWhenConfiguredOrOfTheSameStrengthOnTransfer) {
  AuthPair p;
  p.secMgr.protectedOnly = false;
  p.secType(13);
  p.start(rfb::Version(3, 8));
  p.run();
  ASSERT_TRUE(p.normal());
  auto& proto = *static_cast<rfb::SProtoV4Down*>(p.server->proto());
  p.secMgr.offered = {129};
  auto message = [&](uint32_t type) -> std::string {
    try {
      p.secMgr.create(type, proto);
      return "made";
    } catch (const plat::Exception& e) {
      return e.msg();
    }
  };
  EXPECT_EQ(message(133), "Security type RA2r_256 not configured");
  EXPECT_EQ(message(129), "made");
  EXPECT_EQ(message(77), "Security type 77 not supported");
  p.sio.setFlag("connTransfer");
  EXPECT_EQ(message(133), "made");
  EXPECT_EQ(message(13), "Security type RA2r_128 not configured");
}

TEST(ServerAuth, RA2ConnectionHandedOverKeepsItsSessionStreams) {
  for (uint32_t type : {13u, 130u}) {
    SCOPED_TRACE(type);
    AuthPair p;
    p.secType(type);
    p.start(rfb::Version(3, 8));
    p.run();
    ASSERT_TRUE(p.normal());
    p.handOver();
    p.exchangeMessages("after the hand-over");
  }
}

// Version 5: method 1 over RA4, by flows.

TEST(ServerAuth, UserPasswdOverRA4GivesTheSessionItsPermissions) {
  for (const char* perms : {"d", "v", "f"}) {
    SCOPED_TRACE(perms);
    AuthPair p;
    p.ra4();
    p.table.perms = perms;
    p.trickle = true;
    p.start(rfb::Version(5, 0));
    p.run();
    ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
    ASSERT_NE(p.session(), nullptr);
    EXPECT_STREQ(p.session()->userName(), "alice");
    EXPECT_EQ(p.session()->permissions(), qvauth::Permissions(perms));
    p.exchangeMessages("after method 1");
  }
}

TEST(ServerAuth, FlowsDecideWhatIsOfferedAndWhenTheViewerIsIn) {
  using qvauth::authMethodUserPasswd;
  struct Case {
    const char* name;
    std::vector<qvauth::SAuthFlows::Flow> flows;
    const char* property;
    bool in;
    int prompts;
    const char* user;  // the session's
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {"empty flow", {{}}, nullptr, true, 0, nullptr, {"None"}},
      {"empty flow under requiresAuth",
       {{}, flow({{authMethodUserPasswd, "SystemAuth"}})},
       "requiresAuth",
       true,
       1,
       "alice",
       {"SystemAuth"}},
      {"method 1 alone",
       {flow({{authMethodUserPasswd, "SystemAuth"}})},
       nullptr,
       true,
       1,
       "alice",
       {"SystemAuth"}},
      {"method 1, then method 1 and a second",
       {flow({{authMethodUserPasswd, "SystemAuth"}}),
        flow({{authMethodUserPasswd, "SystemAuth"}, {kTestMethod, "TestSource"}})},
       nullptr,
       true,
       1,
       "alice",
       {"SystemAuth"}},
      {"method 1 then a second",
       {flow({{authMethodUserPasswd, "SystemAuth"}, {kTestMethod, "TestSource"}})},
       nullptr,
       true,
       1,
       "alice",
       {"SystemAuth", "TestSource"}},
      {"only the second method configured",
       {flow({{kTestMethod, "TestSource"}})},
       nullptr,
       true,
       0,
       nullptr,
       {"TestSource"}},
      {"requiresAuth and nothing else", {{}}, "requiresAuth", false, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuthPair p;
    p.ra4();
    // Messages 6, 7 and 24 stop at every byte.
    p.trickle = true;
    p.authMgr.noneHandler = &p.none;
    p.authMgr.flows.clear();
    for (const auto& f : c.flows) p.authMgr.flows.append(f);
    if (c.property) p.sio.setFlag(c.property);
    p.start(rfb::Version(5, 0));
    p.run();
    EXPECT_EQ(p.normal(), c.in) << p.scb.joined() << " / " << p.ccb.joined();
    EXPECT_EQ(p.prompt.asked, c.prompts);
    if (!c.in) {
      EXPECT_STREQ(p.server->closeReason().type(), "NoAuthMethods");
      EXPECT_STREQ(p.viewerReason().msg(),
                   "Tolmar Server has no authentication schemes configured.  Please check Tolmar "
                   "Server configuration and try again.");
      continue;
    }
    ASSERT_NE(p.session(), nullptr);
    if (c.user)
      EXPECT_STREQ(p.session()->userName(), c.user);
    else
      EXPECT_EQ(p.session()->userName(), nullptr);
    std::vector<std::string> sources;
    for (const plat::String& s : p.session()->sources()) sources.push_back(s.get());
    EXPECT_EQ(sources, c.sources);
  }
}

TEST(ServerAuth, ASessionWithoutAnyPermissionIsDenied) {
  for (const rfb::Version& v : {rfb::Version(3, 8), rfb::Version(5, 0)}) {
    SCOPED_TRACE(versionText(v));
    AuthPair p;
    if (v.major == 5)
      p.ra4();
    else
      p.secType(13);
    p.table.perms = "!d";
    p.start(v);
    p.run();
    EXPECT_FALSE(p.normal());
    EXPECT_STREQ(p.server->closeReason().type(), "AuthDenied");
    EXPECT_NE(std::string(p.viewerReason().msg()).find("Access is denied"), std::string::npos)
        << p.viewerReason().msg();
  }
}

TEST(ServerAuth, SkipAuthConnectionsTakeTheirOwnFlows) {
  AuthPair p;
  p.ra4();
  p.authMgr.skipAuthFlows.append(flow({{kTestMethod, "TestSource"}}));
  p.sio.setFlag("skipAuth");
  p.start(rfb::Version(5, 0));
  p.run();
  ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
  EXPECT_EQ(p.prompt.asked, 0);
  EXPECT_STREQ(p.session()->lastSource(), "TestSource");
}

TEST(ServerAuth, AMethodThatFailsWithoutClosingLeavesTheOtherFlows) {
  for (bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry allowed" : "no retry");
    AuthPair p;
    p.ra4();
    p.authMgr.flows.clear();
    p.authMgr.flows.append(flow({{kTestMethod, "TestSource"}}));
    p.testMethod.retry = retry;
    p.cTestMethod.byte = 0;
    p.cTestMethod.keep = false;
    p.start(rfb::Version(5, 0));
    p.run();
    EXPECT_FALSE(p.normal());
    if (retry) {
      // Offered again; the viewer does not choose a method it gave up.
      EXPECT_STREQ(p.viewerReason().type(), "NoMatchingAuthMethods") << p.ccb.joined();
    } else {
      EXPECT_STREQ(p.server->closeReason().type(), "NoAuthMethods");
      EXPECT_STREQ(p.viewerReason().msg(), "There are no usable authentication schemes.");
    }
  }
}

TEST(ServerAuth, WrongPasswordOverRA4EndsWithTheTranslatedReason) {
  plat::test::LogCapture log;
  AuthPair p;
  p.ra4();
  p.prompt.password = kWrong;
  p.trickle = true;
  p.start(rfb::Version(5, 0));
  p.run();
  expectLoggedWithoutPassword(log);
  EXPECT_FALSE(p.normal());
  EXPECT_STREQ(p.server->closeReason().type(), "AuthFailure");
  EXPECT_STREQ(p.viewerReason().msg(), kBadPassword) << p.ccb.joined();
  EXPECT_STREQ(p.viewerReason().type(), "AuthFailure");
  // Message 19 carries the code's two low bits.
  EXPECT_EQ(p.viewerReason().reason() & 3, rfb::ConnClose::kAuth & 3);
}

// A session from another source than the step names (as a single sign-on
// method handing back an interactive login's session) is a refused login,
// and the next viewer is served as usual.
TEST(ServerAuth, ASessionFromAnotherSourceIsAnAuthenticationFailure) {
  {
    AuthPair p;
    p.ra4();
    p.authMgr.flows.clear();
    p.authMgr.flows.append(flow({{kTestMethod, "InteractiveSystemAuth"}}));
    p.testMethod.source = "SingleSignOn";
    p.start(rfb::Version(5, 0));
    p.run();
    EXPECT_FALSE(p.normal());
    EXPECT_STREQ(p.server->closeReason().type(), "AuthFailure");
    EXPECT_EQ(p.server->closeReason().reason(), rfb::ConnClose::kAuth);
    EXPECT_EQ(p.server->session(), nullptr);
    EXPECT_STREQ(p.viewerReason().type(), "AuthFailure");
  }
  AuthPair next;
  next.ra4();
  next.start(rfb::Version(5, 0));
  next.run();
  EXPECT_TRUE(next.normal());
}

}  // namespace
