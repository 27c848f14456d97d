#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "RA4PasswordServer.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "entVwr/ConnectingDlgZither.h"
#include "entVwr/SecurityZither.h"
#include "entVwr/UserPasswdZither.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "rfb/PixelFormat.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

// A session with the application's security and prompt features, shown
// through headless interface windows, against the scripted server: what the
// window is asked and what its answers do to the handshake.
namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;

constexpr const char* kSec = entVwr::SecurityZither::kChannel;
constexpr const char* kAsk = entVwr::UserPasswdZither::kChannel;
constexpr const char* kAnswer = entVwr::UserPasswdZither::kCbChannel;

std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(&rfbsectest::testKey(1), cb);
}

// Counts the record changes it hears of: a connection process sends each
// to the address book as "save".
struct SavingOwner : vwrtest::Owner {
  void serverRecChanged(vwr::CSession*) override { saves++; }
  int saves = 0;
};

struct Fixture {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  SavingOwner owner;
  vwr::CFeatureMgr mgr;
  plat::SharedPtr<vwr::ServerRec> rec;
  std::unique_ptr<vwr::CSession> session;
  std::unique_ptr<vwrtest::RecordingModule> module;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};

  // In the application's order. identities: the file of accepted
  // identities, shared by the fixtures that stand for successive processes;
  // empty keeps them in memory. host: the record's address (the connection
  // goes to the scripted server whatever it says).
  explicit Fixture(bool warnUnencrypted = true, const std::string& identities = "",
                   const char* host = "127.0.0.1") {
    rfbtest::useEnglishTexts();
    std::make_unique<cmisc::CFeatureSecVerify>(&mgr, identities.c_str()).release();
    auto* keys = std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &makeMemoryStore).release();
    auto* userPasswd = std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
    std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
    std::make_unique<entVwr::CFeatureSecurityZither>(&mgr).release();
    std::make_unique<entVwr::CFeatureUserPasswdZither>(&mgr, [] { return false; }).release();
    std::make_unique<entVwr::CFeatureZitherConnectingDlg>(&mgr).release();
    mgr.setAllEnabled(true);
    auto r = std::make_unique<vwr::ServerRec>();
    r->setField("Host", host);
    r->setField("FriendlyName", "Office");
    rec = plat::SharedPtr<vwr::ServerRec>(r.release());
    session = std::make_unique<vwr::CSession>(&owner, rec);
    session->config().getBoolParam("WarnUnencrypted")->setInt(warnUnencrypted, 20);
    mgr.registerSession(session.get(), true);
    module = std::make_unique<vwrtest::RecordingModule>(session.get(), "m", &trace);
    module->connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session->registerModule(module.get(), true);
    session->setAutoReconnectAllowed(false);
  }
  ~Fixture() {
    if (!session->ended()) session->close(false, true);
    vwrtest::settle(loop);
    session->registerModule(module.get(), false);
    mgr.registerSession(session.get(), false);
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  bool asked(const char* channel, const char* method) {
    for (const auto& c : w.received(0, channel))
      if (c.first == method) return true;
    return false;
  }
  bool waitFor(const char* channel, const char* method) {
    return runUntil([&] { return asked(channel, method) || session->ended(); }) &&
           asked(channel, method);
  }
  std::vector<std::string> methods(const char* channel) {
    std::vector<std::string> out;
    for (const auto& c : w.received(0, channel)) out.push_back(c.first);
    return out;
  }
  V lastArg(const char* channel, const char* method) {
    V arg;
    for (const auto& c : w.received(0, channel))
      if (c.first == method) arg = c.second;
    return arg;
  }
  void answerPassword(const char* user, const char* password) {
    auto d = w.main.call(kAnswer, "userPswdEntered", V(V::List{V(user), V(password), V(false)}));
    EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kSuccess);
  }
  void acceptIdentity() {
    auto d = w.main.call(kSec, "securityResult", V(V::List{V(false), V(false)}));
    EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kSuccess);
  }
  bool established() {
    return runUntil([&] { return module->started > 0 || session->ended(); }) && module->started > 0;
  }
  bool ended() {
    return runUntil([&] { return session->ended(); });
  }
};

// 3.8 with the DES challenge: the password answered in the window opens it.
void serveDes(Peer& peer, const char* password, const char* refusal) {
  vwrtest::serveVncPassword(peer, password, refusal);
}

TEST(SessionPrompts, PasswordTypedInTheWindowReachesAServerAt38) {
  Fixture f(false);
  f.server.run([&](Peer& peer) { serveDes(peer, "secret", "Wrong password"); });
  f.session->connect();
  ASSERT_TRUE(f.waitFor(kAsk, "showAuthDialog")) << f.session->closeReason().msg();
  // Unencrypted, but the user asked not to be warned: no identity question.
  EXPECT_TRUE(f.methods(kSec).empty());
  const V dataArg = f.lastArg(kAsk, "showAuthDialog");
  const V::Map& data = dataArg.getMap();
  EXPECT_EQ(data.at(V("serverName")), V("Office"));
  EXPECT_EQ(data.count(V("user")), 0u);
  // No address book to keep it: the box is not offered.
  EXPECT_EQ(data.at(V("offerRemember")), V(false));
  f.answerPassword("", "secret");
  ASSERT_TRUE(f.established()) << f.session->closeReason().msg();
  EXPECT_TRUE(f.server.wait()) << f.server.error();
  EXPECT_STREQ(f.rec->getField("RememberPassword"), "0");
  // The progress view heard the default text, then the news.
  auto progress = f.w.received(0, entVwr::CModuleZitherConnectingDlg::kChannel);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().second, V(V::List{V("Connecting to Office...")}));
  EXPECT_EQ(progress.back(), (std::pair<std::string, V>{"connectionSuccessful", V(true)}));
}

// The server refuses the password and ends the connection, as version 3.8
// must: the session connects again and the window asks again, saying why.
TEST(SessionPrompts, AWrongPasswordIsAskedForAgainOnANewConnection) {
  Fixture f(false);
  f.server.run([&](Peer& peer) { serveDes(peer, "secret", "Password refused by the server"); });
  // As in the application: a session reconnects after a drop.
  f.session->setAutoReconnectAllowed(true);
  f.session->connect();
  ASSERT_TRUE(f.waitFor(kAsk, "showAuthDialog"));
  EXPECT_EQ(f.lastArg(kAsk, "showAuthDialog").getMap().count(V("failure")), 0u);
  f.answerPassword("", "guess");
  ASSERT_TRUE(f.runUntil([&] { return f.session->attempts() == 2 || f.session->ended(); }))
      << "waited for the second connection";
  ASSERT_TRUE(f.server.wait()) << f.server.error();
  f.server.run([&](Peer& peer) { serveDes(peer, "secret", "Password refused by the server"); });
  ASSERT_TRUE(f.runUntil([&] { return f.methods(kAsk).size() == 2 || f.session->ended(); }))
      << "waited for the second question";
  ASSERT_FALSE(f.session->ended()) << f.session->closeReason().msg();
  const V again = f.lastArg(kAsk, "showAuthDialog");
  EXPECT_EQ(again.getMap().at(V("failure")), V("Password refused by the server"));
  EXPECT_EQ(f.module->started, 0);
  f.answerPassword("", "secret");
  ASSERT_TRUE(f.established()) << f.session->closeReason().msg();
  // The refusal said why the first connection ended; this one, dropped,
  // is still reconnected.
  EXPECT_TRUE(f.session->autoReconnectAllowed());
  f.session->close(false, true);
  vwrtest::settle(f.loop);
  EXPECT_TRUE(f.server.wait()) << f.server.error();
}

// At 5.0 the user name typed before is the one asked with again.
TEST(SessionPrompts, AUserNameTypedBeforeARefusalIsAskedWithAgain) {
  Fixture f;
  f.server.run([&](Peer& peer) {
    try {
      rfbsectest::RA4PasswordServer ra4;
      ra4.refuse = [](rfbtest::V5ServerRole& role) {
        vwrtest::sendV5CloseReason(role, "Wrong user name or password", 1, "AuthFailure");
      };
      ra4.serve(peer);
    } catch (const plat::Exception&) {
      // The viewer went away.
    }
  });
  f.session->connect();
  ASSERT_TRUE(f.waitFor(kSec, "showPreconnectionWindowPrompt")) << f.session->closeReason().msg();
  f.acceptIdentity();
  ASSERT_TRUE(f.waitFor(kAsk, "showAuthDialog")) << f.session->closeReason().msg();
  EXPECT_EQ(f.lastArg(kAsk, "showAuthDialog").getMap().at(V("user")), V(""));
  f.answerPassword("alice", "guess");
  ASSERT_TRUE(f.runUntil([&] { return f.session->attempts() == 2 || f.session->ended(); }))
      << "waited for the second connection";
  ASSERT_TRUE(f.server.wait()) << f.server.error();
  rfbsectest::RA4PasswordServer ra4;
  f.server.run([&](Peer& peer) { ra4.serve(peer); });
  ASSERT_TRUE(f.runUntil([&] { return f.methods(kAsk).size() == 2 || f.session->ended(); }))
      << "waited for the second question";
  ASSERT_FALSE(f.session->ended()) << f.session->closeReason().msg();
  // The identity was accepted on the first connection: not asked again.
  EXPECT_EQ(f.methods(kSec).size(), 3u);
  const V again = f.lastArg(kAsk, "showAuthDialog");
  EXPECT_EQ(again.getMap().at(V("user")), V("alice"));
  EXPECT_EQ(again.getMap().count(V("failure")), 1u);
  f.answerPassword("alice", "secret");
  ASSERT_TRUE(f.established()) << f.session->closeReason().msg();
  f.session->close(false, true);
  vwrtest::settle(f.loop);
  f.server.wait();
  EXPECT_EQ(ra4.credentials, "alice/secret");
}

TEST(SessionPrompts, UnencryptedServerIsAskedAboutAndARefusalCancels) {
  Fixture f;
  f.server.run([&](Peer& peer) {
    try {
      serveDes(peer, "secret", "Wrong password");
    } catch (const plat::Exception&) {
      // The viewer went away.
    }
  });
  f.session->connect();
  ASSERT_TRUE(f.waitFor(kSec, "showPreconnectionWindowPrompt")) << f.session->closeReason().msg();
  EXPECT_EQ(f.methods(kSec),
            (std::vector<std::string>{"setServerData", "identityCheck", "unencryptedConnection",
                                      "showPreconnectionWindowPrompt"}));
  EXPECT_EQ(f.lastArg(kSec, "identityCheck"), V(int32_t(0)));
  EXPECT_FALSE(f.asked(kAsk, "showAuthDialog"));
  auto d = f.w.main.call(kSec, "closeSession", V());
  EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kSuccess);
  ASSERT_TRUE(f.ended());
  EXPECT_STREQ(f.session->closeReason().type(), "AuthCancelled");
  EXPECT_EQ(f.module->started, 0);
  f.server.wait();
}

TEST(SessionPrompts, NewIdentityFirstThenUserAndPasswordAt50) {
  Fixture f;
  rfbsectest::RA4PasswordServer ra4;
  f.server.run([&](Peer& peer) { ra4.serve(peer); });
  f.session->connect();
  ASSERT_TRUE(f.waitFor(kSec, "showPreconnectionWindowPrompt")) << f.session->closeReason().msg();
  EXPECT_EQ(f.methods(kSec), (std::vector<std::string>{"setServerData", "identityCheck",
                                                       "showPreconnectionWindowPrompt"}));
  EXPECT_EQ(f.lastArg(kSec, "identityCheck"), V(int32_t(1)));
  const V dataArg = f.lastArg(kSec, "setServerData");
  const V::Map& data = dataArg.getMap();
  EXPECT_EQ(data.at(V("serverName")), V("Office"));
  EXPECT_EQ(data.at(V("signature")).getString().length(), 23u);
  EXPECT_GT(data.at(V("catchphrase")).getString().length(), 0u);
  // Nothing about the password until the identity is accepted.
  EXPECT_FALSE(f.asked(kAsk, "showAuthDialog"));
  f.acceptIdentity();
  ASSERT_TRUE(f.waitFor(kAsk, "showAuthDialog")) << f.session->closeReason().msg();
  const V askArg = f.lastArg(kAsk, "showAuthDialog");
  const V::Map& ask = askArg.getMap();
  ASSERT_EQ(ask.count(V("user")), 1u);
  f.answerPassword("alice", "secret");
  ASSERT_TRUE(f.established()) << f.session->closeReason().msg();
  f.session->close(false, true);
  vwrtest::settle(f.loop);
  f.server.wait();
  EXPECT_EQ(ra4.credentials, "alice/secret");
  // The accepted identity is the record's now.
  EXPECT_GT(f.rec->identity().size(), 0);
}

TEST(SessionPrompts, AChangedIdentityRefusedCancels) {
  Fixture f;
  const uint8_t other[] = {1, 2, 3, 4, 5, 6, 7, 8};
  f.rec->setIdentity(other, sizeof other);
  rfbsectest::RA4PasswordServer ra4;
  f.server.run([&](Peer& peer) {
    try {
      ra4.serve(peer);
    } catch (const plat::Exception&) {
      // The viewer went away.
    }
  });
  f.session->connect();
  ASSERT_TRUE(f.waitFor(kSec, "showPreconnectionWindowPrompt")) << f.session->closeReason().msg();
  EXPECT_EQ(f.lastArg(kSec, "identityCheck"), V(int32_t(3)));
  f.w.main.call(kSec, "closeSession", V());
  ASSERT_TRUE(f.ended());
  EXPECT_STREQ(f.session->closeReason().type(), "AuthCancelled");
  EXPECT_FALSE(f.asked(kAsk, "showAuthDialog"));
  EXPECT_TRUE(ra4.credentials.empty());
  f.server.wait();
}

// Two connection processes in a row for a typed address (a record with no
// identity of its own), the server's key changed between them: the second
// is asked about a changed identity, not a new one. A third, with the first
// key back, is asked nothing about it.
TEST(SessionPrompts, AKeyChangedSinceAnEarlierProcessIsAChangedIdentity) {
  plattest::ScratchDir profile;
  const std::string identities = profile / "Identities";
  {
    Fixture first(true, identities);
    rfbsectest::RA4PasswordServer ra4;
    first.server.run([&](Peer& peer) { ra4.serve(peer); });
    first.session->connect();
    ASSERT_TRUE(first.waitFor(kSec, "showPreconnectionWindowPrompt"))
        << first.session->closeReason().msg();
    EXPECT_EQ(first.lastArg(kSec, "identityCheck"), V(int32_t(1)));
    first.acceptIdentity();
    // The accepted identity goes to the record's owner as well.
    EXPECT_EQ(first.owner.saves, 1);
    ASSERT_TRUE(first.waitFor(kAsk, "showAuthDialog")) << first.session->closeReason().msg();
    first.answerPassword("alice", "secret");
    ASSERT_TRUE(first.established()) << first.session->closeReason().msg();
    first.session->close(false, true);
    vwrtest::settle(first.loop);
    first.server.wait();
  }
  {
    Fixture second(true, identities);
    rfbsectest::RA4PasswordServer ra4;
    ra4.key = 1;
    second.server.run([&](Peer& peer) {
      try {
        ra4.serve(peer);
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
    second.session->connect();
    ASSERT_TRUE(second.waitFor(kSec, "showPreconnectionWindowPrompt"))
        << second.session->closeReason().msg();
    EXPECT_EQ(second.lastArg(kSec, "identityCheck"), V(int32_t(3)));
    second.w.main.call(kSec, "closeSession", V());
    ASSERT_TRUE(second.ended());
    EXPECT_TRUE(ra4.credentials.empty());
    EXPECT_EQ(second.owner.saves, 0);
    second.server.wait();
  }
  {
    Fixture third(true, identities);
    rfbsectest::RA4PasswordServer ra4;
    third.server.run([&](Peer& peer) { ra4.serve(peer); });
    third.session->connect();
    ASSERT_TRUE(third.waitFor(kAsk, "showAuthDialog")) << third.session->closeReason().msg();
    EXPECT_FALSE(third.asked(kSec, "identityCheck"));
    third.answerPassword("alice", "secret");
    ASSERT_TRUE(third.established()) << third.session->closeReason().msg();
    third.session->close(false, true);
    vwrtest::settle(third.loop);
    third.server.wait();
  }
}

// Two servers of one computer with one key, accepted in two processes in a
// row (the second as a key known for another server): when the first
// server's key changes, the next process asks about a changed key, not a
// new one, and the second server is still known.
TEST(SessionPrompts, AKeyAcceptedForTwoServersStillShowsAChangeOfEither) {
  plattest::ScratchDir profile;
  const std::string identities = profile / "Identities";
  struct Step {
    const char* host;
    int key;
    int asked;  // the identity status asked about; -1 nothing asked
  };
  const Step steps[] = {{"127.0.0.1", 0, 1},
                        {"127.0.0.1::5901", 0, 2},
                        {"127.0.0.1", 1, 3},
                        {"127.0.0.1::5901", 0, -1},
                        {"127.0.0.1", 0, -1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.host) + " key " + std::to_string(step.key));
    Fixture f(true, identities, step.host);
    rfbsectest::RA4PasswordServer ra4;
    ra4.key = step.key;
    f.server.run([&](Peer& peer) {
      try {
        ra4.serve(peer);
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
    f.session->connect();
    if (step.asked == 3) {
      ASSERT_TRUE(f.waitFor(kSec, "showPreconnectionWindowPrompt"))
          << f.session->closeReason().msg();
      EXPECT_EQ(f.lastArg(kSec, "identityCheck"), V(int32_t(3)));
      f.w.main.call(kSec, "closeSession", V());
      ASSERT_TRUE(f.ended());
      f.server.wait();
      continue;
    }
    if (step.asked >= 0) {
      ASSERT_TRUE(f.waitFor(kSec, "showPreconnectionWindowPrompt"))
          << f.session->closeReason().msg();
      EXPECT_EQ(f.lastArg(kSec, "identityCheck"), V(int32_t(step.asked)));
      f.acceptIdentity();
    }
    ASSERT_TRUE(f.waitFor(kAsk, "showAuthDialog")) << f.session->closeReason().msg();
    if (step.asked < 0) EXPECT_FALSE(f.asked(kSec, "identityCheck"));
    f.answerPassword("alice", "secret");
    ASSERT_TRUE(f.established()) << f.session->closeReason().msg();
    f.session->close(false, true);
    vwrtest::settle(f.loop);
    f.server.wait();
  }
}

}  // namespace
