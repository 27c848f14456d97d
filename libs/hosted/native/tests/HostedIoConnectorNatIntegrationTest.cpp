// The outgoing cloud connector with each side in a network namespace behind
// its own masquerading router and the cloud double between the routers
// (the STUN tests' two-NAT network): the connecting side is given only the
// target's principal name, the listening side answers through the
// rendezvous service, and the best path the routers and the allowed
// connection types permit carries 256 KiB each way. Without the means to
// make namespaces the tests skip.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudListener.h"
#include "IcePeers.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "SctpRelay.h"
#include "TwoNats.h"
#include "hosted/RfbOfferCallback.h"
#include "native/HostedIoConnector.h"
#include "plat/Json.h"

namespace {

using hosted::HostedIo;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::CloudListener;
using hosted::test::guarded;
using hosted::test::kNatServer;
using hosted::test::TwoNats;

constexpr const char* kTarget = "server-two";
constexpr size_t kBytes = 256 << 10;

struct Plan {
  TwoNats::Udp udp;
  uint32_t types;
  int32_t connectivityTimeoutMs;
  CloudListener::Options listener;
  int32_t connectionType;
};

struct Session : io::IoConnected, hosted::HostedConnectionBrokerCallback {
  void ioConnected(io::IoConnector*, io::Io* io) override { this->io = static_cast<HostedIo*>(io); }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }
  void connectionProgress(hosted::HostedIoConnector*, Stage stage) override {
    stages += std::to_string(int(stage));
  }
  HostedIo* io = nullptr;
  std::string failure;
  std::string stages;
};

// kBytes each way; each side then answers one byte once it has all the
// other's, so that neither ends while the other still waits.
int exchange(CloudClient& client, HostedIo& io, bool connecting) {
  hosted::test::ByteSink reader;
  io.setHandler(&reader, true);
  const std::string forth = iotest::pattern(kBytes, connecting ? 1 : 2);
  const std::string back = iotest::pattern(kBytes, connecting ? 2 : 1);
  size_t written = 0;
  bool answered = false;
  const bool done = client.runUntil(
      [&] {
        icetest::writeAsRoomAllows(io, forth, written);
        if (!answered && written == forth.size() && reader.received.size() >= back.size()) {
          io.out().writeBytes("k", 1);
          io.out().flush();
          answered = true;
        }
        return (answered && reader.received.size() > back.size()) || reader.ended;
      },
      120000);
  if (!done)
    std::fprintf(stderr, "%s: %d bytes arrived\n", connecting ? "connector" : "listener",
                 int(reader.received.size()));
  QTM_CHILD_CHECK(done && !reader.ended);
  QTM_CHILD_CHECK(reader.received.compare(0, back.size(), back) == 0);
  // The other side may still wait for this side's answer: it leaves first
  // only once the answer had time to arrive.
  client.runUntil([] { return false; }, 1000);
  // Each byte once: the other's bytes and its answer, nothing after.
  QTM_CHILD_CHECK(reader.received.size() == back.size() + 1);
  io.setHandler(nullptr, false);
  return 0;
}

int connectingSide(CloudDouble& cloud, const Plan& plan) {
  CloudClient client(cloud, {.principal = "viewer-one", .secret = "s3cret"});
  hosted::RfbOfferCallback provider(nullptr);
  hosted::HostedConnFactory factory(client.config, &provider);
  // Without a connectivity check the request must find the target polling.
  if (plan.connectivityTimeoutMs < 0)
    QTM_CHILD_CHECK(client.runUntil(
        [&] {
          auto l = cloud.control(R"({"op":"polls"})")->get("listeners")->asObject().find(kTarget);
          return l && l->asObject().get("polling")->asBool().value();
        },
        30000));
  plat::test::LogCapture log("HostedIoConnector");
  Session session;
  auto connector = factory.createConnector(kTarget, nullptr, &session, plan.types,
                                           plan.connectivityTimeoutMs, -1);
  connector->connect(&session);
  QTM_CHILD_CHECK(client.runUntil([&] { return session.io || !session.failure.empty(); }, 150000));
  if (!session.failure.empty())
    std::fprintf(stderr, "connector failed: %s\n", session.failure.c_str());
  QTM_CHILD_CHECK(session.io);
  std::fprintf(stderr, "connector: %s, type %d, stages %s\n", connector->displayName(false).c_str(),
               session.io->connectionType(), session.stages.c_str());
  QTM_CHILD_CHECK(session.io->connectionType() == plan.connectionType);
  if (!plan.listener.peerToPeer) {
    auto texts = log.textsFrom("HostedIoConnector");
    QTM_CHILD_CHECK(std::find(texts.begin(), texts.end(),
                              "No Peer-To-Peer offer, falling back to Data-Relay") != texts.end());
  }
  std::unique_ptr<HostedIo> io(session.io);
  return exchange(client, *io, true);
}

int listeningSide(CloudDouble& cloud, const Plan& plan) {
  CloudClient client(cloud, {.principal = "listener-side", .secret = "s3cret"});
  CloudListener listener(cloud, plan.listener);
  listener.start();
  QTM_CHILD_CHECK(
      client.runUntil([&] { return listener.ready || !listener.failures.empty(); }, 150000));
  for (const std::string& f : listener.failures) std::fprintf(stderr, "listener: %s\n", f.c_str());
  QTM_CHILD_CHECK(listener.ready == 1);
  // A relay after a direct offer is tied to it by the secret's hash.
  if (plan.udp == TwoNats::kDropAll && plan.types != 4)
    QTM_CHILD_CHECK(listener.relayHadHash && listener.hashMatched);
  int r = exchange(client, *listener.io, false);
  listener.stop();
  return r;
}

void connectBehindNats(const Plan& plan) {
  TwoNats net;
  const std::string why = net.setUp(plan.udp);
  if (!why.empty()) GTEST_SKIP() << why;
  const int status = io::test::runIn(net.server, [&] {
    return guarded([&]() -> int {
      CloudDouble cloud({.hosts = {kNatServer}});
      cloud.start();
      cloud.control(R"({"op":"polls","brokerWaitMs":120000})");
      std::fflush(nullptr);
      const pid_t pb = fork();
      if (pb == 0) {
        if (!net.b.enter()) _exit(77);
        const int r = guarded([&] { return listeningSide(cloud, plan); });
        std::fflush(nullptr);
        _exit(r);
      }
      const pid_t pa = fork();
      if (pa == 0) {
        if (!net.a.enter()) _exit(77);
        const int r = guarded([&] { return connectingSide(cloud, plan); });
        std::fflush(nullptr);
        _exit(r);
      }
      int sa = 0, sb = 0;
      ::waitpid(pa, &sa, 0);
      ::waitpid(pb, &sb, 0);
      std::fprintf(stderr, "connector status %d, listener status %d\n", sa, sb);
      QTM_CHILD_CHECK(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
      QTM_CHILD_CHECK(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
      // TcpRelay alone never asks for a peer-to-peer answer.
      const std::string p2p =
          std::string("/broker/1.6/peer-to-peer/") + hosted::encodePrincipal(kTarget).c_str();
      if (plan.types == 4) QTM_CHILD_CHECK(cloud.requests(p2p)->size() == 0);
      return 0;
    });
  });
  EXPECT_EQ(status, 0);
}

TEST(HostedIoConnectorNatIntegrationTest, UdpPassingGivesAPeerToPeerConnection) {
  connectBehindNats({TwoNats::kOpen, 7, 0, {}, HostedIo::kPeerToPeer});
}

TEST(HostedIoConnectorNatIntegrationTest, DirectUdpDroppedGoesThroughTurn) {
  connectBehindNats({TwoNats::kDropDirect, 7, 0, {}, HostedIo::kUdpRelay});
}

TEST(HostedIoConnectorNatIntegrationTest, IceFailingAfterAGoodAnswerTakesTheRelay) {
  connectBehindNats({TwoNats::kDropAll, 7, -1, {}, HostedIo::kTcpRelay});
}

TEST(HostedIoConnectorNatIntegrationTest, NoPeerToPeerOfferFallsBackToTheRelay) {
  connectBehindNats({TwoNats::kOpen, 7, -1, {.peerToPeer = false}, HostedIo::kTcpRelay});
}

TEST(HostedIoConnectorNatIntegrationTest, TcpRelayAloneSkipsThePeerToPeerRequest) {
  connectBehindNats({TwoNats::kOpen, 4, 0, {}, HostedIo::kTcpRelay});
}

}  // namespace
