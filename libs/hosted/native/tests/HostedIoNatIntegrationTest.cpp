// Two cloud connections, each in a network namespace behind its own
// masquerading router, with the cloud double between the routers: the test
// hands each side's offer to the other through pipes, as the broker and the
// rendezvous service would. With the routers letting UDP through the
// connection is direct; with direct UDP dropped it goes through the double's
// TURN relay; with all UDP dropped through the data relay. Each moves 10 MiB
// both ways and audits itself. Without the means to make namespaces the
// test skips.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "IcePeers.h"
#include "IoTestLoop.h"
#include "SctpRelay.h"
#include "TestDaemon.h"
#include "TurnTask.h"
#include "TwoNats.h"
#include "hosted/Bed.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/RfbOfferCallback.h"
#include "native/HostedIo.h"
#include "native/NativeOfferManager.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace {

using hosted::HostedException;
using hosted::HostedIo;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::guarded;
using hosted::test::kNatServer;
using hosted::test::readAll;
using hosted::test::TwoNats;
using hosted::test::writeAll;

// The connection's creator and, once it is ready, its session.
struct Owner : hosted::HostedIoCallback, io::IoHandler {
  int offers = 0;
  plat::MBuf appData;
  int relayNeeded = 0;
  int ready = 0;
  std::string failure;
  std::string received;
  bool ended = false;

  void offerReady(HostedIo*, bool) override { offers++; }
  void appDataReady(HostedIo*, const plat::MBuf& data) override { appData.assign(data); }
  void dataRelayNeeded(HostedIo*) override { relayNeeded++; }
  void ioFailed(HostedIo*, const HostedException& e) override {
    failure = e.msg();
    if (failure.empty()) failure = "(empty)";
  }
  void ioReady(HostedIo*) override { ready++; }
  void ioReadable(io::Io* io) override {
    try {
      io::test::readAvailable(io, received);
    } catch (const rdr::BlockException&) {
    } catch (const plat::Exception&) {
      ended = true;
    }
  }
  void ioShutdown(io::Io*) override { ended = true; }
};

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

plat::MBuf bytesOf(const std::string& hex) {
  std::string bin;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bin += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  plat::MBuf b;
  b.assign(int32_t(bin.size()), reinterpret_cast<const uint8_t*>(bin.data()));
  return b;
}

// One end of a relay session, as the broker would hand it over.
struct RelayEnd {
  std::string sessionId, secret;
  void toBed(int port, hosted::BedMap& map) const {
    const uint8_t server[4] = {203, 0, 113, 2};
    plat::MBuf ip;
    ip.assign(4, server);
    map.setInt("any/port", port);
    map.setOpaque("any/ip-address", ip);
    map.setOpaque("rly/shared-secret", bytesOf(secret));
    map.setOpaque("rly/session-id", bytesOf(sessionId));
  }
};

struct Plan {
  TwoNats::Udp udp;
  int32_t connectionType;
  const char* method;
};

// One side in its own namespace: A connects, B listens. The offers cross
// in pipes; A tells B through another when it needs the relay. Answers the
// child's exit status.
int side(bool isA, CloudDouble& cloud, const Plan& plan, int64_t correlationId,
         const RelayEnd& relay, int out, int in, int signalOut, int signalIn) {
  const char* principal = isA ? "viewer-one" : "client-one";
  CloudClient client(cloud, {.principal = principal, .secret = "s3cret"});
  plat::SharedPtr<hosted::HostedDiscovery> discovery(
      new hosted::HostedDiscovery(client.config, client.http));
  plat::SharedPtr<hosted::OfferManager> manager =
      hosted::NativeOfferManager::create(client.config, client.http, discovery);
  hosted::RfbOfferCallback provider(nullptr);
  Owner owner;
  HostedIo* io = new HostedIo(client.config, &owner, &provider, client.http, discovery, manager,
                              isA, principal, isA ? "viewer-a" : "viewer-b", 3, 3);
  io->setPeer(isA ? "client-one" : "viewer-one", nullptr);
  io->requestAppData();
  const std::string uri = cloud.rendezvousUri();
  if (correlationId > 0)
    io->requestCompletionOffer(uri.c_str(), correlationId, "region-one", -1);
  else
    io->requestOffer();
  QTM_CHILD_CHECK(client.runUntil(
      [&] { return (owner.offers && !owner.appData.empty()) || !owner.failure.empty(); }, 60000));
  QTM_CHILD_CHECK(owner.failure.empty());

  hosted::BedMap mine;
  mine.setOpaque("rns/shared-secret", io->localSecret());
  mine.set("rns/peer-addresses", io->peerAddresses()->clone());
  mine.setOpaque("any/application-data", owner.appData);
  writeAll(out, hosted::bedEncode(mine));
  ::close(out);
  const std::vector<uint8_t> theirs = readAll(in);
  hosted::BedReader reader(theirs.data(), theirs.size());
  hosted::BedPtr offer = hosted::bedDecode(reader, nullptr, true);
  const plat::MBuf& peerAppData = offer->asMap().get("any/application-data").asOpaque().bytes();
  io->acceptPeerOffer(offer->asMap(), peerAppData);

  bool relayOpened = false;
  auto openRelay = [&] {
    hosted::BedMap address;
    relay.toBed(cloud.relayPort(), address);
    io->openDataRelay(address, peerAppData);
    relayOpened = true;
  };
  QTM_CHILD_CHECK(client.runUntil(
      [&] {
        if (isA && owner.relayNeeded && !relayOpened) {
          writeAll(signalOut, {'r'});
          openRelay();
        }
        if (!isA && !relayOpened && readable(signalIn)) openRelay();
        return owner.ready || !owner.failure.empty();
      },
      90000));
  if (!owner.failure.empty())
    std::fprintf(stderr, "%s failed: %s\n", isA ? "A" : "B", owner.failure.c_str());
  QTM_CHILD_CHECK(owner.ready);
  std::fprintf(stderr, "%s: %s, type %d\n", isA ? "A" : "B", io->describe(false).c_str(),
               io->connectionType());
  QTM_CHILD_CHECK(io->connectionType() == plan.connectionType);

  // 10 MiB each way; each side then answers one byte once it has all the
  // other's, so that neither ends while the other still waits.
  io->setHandler(&owner, true);
  const std::string forth = iotest::pattern(10 << 20, isA ? 1 : 2);
  const std::string back = iotest::pattern(10 << 20, isA ? 2 : 1);
  size_t written = 0;
  bool answered = false;
  const bool done = client.runUntil(
      [&] {
        icetest::writeAsRoomAllows(*io, forth, written);
        if (!answered && written == forth.size() && owner.received.size() >= back.size()) {
          io->out().writeBytes("k", 1);
          io->out().flush();
          answered = true;
        }
        return (answered && owner.received.size() > back.size()) || owner.ended;
      },
      180000);
  if (!done)
    std::fprintf(stderr, "%s: waited 180 s; %d bytes arrived\n", isA ? "A" : "B",
                 static_cast<int>(owner.received.size()));
  QTM_CHILD_CHECK(done && !owner.ended);
  QTM_CHILD_CHECK(owner.received.compare(0, back.size(), back) == 0);

  io->startAudit();
  QTM_CHILD_CHECK(client.runUntil(
      [&] {
        auto answer = cloud.control(R"({"op":"audit"})");
        auto& audits = answer->get("audits")->asArray();
        for (int i = 0; i < audits.size(); i++)
          if (std::string(audits.get(i)->asObject().get("principal")->asString().c_str()) ==
              principal)
            return true;
        return false;
      },
      20000));
  io->setHandler(nullptr, false);
  io->shutdown(false, false);
  client.runUntil([] { return false; }, 200);
  return 0;
}

void connectBehindNats(const Plan& plan) {
  TwoNats net;
  const std::string why = net.setUp(plan.udp);
  if (!why.empty()) GTEST_SKIP() << why;
  const int status = io::test::runIn(net.server, [&]() -> int {
    try {
      CloudDouble cloud({.hosts = {kNatServer}});
      cloud.start();
      cloud.control(R"({"op":"polls","brokerWaitMs":120000})");
      std::unique_ptr<turntest::CompletionTask> task;
      if (plan.udp == TwoNats::kDropDirect) {
        task = std::make_unique<turntest::CompletionTask>(cloud);
        QTM_CHILD_CHECK(task->correlationId > 0);
      }
      RelayEnd relay[2];
      {
        auto answer = cloud.control(R"({"op":"relay","newSession":true})");
        auto& session = answer->get("session")->asObject();
        const char* names[2] = {"a", "b"};
        for (int i = 0; i < 2; i++) {
          auto& end = session.get(names[i])->asObject();
          relay[i].sessionId = end.get("sessionId")->asString().c_str();
          relay[i].secret = end.get("secret")->asString().c_str();
        }
      }
      int ab[2], ba[2], signal[2];
      QTM_CHILD_CHECK(::pipe(ab) == 0 && ::pipe(ba) == 0 && ::pipe(signal) == 0);
      std::fflush(nullptr);
      const pid_t pa = fork();
      if (pa == 0) {
        ::close(ab[0]);
        ::close(ba[1]);
        ::close(signal[0]);
        if (!net.a.enter()) _exit(77);
        const int r = guarded(
            [&] { return side(true, cloud, plan, 0, relay[0], ab[1], ba[0], signal[1], -1); });
        std::fflush(nullptr);
        _exit(r);
      }
      const pid_t pb = fork();
      if (pb == 0) {
        ::close(ba[0]);
        ::close(ab[1]);
        ::close(signal[1]);
        if (!net.b.enter()) _exit(77);
        const int r = guarded([&] {
          return side(false, cloud, plan, task ? task->correlationId : 0, relay[1], ba[1], ab[0],
                      -1, signal[0]);
        });
        std::fflush(nullptr);
        _exit(r);
      }
      for (int fd : {ab[0], ab[1], ba[0], ba[1], signal[0], signal[1]}) ::close(fd);
      int sa = 0, sb = 0;
      ::waitpid(pa, &sa, 0);
      ::waitpid(pb, &sb, 0);
      if (task) task->finish();
      std::fprintf(stderr, "side A status %d, side B status %d\n", sa, sb);
      QTM_CHILD_CHECK(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
      QTM_CHILD_CHECK(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
      // Both audits name the method and the same secret hash.
      auto answer = cloud.control(R"({"op":"audit"})");
      auto& audits = answer->get("audits")->asArray();
      QTM_CHILD_CHECK(audits.size() == 2);
      std::string hash[2];
      for (int i = 0; i < 2; i++) {
        auto& event = audits.get(i)->asObject().get("event")->asObject();
        std::fprintf(stderr, "audit %d: %s\n", i, event.get("conn-method")->asString().c_str());
        QTM_CHILD_CHECK(std::string(event.get("conn-method")->asString().c_str()) == plan.method);
        hash[i] = event.get("conn-secret-hash")->asString().c_str();
      }
      QTM_CHILD_CHECK(hash[0] == hash[1]);
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.what());
      return 20;
    } catch (const plat::Exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.msg());
      return 20;
    }
  });
  EXPECT_EQ(status, 0);
}

TEST(HostedIoNatIntegrationTest, BehindTwoNatsTheConnectionIsDirect) {
  connectBehindNats({TwoNats::kOpen, HostedIo::kPeerToPeer, "peer-to-peer"});
}

TEST(HostedIoNatIntegrationTest, WithDirectUdpDroppedItGoesThroughTurn) {
  connectBehindNats({TwoNats::kDropDirect, HostedIo::kUdpRelay, "turn"});
}

TEST(HostedIoNatIntegrationTest, WithAllUdpDroppedItGoesThroughTheDataRelay) {
  connectBehindNats({TwoNats::kDropAll, HostedIo::kTcpRelay, "data-relay"});
}

}  // namespace
