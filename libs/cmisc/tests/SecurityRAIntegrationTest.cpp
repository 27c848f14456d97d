#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "cmisc/CModuleUserPasswd.h"
#include "cmisc/UserPasswdDlg.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "rfb/PixelFormat.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

const uint8_t kChallenge[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};

// Prompts that the test answers later, from the loop's side.
class FakeDlgFactory : public cmisc::UserPasswdDlgFactory {
 public:
  struct Dlg : cmisc::UserPasswdDlg {
    explicit Dlg(FakeDlgFactory* f) : factory(f) {}
    ~Dlg() override { factory->open = nullptr; }
    void show() override { factory->shown++; }
    FakeDlgFactory* factory;
  };
  std::unique_ptr<cmisc::UserPasswdDlg> create(vwr::CSession*, cmisc::UserPasswdDlgCallback* cb,
                                               const char* title, bool allowSave,
                                               bool userNameFixed, const char*,
                                               const char*) override {
    callback = cb;
    asks.push_back(std::string(title) + (allowSave ? " save" : "") +
                   (userNameFixed ? " passwd-only" : " user"));
    auto dlg = std::make_unique<Dlg>(this);
    open = dlg.get();
    return dlg;
  }
  cmisc::UserPasswdDlgCallback* callback = nullptr;
  Dlg* open = nullptr;
  std::vector<std::string> asks;
  int shown = 0;
};

class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override {
    calls++;
    cb->verified();
  }
  int calls = 0;
};

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A session whose security comes from the user-name-and-password and the
// registration features alone, over loopback TCP to the scripted server.
struct Fixture {
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  FakeDlgFactory dialogs;
  AcceptingVerifier verifier;
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureUserPasswd* userPasswd =
      std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
  cmisc::CFeatureSecurityRA* securityRA =
      std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, nullptr, userPasswd).release();
  vwr::CSession session{&owner, record()};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};

  Fixture() {
    rfbtest::useEnglishTexts();
    cmisc::UserPasswdDlgFactory::install(&dialogs);
    session.setVerifier(&verifier);
    userPasswd->setEnabled(true);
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
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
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
    f.session.connect();
    if (type == 2) {
      ASSERT_TRUE(f.runUntil([&] { return f.dialogs.open != nullptr; }));
      // The connection waits for the answer with its input left alone.
      EXPECT_TRUE(f.session.conn()->msgsSuspended());
      f.dialogs.callback->userPasswdEntered("", plat::SecureString(plat::String("secret")), false);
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

}  // namespace
