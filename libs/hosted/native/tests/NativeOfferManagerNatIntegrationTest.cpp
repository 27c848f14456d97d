// Two sides, each behind its own masquerading router in a network namespace
// of its own, with the cloud double between the routers: each gathers its
// candidates with its own offer manager, the test hands each side's list (as
// BED) to the other, ICE finds a pair and SCTP moves 10 MiB over it. With
// UDP between the routers dropped, the pair goes through the double's TURN
// relay. Without the means to make namespaces the test skips.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "IcePeers.h"
#include "IoTestLoop.h"
#include "NetNs.h"
#include "SctpRelay.h"
#include "TestDaemon.h"
#include "TurnTask.h"
#include "TwoNats.h"
#include "hosted/Bed.h"
#include "hosted/Candidate.h"
#include "hosted/HostedDiscovery.h"
#include "io/SctpIo.h"
#include "native/IceDgram.h"
#include "native/NativeOfferManager.h"

namespace {

using hosted::Candidate;
using hosted::IceDgram;
using hosted::OfferManager;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;

using hosted::test::guarded;
using hosted::test::kNatServer;
using hosted::test::readAll;
using hosted::test::TwoNats;
using hosted::test::writeAll;

// One side, in its own namespace: gathers, sends its list, reads the
// other's, checks pairs and moves the bytes (A sends, B checks them and
// answers one byte). Answers the child's exit status.
int side(bool isA, CloudDouble& cloud, int64_t correlationId, int out, int in, bool relayed) {
  CloudClient client(cloud, {.secret = "s3cret"});
  plat::SharedPtr<hosted::HostedDiscovery> discovery(
      new hosted::HostedDiscovery(client.config, client.http));
  plat::SharedPtr<OfferManager> manager =
      hosted::NativeOfferManager::create(client.config, client.http, discovery);
  icetest::OfferOwner owner;
  std::unique_ptr<OfferManager::DirectOffer> offer;
  if (correlationId > 0) {
    OfferManager::CompletionRequest r;
    r.owner = &owner;
    r.gatherMask = 3;
    r.acceptMask = 3;
    const std::string uri = cloud.rendezvousUri();
    r.turnReservationUri = uri.c_str();
    r.correlationId = correlationId;
    offer = manager->createCompletionOffer(r);
  } else {
    offer = manager->createOffer(&owner, 3);
  }
  QTM_CHILD_CHECK(client.runUntil([&] { return owner.calls > 0; }));
  QTM_CHILD_CHECK(!owner.candidates.empty());
  hosted::BedMap mine;
  hosted::candidatesToBed(owner.candidates, mine);
  writeAll(out, hosted::bedEncode(mine));
  ::close(out);
  const std::vector<uint8_t> theirs = readAll(in);
  hosted::BedReader reader(theirs.data(), theirs.size());
  std::vector<Candidate> peer =
      hosted::candidatesFromBed(hosted::bedDecode(reader, nullptr, true)->asMap());
  std::fprintf(stderr, "%s: %d candidates, peer %d\n", isA ? "A" : "B",
               static_cast<int>(owner.candidates.size()), static_cast<int>(peer.size()));

  std::vector<plat::SharedPtr<hosted::IceSender>> senders;
  std::vector<plat::SharedPtr<hosted::IceRemote>> remotes;
  offer->takePaths(peer, senders, remotes);
  icetest::Owner iceOwner;
  plat::SharedPtr<IceDgram> ice(new IceDgram(
      isA ? IceDgram::ICE_CONTROLLER : IceDgram::ICE_CONTROLLED, isA ? "a" : "b", true, &iceOwner));
  ice->start(senders, remotes, icetest::keyBuf(isA ? "key-a" : "key-b"),
             icetest::keyBuf(isA ? "key-b" : "key-a"));
  QTM_CHILD_CHECK(
      client.runUntil([&] { return iceOwner.succeeded || !iceOwner.failures.empty(); }, 30000));
  if (!iceOwner.failures.empty())
    std::fprintf(stderr, "%s: ICE failed: %s\n", isA ? "A" : "B", iceOwner.failures[0].c_str());
  QTM_CHILD_CHECK(iceOwner.succeeded);
  std::fprintf(stderr, "%s: active %s -> %s via %s\n", isA ? "A" : "B",
               ice->activeSender()->localText(), ice->activeRemote()->text(),
               ice->activeRemote()->relayText() ? ice->activeRemote()->relayText() : "-");
  if (isA) {
    QTM_CHILD_CHECK((ice->activeRemote()->relayText() != nullptr) == relayed);
  } else {
    QTM_CHILD_CHECK((ice->activeSender()->relayServerText() != nullptr) == relayed);
  }

  io::SctpConnector connector(plat::SharedPtr<io::DgramSwitch>(ice), io::sctp::kPort,
                              io::sctp::kPort);
  iotest::ConnectRecorder rec;
  connector.connect(&rec);
  QTM_CHILD_CHECK(client.runUntil([&] { return rec.io != nullptr; }, 30000));
  std::unique_ptr<io::Io> io(rec.io);
  io::test::RecordingHandler handler;
  io->setHandler(&handler, true);
  const std::string bytes = iotest::pattern(10 << 20, 7);
  bool done;
  if (isA) {
    size_t written = 0;
    done = client.runUntil(
        [&] {
          icetest::writeAsRoomAllows(*io, bytes, written);
          return !handler.received.empty();
        },
        180000);
  } else {
    done = client.runUntil([&] { return handler.received.size() >= bytes.size(); }, 180000);
    if (done) {
      QTM_CHILD_CHECK(handler.received == bytes);
      io->outStream()->writeBytes("k", 1);
      io->outStream()->flush();
      // Long enough for the answer to be sent and acknowledged.
      client.runUntil([] { return false; }, 1000);
    }
  }
  io->setHandler(nullptr, false);
  if (!done)
    std::fprintf(stderr, "%s: waited 180 s for 10 MiB; %d bytes arrived\n", isA ? "A" : "B",
                 static_cast<int>(handler.received.size()));
  QTM_CHILD_CHECK(done);
  ice->stop();
  return 0;
}

void meetBehindNats(bool dropDirect) {
  TwoNats net;
  const std::string why = net.setUp(dropDirect ? TwoNats::kDropDirect : TwoNats::kOpen);
  if (!why.empty()) GTEST_SKIP() << why;
  const int status = io::test::runIn(net.server, [&]() -> int {
    try {
      CloudDouble cloud({.hosts = {kNatServer}});
      cloud.start();
      cloud.control(R"({"op":"polls","brokerWaitMs":120000})");
      std::unique_ptr<turntest::CompletionTask> task;
      if (dropDirect) {
        task = std::make_unique<turntest::CompletionTask>(cloud);
        QTM_CHILD_CHECK(task->correlationId > 0);
      }
      int ab[2], ba[2];
      QTM_CHILD_CHECK(::pipe(ab) == 0 && ::pipe(ba) == 0);
      std::fflush(nullptr);
      const pid_t pa = fork();
      if (pa == 0) {
        ::close(ab[0]);
        ::close(ba[1]);
        if (!net.a.enter()) _exit(77);
        const int r = guarded([&] { return side(true, cloud, 0, ab[1], ba[0], dropDirect); });
        std::fflush(nullptr);
        _exit(r);
      }
      const pid_t pb = fork();
      if (pb == 0) {
        ::close(ba[0]);
        ::close(ab[1]);
        if (!net.b.enter()) _exit(77);
        const int r = guarded([&] {
          return side(false, cloud, task ? task->correlationId : 0, ba[1], ab[0], dropDirect);
        });
        std::fflush(nullptr);
        _exit(r);
      }
      for (int fd : {ab[0], ab[1], ba[0], ba[1]}) ::close(fd);
      int sa = 0, sb = 0;
      ::waitpid(pa, &sa, 0);
      ::waitpid(pb, &sb, 0);
      if (task) task->finish();
      std::fprintf(stderr, "side A status %d, side B status %d\n", sa, sb);
      QTM_CHILD_CHECK(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
      QTM_CHILD_CHECK(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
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

TEST(NativeOfferManagerNatIntegrationTest, BehindTwoNatsADirectPairCarriesTenMiB) {
  meetBehindNats(false);
}

TEST(NativeOfferManagerNatIntegrationTest, WithDirectUdpDroppedTheRelayCarriesTenMiB) {
  meetBehindNats(true);
}

}  // namespace
