// Method 4 end to end: a viewer session with the application's security
// features and "Sso", over loopback TCP to a scripted version-5 server
// that offers single sign-on and judges the viewer's Kerberos tokens with
// an acceptor of its own on MIT's library, in a realm of a KDC started by
// the test. The viewer's GSS-API library is whatever "ssolib" points at:
// MIT's, then Heimdal's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeUserPasswdDlgs.h"
#include "LogCapture.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "SsoFixtures.h"
#include "SsoWire.h"
#include "TestKdc.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "sso/GssApi.h"
#include "sso/session/CFeatureSso.h"
#include "sso/session/CModuleSecuritySSO.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"
#include "vwr/SecNegotiation.h"

namespace {

using rfbtest::ScriptedRfbServer;
plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

struct AcceptingVerifier : rfb::SecVerifier {
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override { cb->verified(); }
};

std::unique_ptr<crypto::RsaPrivateKeyStore> memoryStore(crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(&rfbsectest::testKey(1), cb);
}

// A session as the application makes it, the password prompt a recording
// double that must never be asked.
struct Session {
  Session() {
    rfbtest::useEnglishTexts();
    cmisc::UserPasswdDlgFactory::install(&passwdDlgs);
    session.setVerifier(&verifier);
    for (vwr::CFeature* f : std::vector<vwr::CFeature*>{userPasswd, keys, securityRA, sso})
      f->setEnabled(true);
    mgr.registerSession(&session, true);
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
  }
  ~Session() {
    session.registerModule(&module, false);
    mgr.registerSession(&session, false);
    cmisc::UserPasswdDlgFactory::install(nullptr);
    io::IpResolverMgr::resetInstance();
  }
  // Connects and turns the loop until the session opens or ends.
  void connect(ssotest::SsoServer& s) {
    server.run([&](ScriptedRfbServer::Peer& peer) { s.serve(peer); });
    session.connect();
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return s.opened.load() || session.ended(); }))
        << "waited for the session to open or end";
  }
  // serverDone false: the viewer left in the middle of the server's script.
  void finish(bool serverDone = true) {
    session.close(false, true);
    vwrtest::settle(loop);
    const bool done = server.wait();
    if (serverDone) EXPECT_TRUE(done) << server.error();
  }

  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  cmisctest::FakeUserPasswdDlgs passwdDlgs;
  AcceptingVerifier verifier;
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureUserPasswd* userPasswd =
      std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
  cmisc::CFeatureRsaKeyEnt* keys =
      std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &memoryStore).release();
  cmisc::CFeatureSecurityRA* securityRA =
      std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
  sso::CFeatureSso* sso = std::make_unique<sso::CFeatureSso>(&mgr, keys, userPasswd).release();
  vwr::CSession session{&owner, record()};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
};

class SsoMethod : public ssotest::RealmTest {
 protected:
  void TearDown() override { sso::delegateCredentialsParam().unset(10); }
};

// The road: with "ssolib" linked to either system library and a ticket,
// the session authenticates as the ticket's user without a prompt, and the
// ticket is delegated exactly when `_KerberosDelegateCredentials` is on.
TEST_F(SsoMethod, ATicketAuthenticatesWithoutAskingWithEitherLibrary) {
  for (const char* lib : {"libgssapi_krb5.so.2", "libgssapi.so.3"}) {
    for (bool delegate : {false, true}) {
      SCOPED_TRACE(std::string(lib) + (delegate ? ", delegating" : ""));
      useLibrary(lib);
      sso::delegateCredentialsParam().setParam(delegate ? "1" : "0", 10);
      plat::test::LogCapture log("GssInitiator");
      Session s;
      ssotest::SsoServer server;
      s.connect(server);
      ASSERT_TRUE(server.opened) << s.session.closeReason().msg() << " / " << server.acceptError
                                 << " / " << s.server.error();
      EXPECT_EQ(server.packages, std::vector<std::string>{"Kerberos"});
      EXPECT_FALSE(server.retried);
      EXPECT_EQ(server.client, ssotest::TestKdc::kUser);
      EXPECT_EQ(server.delegated, delegate);
      EXPECT_EQ((server.flags & 1) != 0, delegate) << "GSS_C_DELEG_FLAG";
      EXPECT_NE(server.flags & 2, 0u) << "GSS_C_MUTUAL_FLAG";
      EXPECT_EQ(s.passwdDlgs.shown, 0) << "nothing was asked";
      const auto lines = log.textsFrom("GssInitiator");
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind("Completed Kerberos exchange, flags = ", 0), 0u) << lines.back();
      EXPECT_NE(lines.back().find("MUTUAL"), std::string::npos) << lines.back();
      s.finish();
    }
  }
}

// Without a ticket, or without the link, the viewer tells the server to
// try something else (the retry marker) and says why in its log.
TEST_F(SsoMethod, WithoutATicketOrALinkTheServerIsToldToRetry) {
  struct Case {
    const char* name;
    bool link;
    bool ticket;
    const char* why;
  } cases[] = {
      {"no link", false, true, "Retrying: GSS-API DLL not found"},
      {"no ticket", true, false, "Retrying: init_sec_context: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link)
      useLibrary("libgssapi_krb5.so.2");
    else
      link_.unlink();
    if (!c.ticket) kdc_->dropTicket();
    plat::test::LogCapture log("CAuthSSO");
    Session s;
    ssotest::SsoServer server;
    s.connect(server);
    EXPECT_FALSE(server.opened);
    EXPECT_TRUE(server.retried) << server.acceptError << " / " << s.server.error();
    EXPECT_TRUE(s.session.ended());
    EXPECT_STREQ(s.session.closeReason().type(), "NoAuthMethods");
    const auto lines = log.textsFrom("CAuthSSO");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(c.why, 0) == 0;
    })) << c.why;
    s.finish();
    if (!c.ticket) ASSERT_EQ(kdc_->getTicket(), "");
  }
}

// The security types a session offers at versions 3 and 4 (with its usual
// encryption level).
qvutil::SecNums offeredTypes(vwr::CSession& session) {
  qvutil::SecNums types;
  bool clientOrder = false;
  vwr::negotiateSecTypes(session.secTypeFactories(), vwr::kEncPreferOn, {}, types, clientOrder);
  return types;
}

// `SingleSignOn` off takes method 4 and the SSO security types away from
// the session's offer, and on gives them back: a server that offers
// nothing else then finds no method.
TEST_F(SsoMethod, TheSwitchOffTakesTheMethodAway) {
  useLibrary("libgssapi_krb5.so.2");
  plat::BoolParameter& on = sso::CFeatureSso::singleSignOnParam();
  EXPECT_TRUE(on.value()) << "on by default";
  {
    Session s;
    auto* module = dynamic_cast<sso::CModuleSecuritySSO*>(s.sso->findModule(&s.session));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(s.session.authFactories().isRegistered(4));
    EXPECT_EQ(offeredTypes(s.session),
              (qvutil::SecNums{14, 134, 11, 131, 12, 132, 13, 133, 5, 129, 6, 130, 2, 1, 30}));
    on.setParam("0", 10);
    EXPECT_FALSE(s.session.authFactories().isRegistered(4));
    EXPECT_EQ(offeredTypes(s.session), (qvutil::SecNums{13, 133, 5, 129, 6, 130, 2, 1, 30}));
    ssotest::SsoServer server;
    s.connect(server);
    EXPECT_FALSE(server.opened);
    EXPECT_STREQ(s.session.closeReason().type(), "NoMatchingAuthMethods")
        << s.session.closeReason().msg();
    s.finish(false);
  }
  on.setParam("1", 10);
  Session s;
  EXPECT_TRUE(s.session.authFactories().isRegistered(4));
  for (uint32_t n : {11u, 12u, 14u, 131u, 132u, 134u})
    EXPECT_TRUE(s.session.secTypeFactories().isRegistered(n)) << n;
  ssotest::SsoServer server;
  s.connect(server);
  EXPECT_TRUE(server.opened) << s.session.closeReason().msg();
  s.finish();
  on.unset(10);
}

}  // namespace
