/*
 * Connects a viewer session to a scripted RFB server through a server id and checks that the
 * session starts. The session asks its module for a connector and gets a ServerIdConnector, which
 * looks up "srv-0" through the caps client at the cloud double and hands the principal it finds to
 * ToScripted. That callback notes the viewer id and returns a plain TCP connector to the scripted
 * server's loopback port. The test turns the client's loop until the session starts or ends, then
 * closes it and waits for the server's script to finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/ServerIdConnector.h"
#include "io/IpResolver.h"
#include "io/TcpConnector.h"
#include "plat/Time.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hostedremoteaccess::ServerIdConnector;
using hostedremoteaccess::SvrConnInfo;
using rfbtest::ScriptedRfbServer;

// The connection manager's part: every principal leads to the scripted
// server.
struct ToScripted : ServerIdConnector::Callback {
  std::unique_ptr<io::IoConnector> createConnector(const SvrConnInfo& info) override {
    // Copied into a string of its own, as info is only a reference and the test reads the id after
    // the call.
    viewerId = info.viewerId.c_str();
    return std::make_unique<io::TcpConnector>("127.0.0.1", port);
  }
  const SvrConnInfo* cachedPrincipal() override { return nullptr; }
  int port = 0;
  std::string viewerId;
};

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "srv-0");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A session reaches a team computer through its server id: the directory's
// principal, then the owner's connector to the server.
TEST(ServerIdSession, ASessionConnectsThroughTheServerIdConnector) {
  CloudDouble cloud;
  cloud.start();
  plattest::FakeClock clock;
  clock.setWall(plat::timeNow());
  CloudClient client(cloud, CloudClient::Options{.clock = &clock});
  hostedremoteaccess::CapsClient caps(client.config, *client.http);
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  ToScripted manager;
  manager.port = server.port();
  {
    vwrtest::Trace trace;
    vwrtest::Owner owner;
    vwr::CSession session{&owner, record()};
    vwrtest::TestSecurity security{session};
    vwrtest::RecordingModule module{&session, "cloud", &trace};
    module.connector = [&] {
      return std::make_unique<ServerIdConnector>(
          caps, plat::SharedPtr<hostedremoteaccess::CCredentials>(), "srv-0", &manager);
    };
    session.registerModule(&module, true);
    // Without reconnecting, a lost connection ends the session, which the wait below also watches
    // for.
    session.setAutoReconnectAllowed(false);
    server.run([](ScriptedRfbServer::Peer& peer) {
      vwrtest::serveHandshake(peer, 3, 8);
      vwrtest::readUntilClosed(peer);
    });
    session.connect();
    ASSERT_TRUE(client.runUntil([&] {
      return std::find(trace.begin(), trace.end(), "cloud sessionStarted") != trace.end() ||
             session.ended();
    })) << "the session neither connected nor ended";
    EXPECT_FALSE(session.ended()) << session.closeReason().msg();
    EXPECT_EQ(manager.viewerId, "viewer-7") << testing::PrintToString(trace);
    session.close(false, true);
    client.runUntil([&] { return session.ended(); }, 5000);
    // The module is declared after the session and so is destroyed first; it has to be
    // unregistered before that.
    session.registerModule(&module, false);
  }
  // The script's last step reads until the connection closes, so the wait comes after the
  // session's scope has ended.
  EXPECT_TRUE(server.wait()) << server.error();
  io::IpResolverMgr::resetInstance();
}

}  // namespace
