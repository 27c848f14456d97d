#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeUserPasswdDlgs.h"
#include "LogCapture.h"
#include "RA4PasswordServer.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "cmisc/CModuleUserPasswd.h"
#include "cmisc/SecurityDlg.h"
#include "cmisc/UserPasswdDlg.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/PixelFormat.h"
#include "rfbsec/SecTypeRA2.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

const uint8_t kChallenge[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};

using vwrtest::AcceptingVerifier;

// The key the next memory store starts with; none: it generates one on the
// loop.
const crypto::RsaPrivateKey* gPresetKey = nullptr;
// When set, the next fixture keeps its key in the "RsaKey" file of this
// profile folder instead.
const char* gKeyFolder = nullptr;

std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(gPresetKey, cb);
}

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A session whose security comes from the user-name-and-password and the
// registration features alone, over loopback TCP to the scripted server.
struct PresetKey {
  explicit PresetKey(const crypto::RsaPrivateKey* key) { gPresetKey = key; }
};

struct Fixture {
  explicit Fixture(const crypto::RsaPrivateKey* key = &rfbsectest::testKey(1)) : preset(key) {
    init();
  }
  PresetKey preset;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  cmisctest::FakeUserPasswdDlgs dialogs;
  AcceptingVerifier verifier;
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureUserPasswd* userPasswd =
      std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
  cmisc::CFeatureRsaKeyEnt* keys =
      gKeyFolder ? std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, gKeyFolder).release()
                 : std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &makeMemoryStore).release();
  cmisc::CFeatureSecurityRA* securityRA =
      std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
  vwr::CSession session{&owner, record()};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};

  void init() {
    rfbtest::useEnglishTexts();
    cmisc::UserPasswdDlgFactory::install(&dialogs);
    session.setVerifier(&verifier);
    userPasswd->setEnabled(true);
    keys->setEnabled(true);
    securityRA->setEnabled(true);
    mgr.registerSession(&session, true);
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
  }
  ~Fixture() {
    session.registerModule(&module, false);
    mgr.registerSession(&session, false);
    cmisc::UserPasswdDlgFactory::install(nullptr);
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done, int32_t ms = 20000) {
    return vwrtest::runUntil(loop, done, ms);
  }
  // Answers the open prompt.
  void answer(const char* user, const char* password) { dialogs.answer(user, password); }
  // With a handshake time-out of a second, keeps the prompt open longer than
  // that: the connection waits for the user, not for the server.
  void shortHandshakeTimeout() { session.config().set("HandshakeTimeout", "1", 10); }
  void holdPrompt() {
    EXPECT_FALSE(runUntil([&] { return session.ended(); }, 1500))
        << "the session ended while its prompt was open: " << session.closeReason().msg();
  }
};

void serveType(Peer& peer, uint32_t type, const char* password) {
  peer.sendVersion(3, 8);
  peer.readVersionLine();
  if (peer.offerTypes({type}) != type) throw plat::Exception("wrong type chosen");
  if (type == 2 && !peer.passwordChallenge(password, kChallenge)) {
    peer.securityResult(1, "Authentication failed");
    return;
  }
  peer.securityResult(0);
  peer.startFraming();
  peer.readClientInit();
  peer.serverInit(64, 48, rfb::PixelFormat::rgb888(), "scripted");
  vwrtest::readUntilUpdateRequest(peer);
}

TEST(SecurityRA, TypesOneAndTwoAtVersion38WithAPromptAnsweredLater) {
  for (uint32_t type : {1u, 2u}) {
    SCOPED_TRACE(type);
    Fixture f;
    f.server.run([&](Peer& peer) { serveType(peer, type, "secret"); });
    f.shortHandshakeTimeout();
    f.session.connect();
    if (type == 2) {
      ASSERT_TRUE(f.runUntil([&] { return f.dialogs.open != nullptr; }));
      // The connection waits for the answer with its input left alone.
      EXPECT_TRUE(f.session.conn()->msgsSuspended());
      f.holdPrompt();
      f.dialogs.answer("", "secret");
    }
    ASSERT_TRUE(f.runUntil([&] { return f.module.started > 0 || f.session.ended(); }))
        << f.server.error();
    EXPECT_EQ(f.module.started, 1) << f.session.closeReason().msg();
    EXPECT_TRUE(f.server.wait()) << f.server.error();
    EXPECT_EQ(f.verifier.calls, 1);
    std::vector<std::string> asks;
    if (type == 2) asks = {"Authentication save passwd-only"};
    EXPECT_EQ(f.dialogs.asks, asks);
    EXPECT_EQ(f.dialogs.shown, type == 2 ? 1 : 0);
    f.session.close(false, true);
    vwrtest::settle(f.loop);
  }
}

// Security prompts that accept when the test says.
class AcceptLaterDlgs : public cmisc::SecurityDlgFactory {
 public:
  struct Dlg : cmisc::SecurityDlg {
    void show(int id, int enc, const char*, const char*, const char*, const char*, int) override {
      shown = std::to_string(id) + " " + std::to_string(enc);
    }
    std::string shown;
  };
  std::unique_ptr<cmisc::SecurityDlg> create(vwr::CSession*,
                                             cmisc::SecurityDlgCallback* cb) override {
    created++;
    callback = cb;
    auto d = std::make_unique<Dlg>();
    open = d.get();
    return d;
  }
  cmisc::SecurityDlgCallback* callback = nullptr;
  Dlg* open = nullptr;
  int created = 0;
};

// With the verification feature: an unencrypted server is warned about by
// default and, with WarnUnencrypted off, connects without a question.
TEST(SecurityRA, UnencryptedServerWarnedAboutUnlessSwitchedOff) {
  for (bool warn : {true, false}) {
    SCOPED_TRACE(warn);
    Fixture f;
    AcceptLaterDlgs dlgs;
    cmisc::SecurityDlgFactory::install(&dlgs);
    auto* secVerify = std::make_unique<cmisc::CFeatureSecVerify>(&f.mgr, "").release();
    secVerify->setEnabled(true);
    ASSERT_EQ(f.session.verifier(), secVerify->getVerifier(&f.session));
    f.session.config().getBoolParam("WarnUnencrypted")->setInt(warn, 20);
    f.server.run([&](Peer& peer) { serveType(peer, 1, nullptr); });
    f.session.connect();
    if (warn) {
      ASSERT_TRUE(f.runUntil([&] { return dlgs.open != nullptr || f.session.ended(); }));
      ASSERT_NE(dlgs.open, nullptr);
      EXPECT_EQ(dlgs.open->shown, "0 1");
      EXPECT_EQ(f.module.started, 0);
      dlgs.callback->securityDlgDone(0, true, false, false);
    }
    ASSERT_TRUE(f.runUntil([&] { return f.module.started > 0 || f.session.ended(); }));
    EXPECT_EQ(f.module.started, 1) << f.session.closeReason().msg();
    EXPECT_EQ(dlgs.callback != nullptr, warn);
    f.session.close(false, true);
    vwrtest::settle(f.loop);
    f.server.wait();
    cmisc::SecurityDlgFactory::install(nullptr);
  }
}

// A session that reconnects to a second scripted server once the first one
// (type 1, then dropped) goes, with a verifier whose one question the test
// answers. The caller connects.
struct Reconnection {
  Reconnection(Fixture& f, std::function<void(Peer&)> secondScript) : f(f) {
    cmisc::SecurityDlgFactory::install(&dlgs);
    std::make_unique<cmisc::CFeatureSecVerify>(&f.mgr, "").release()->setEnabled(true);
    f.session.setAutoReconnectAllowed(true);
    f.session.setReconnectDelayMs(10);
    f.module.connector = [this] {
      return vwrtest::loopbackConnector(attempt++ == 0 ? this->f.server.port() : second.port());
    };
    f.server.run([](Peer& peer) {
      serveType(peer, 1, nullptr);
      peer.drop();
    });
    second.run(std::move(secondScript));
  }
  ~Reconnection() {
    f.session.close(false, true);
    vwrtest::settle(f.loop);
    f.server.wait();
    second.wait();
    cmisc::SecurityDlgFactory::install(nullptr);
  }
  // Answers the first connection's question.
  void accept(bool keep) {
    ASSERT_TRUE(f.runUntil([&] { return dlgs.open != nullptr || f.session.ended(); }))
        << "waiting for the first connection's question";
    dlgs.callback->securityDlgDone(0, true, keep, false);
  }
  Fixture& f;
  AcceptLaterDlgs dlgs;
  ScriptedRfbServer second{ScriptedRfbServer::Transport::Loopback};
  int attempt = 0;
};

// A reconnection asks nobody: an unencrypted server the user accepted only
// for that connection ends it; one accepted for the session goes on.
TEST(SecurityRA, ReconnectionToAnUnencryptedServerAsksNobody) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Fixture f;
    Reconnection r(f, [keep](Peer& peer) {
      peer.sendVersion(3, 8);
      peer.readVersionLine();
      peer.offerTypes({1});
      if (keep) {
        peer.securityResult(0);
        peer.startFraming();
        peer.readClientInit();
        peer.serverInit(64, 48, rfb::PixelFormat::rgb888(), "scripted");
      }
      vwrtest::readUntilClosed(peer);
    });
    f.session.connect();
    r.accept(keep);
    if (keep) {
      ASSERT_TRUE(f.runUntil([&] { return f.module.started == 2 || f.session.ended(); }));
      EXPECT_EQ(f.module.started, 2);
    } else {
      ASSERT_TRUE(f.runUntil(
          [&] { return std::string(f.session.closeReason().type()) == "RefuseUnencrypted"; }));
      EXPECT_EQ(f.module.started, 1);
    }
    EXPECT_TRUE(f.session.reconnecting());
    EXPECT_EQ(r.dlgs.created, 1);
  }
}

// An identity that went missing since the first connection ends the
// reconnection, as a changed one does: nobody is there to ask, and any
// server could offer a type that carries none.
TEST(SecurityRA, ReconnectionToAServerThatLostItsIdentityEnds) {
  Fixture f;
  Reconnection r(f, [](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({1});
    vwrtest::readUntilClosed(peer);
  });
  const std::vector<uint8_t> identity(32, 0xA1);
  f.session.serverRec()->setIdentity(identity.data(), static_cast<int32_t>(identity.size()));
  f.session.config().set("WarnUnencrypted", "0", 20);
  f.session.connect();
  // The first time the user is asked about the missing identity.
  r.accept(false);
  ASSERT_TRUE(f.runUntil([&] {
    return std::string(f.session.closeReason().type()) == "BadId" || f.session.ended();
  })) << "the reconnection went on: "
      << f.session.closeReason().type();
  EXPECT_STREQ(f.session.closeReason().type(), "BadId");
  EXPECT_EQ(f.module.started, 1);
  EXPECT_TRUE(f.session.reconnecting());
  EXPECT_EQ(r.dlgs.created, 1);
}

TEST(SecurityRA, NoVerifierInTheSessionEndsTheConnection) {
  Fixture f;
  f.session.setVerifier(nullptr);
  f.server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({1});
    vwrtest::readUntilClosed(peer);
  });
  f.session.connect();
  ASSERT_TRUE(f.runUntil([&] { return f.session.conn() == nullptr || f.session.ended(); }));
  f.server.wait();
  EXPECT_STREQ(f.session.closeReason().type(), "NoSecVerifier");
  EXPECT_EQ(f.module.started, 0);
}

void writeServerInit(rdr::OutStream& out) {
  out.writeU16(64);
  out.writeU16(48);
  const uint8_t pf[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
  out.writeBytes(pf, sizeof pf);
  out.writeU32(8);
  out.writeBytes("scripted", 8);
  out.flush();
}

// Reads what the client sends until it goes.
void drain(rdr::InStream& in) {
  try {
    for (;;) in.readU8();
  } catch (const plat::Exception&) {
  }
}

// Both credentials under the RA2 session keys, asked after the verifier.
TEST(SecurityRA, RA2TypeAtVersion38AsksUserAndPassword) {
  Fixture f;
  std::string log;
  f.server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    if (peer.offerTypes({5}) != 5) throw plat::Exception("wrong type chosen");
    rfbsec::SecTypeRA2 ra2(5, rfbsec::SecTypeRA2::kServer, &peer.in(), &peer.out(),
                           &rfbsectest::testKey(0));
    while (!ra2.complete()) ra2.step();
    rdr::InStream& in = *ra2.sessionIn();
    rdr::OutStream& out = *ra2.sessionOut();
    out.writeU8(1);
    out.flush();
    for (int i = 0; i < 2; i++) {
      std::string field(in.readU8(), '\0');
      in.copyBytes(field.data(), static_cast<int32_t>(field.size()));
      log += (i ? "/" : "") + field;
    }
    out.writeU32(0);
    out.flush();
    in.readU8();  // ClientInit
    writeServerInit(out);
    drain(in);
  });
  f.shortHandshakeTimeout();
  f.session.connect();
  ASSERT_TRUE(f.runUntil([&] { return f.dialogs.open != nullptr || f.session.ended(); }));
  EXPECT_EQ(f.verifier.calls, 1);
  f.holdPrompt();
  f.answer("alice", "secret");
  ASSERT_TRUE(f.runUntil([&] { return f.module.started > 0 || f.session.ended(); }));
  EXPECT_EQ(f.module.started, 1) << f.session.closeReason().msg();
  EXPECT_EQ(f.dialogs.asks, std::vector<std::string>{"Authentication save user"});
  auto* prompt = f.userPasswd->prompt(&f.session);
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->userNameRecorded());
  EXPECT_STREQ(vwr::UserNameParam(f.session.config()).get().c_str(), "alice");
  f.session.close(false, true);
  vwrtest::settle(f.loop);
  f.server.wait();
  EXPECT_EQ(log, "alice/secret");
}

// Version 5: an RA4 suite, then method 1 under it. keyReady: the viewer's
// key is stored already; otherwise the connection waits for its generation
// and still offers RA4.
struct StatusModule : vwr::CModule {
  using CModule::CModule;
  void showStatus(const char* text) override { shown.push_back(text ? text : "(default)"); }
  std::vector<std::string> shown;
};

void runV5(bool keyReady) {
  Fixture f(keyReady ? &rfbsectest::testKey(1) : nullptr);
  StatusModule status(&f.session);
  f.session.registerModule(&status, true);
  rfbsectest::RA4PasswordServer ra4;
  f.server.run([&](Peer& peer) { ra4.serve(peer); });
  if (keyReady) f.shortHandshakeTimeout();
  f.session.connect();
  if (!keyReady) {
    ASSERT_TRUE(f.runUntil([&] { return f.keys->generating() || f.session.ended(); }));
    EXPECT_TRUE(f.session.conn()->msgsSuspended());
  }
  ASSERT_TRUE(f.runUntil([&] { return f.dialogs.open != nullptr || f.session.ended(); }, 120000))
      << f.session.closeReason().msg();
  if (keyReady) f.holdPrompt();
  f.answer("alice", "secret");
  ASSERT_TRUE(f.runUntil([&] { return f.module.started > 0 || f.session.ended(); }));
  EXPECT_EQ(f.module.started, 1) << f.session.closeReason().msg();
  EXPECT_EQ(f.verifier.calls, 1);
  f.session.close(false, true);
  vwrtest::settle(f.loop);
  f.server.wait();
  EXPECT_EQ(ra4.credentials, "alice/secret");
  EXPECT_TRUE(ra4.offeredSuites.contains(rfb::cipherSuite::kRA4_256));
  // The waiting status shows only while the key is generated, and the
  // default one follows it.
  const std::string generating = "Generating encryption keys. This may take a few moments...";
  auto at = std::find(status.shown.begin(), status.shown.end(), generating);
  EXPECT_EQ(at != status.shown.end(), !keyReady);
  if (at != status.shown.end()) {
    ASSERT_NE(at + 1, status.shown.end());
    EXPECT_EQ(at[1], "(default)");
  }
  f.session.registerModule(&status, false);
}

TEST(SecurityRA, RA4SuiteThenMethodOneAtVersion50) { runV5(true); }

// The prompt's time is the user's, not the server's: once answered, a
// server that then says nothing still ends the handshake.
TEST(SecurityRA, TheHandshakeTimeoutRunsAgainOnceThePromptIsAnswered) {
  Fixture f;
  f.shortHandshakeTimeout();
  rfbsectest::RA4PasswordServer ra4;
  ra4.refuse = [](rfbtest::V5ServerRole& role) {
    try {
      role.readMsg();
    } catch (const plat::Exception&) {
      // The viewer gave up and closed.
    }
  };
  f.server.run([&](Peer& peer) { ra4.serve(peer); });
  f.session.connect();
  ASSERT_TRUE(f.runUntil([&] { return f.dialogs.open != nullptr || f.session.ended(); }))
      << f.session.closeReason().msg();
  f.holdPrompt();
  f.answer("alice", "secret");
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.runUntil([&] { return f.session.ended(); }, 10000)) << "the session's end";
  EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(900));
  EXPECT_STREQ(f.session.closeReason().type(), "NoAnswer") << f.session.closeReason().msg();
  vwrtest::settle(f.loop);
  EXPECT_TRUE(f.server.wait()) << f.server.error();
  EXPECT_EQ(ra4.credentials, "alice/secret");
}

TEST(SecurityRA, ConnectionWithoutAKeyWaitsForTheStoreThenOffersRA4) {
  crypto::rsaModulusBits.setInt(1024, 1000);
  runV5(false);
  crypto::rsaModulusBits.unset(1000);
}

// A damaged key file must not stop connections: it is logged and set aside,
// a new key is made, and the connection goes on, also to a server that
// needs no RA4. A key file that cannot be read at all leaves this
// connection without RA4, and it goes on too.
TEST(SecurityRA, ADamagedKeyFileIsSetAsideAndTheConnectionGoesOn) {
  crypto::rsaModulusBits.setInt(1024, 1000);
  for (bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "unreadable" : "damaged");
    plattest::ScratchDir profile;
    const std::string keyFile = profile / cmisc::CFeatureRsaKeyEnt::kKeyFileName;
    if (unreadable)
      ASSERT_EQ(mkdir(keyFile.c_str(), 0700), 0);
    else
      plattest::writeFile(keyFile, "not a key at all", 0600);
    gKeyFolder = profile.path().c_str();
    plat::test::LogCapture logs;
    {
      Fixture f(nullptr);
      gKeyFolder = nullptr;
      f.server.run([&](Peer& peer) { serveType(peer, 1, nullptr); });
      f.session.connect();
      ASSERT_TRUE(f.runUntil([&] { return f.module.started > 0 || f.session.ended(); }, 120000));
      EXPECT_EQ(f.module.started, 1) << f.session.closeReason().msg();
      f.session.close(false, true);
      vwrtest::settle(f.loop);
      f.server.wait();
    }
    bool logged = false;
    for (const std::string& line : logs.lines())
      if (line.rfind("0 ", 0) == 0 && line.find("RsaKey") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
    if (!unreadable) {
      EXPECT_EQ(plattest::readFile(keyFile + ".damaged"), "not a key at all");
      // The new key was stored in its place.
      const std::string stored = plattest::readFile(keyFile);
      EXPECT_FALSE(stored.empty());
      EXPECT_NE(stored, "not a key at all");
    }
  }
  crypto::rsaModulusBits.unset(1000);
}

}  // namespace
