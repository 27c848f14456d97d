// The mDNS connection method against a private avahi-daemon: a session
// opened for an announced service reaches the scripted server and names its
// connection after the service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AvahiNs.h"
#include "IoTestLoop.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "TestLocales.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"
#include "zeroconf/ZeroconfAddrConnector.h"

namespace {

using rfbtest::ScriptedRfbServer;
using zeroconf::test::AvahiNs;

plat::SharedPtr<vwr::ServerRec> withHost(const std::string& host) {
  auto rec = std::make_unique<vwr::ServerRec>();
  if (!host.empty()) rec->setField("Host", host.c_str());
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

struct Result : io::IoConnected {
  io::Io* io = nullptr;
  std::string failure;
  ~Result() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector*, io::Io* i) override { io = i; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }
  bool done() const { return io || !failure.empty(); }
};

TEST(ZeroconfAddrConnector, AnOrdinaryHostGetsNoConnectorAndAMalformedEndpointThrows) {
  loctest::LocaleParamScope english("en_US");
  for (const char* host : {"office.example:5900", "10.0.0.1::5901", "[passjoin:1234]"}) {
    vwr::CSession session(nullptr, withHost(host));
    zeroconf::CModuleZeroconf module(&session);
    EXPECT_EQ(module.makeConnector(), nullptr) << host;
  }
  vwr::CSession session(nullptr, withHost("[mdns:local./_rfb._tcp]"));
  zeroconf::CModuleZeroconf module(&session);
  try {
    module.makeConnector();
    ADD_FAILURE() << "a two-part endpoint gave a connector";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Incorrectly-formatted mDNS endpoint");
  }
  vwr::CSession good(nullptr, withHost("[mdns:local./_rfb._udp/Office]"));
  zeroconf::CModuleZeroconf udp(&good);
  auto connector = udp.makeConnector();
  ASSERT_NE(connector, nullptr);
  EXPECT_STREQ(connector->displayName(false).c_str(), "mDNS-published service (UDP)");
  zeroconf::ZeroconfAddrConnector tcp("Office", "_rfb._tcp", "local.", 0, -1);
  EXPECT_STREQ(tcp.displayName(true).c_str(), "mDNS-published service (TCP)");
}

using ZeroconfConnect = zeroconf::test::AvahiTest;

TEST_F(ZeroconfConnect, AnAnnouncedServiceConnectsNamedAfterTheService) {
  EXPECT_EQ(avahi_.run([](AvahiNs& a) {
    io::FdSelectManager loop;
    ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
    // The scripted server listens on loopback: a host name of its own
    // points there.
    QTM_CHILD_CHECK(a.publishAddress("rfbsrv.local", "127.0.0.1") > 0);
    QTM_CHILD_CHECK(a.publish("Office", "_rfb._tcp", server.port(), "rfbsrv.local") > 0);
    QTM_CHILD_CHECK(a.publish("Annex", "_rfb._tcp", server.port(), "rfbsrv.local") > 0);
    server.run([&](ScriptedRfbServer::Peer& peer) { peer.sendVersion(3, 8); });

    zeroconf::ZeroconfAddrConnector connector("Office", "_rfb._tcp", "local.", 0, -1);
    Result r;
    connector.connect(&r);
    if (!io::test::runUntil(
            loop, [&] { return r.done(); }, 10000)) {
      std::fprintf(stderr, "waited 10 s for Office to connect\n");
      return 1;
    }
    if (!r.io) {
      std::fprintf(stderr, "Office failed: %s\n", r.failure.c_str());
      return 1;
    }
    QTM_CHILD_CHECK(std::string(r.io->displayName()) == "Office");
    QTM_CHILD_CHECK(std::string(r.io->peerEndpoint()) == "[mdns:local./_rfb._tcp/Office]");
    QTM_CHILD_CHECK(std::string(r.io->peerAddress()).empty());
    QTM_CHILD_CHECK(std::string(r.io->resolvedPeerEndpoint()).find("127.0.0.1") !=
                    std::string::npos);
    // The scripted server was reached: it accepted and sent its version.
    QTM_CHILD_CHECK(server.wait());
    r.io->shutdown(false, false);
    r.io = nullptr;

    // A service nobody announces fails the attempt.
    zeroconf::ZeroconfAddrConnector elsewhere("Nobody", "_rfb._tcp", "local.", 0, -1);
    Result none;
    elsewhere.connect(&none);
    QTM_CHILD_CHECK(io::test::runUntil(
        loop, [&] { return none.done(); }, 8000));
    QTM_CHILD_CHECK(!none.io);
    io::IpResolverMgr::resetInstance();
    return 0;
  }),
            0);
}

}  // namespace
