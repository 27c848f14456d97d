// The outgoing cloud connector with each side in a network namespace behind
// its own masquerading router and the cloud double between the routers
// (the STUN tests' two-NAT network): the connecting side is given only the
// target's principal name, the listening side is a real rendezvous listener
// answering through the double, and the best path the routers and the
// allowed connection types permit carries 256 KiB each way, then an RFB
// session (the viewer, and the shared pre-shared-key server end on what the
// listener accepted) up to the first update. Without the means to make
// namespaces the tests skip.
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
#include "CloudRfbSession.h"
#include "IcePeers.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "RendezvousListener.h"
#include "SctpRelay.h"
#include "TwoNats.h"
#include "hosted/RfbOfferCallback.h"
#include "native/HostedIoConnector.h"
#include "plat/Json.h"
#include "rfb/CipherSuites.h"

namespace {

using hosted::HostedIo;
using hosted::test::ByteSink;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::guarded;
using hosted::test::kNatServer;
using hosted::test::RendezvousListener;
using hosted::test::TwoNats;

constexpr const char* kTarget = "server-two";
constexpr size_t kBytes = 256 << 10;
constexpr uint32_t kSuite = rfb::cipherSuite::kRA4PskOnly_128;

struct Plan {
  TwoNats::Udp udp;
  uint32_t types;
  int32_t connectivityTimeoutMs;
  // The connection types the listener accepts.
  uint32_t listenerTypes;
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
  ByteSink reader;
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

// The viewer's half of the RFB session on the connecting side; the pipe
// tells the listening side when its bytes are all read (start the server
// end) and when the viewer has the first update.
int viewer(CloudClient& client, HostedIo* io, int signalOut) {
  hosted::test::writeAll(signalOut, {'g'});
  const std::string session = hosted::test::viewerSession(client, io, {kSuite, false, true});
  std::fprintf(stderr, "connector: %s\n", session.c_str());
  QTM_CHILD_CHECK(session ==
                  "update clouddesk suite " + std::to_string(kSuite) + " pixel 5a5a5a5a");
  hosted::test::writeAll(signalOut, {'v'});
  return 0;
}

int connectingSide(CloudDouble& cloud, const Plan& plan, int signalOut) {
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
  if (plan.listenerTypes == 4) {
    auto texts = log.textsFrom("HostedIoConnector");
    QTM_CHILD_CHECK(std::find(texts.begin(), texts.end(),
                              "No Peer-To-Peer offer, falling back to Data-Relay") != texts.end());
  }
  std::unique_ptr<HostedIo> io(session.io);
  if (exchange(client, *io, true) != 0) return 1;
  return viewer(client, io.get(), signalOut);
}

int listeningSide(CloudDouble& cloud, const Plan& plan, int signalIn) {
  CloudClient client(cloud, {.principal = "listener-side", .secret = "s3cret"});
  plat::test::LogCapture log("HostedRendezvous");
  RendezvousListener listener(cloud, {.principal = kTarget, .connTypes = plan.listenerTypes});
  listener.start();
  QTM_CHILD_CHECK(client.runUntil(
      [&] { return !listener.accepted.empty() || !listener.failures.empty(); }, 150000));
  for (const std::string& f : listener.failures) std::fprintf(stderr, "listener: %s\n", f.c_str());
  QTM_CHILD_CHECK(listener.accepted.size() == 1);
  HostedIo* in = listener.accepted[0];
  std::fprintf(stderr, "listener: %s, type %d\n", in->describe(false).c_str(),
               in->connectionType());
  QTM_CHILD_CHECK(in->connectionType() == plan.connectionType);
  // Where both sides took the peer-to-peer offer, the relay after it found
  // the offer's connection by the secret's hash: that connection alone holds
  // the viewer's secret. A relay action without the hash would have made a
  // new connection, without one; one with a wrong hash would be discarded.
  const bool offerTaken = (plan.types & plan.listenerTypes & HostedIo::kPeerToPeer) != 0;
  QTM_CHILD_CHECK(in->peerSecretHash().empty() != offerTaken);
  for (const std::string& text : log.textsFrom("HostedRendezvous"))
    QTM_CHILD_CHECK(text.find("Discarding DataRelayConnectAction") == std::string::npos);
  if (exchange(client, *in, false) != 0) return 1;
  hosted::test::PipeSignals signals(signalIn);
  QTM_CHILD_CHECK(client.runUntil([&] { return signals.has('g'); }, 20000));
  hosted::test::PskServerEnd server(in, in->flags(), {kSuite, false, true});
  const bool viewed = client.runUntil([&] { return signals.has('v'); }, 30000);
  if (!viewed)
    std::fprintf(stderr, "listener: waited for the viewer: %s\n", server.error().c_str());
  QTM_CHILD_CHECK(viewed && !server.refused());
  return 0;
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
      int signal[2];
      QTM_CHILD_CHECK(::pipe(signal) == 0);
      std::fflush(nullptr);
      const pid_t pb = fork();
      if (pb == 0) {
        ::close(signal[1]);
        if (!net.b.enter()) _exit(77);
        const int r = guarded([&] { return listeningSide(cloud, plan, signal[0]); });
        std::fflush(nullptr);
        _exit(r);
      }
      const pid_t pa = fork();
      if (pa == 0) {
        ::close(signal[0]);
        if (!net.a.enter()) _exit(77);
        const int r = guarded([&] { return connectingSide(cloud, plan, signal[1]); });
        std::fflush(nullptr);
        _exit(r);
      }
      ::close(signal[0]);
      ::close(signal[1]);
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
  connectBehindNats({TwoNats::kOpen, 7, 0, 7, HostedIo::kPeerToPeer});
}

TEST(HostedIoConnectorNatIntegrationTest, DirectUdpDroppedGoesThroughTurn) {
  connectBehindNats({TwoNats::kDropDirect, 7, 0, 7, HostedIo::kUdpRelay});
}

TEST(HostedIoConnectorNatIntegrationTest, IceFailingAfterAGoodAnswerTakesTheRelay) {
  connectBehindNats({TwoNats::kDropAll, 7, -1, 7, HostedIo::kTcpRelay});
}

TEST(HostedIoConnectorNatIntegrationTest, NoPeerToPeerOfferFallsBackToTheRelay) {
  connectBehindNats({TwoNats::kOpen, 7, -1, 4, HostedIo::kTcpRelay});
}

TEST(HostedIoConnectorNatIntegrationTest, TcpRelayAloneSkipsThePeerToPeerRequest) {
  connectBehindNats({TwoNats::kOpen, 4, 0, 7, HostedIo::kTcpRelay});
}

}  // namespace
