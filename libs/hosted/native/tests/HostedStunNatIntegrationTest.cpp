// Server-reflexive discovery through a real NAT: a client namespace behind a
// router namespace (nftables masquerade) reaches the cloud double in a server
// namespace. Loopback is never gathered, so the addresses are TEST-NET ones
// on veth pairs. Without the means to make namespaces the tests skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "NetNs.h"
#include "io/UdpDgram.h"
#include "native/HostedStun.h"
#include "plat/Exception.h"

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using io::test::RouterNet;

namespace {

struct Requester : hosted::HostedStunCallback {
  void stunComplete(std::vector<plat::SharedPtr<io::UdpDgram>>& hosts,
                    std::vector<hosted::StunReflexive>& reflexive) override {
    done = true;
    for (auto& h : hosts) hostAddresses.push_back(h->ownAddress().hostString());
    for (auto& r : reflexive) external.push_back(r.externalAddress.hostString());
  }
  bool done = false;
  std::vector<std::string> hostAddresses;
  std::vector<std::string> external;
};

// In a child: the double starts in the server namespace, then the child
// moves to the client namespace and asks for its reflexive address.
int discover(RouterNet& net, const char* wantExternal) {
  return io::test::runIn(net.serverNs, [&]() -> int {
    try {
      CloudDouble cloud({.hosts = {RouterNet::kServer}});
      cloud.start();
      if (!net.clientNs.enter()) return 77;
      CloudClient client(cloud);
      plat::SharedPtr<hosted::HostedDiscovery> discovery(
          new hosted::HostedDiscovery(client.config, client.http));
      hosted::HostedStun stun(discovery);
      Requester r;
      stun.startAttempt(&r);
      QTM_CHILD_CHECK(client.runUntil([&] { return r.done; }));
      QTM_CHILD_CHECK(r.hostAddresses == std::vector<std::string>{RouterNet::kClient});
      if (wantExternal)
        QTM_CHILD_CHECK(r.external == std::vector<std::string>{wantExternal});
      else
        QTM_CHILD_CHECK(r.external.empty());
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.what());
      return 20;
    } catch (const plat::Exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.msg());
      return 20;
    }
  });
}

TEST(HostedStunNatIntegrationTest, BehindAMasqueradeTheRoutersAddressIsTheReflexiveOne) {
  RouterNet net;
  const std::string why = net.setUp(true);
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(discover(net, RouterNet::kRouterOutside), 0);
}

TEST(HostedStunNatIntegrationTest, WithoutTheNatNoneIsReported) {
  RouterNet net;
  const std::string why = net.setUp(false);
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(discover(net, nullptr), 0);
}

}  // namespace
