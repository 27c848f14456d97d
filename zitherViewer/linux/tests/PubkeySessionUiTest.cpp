// qtmconnect signs in to a server that asks for public-key authentication
// with a key file of its profile, signs again without asking when the
// connection drops, and says why when it has no key, against the scripted
// version-5 server with method 3.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowSteps.h"
#include "PubkeySteps.h"
#include "PubkeyV5Server.h"
#include "ScriptedRfbServer.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using pubkeysteps::keyFile;

bool waitFor(const std::atomic<bool>& flag, int limitMs = 60000) {
  for (int i = 0; i < limitMs / 100 && !flag; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return flag;
}

std::vector<std::string> args(const ScriptedRfbServer& server) {
  // The user name from the certificate's common name; a small viewer key
  // keeps its first-run key generation short.
  return {"127.0.0.1::" + std::to_string(server.port()), "RsaModulusBits=1024",
          "CertificateUsername=cn"};
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

TEST(PubkeySession, AKeyFileSignsInAndAReconnectionSignsAgainWithoutAsking) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  uitest::TempDir scratch;
  const std::vector<uint8_t> alice = keyFile(profile, scratch, "alice");
  ASSERT_EQ(alice.size(), 32u);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  pubkeytest::PubkeyServer first;
  first.known = {{1, alice, "alice"}};
  first.dropAfterInit = true;
  server.run([&](Peer& peer) { first.serve(peer); });
  uitest::AppRun app(x, {true, args(server), {profile.env()}});
  // The server's new identity is asked about first; no key question follows.
  ASSERT_TRUE(uitesthelp::waitShown(app, "identityDialog")) << app.log();
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(waitFor(first.opened)) << "waited for the first connection to open" << app.log();
  ASSERT_TRUE(server.wait(60000)) << server.error();
  EXPECT_EQ(joined(first.messages), "query[2;-] signature[alice]");
  // The dropped connection comes back signed with the same key.
  pubkeytest::PubkeyServer second;
  second.known = first.known;
  server.run([&](Peer& peer) { second.serve(peer); });
  ASSERT_TRUE(waitFor(second.opened)) << "waited for the reconnection to open" << app.log();
  app.stop();
  server.wait();
  EXPECT_EQ(joined(second.messages), "signature[alice]");
  EXPECT_EQ(first.verdicts, std::vector<bool>{true});
  EXPECT_EQ(second.verdicts, std::vector<bool>{true});
}

TEST(PubkeySession, WithoutAKeyTheUserIsToldWhy) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  pubkeytest::PubkeyServer srv;
  server.run([&](Peer& peer) { srv.serve(peer); });
  uitest::AppRun app(x, {true, args(server), {profile.env()}});
  ASSERT_TRUE(uitesthelp::waitShown(app, "identityDialog")) << app.log();
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  EXPECT_TRUE(
      app.waitForLog("Connection ended: No authentication keys were found.  Provision "
                     "Tolmar Viewer with a certificate to authenticate.",
                     60000))
      << app.log();
  app.stop();
  server.wait();
  EXPECT_EQ(joined(srv.messages), "cancel");
}

}  // namespace
