// Two cloud connections, each in a network namespace behind its own
// masquerading router, with the cloud double between the routers: the test
// hands each side's offer to the other through pipes, as the broker and the
// rendezvous service would. With the routers letting UDP through the
// connection is direct; with direct UDP dropped it goes through the double's
// TURN relay; with all UDP dropped through the data relay. Each moves 10 MiB
// both ways, then carries an RFB session (the viewer on the connecting side,
// the shared pre-shared-key server end on the listening one) and audits
// itself; on the direct path and the data relay the listening side's process
// is then killed half-way through a transfer. Without the means to make
// namespaces the test skips.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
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
#include "rfb/CipherSuites.h"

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
  // At the end B's process is killed while A sends: A hears the end once.
  bool peerLost;
};

constexpr uint32_t kSuite = rfb::cipherSuite::kRA4PskOnly_128;

// The open sockets in /proc/net/FILE of this namespace (a closed one's
// remains have no inode), to the remote port when one is given.
int openSockets(const char* file, int remotePort) {
  FILE* f = std::fopen((std::string("/proc/net/") + file).c_str(), "r");
  if (!f) return 0;
  char line[512];
  int n = 0;
  std::fgets(line, sizeof line, f);  // the heading
  while (std::fgets(line, sizeof line, f)) {
    char local[64], remote[64];
    unsigned long inode = 0;
    if (std::sscanf(line, "%*s %63s %63s %*s %*s %*s %*s %*s %*s %lu", local, remote, &inode) != 3)
      continue;
    const char* colon = std::strrchr(remote, ':');
    const int port = colon ? int(std::strtol(colon + 1, nullptr, 16)) : -1;
    if (inode != 0 && (remotePort < 0 || port == remotePort)) n++;
  }
  std::fclose(f);
  return n;
}

// A side's connection, ended without a word when the side leaves early.
struct IoGuard {
  HostedIo*& io;
  ~IoGuard() {
    if (!io) return;
    io->setHandler(nullptr, false);
    io->shutdown(false, false);
  }
};

// A, the survivor, as a session: sends until it meets the end (a read that
// fails, or a write when the relay's TCP stream was reset) and then ends
// the connection at once. Nothing reaches it after that but the one
// ioShutdown, and nothing of the connection is left.
struct Survivor : io::IoHandler {
  HostedIo* io;
  int ends = 0, late = 0, shutdowns = 0;
  bool closing = false;
  void end(const char* how, const plat::Exception& e) {
    std::fprintf(stderr, "A: %s: %s\n", how, e.msg());
    ends++;
    closing = true;
    io->shutdown(false, true);  // the connection deletes itself after ioShutdown
  }
  void ioReadable(io::Io* from) override {
    if (closing) {
      late++;
      return;
    }
    std::string bytes;
    try {
      io::test::readAvailable(from, bytes);
    } catch (const rdr::BlockException&) {
    } catch (const plat::Exception& e) {
      end("read ended", e);
    }
  }
  void ioShutdown(io::Io*) override { shutdowns++; }
};

int survivePeerLoss(CloudClient& client, HostedIo*& io, const std::string& bytes, int relayPort) {
  Survivor session;
  session.io = io;
  io->setHandler(&session, true);
  size_t written = 0;
  const bool ended = client.runUntil(
      [&] {
        if (written == bytes.size()) written = 0;
        if (session.closing) return true;
        try {
          icetest::writeAsRoomAllows(*io, bytes, written);
        } catch (const plat::Exception& e) {
          session.end("write failed", e);
        }
        return session.closing;
      },
      60000);
  if (!ended) std::fprintf(stderr, "A: waited 60 s for the end of the lost peer's connection\n");
  QTM_CHILD_CHECK(ended);
  io = nullptr;  // it is ending itself
  QTM_CHILD_CHECK(client.runUntil([&] { return session.shutdowns > 0; }, 10000));
  // Whatever is left of it would show here: a late timer or socket reaching
  // the deleted object (ASan), or a second notice.
  client.runUntil([] { return false; }, 1000);
  if (session.ends != 1 || session.late || session.shutdowns != 1)
    std::fprintf(stderr, "A: %d ends, %d late notices, %d shutdowns\n", session.ends, session.late,
                 session.shutdowns);
  QTM_CHILD_CHECK(session.ends == 1 && session.late == 0 && session.shutdowns == 1);
  // This side's namespace holds only this process: no UDP socket is left,
  // nor a TCP one to the relay.
  const int left = openSockets("udp", -1) + openSockets("udp6", -1) +
                   openSockets("tcp", relayPort) + openSockets("tcp6", relayPort);
  if (left) std::fprintf(stderr, "A: %d sockets of the connection left\n", left);
  QTM_CHILD_CHECK(left == 0);
  return 0;
}

// B, to be lost: reads a while, then its process dies at once.
[[noreturn]] void dieMidTransfer(CloudClient& client, HostedIo* io, Owner& owner) {
  owner.received.clear();
  io->setHandler(&owner, true);
  client.runUntil([&] { return owner.received.size() >= (2u << 20) || owner.ended; }, 60000);
  std::fprintf(stderr, "B: killed after %d bytes\n", int(owner.received.size()));
  std::fflush(nullptr);
  ::kill(::getpid(), SIGKILL);
  _exit(21);
}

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
  IoGuard guard{io};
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
  hosted::test::PipeSignals signals(signalIn);
  QTM_CHILD_CHECK(client.runUntil(
      [&] {
        if (isA && owner.relayNeeded && !relayOpened) {
          writeAll(signalOut, {'r'});
          openRelay();
        }
        if (!isA && !relayOpened && signals.has('r')) openRelay();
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
  // Each byte once: the other's bytes, its answer, and (on B) perhaps A's
  // next signal.
  QTM_CHILD_CHECK(owner.received.compare(0, back.size(), back) == 0);
  QTM_CHILD_CHECK(owner.received.size() <= back.size() + (isA ? 1 : 2) &&
                  std::string("kg").compare(0, owner.received.size() - back.size(), owner.received,
                                            back.size()) == 0);

  // An RFB session on the same connection: A tells B in band when its
  // stream holds nothing more of the bytes (B then starts the server end),
  // and through the pipe when the viewer has read the first update.
  const hosted::test::RfbRun run{kSuite, false, true};
  if (isA) {
    io->setHandler(nullptr, false);
    io->out().writeBytes("g", 1);
    io->out().flush();
    const std::string session = hosted::test::viewerSession(client, io, run);
    std::fprintf(stderr, "A: %s\n", session.c_str());
    QTM_CHILD_CHECK(session ==
                    "update clouddesk suite " + std::to_string(kSuite) + " pixel 5a5a5a5a");
    writeAll(signalOut, {'v'});
  } else {
    QTM_CHILD_CHECK(
        client.runUntil([&] { return owner.received.size() >= back.size() + 2; }, 20000));
    io->setHandler(nullptr, false);
    hosted::test::PskServerEnd server(io, io->flags(), run);
    const bool viewed = client.runUntil([&] { return signals.has('v'); }, 30000);
    if (!viewed) std::fprintf(stderr, "B: waited for the viewer: %s\n", server.error().c_str());
    QTM_CHILD_CHECK(viewed && !server.refused());
  }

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
  if (plan.peerLost) {
    if (!isA) dieMidTransfer(client, io, owner);
    return survivePeerLoss(client, io, forth, cloud.relayPort());
  }
  io->setHandler(nullptr, false);
  io->shutdown(false, false);
  io = nullptr;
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
      if (plan.peerLost)
        QTM_CHILD_CHECK(WIFSIGNALED(sb) && WTERMSIG(sb) == SIGKILL);
      else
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

// The survivor of a lost peer learns of it from the path: on the direct
// path the dead host's refusal, on the data relay the relay's end. Through
// TURN nothing comes back, and only the association's retransmission limit
// (minutes) would end it, so that case is left out.
TEST(HostedIoNatIntegrationTest, BehindTwoNatsTheConnectionIsDirect) {
  connectBehindNats({TwoNats::kOpen, HostedIo::kPeerToPeer, "peer-to-peer", true});
}

TEST(HostedIoNatIntegrationTest, WithDirectUdpDroppedItGoesThroughTurn) {
  connectBehindNats({TwoNats::kDropDirect, HostedIo::kUdpRelay, "turn", false});
}

TEST(HostedIoNatIntegrationTest, WithAllUdpDroppedItGoesThroughTheDataRelay) {
  connectBehindNats({TwoNats::kDropAll, HostedIo::kTcpRelay, "data-relay", true});
}

}  // namespace
