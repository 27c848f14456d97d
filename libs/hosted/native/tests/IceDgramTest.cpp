// The ICE channel's check protocol and data path on loopback sockets and a
// fake clock, against a scripted peer whose packets are made with OpenSSL
// apart from the channel's own code, and against a second channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FuzzCorpus.h"
#include "IcePeers.h"
#include "LogCapture.h"
#include "Thrown.h"
#include "io/DgramSwitch.h"
#include "io/FdManager.h"
#include "io/UdpDgram.h"
#include "native/IceDgram.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/Timer.h"

namespace {

using hosted::IceDgram;
using icetest::Owner;
using icetest::UdpRemote;
using icetest::UdpSender;
using turntest::thrown;

// The channel tags what it sends with kOurs and checks what it receives with kTheirs. A test
// therefore uses kOurs to recognise the channel's packets and kTheirs to make those of the peer.
// The two must differ, or a packet under the wrong key could not be told from a good one.
const std::string kOurs = "local-key-of-the-channel";
const std::string kTheirs = "key-of-the-peer";

std::vector<uint8_t> bytesOf(const io::DgramBuf& d) { return {d.data, d.data + d.length}; }

struct Recorder : io::PacketAcceptor {
  void acceptPacket(int32_t length, const uint8_t* data) override {
    packets.emplace_back(data, data + length);
  }
  void packetError(const plat::Exception& e) override { errors.push_back(e.msg()); }
  std::vector<std::vector<uint8_t>> packets;
  std::vector<std::string> errors;
};

// The channel's packets cross real loopback sockets while its timers follow the fake clock, which
// moves only in advance(). A test's locals are destroyed before these members, so a channel is
// gone before the loop and the timer manager are.
class IceDgramTest : public ::testing::Test {
 protected:
  IceDgramTest() : timers(std::make_unique<plat::TimerManager>(true, &clock)) {}

  int64_t nowMs() const { return clock.monotonicNow() / plat::kTicksPerMs; }
  // Runs socket events and due timers until a turn finds no event, without moving the clock.
  // Timers are processed in that last turn too, so one due at the present millisecond has run on
  // return. The limit of 64 turns keeps a channel that is busy without end from hanging the test.
  void pump() {
    for (int i = 0; i < 64; i++) {
      const bool busy = loop.runOnce(0);
      timers->processTimers();
      if (!busy) break;
    }
  }
  // One millisecond at a time, so that every timer fires when it is due.
  void advance(int64_t ms) {
    for (int64_t i = 0; i < ms; i++) {
      clock.advanceMs(1);
      timers->processTimers();
      pump();
    }
  }
  // The channel is given a plain pointer to the owner, so a test declares its Owner first and the
  // channel after it. With `learn` set, the channel may take up remote addresses that were not
  // offered to it.
  std::unique_ptr<IceDgram> channel(IceDgram::Mode mode, Owner& owner, bool learn = false) {
    return std::make_unique<IceDgram>(mode, "local", learn, &owner);
  }
  // Because of the pump at the end, whatever is due at 0 ms has been sent on return: the blasts,
  // and for a controller its first check as well. A `drop` hook that has to see those must be set
  // before the call.
  void start(IceDgram& c, std::vector<plat::SharedPtr<hosted::IceSender>> senders,
             std::vector<plat::SharedPtr<hosted::IceRemote>> remotes,
             const std::string& local = kOurs, const std::string& peer = kTheirs) {
    c.start(senders, remotes, icetest::keyBuf(local), icetest::keyBuf(peer));
    pump();
  }
  // Every datagram waiting on the scripted peer's socket.
  std::vector<std::vector<uint8_t>> peerGot(io::UdpDgram& s) {
    // Pumping first gets the channel's pending answers onto the socket. The call also empties that
    // socket, so several tests call it and discard the result to be rid of the blast before the
    // exchange they examine.
    pump();
    std::vector<std::vector<uint8_t>> out;
    for (;;) {
      io::DgramBuf d = s.receive(nullptr, nullptr);
      if (!d.data) return out;
      out.push_back(bytesOf(d));
    }
  }
  // On return the channel has handled the packet and answered it, so a peerGot() right after finds
  // the answer.
  void peerSend(io::UdpDgram& from, const io::IpInfo& to, const std::vector<uint8_t>& b) {
    io::DgramBuf d{static_cast<uint32_t>(b.size()), b.data()};
    from.sendTo(1, &d, to);
    pump();
  }
  // Port 0 lets the system pick a free port, which is read back through ownAddress(). A non-null
  // `relay` makes pairs of this sender count as relayed.
  plat::SharedPtr<UdpSender> sender(const char* host = "127.0.0.1", const char* relay = nullptr) {
    return plat::SharedPtr<UdpSender>(new UdpSender(io::IpInfo(host, 0), relay));
  }
  plat::SharedPtr<hosted::IceRemote> remote(const io::IpInfo& a, const char* relay = nullptr) {
    return plat::SharedPtr<hosted::IceRemote>(new UdpRemote(a, relay));
  }

  // Must stay ahead of `timers`: members are built in the order of declaration, and the
  // constructor hands the clock's address to the timer manager.
  plattest::FakeClock clock;
  io::FdSelectManager loop;
  std::unique_ptr<plat::TimerManager> timers;
};

// Exactly 16 bytes, the length of a pair id in a check packet, with no terminating zero.
const uint8_t kPeerId[16] = {'p', 'e', 'e', 'r', '-', 'p', 'a', 'i',
                             'r', '-', 'i', 'd', '-', '0', '0', '1'};

TEST_F(IceDgramTest, ChecksArePacedOverFivePassesThenTheControlledSideTimesOut) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLED, owner);
  auto s = sender();
  std::vector<int64_t> times;
  // Returning true swallows the packet, so the hook notes the time of each send while nothing
  // reaches the network.
  s->drop = [&](const std::vector<uint8_t>&) {
    times.push_back(nowMs());
    return true;  // nobody answers
  };
  start(*c, {s},
        {remote(io::IpInfo("127.0.0.1", 40001)), remote(io::IpInfo("127.0.0.1", 40002)),
         remote(io::IpInfo("127.0.0.1", 40003))});
  advance(3200);
  // Worked through, pass 0 checks the pairs at 75, 99 and 123 ms, pass 1 at 695, 719 and 743, and
  // the last check goes at 75 + 4 * 620 + 2 * 24 = 2603. A sixth pass would begin at 3175, so
  // advancing to 3200 would show it.
  std::vector<int64_t> expected = {0, 0, 0};  // the blasts
  for (int pass = 0; pass < 5; pass++)
    for (int i = 0; i < 3; i++) expected.push_back(75 + pass * 620 + i * 24);
  EXPECT_EQ(times, expected);
  EXPECT_EQ(owner.failures, std::vector<std::string>{"ICE timed out"});
  EXPECT_TRUE(c->stopped());
}

TEST_F(IceDgramTest, NoPairOfOneFamilyFailsAtTheFirstTick) {
  for (auto mode : {IceDgram::ICE_CONTROLLER, IceDgram::ICE_CONTROLLED}) {
    SCOPED_TRACE(mode);
    Owner owner;
    auto c = channel(mode, owner);
    const int64_t t0 = nowMs();
    // An IPv4 sender and an IPv6 remote cannot be paired, so the check list starts out empty.
    start(*c, {sender()}, {remote(io::IpInfo("::1", 40001))});
    while (owner.failures.empty() && nowMs() - t0 < 200) advance(1);
    EXPECT_EQ(owner.failures, std::vector<std::string>{"No candidate pairs available"});
    // pump() runs a timer that is due at once; the controller's is.
    EXPECT_EQ(nowMs() - t0, mode == IceDgram::ICE_CONTROLLER ? 0 : 75);
  }
}

TEST_F(IceDgramTest, APeersEarlyRequestGetsACombinedPacketAndTheWaitForActivation) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLED, owner);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto s = sender();
  start(*c, {s}, {remote(peer.ownAddress())});
  // The blast, under no key: the peer cannot verify it.
  std::vector<std::vector<uint8_t>> got = peerGot(peer);
  ASSERT_EQ(got.size(), 1u);
  // Two leading bytes, a 16-byte id, one flag byte and a 16-byte tag make 35.
  EXPECT_EQ(got[0].size(), 35u);
  EXPECT_FALSE(icetest::tagValid(kOurs, got[0]));

  advance(10);
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
  got = peerGot(peer);
  ASSERT_EQ(got.size(), 1u);
  const std::vector<uint8_t>& combined = got[0];
  // A request and a reply in one packet: our id is at offsets 2 to 17, our flag at 18, the echo of
  // the peer's id at 19 to 34 and the reply's flag at 35. The 16-byte tag brings it to 52.
  ASSERT_EQ(combined.size(), 52u);
  EXPECT_EQ(combined[1], 2);
  EXPECT_TRUE(icetest::tagValid(kOurs, combined));
  EXPECT_TRUE(std::equal(kPeerId, kPeerId + 16, combined.begin() + 19));
  EXPECT_EQ(combined[35], 0);
  // Hearing the peer's request is half of the exchange. The count rises once our own request has
  // been answered.
  EXPECT_EQ(c->exchangedCount(), 0u);

  // Our request's reply establishes the pair; the check list is empty, so
  // the controlled side waits 5800 ms for the controller.
  const uint8_t* ourId = combined.data() + 2;
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 1, nullptr, 0, ourId, 0));
  EXPECT_EQ(c->exchangedCount(), 1u);
  // One millisecond short of the limit, and then the last one below, so the wait is held to
  // exactly 5800 ms from the reply.
  advance(5799);
  EXPECT_TRUE(owner.failures.empty());
  EXPECT_TRUE(peerGot(peer).empty()) << "a check after the list emptied";
  advance(1);
  EXPECT_EQ(owner.failures, std::vector<std::string>{"ICE timed out"});
}

TEST_F(IceDgramTest, TheControllersActivationOnTheControlledSideSucceeds) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLED, owner);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto s = sender();
  start(*c, {s}, {remote(peer.ownAddress())});
  peerGot(peer);
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
  // at(0) throws when no packet came, which fails the test, where an index would read past the end
  // of an empty vector.
  const std::vector<uint8_t> combined = peerGot(peer).at(0);
  peerSend(peer, s->socket->ownAddress(),
           icetest::checkPacket(kTheirs, 1, nullptr, 0, combined.data() + 2, 0));
  // The activation request: answered, and followed.
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 1));
  EXPECT_EQ(owner.succeeded, 1);
  ASSERT_TRUE(c->active());
  std::vector<std::vector<uint8_t>> got = peerGot(peer);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][1], 1);
  EXPECT_EQ(got[0][18], 1) << "the reply says the activation was seen";
  // A late repeat is answered again and changes nothing.
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 1));
  EXPECT_EQ(peerGot(peer).size(), 1u);
  EXPECT_EQ(owner.succeeded, 1);
}

TEST_F(IceDgramTest, PacketsOfTheWrongLengthOrTagAreDroppedSilently) {
  plat::test::LogCapture log("IceDgram", 1000);
  Owner owner;
  // Learning is switched on so that a bad packet from the stranger, if it were accepted, would
  // show in remoteCount().
  auto c = channel(IceDgram::ICE_CONTROLLED, owner, true);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto s = sender();
  start(*c, {s}, {remote(peer.ownAddress())});
  peerGot(peer);
  std::vector<uint8_t> longer = icetest::checkPacket(kTheirs, 0, kPeerId, 0);
  // Makes 36 bytes of a type 0 packet, which has 35.
  longer.push_back(0);
  // A 52-byte packet of type 2 relabelled as type 1, which has 35 bytes. The tag was computed over
  // the old type byte, so it fails to match as well.
  std::vector<uint8_t> type1 = icetest::checkPacket(kTheirs, 2, kPeerId, 0, kPeerId, 0);
  type1[1] = 1;
  const std::vector<std::vector<uint8_t>> bad = {
      longer,
      type1,
      icetest::checkPacket(kOurs, 0, kPeerId, 0),  // the wrong key
      icetest::checkPacket("", 0, kPeerId, 0),     // a blast
      {0x32},
      {0x32, 3},
  };
  // Counted after the start, which may log lines of its own. The bad packets must add none.
  const size_t lines = log.textsFrom("IceDgram").size();
  io::UdpDgram stranger(io::IpInfo("127.0.0.1", 0));
  for (const auto& b : bad) {
    peerSend(peer, s->socket->ownAddress(), b);
    peerSend(stranger, s->socket->ownAddress(), b);
  }
  EXPECT_TRUE(peerGot(peer).empty());
  EXPECT_TRUE(peerGot(stranger).empty());
  EXPECT_EQ(c->remoteCount(), 1u) << "an address was learnt from a bad packet";
  EXPECT_EQ(log.textsFrom("IceDgram").size(), lines);
}

TEST_F(IceDgramTest, PeersAreLearntUpToTwentyAndNotOnceActive) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLED, owner, true);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto s = sender();
  start(*c, {s}, {remote(peer.ownAddress())});
  std::vector<std::unique_ptr<io::UdpDgram>> others;
  // The offered peer counts towards the 20, so others[0] to others[18] are learnt and the last six
  // are not. With one sender, each remote makes one pair. The clock stands still meanwhile, so no
  // paced check mixes with the answers read below.
  for (int i = 0; i < 25; i++) {
    others.push_back(std::make_unique<io::UdpDgram>(io::IpInfo("127.0.0.1", 0)));
    peerSend(*others.back(), s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
  }
  EXPECT_EQ(c->remoteCount(), 20u);
  EXPECT_EQ(c->pairCount(), 20u);
  // A learnt address is answered like an offered one: a blast (under our
  // key now), then the combined packet.
  std::vector<std::vector<uint8_t>> got = peerGot(*others[0]);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(icetest::tagValid(kOurs, got[0]));
  EXPECT_EQ(got[1].size(), 52u);
  EXPECT_TRUE(peerGot(*others[24]).empty());
}

TEST_F(IceDgramTest, OnceActiveNoPeerIsLearntAndSenderErrorsReachTheAcceptors) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLED, owner, true);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto s = sender();
  start(*c, {s}, {remote(peer.ownAddress())});
  peerGot(peer);
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
  const std::vector<uint8_t> combined = peerGot(peer).at(0);
  peerSend(peer, s->socket->ownAddress(),
           icetest::checkPacket(kTheirs, 1, nullptr, 0, combined.data() + 2, 0));
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 1));
  ASSERT_TRUE(c->active());
  io::UdpDgram stranger(io::IpInfo("127.0.0.1", 0));
  // The request is well formed, carries a good tag and comes while learning is on. Before
  // activation it would have added the address, so the unchanged count is due to the channel being
  // active.
  peerSend(stranger, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
  EXPECT_EQ(c->remoteCount(), 1u);
  EXPECT_TRUE(peerGot(stranger).empty());

  Recorder acceptor;
  c->setAcceptor(&acceptor, 9899, 0, true);
  // During the grace period a sender's error is ignored; after it, every
  // acceptor hears of it.
  s->handler->senderError(s.get(), plat::Exception("early"));
  EXPECT_TRUE(acceptor.errors.empty());
  advance(1500);
  s->handler->senderError(s.get(), plat::Exception("late"));
  EXPECT_EQ(acceptor.errors, std::vector<std::string>{"late"});
  // The recorder is destroyed before the channel when the test ends, so the channel must let go of
  // the pointer first.
  c->setAcceptor(&acceptor, 9899, 0, false);
}

TEST_F(IceDgramTest, TheControllerGivesUpWithoutAnActivationReply) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLER, owner);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto s = sender();
  start(*c, {s}, {remote(peer.ownAddress())});
  std::vector<std::vector<uint8_t>> got = peerGot(peer);
  ASSERT_EQ(got.size(), 2u);  // the blast, then the first check at 0 ms
  // The blast at got[0] is skipped because the reply below has to echo the id of a signed check.
  // That id starts at offset 2.
  const std::vector<uint8_t> request = got[1];
  EXPECT_EQ(request[18], 0);
  peerSend(peer, s->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
  got = peerGot(peer);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][1], 1);  // a reply: our request had gone first
  // The reply to our request establishes the direct pair: activated at once.
  peerSend(peer, s->socket->ownAddress(),
           icetest::checkPacket(kTheirs, 1, nullptr, 0, request.data() + 2, 0));
  EXPECT_TRUE(c->active());
  std::vector<int64_t> activations;
  const int64_t t0 = nowMs();
  // Packets are collected before the clock moves, which is how the first activation gets the time
  // 0. The bound of 1100 lies 100 ms past the expected end, so a channel that never gave up would
  // fail the checks below and not hang.
  for (int i = 0; i < 1100 && owner.failures.empty(); i++) {
    for (const auto& p : peerGot(peer))
      if (p[1] == 0 && p[18] == 1) activations.push_back(nowMs() - t0);
    advance(1);
  }
  // Five requests go out 200 ms apart. At 1000 ms, where a sixth would follow, the channel gives
  // up.
  EXPECT_EQ(activations, (std::vector<int64_t>{0, 200, 400, 600, 800}));
  EXPECT_EQ(owner.failures, std::vector<std::string>{"ICE activation timed out"});
  EXPECT_EQ(nowMs() - t0, 1000);
}

TEST_F(IceDgramTest, ARelayedPairWaitsASecondForADirectOne) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLER, owner);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto relayed = sender("127.0.0.1", "turn.example:3478");
  auto direct = sender("127.0.0.1");
  start(*c, {relayed, direct}, {remote(peer.ownAddress())});
  // Establish the relayed pair only; the direct one stays silent.
  direct->drop = [](const std::vector<uint8_t>&) { return true; };
  std::vector<uint8_t> request;
  // The blast has no valid tag under kOurs, so what the search finds is a signed check. One has
  // already gone out, as the relayed sender is listed first and a controller checks its first pair
  // at 0 ms.
  for (const auto& p : relayed->sent)
    if (icetest::tagValid(kOurs, p)) request = p;
  ASSERT_FALSE(request.empty());
  peerGot(peer);
  peerSend(peer, relayed->socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
  peerSend(peer, relayed->socket->ownAddress(),
           icetest::checkPacket(kTheirs, 1, nullptr, 0, request.data() + 2, 0));
  EXPECT_EQ(c->exchangedCount(), 1u);
  EXPECT_FALSE(c->active());
  // No time has passed since the reply that established the pair, so the wait ends exactly 1000 ms
  // from here and 999 is still too early.
  advance(999);
  EXPECT_FALSE(c->active());
  advance(1);
  ASSERT_TRUE(c->active());
  EXPECT_EQ(c->activeSender(), relayed.get());
  EXPECT_STREQ(c->peerText(), "turn.example:3478");
}

TEST_F(IceDgramTest, ADirectPairEstablishedDuringTheWaitActivatesAtOnce) {
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLER, owner);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto direct = sender("127.0.0.1");
  auto relayed = sender("127.0.0.1", "turn.example:3478");
  start(*c, {direct, relayed}, {remote(peer.ownAddress())});
  advance(30);  // both pairs have had their first check
  // Plays the peer in one full exchange on the given sender: a request of its own, then a reply
  // echoing the id of the last signed packet recorded. The ASSERT leaves just the lambda, so after
  // a failure the test goes on to its next check.
  auto establish = [&](UdpSender& s) {
    std::vector<uint8_t> request;
    for (const auto& p : s.sent)
      if (icetest::tagValid(kOurs, p)) request = p;
    ASSERT_FALSE(request.empty());
    peerSend(peer, s.socket->ownAddress(), icetest::checkPacket(kTheirs, 0, kPeerId, 0));
    peerSend(peer, s.socket->ownAddress(),
             icetest::checkPacket(kTheirs, 1, nullptr, 0, request.data() + 2, 0));
  };
  establish(*relayed);
  EXPECT_FALSE(c->active());
  // Half of the relayed pair's second, so the end of that wait cannot be what activates the
  // channel below.
  advance(500);
  establish(*direct);
  ASSERT_TRUE(c->active()) << "the direct pair did not activate at once";
  EXPECT_EQ(c->activeSender(), direct.get());
  EXPECT_EQ(c->peerText(), c->activeRemote()->text());
}

TEST_F(IceDgramTest, ARefusalRemovesNoPairAnyOtherErrorRemovesTheSendersPairs) {
  plat::test::LogCapture log("IceDgram", 1000);
  Owner owner;
  auto c = channel(IceDgram::ICE_CONTROLLED, owner);
  // A port with nobody behind it: the system answers with port unreachable.
  auto gone = std::make_unique<io::UdpDgram>(io::IpInfo("127.0.0.1", 0));
  const io::IpInfo closed = gone->ownAddress();
  gone.reset();
  auto s = sender();
  // A UDP socket normally hears of an unreachable port only when it is connected, so this sender
  // connects to its remote. The other one stays unconnected.
  s->connectOnPrepare = true;
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  auto other = sender();
  start(*c, {s, other}, {remote(closed)});
  // Long enough for the first check of both pairs, at 75 and 99 ms.
  advance(200);
  const std::vector<std::string> texts = log.textsFrom("IceDgram");
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind("UDP error during ICE: ", 0) == 0;
  })) << "no refusal was heard";
  EXPECT_EQ(c->pairCount(), 2u);
  // Any other error of a sender clears its pairs.
  s->handler->senderError(s.get(), plat::Exception("broken"));
  EXPECT_EQ(c->pairCount(), 1u);
  // With the last pair removed the controlled side fails at once: the clock has not moved since
  // 200 ms.
  other->handler->senderError(other.get(), plat::Exception("broken too"));
  EXPECT_EQ(owner.failures, std::vector<std::string>{"ICE timed out"});
}

// Two channels on loopback find each other and carry datagrams by port pair.
TEST_F(IceDgramTest, TwoChannelsActivateAPairAndCarryDatagramsByPortPair) {
  Owner ownerA, ownerB;
  auto a = channel(IceDgram::ICE_CONTROLLER, ownerA);
  auto b = channel(IceDgram::ICE_CONTROLLED, ownerB);
  auto sa = sender("127.0.0.1");
  auto sb = sender("127.0.0.2");
  auto sb2 = sender("127.0.0.3");
  io::DgramBuf one{1, reinterpret_cast<const uint8_t*>("x")};
  EXPECT_NE(thrown([&] { a->send(1, &one); }).find("active.get()"), std::string::npos);
  EXPECT_EQ(thrown([&] { a->receive(); }), "unsupported");
  EXPECT_EQ(thrown([&] { a->setHandler(nullptr); }), "unsupported");

  sa->link = 1360;
  EXPECT_EQ(a->safeDgramSize(), 0) << "no active pair";
  // The keys are crossed between the two calls: what one side tags with its local key, the other
  // checks with its peer key.
  start(*a, {sa}, {remote(sb->socket->ownAddress()), remote(sb2->socket->ownAddress())}, "A", "B");
  start(*b, {sb, sb2}, {remote(sa->socket->ownAddress())}, "B", "A");
  for (int i = 0; i < 3000 && !(ownerA.succeeded && ownerB.succeeded); i++) advance(1);
  ASSERT_EQ(ownerA.succeeded, 1);
  ASSERT_EQ(ownerB.succeeded, 1);
  EXPECT_EQ(a->activeSender(), sa.get());
  EXPECT_EQ(b->activeSender(), sb.get());
  EXPECT_TRUE(a->noFragmentation());

  Recorder any, exact;
  // Remote port 0 stands for every remote port without an acceptor of its own. Of the datagrams to
  // port 5000, the one from 7001 goes to `exact` and the one from 7000 to `any`.
  b->setAcceptor(&any, 5000, 0, true);
  b->setAcceptor(&exact, 5000, 7001, true);
  // The source port comes first and both are big-endian: 0x1B58 is 27 * 256 + 88 = 7000.
  const uint8_t toAny[] = {0x1B, 0x58, 0x13, 0x88, 'a'};    // 7000 -> 5000
  const uint8_t toExact[] = {0x1B, 0x59, 0x13, 0x88, 'e'};  // 7001 -> 5000
  // Three bytes cannot hold two ports of two bytes each, so neither acceptor may get this one.
  const uint8_t shortOne[] = {0x1B, 0x58, 0x13};
  a->sendBytes(toAny, sizeof toAny);
  a->sendBytes(toExact, sizeof toExact);
  a->sendBytes(shortOne, sizeof shortOne);
  pump();
  ASSERT_EQ(any.packets.size(), 1u);
  EXPECT_EQ(any.packets[0].back(), 'a');
  ASSERT_EQ(exact.packets.size(), 1u);
  EXPECT_EQ(exact.packets[0].back(), 'e');
  // From the second sender's socket: not the active pair.
  io::DgramBuf fromElsewhere{sizeof toAny, toAny};
  sb2->socket->sendTo(1, &fromElsewhere, sa->socket->ownAddress());
  // By its ports this datagram would go to `any`. It arrives on sb2, which is not in b's active
  // pair, so the count stays at 1.
  sa->socket->sendTo(1, &fromElsewhere, sb2->socket->ownAddress());
  pump();
  EXPECT_EQ(any.packets.size(), 1u);
  // Through the switch's datagram face, as the transport sends.
  b->setAcceptor(&exact, 5000, 7001, false);
  a->dgram()->sendBytes(toExact, sizeof toExact);
  pump();
  EXPECT_EQ(any.packets.size(), 2u) << "removed: the (5000, 0) acceptor takes it";

  // Before any size is known to pass, the active sender's link bound.
  sb->link = 1360;
  sb2->link = 900;
  EXPECT_EQ(b->safeDgramSize(), 1360);
  // The two sizes part ways here: safeDgramSize() keeps the largest value given, 1400, while
  // maxDgramSize() follows the latest, 1200. Before the first raise the bound was 1360 from sb,
  // and the 900 of sb2 had no part in it.
  b->raiseMaxDgramSize(1400, 0);
  b->raiseMaxDgramSize(1200, 0);
  EXPECT_EQ(b->safeDgramSize(), 1400);
  EXPECT_EQ(b->maxDgramSize(), 1200);
  b->setAcceptor(&any, 5000, 0, false);
}

// The fuzz target's seeds: the packets a peer holding the key "B" sends in
// the exchanges above, one by one and in a row, and data with port headers.
TEST(IceFuzzSeeds, AreThePacketsOfTheExchanges) {
  const uint8_t other[16] = {'o', 't', 'h', 'e', 'r', '-', 'p', 'a',
                             'i', 'r', '-', 'i', 'd', '-', '0', '2'};
  const std::vector<std::vector<uint8_t>> packets = {
      icetest::checkPacket("B", 0, kPeerId, 0),
      icetest::checkPacket("B", 0, kPeerId, 1),
      icetest::checkPacket("B", 1, nullptr, 0, other, 0),
      icetest::checkPacket("B", 1, nullptr, 0, other, 1),
      icetest::checkPacket("B", 2, kPeerId, 0, other, 0),
      icetest::checkPacket("", 0, kPeerId, 0),
      {0x26, 0xAB, 0x26, 0xAB, 'd', 'a', 't', 'a'},
      {0x1B, 0x58, 0x13},
  };
  // Writes one byte for the source, the length in two big-endian bytes, then the data. A 35-byte
  // check from source 0 thus begins 00 00 23 in hex.
  auto record = [](std::string& out, char from, const std::vector<uint8_t>& d) {
    out += from;
    out += static_cast<char>(d.size() >> 8);
    out += static_cast<char>(d.size());
    out.append(d.begin(), d.end());
  };
  plattest::Corpus corpus;
  int i = 0;
  // `i` runs on over all three flag values, so eight packets each give packet-0 to packet-23.
  // std::to_string takes the char as a number, which names the others exchange-0, exchange-1 and
  // exchange-3.
  for (char flags : {'\0', '\1', '\3'}) {
    std::string all(1, flags);
    for (const auto& p : packets) {
      std::string one(1, flags);
      record(one, 0, p);
      record(one, 2, p);  // from an address not offered
      corpus["packet-" + std::to_string(i++)] = one;
      record(all, 0, p);
    }
    corpus["exchange-" + std::to_string(flags)] = all;
  }
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/native/fuzz/corpus/IceDgramFuzz", corpus);
}

}  // namespace
