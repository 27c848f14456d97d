// Single sign-on in the running viewer: qtmconnect with the system's MIT
// library linked as /etc/tolmar/ssolib (in an overlay of /etc that only
// this test and the programs it starts see) and a ticket from a KDC the
// test starts reaches a scripted server offering method 4 at version 5 or
// a single-sign-on security type at 3.8, and the session opens without a
// prompt.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SsoFixtures.h"
#include "TestKdc.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using uitest::waitUntil;

TEST(SingleSignOn, ATicketOpensTheSessionWithoutAPrompt) {
  ssotest::TestKdc kdc;
  if (kdc.toolsMissing()) GTEST_SKIP() << kdc.error();
  ASSERT_EQ(kdc.error(), "") << "the test realm is up";
  ssotest::SsoLinkDir link(ssotest::SsoLinkDir::Where::System);
  if (!link.skipped().empty()) GTEST_SKIP() << link.skipped();
  const std::string mit = ssotest::systemLibraryPath("libgssapi_krb5.so.2");
  ASSERT_FALSE(mit.empty()) << "libgssapi-krb5-2 is installed";
  link.linkTo(mit);
  ASSERT_EQ(kdc.getTicket(), "") << "the user has a ticket";

  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
  ssotest::SsoServer sso;
  server.run([&](ScriptedRfbServer::Peer& peer) {
    try {
      sso.serve(peer);
    } catch (const plat::Exception&) {
      // The viewer went away.
    }
  });
  // The default settings, but a small viewer key for a short first run.
  uitest::AppRun app(
      x, uitest::AppOptions{
             true,
             {"127.0.0.1::" + std::to_string(server.port()), "RsaModulusBits=1024"},
             {"KRB5_CONFIG=" + kdc.dir() + "/krb5.conf", "KRB5CCNAME=FILE:" + kdc.ccache()}});
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  ASSERT_TRUE(waitUntil([&] { return uitest::differentPixels(x.display(), window) > 0; }));
  // The server's new identity is accepted first; nothing else is asked.
  auto shown = [&](const std::string& key) {
    return waitUntil([&] { return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0; },
                     60000);
  };
  ASSERT_TRUE(shown("identityDialog")) << app.log();
  ASSERT_TRUE(waitUntil(
      [&] { return app.linkCommand("click authScreenContinueButton") == "1\n\n"; }, 30000));
  ASSERT_TRUE(waitUntil([&] { return sso.opened.load(); }, 60000))
      << sso.acceptError << " / " << server.error() << "\n"
      << app.log();
  EXPECT_EQ(sso.client, ssotest::TestKdc::kUser);
  EXPECT_FALSE(sso.retried);
  EXPECT_TRUE(app.waitForLog("Choosing auth method SingleSignOn(4)", 10000)) << app.log();
  EXPECT_TRUE(app.waitForLog("Completed Kerberos exchange, flags = ", 10000)) << app.log();
  app.stop();
  server.wait();
}

// At version 3.8 the security types carry single sign-on: with a ticket
// type 14 opens the session after the identity prompt alone; without one
// (type 134) the viewer asks for a user name and password in the session
// window, and the server reads what was typed.
TEST(SingleSignOn, AtVersion38ATicketOpensAndWithoutOneTheUserIsAsked) {
  ssotest::TestKdc kdc;
  if (kdc.toolsMissing()) GTEST_SKIP() << kdc.error();
  ASSERT_EQ(kdc.error(), "") << "the test realm is up";
  ssotest::SsoLinkDir link(ssotest::SsoLinkDir::Where::System);
  if (!link.skipped().empty()) GTEST_SKIP() << link.skipped();
  link.linkTo(ssotest::systemLibraryPath("libgssapi_krb5.so.2"));
  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  for (bool ticket : {true, false}) {
    SCOPED_TRACE(ticket ? "with a ticket" : "without a ticket");
    if (ticket)
      ASSERT_EQ(kdc.getTicket(), "") << "the user has a ticket";
    else
      kdc.dropTicket();
    ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
    ssotest::SsoTypeServer sso;
    sso.type = ticket ? 14 : 134;
    server.run([&](ScriptedRfbServer::Peer& peer) {
      try {
        sso.serve(peer);
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
    uitest::AppRun app(x, uitest::AppOptions{true,
                                             {"127.0.0.1::" + std::to_string(server.port())},
                                             {"KRB5_CONFIG=" + kdc.dir() + "/krb5.conf",
                                              "KRB5CCNAME=FILE:" + kdc.ccache()}});
    auto shown = [&](const std::string& key) {
      return waitUntil(
          [&] { return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0; }, 60000);
    };
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(waitUntil([&] { return uitest::differentPixels(x.display(), window) > 0; }));
    ASSERT_TRUE(shown("identityDialog")) << app.log();
    ASSERT_TRUE(waitUntil(
        [&] { return app.linkCommand("click authScreenContinueButton") == "1\n\n"; }, 30000));
    if (!ticket) {
      ASSERT_TRUE(shown("authScreenUserNameInputFieldTextField")) << app.log();
      EXPECT_EQ(app.linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
      EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField pa55-Zq7"), "1\n\n");
      EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
    }
    ASSERT_TRUE(waitUntil([&] { return sso.opened.load(); }, 60000))
        << sso.acceptError << " / " << server.error() << "\n"
        << app.log();
    if (ticket) {
      EXPECT_EQ(sso.client, ssotest::TestKdc::kUser);
      EXPECT_EQ(sso.retries, 0);
    } else {
      EXPECT_EQ(sso.retries, 1);
      EXPECT_EQ(sso.user + "/" + sso.password, "alice/pa55-Zq7");
      EXPECT_EQ(app.log().find("pa55-Zq7"), std::string::npos) << "the password reached the log";
    }
    app.stop();
    server.wait();
  }
}

}  // namespace
