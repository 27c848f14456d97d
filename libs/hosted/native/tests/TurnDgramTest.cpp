// The relayed datagram endpoint against a stand-in TURN server on loopback,
// on a fake clock: channels, the Refresh schedule and the loss of the
// allocation, ChannelData and Data indications both ways, and the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "FuzzCorpus.h"
#include "LogCapture.h"
#include "StunTestBytes.h"
#include "Thrown.h"
#include "TurnRig.h"
#include "UdpResponder.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace {

using hosted::test::ParamScope;
using stuntest::Bytes;
using turntest::kKey;
using turntest::Request;
using turntest::thrown;
using turntest::TurnRig;

constexpr uint16_t kRefresh = 0x0004, kRefreshOk = 0x0104, kRefreshError = 0x0114;
constexpr uint16_t kBind = 0x0009, kBindOk = 0x0109, kBindError = 0x0119;
constexpr uint16_t kDataIndication = 0x0017;

const io::IpInfo kPeerA("203.0.113.5", 1000);
const io::IpInfo kPeerB("203.0.113.6", 2000);
const io::IpInfo kPeerC("203.0.113.7", 3000);

std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The 64-bit parameter holds any 32-bit lifetime, 0x80000000 included, and still leaves negative
// values free to mean that LIFETIME is left out.
std::vector<uint8_t> refreshOk(const Request& r, int64_t lifetime = -1) {
  Bytes b(kRefreshOk, r.transactionId.c_str());
  if (lifetime >= 0) b.attr(0x000D, be32(static_cast<uint32_t>(lifetime)));
  return b.integrity(kKey).bytes();
}

// The code is split into hundreds and remainder, so 437 is sent as the bytes 4 and 37. The result
// is signed with kKey, so a test that uses it exercises the handling of the error itself and not
// the integrity check.
std::vector<uint8_t> errorResponse(uint16_t type, const std::string& tid, int code = 401) {
  return Bytes(type, tid.c_str())
      .attr(0x0009, {0, 0, uint8_t(code / 100), uint8_t(code % 100), 'N', 'o'})
      .integrity(kKey)
      .bytes();
}

// No MESSAGE-INTEGRITY is added, and the tests expect the relay to deliver such an indication all
// the same. The transaction id must have 12 characters, since Bytes copies exactly that many.
std::vector<uint8_t> dataIndication(const io::IpInfo& peer, const std::string& payload) {
  return Bytes(kDataIndication, "indication12")
      .attr(0x0012, stuntest::xorAddress(peer))
      .text(0x0013, payload)
      .bytes();
}

// A length given by the caller goes into the header as it is, while the payload stays unchanged:
// "short" with length 6 announces one byte more than the datagram holds. No padding follows the
// payload.
std::vector<uint8_t> channelData(uint16_t number, const std::string& payload, int length = -1) {
  const auto n = static_cast<uint16_t>(length < 0 ? payload.size() : length);
  std::vector<uint8_t> b = {uint8_t(number >> 8), uint8_t(number), uint8_t(n >> 8), uint8_t(n)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string peerText(const io::IpInfo& a) {
  return a.hostString() + std::string(":") + std::to_string(a.port());
}

// The whole line has to match, not a part of it, so a change to the wording of a log message in
// the relay shows up here.
bool logged(const plat::test::LogCapture& log, const std::string& line) {
  std::vector<std::string> texts = log.textsFrom("TurnDgram");
  return std::find(texts.begin(), texts.end(), line) != texts.end();
}

// Binds channels for the peers, answering each ChannelBind.
void bindChannels(TurnRig& t, std::initializer_list<io::IpInfo> peers) {
  // One peer at a time, so that each ChannelBind can be answered by its own transaction id. A
  // failed ASSERT leaves only this helper; the calling test carries on.
  for (const io::IpInfo& p : peers) {
    t.relay->createChannel(p);
    std::vector<Request> got = t.serverRequests();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].type, kBind);
    t.serverSend(Bytes(kBindOk, got[0].transactionId.c_str()).integrity(kKey).bytes());
  }
}

class TurnDgramTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.makeRelay(); }

  // The one request the server got, which must be of the type.
  Request only(uint16_t type) {
    // These checks are EXPECTs because ASSERT needs a function that returns void. The empty case
    // therefore returns a blank Request, or got[0] would be read from an empty vector.
    std::vector<Request> got = rig.serverRequests();
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return Request();
    EXPECT_EQ(got[0].type, type);
    // ChannelData has no attributes and so nothing to verify; every other request must carry a
    // valid MESSAGE-INTEGRITY.
    EXPECT_TRUE(got[0].isChannelData || got[0].integrityOk);
    return got[0];
  }
  // The member hides the free function of the same name, so the call needs the leading colons to
  // find the version with two parameters.
  void bindChannels(std::initializer_list<io::IpInfo> peers) { ::bindChannels(rig, peers); }
  void sendTo(const io::IpInfo& peer, const std::string& payload) {
    // The buffer only points into payload, which therefore has to live until sendTo returns.
    io::DgramBuf b{static_cast<uint32_t>(payload.size()),
                   reinterpret_cast<const uint8_t*>(payload.data())};
    rig.relay->sendTo(1, &b, peer);
  }

  // GoogleTest builds a new fixture for each test, so each one starts with a new relay and its
  // channel numbers begin at 0x4000 again.
  TurnRig rig;
};

TEST_F(TurnDgramTest, ChannelsAreNumberedFrom4000AndNumbersAreNeverReused) {
  rig.relay->createChannel(kPeerA);
  Request a = only(kBind);
  EXPECT_EQ(a.channel, 0x4000u);
  EXPECT_EQ(a.peer, peerText(kPeerA));
  EXPECT_EQ(a.userName, turntest::kKeyId);
  EXPECT_EQ(a.token, turntest::kToken);
  rig.relay->createChannel(kPeerB);
  Request b = only(kBind);
  EXPECT_EQ(b.channel, 0x4001u);
  EXPECT_NE(a.transactionId, b.transactionId);
  // A second call for a peer with a channel does nothing.
  rig.relay->createChannel(kPeerA);
  EXPECT_TRUE(rig.serverRequests().empty());

  rig.relay->connect(kPeerB);
  // Connecting to B gives up A's channel, and 0 stands for no channel. The slot count stays at 2,
  // because a slot once used is not handed out again.
  EXPECT_EQ(rig.relay->channelOf(kPeerA), 0);
  EXPECT_EQ(rig.relay->channelOf(kPeerB), 0x4001);
  EXPECT_EQ(rig.relay->channelSlots(), 2);
  EXPECT_STREQ(rig.relay->displayName(),
               (kPeerB.hostString() + std::string("::2000 (UDP)")).c_str());
  EXPECT_EQ(thrown([&] { rig.relay->createChannel(kPeerC); }),
            "TURN socket connected to another peer");
  EXPECT_EQ(thrown([&] { rig.relay->connect(kPeerB); }), "TURN socket already connected");
}

TEST_F(TurnDgramTest, PeersInTheDefaultSkippedSubnetsGetNoChannel) {
  rig.relay->createChannel(io::IpInfo("192.168.1.20", 5000));
  rig.relay->createChannel(io::IpInfo("10.1.2.3", 5000));
  EXPECT_TRUE(rig.serverRequests().empty());
  EXPECT_EQ(rig.relay->channelSlots(), 0);
  // The skipped peers used up no number, so the first peer that is let through still gets 0x4000.
  rig.relay->createChannel(kPeerA);
  EXPECT_EQ(only(kBind).channel, 0x4000u);
}

TEST_F(TurnDgramTest, ABadSkippedSubnetIsLoggedAndLeftOut) {
  plat::test::LogCapture log("TurnDgram");
  {
    ParamScope skip(hosted::turnSkipSubnetsParam(), "198.51.100.0/24,,not-a-mask");
    EXPECT_EQ(hosted::turnSkipSubnets().size(), 1u);
    EXPECT_TRUE(logged(log, "Ignoring bad netmask 'not-a-mask'"));
    rig.relay->createChannel(io::IpInfo("198.51.100.9", 1));
    rig.relay->createChannel(io::IpInfo("10.1.2.3", 1));
    std::vector<Request> got = rig.serverRequests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].peer, "10.1.2.3:1");
  }
  // With the scope closed the default list applies again, so later tests see its seven subnets.
  EXPECT_EQ(hosted::turnSkipSubnets().size(), 7u);
}

TEST_F(TurnDgramTest, RefreshComesAtHalfTheLifetimeThenAsEachAnswerSays) {
  // This is the interval that an explicit lifetime of 600 s gives in the override test below. The
  // two steps that follow pin it to the millisecond: silence at 299999, a Refresh at 300000.
  EXPECT_EQ(rig.relay->refreshTimerMs(), 300000);
  rig.advanceMs(299999);
  EXPECT_TRUE(rig.serverRequests().empty());
  rig.advanceMs(1);
  Request r = only(kRefresh);
  // A periodic Refresh names no lifetime of its own; the one sent on destruction does, with the
  // value 0.
  EXPECT_FALSE(r.hasLifetime);
  EXPECT_EQ(r.userName, turntest::kKeyId);
  EXPECT_EQ(r.token, turntest::kToken);

  rig.serverSend(refreshOk(r));  // no LIFETIME: 300 s
  EXPECT_EQ(rig.relay->refreshTimerMs(), 150000);
  rig.advanceMs(150000);
  r = only(kRefresh);
  rig.serverSend(refreshOk(r, 61));
  // Halving is done in whole seconds: 61 s gives 30 s, hence 30000 ms and not 30500.
  EXPECT_EQ(rig.relay->refreshTimerMs(), 30000);
  // The answer stopped the retransmissions.
  rig.advanceMs(29999);
  EXPECT_TRUE(rig.serverRequests().empty());
  EXPECT_TRUE(rig.relay->allocated());
}

TEST(TurnDgramRefreshTest, TheOverrideSetsTheRefreshIntervalAndZeroMeansNone) {
  {
    ParamScope override(hosted::turnRefreshIntervalOverrideParam(), "10");
    TurnRig t;
    t.makeRelay(600);
    // The override wins over the lifetime: 600 s alone would give 300000 ms.
    EXPECT_EQ(t.relay->refreshTimerMs(), 10000);
  }
  // 0 is the default, "no override", and can be set.
  ASSERT_TRUE(hosted::turnRefreshIntervalOverrideParam().setParam("0", plat::kPriorityPreference));
  TurnRig t;
  t.makeRelay(600);
  EXPECT_EQ(t.relay->refreshTimerMs(), 300000);
  // This value was set without a ParamScope, so it has to be taken back by hand, or it would stay
  // in force for the tests that run after this one.
  hosted::turnRefreshIntervalOverrideParam().unset(plat::kPriorityPreference);
}

TEST(TurnDgramRefreshTest, AZeroLifetimeOrAnErrorLosesTheAllocation) {
  struct Case {
    const char* name;
    int64_t lifetime;  // -2: an error response
  };
  // The first two cases are success responses that still mean a loss. 2^31 is the first value that
  // no longer fits a signed 32-bit integer, and the relay is expected to treat it like 0 and not
  // as a very long lifetime.
  for (const Case& c :
       {Case{"lifetime 0", 0}, Case{"lifetime 2^31", 0x80000000LL}, Case{"error 437", -2}}) {
    SCOPED_TRACE(c.name);
    TurnRig t;
    t.makeRelay();
    bindChannels(t, {kPeerA});
    // One step passes both the channel's 240 s mark and the Refresh at 300 s, so one request of
    // each kind is expected. Their order is left open, and the Refresh is picked out by its type.
    t.advanceMs(300000);
    // The channel's own refresh comes at the same time.
    std::vector<Request> got = t.serverRequests();
    ASSERT_EQ(got.size(), 2u);
    const Request& r = got[0].type == kRefresh ? got[0] : got[1];
    ASSERT_EQ(r.type, kRefresh);
    t.serverSend(c.lifetime == -2 ? errorResponse(kRefreshError, r.transactionId, 437)
                                  : refreshOk(r, c.lifetime));
    EXPECT_FALSE(t.relay->allocated());
    io::DgramBuf b{1, reinterpret_cast<const uint8_t*>("x")};
    EXPECT_EQ(thrown([&] { t.relay->sendTo(1, &b, kPeerA); }), "TURN allocation lost");
    // The relay was not connected either, which would otherwise give "TURN socket not connected";
    // the loss of the allocation is reported first.
    EXPECT_EQ(thrown([&] { t.relay->send(1, &b); }), "TURN allocation lost");
    // Lost for good: no Refresh follows, and destruction releases nothing.
    t.advanceMs(3600000);
    t.relay = plat::SharedPtr<hosted::TurnDgram>();
    // Only Refresh is ruled out here, not every request, since the ChannelBind that came along
    // with the Refresh was left unanswered.
    for (const Request& r : t.serverRequests()) EXPECT_NE(r.type, kRefresh);
  }
}

TEST_F(TurnDgramTest, AnErrorResponseWithAnotherTransactionIdChangesNothing) {
  rig.advanceMs(300000);
  Request r = only(kRefresh);
  std::string other = r.transactionId;
  // Flipping one bit keeps the id at 12 bytes and makes it differ as little as possible, so a
  // comparison of only part of the id could miss it.
  other[0] ^= 1;
  rig.serverSend(errorResponse(kRefreshError, other, 437));
  EXPECT_TRUE(rig.relay->allocated());
  // The genuine answer still counts afterwards, which shows that the stray error left the pending
  // transaction in place.
  rig.serverSend(refreshOk(r, 600));
  EXPECT_EQ(rig.relay->refreshTimerMs(), 300000);
}

// Sends of one Refresh, by the time on the fake clock since the first.
std::vector<int64_t> refreshTimes(TurnRig& t, int64_t untilMs, int64_t* lostAtMs) {
  std::vector<int64_t> times;
  std::string tid;
  // Steps of 500 ms match the shortest retransmission gap, so no send falls between two samples.
  // The first pass does not advance the clock, because the caller has already brought it to the
  // moment of the first send.
  for (int64_t ms = 0; ms <= untilMs; ms += 500) {
    if (ms) t.advanceMs(500);
    for (const Request& r : t.serverRequests()) {
      EXPECT_EQ(r.type, kRefresh);
      if (tid.empty()) tid = r.transactionId;
      EXPECT_EQ(r.transactionId, tid) << "a retransmission with a new transaction id";
      times.push_back(ms);
    }
    // Only the first time is kept. The caller has to pass in a negative value, or the loss would
    // not be recorded.
    if (!t.relay->allocated() && *lostAtMs < 0) *lostAtMs = ms;
  }
  return times;
}

TEST_F(TurnDgramTest, SixUnansweredRetransmissionsLoseTheAllocationAt63500Ms) {
  plat::test::LogCapture log("TurnDgram");
  rig.advanceMs(300000);
  int64_t lostAt = -1;
  std::vector<int64_t> times = refreshTimes(rig, 70000, &lostAt);
  // The gaps double from 500 ms up to 16000 ms. After the seventh send at 31500 the relay waits
  // another 32000 ms, which puts the loss at 63500.
  EXPECT_EQ(times, (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 15500, 31500}));
  EXPECT_EQ(lostAt, 63500);
  EXPECT_TRUE(logged(log, "Refresh timed out, allocation lost"));
}

TEST_F(TurnDgramTest, ALateAnswerLeavesTheNextRefreshWithItsCountAtZero) {
  rig.advanceMs(300000);
  Request first = only(kRefresh);
  // The steps follow the doubling gaps and land on 500, 1500 and 3500 ms, one retransmission each.
  for (int ms : {500, 1000, 2000}) rig.advanceMs(ms);  // three retransmissions
  std::vector<Request> again = rig.serverRequests();
  ASSERT_EQ(again.size(), 3u);
  rig.serverSend(refreshOk(first, 600));
  ASSERT_TRUE(rig.relay->allocated());
  rig.advanceMs(300000);
  int64_t lostAt = -1;
  std::vector<int64_t> times = refreshTimes(rig, 70000, &lostAt);
  // Seven sends and the full 63500 ms show a fresh start. Had the three earlier retransmissions
  // still counted, there would be fewer sends and an earlier loss.
  EXPECT_EQ(times.size(), 7u);
  EXPECT_EQ(lostAt, 63500);
}

TEST_F(TurnDgramTest, ChannelDataReachesTheAcceptorWithItsChannelsPeer) {
  plat::test::LogCapture log("TurnDgram");
  bindChannels({kPeerA, kPeerB, kPeerC});
  // Bytes after the payload are not part of it.
  std::vector<uint8_t> withTail = channelData(0x4001, "hello");
  withTail.insert(withTail.end(), {'t', 'a', 'i', 'l'});
  rig.serverSend(withTail);
  // The three channels are 0x4000 to 0x4002, so 0x4003 is the first number without a peer.
  rig.serverSend(channelData(0x4003, "no such channel"));
  rig.serverSend(channelData(0x4000, "short", 6));  // the length lies
  rig.serverSend({0x40, 0x00, 0x00});
  // The top two bits of the first byte tell the kinds of packet apart: 0xC0 has both set, which is
  // the type 3 in the log line checked below.
  rig.serverSend({0xC0, 0x00, 0x00, 0x00});
  rig.serverSend(channelData(0x4002, ""));
  // Of the six datagrams only the first and the last get through. An empty payload is a valid
  // packet and reaches the acceptor with zero bytes.
  ASSERT_EQ(rig.acceptor.packets.size(), 2u);
  EXPECT_EQ(text(rig.acceptor.packets[0].bytes), "hello");
  EXPECT_EQ(rig.acceptor.packets[0].from, kPeerB.toString());
  EXPECT_EQ(rig.acceptor.packets[1].bytes.size(), 0u);
  EXPECT_EQ(rig.acceptor.packets[1].from, kPeerC.toString());
  EXPECT_TRUE(logged(log, "Received unexpected packet type 3"));
}

TEST_F(TurnDgramTest, AMessageCutShortAtAnyByteIsDroppedAndTheNextStillArrives) {
  bindChannels({kPeerA});
  const std::vector<std::vector<uint8_t>> whole = {channelData(0x4000, "channel data payload"),
                                                   dataIndication(kPeerA, "indicated payload")};
  for (const std::vector<uint8_t>& message : whole) {
    // Cut 0 sends an empty datagram. The 17-byte payload of the indication is padded to 20, so the
    // last three cuts remove nothing but padding, and those must be dropped too.
    for (size_t cut = 0; cut < message.size(); cut++) {
      SCOPED_TRACE(cut);
      rig.serverSend(std::vector<uint8_t>(message.begin(), message.begin() + cut));
      // A complete message after each cut one shows that the relay still works and that nothing of
      // the fragment is carried over into it.
      rig.serverSend(channelData(0x4000, "next"));
      ASSERT_EQ(rig.acceptor.packets.size(), 1u);
      EXPECT_EQ(text(rig.acceptor.packets[0].bytes), "next");
      rig.acceptor.packets.clear();
    }
    rig.serverSend(message);
    EXPECT_EQ(rig.acceptor.packets.size(), 1u);
    rig.acceptor.packets.clear();
  }
}

TEST_F(TurnDgramTest, DataIndicationsComeOnlyFromPeersWithAChannel) {
  plat::test::LogCapture log("TurnDgram");
  bindChannels({kPeerA});
  // Only the port differs from kPeerA. The channel lets in indications from the whole host, and
  // the packet is reported with the port it really came from.
  const io::IpInfo otherPort("203.0.113.5", 1001);
  rig.serverSend(dataIndication(otherPort, "same host"));
  rig.serverSend(dataIndication(io::IpInfo("203.0.113.99", 1000), "stranger"));
  rig.serverSend(Bytes(kDataIndication, "indication12")
                     .attr(0x0012, stuntest::xorAddress(kPeerA))
                     .bytes());  // no DATA
  ASSERT_EQ(rig.acceptor.packets.size(), 1u);
  EXPECT_EQ(text(rig.acceptor.packets[0].bytes), "same host");
  EXPECT_EQ(rig.acceptor.packets[0].from, otherPort.toString());
  EXPECT_TRUE(logged(log, "Invalid Data indication"));

  rig.relay->connect(kPeerA);
  rig.serverSend(dataIndication(kPeerA, "after connect"));
  // Once connected, the relay drops indications even from its own peer and takes data only over
  // the channel, so the count stays at 1 here and rises to 2 with the ChannelData.
  EXPECT_EQ(rig.acceptor.packets.size(), 1u);
  rig.serverSend(channelData(0x4000, "but channel data"));
  EXPECT_EQ(rig.acceptor.packets.size(), 2u);
}

TEST_F(TurnDgramTest, SendingNeedsAChannelAndKeepsToTheConnectedPeer) {
  EXPECT_EQ(thrown([&] { sendTo(kPeerA, "x"); }),
            "No TURN channel for peer address " + std::string(kPeerA.toString()));
  io::DgramBuf one{1, reinterpret_cast<const uint8_t*>("x")};
  EXPECT_EQ(thrown([&] { rig.relay->send(1, &one); }), "TURN socket not connected");
  bindChannels({kPeerA, kPeerB});
  sendTo(kPeerB, "to b");
  // ChannelData is recorded with type 0, so that is the type to ask for when data is expected.
  Request r = only(0);
  EXPECT_TRUE(r.isChannelData);
  EXPECT_EQ(r.channel, 0x4001u);
  EXPECT_EQ(text(r.payload), "to b");

  rig.relay->connect(kPeerA);
  EXPECT_EQ(rig.mux->connection(), hosted::TurnMux::ToServer);
  EXPECT_EQ(thrown([&] { sendTo(kPeerB, "x"); }), "TURN socket connected to another peer");
  EXPECT_EQ(thrown([&] { rig.relay->createChannel(kPeerB); }),
            "TURN socket connected to another peer");
  // The pieces are joined in order into one ChannelData message. The empty piece has a null
  // pointer, so a length of 0 must be accepted without its data being read.
  const io::DgramBuf pieces[] = {{3, reinterpret_cast<const uint8_t*>("one")},
                                 {0, nullptr},
                                 {5, reinterpret_cast<const uint8_t*>(" two.")}};
  rig.relay->send(3, pieces);
  r = only(0);
  EXPECT_EQ(r.channel, 0x4000u);
  EXPECT_EQ(text(r.payload), "one two.");
  EXPECT_STREQ(rig.relay->peerAddress(), kPeerA.hostString());

  // 1496 bytes fill the 1500-byte message; one more does not fit.
  std::string big(1496, 'b');
  io::DgramBuf full{1496, reinterpret_cast<const uint8_t*>(big.data())};
  rig.relay->send(1, &full);
  EXPECT_EQ(only(0).payload.size(), 1496u);
  // Appending may move the string's storage, so the next buffer takes the pointer anew and the one
  // in full must not be used from here on.
  big.push_back('b');
  io::DgramBuf over{1497, reinterpret_cast<const uint8_t*>(big.data())};
  EXPECT_THROW(rig.relay->send(1, &over), rdr::OutStreamFull);
}

TEST_F(TurnDgramTest, ConnectingToAPeerWithoutAChannelFails) {
  bindChannels({kPeerA});
  EXPECT_EQ(thrown([&] { rig.relay->connect(kPeerB); }),
            "No TURN channel for peer address " + std::string(kPeerB.toString()));
  // A failed connect is not without effect: A's channel is gone although the relay is not
  // connected.
  EXPECT_EQ(rig.relay->channelOf(kPeerA), 0);
  EXPECT_FALSE(rig.relay->connected());
}

TEST_F(TurnDgramTest, AtMost16383ChannelsInTheRelaysLife) {
  // Peers 203.0.113.5 port 1 and up; their ChannelBinds go unread.
  for (int i = 0; i < hosted::TurnDgram::kMaxChannels; i++)
    rig.relay->createChannel(io::IpInfo("203.0.113.5", 1 + i));
  // Port 16383 was the last one bound, with i at 16382, and 0x4000 + 16382 is 0x7FFE.
  EXPECT_EQ(rig.relay->channelOf(io::IpInfo("203.0.113.5", 16383)), 0x7FFE);
  EXPECT_EQ(thrown([&] { rig.relay->createChannel(io::IpInfo("203.0.113.5", 20000)); }),
            "Too many TURN channels");
}

TEST_F(TurnDgramTest, BoundChannelsAreRefreshedAndFailingOnesRemoved) {
  plat::test::LogCapture log("TurnDgram");
  ParamScope interval(hosted::turnChannelRefreshIntervalParam(), "100");
  bindChannels({kPeerA});
  rig.advanceMs(99999);
  EXPECT_TRUE(rig.serverRequests().empty());
  rig.advanceMs(1);
  Request again = only(kBind);
  EXPECT_EQ(again.channel, 0x4000u);

  // An error answer removes the channel.
  rig.serverSend(errorResponse(kBindError, again.transactionId, 400));
  EXPECT_EQ(rig.relay->channelOf(kPeerA), 0);
  EXPECT_TRUE(logged(log, "Received error response attempting ChannelBind to 203.0.113.5"));

  // So does silence: seven sends, then removal at 63.5 s.
  rig.relay->createChannel(kPeerB);
  int sends = 0;
  for (int64_t ms = 0; ms <= 64000; ms += 500) {
    if (ms) rig.advanceMs(500);
    for (const Request& r : rig.serverRequests()) sends += r.type == kBind;
    // One step before the removal the channel is still there. Its number is 0x4001 even though
    // 0x4000 has become free.
    if (ms == 63000) EXPECT_EQ(rig.relay->channelOf(kPeerB), 0x4001);
  }
  EXPECT_EQ(sends, 7);
  EXPECT_EQ(rig.relay->channelOf(kPeerB), 0);
  // The log gives the channel in decimal: 16385 is 0x4001.
  EXPECT_TRUE(logged(log, "ChannelBind timed out for channel 16385"));
}

// A ChannelBind is what keeps the peer's permission, which lapses 300 s
// after the last one: a channel is bound again within 240 s, whatever
// longer interval is set.
TEST(TurnDgramChannelTest, AChannelIsBoundAgainAMinuteBeforeItsPermissionLapses) {
  struct Case {
    const char* interval;  // null: the default
    int64_t expectMs;
  } cases[] = {{nullptr, 240000}, {"300", 240000}, {"100000", 240000}, {"100", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval ? c.interval : "default");
    // The pointer lets the setting exist only in cases that name an interval. It is declared
    // before the rig and so outlives it, which keeps the value in force for the rig's whole life.
    std::unique_ptr<ParamScope> interval;
    if (c.interval)
      interval =
          std::make_unique<ParamScope>(hosted::turnChannelRefreshIntervalParam(), c.interval);
    TurnRig t;
    // Half of 3600 s is far beyond the 240 s looked at here, so no Refresh mixes with the
    // ChannelBind counted below.
    t.makeRelay(3600);
    bindChannels(t, {kPeerA});
    t.advanceMs(c.expectMs - 1);
    EXPECT_TRUE(t.serverRequests().empty());
    t.advanceMs(1);
    std::vector<Request> got = t.serverRequests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, kBind);
    EXPECT_EQ(got[0].channel, 0x4000u);
  }
}

// Answers without a fitting MESSAGE-INTEGRITY are dropped, and the first
// one says why: silence looked like a server that is down.
TEST_F(TurnDgramTest, AnswersDroppedForTheirIntegritySayWhyOnce) {
  plat::test::LogCapture log("TurnDgram");
  rig.advanceMs(300000);
  Request r = only(kRefresh);
  // Three bad answers follow: one without the attribute, one signed with another key, and one to a
  // different kind of request. Together they may produce a single log line, which describes the
  // first.
  rig.serverSend(Bytes(kRefreshOk, r.transactionId.c_str()).bytes());
  rig.serverSend(Bytes(kRefreshOk, r.transactionId.c_str()).integrity("another key").bytes());
  rig.relay->createChannel(kPeerA);
  Request bind = only(kBind);
  rig.serverSend(Bytes(kBindOk, bind.transactionId.c_str()).integrity("another key").bytes());
  std::vector<std::string> dropped;
  // Searching backwards from position 0 can match only at the start of the line, so this is a test
  // for a prefix.
  for (const std::string& line : log.textsFrom("TurnDgram"))
    if (line.rfind("Dropping ", 0) == 0) dropped.push_back(line);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], std::string("Dropping TURN Refresh success response from ") +
                            rig.serverAddress().toString() +
                            ": no MESSAGE-INTEGRITY (logged once)");
  // The retransmissions go on, and a good answer still counts.
  rig.serverSend(refreshOk(r, 600));
  EXPECT_EQ(rig.relay->refreshTimerMs(), 300000);
}

TEST_F(TurnDgramTest, DestroyingALiveAllocationReleasesIt) {
  // Dropping the pointer destroys the relay, whose last act is a Refresh with lifetime 0. The rig
  // itself lives on, so its server can still receive it.
  rig.relay = plat::SharedPtr<hosted::TurnDgram>();
  Request r = only(kRefresh);
  EXPECT_TRUE(r.hasLifetime);
  EXPECT_EQ(r.lifetime, 0u);
}

TEST(TurnDgramRefreshTest, TransactionIdsDifferBetweenAllocations) {
  // Ids a watcher of one exchange could predict would let it forge the
  // error response that loses the allocation.
  std::vector<std::vector<std::string>> ids;
  for (int i = 0; i < 2; i++) {
    TurnRig t;
    t.makeRelay();
    t.relay->createChannel(kPeerA);
    // 500 ms is the first retransmission gap, so the unanswered ChannelBind is sent a second time.
    t.advanceMs(500);
    std::vector<std::string> got;
    for (const Request& r : t.serverRequests()) got.push_back(r.transactionId);
    t.relay = plat::SharedPtr<hosted::TurnDgram>();  // the releasing Refresh
    for (const Request& r : t.serverRequests()) got.push_back(r.transactionId);
    ASSERT_EQ(got.size(), 3u);
    ids.push_back(got);
  }
  // A ChannelBind, its retransmission (same id), the release.
  EXPECT_EQ(ids[0][0], ids[0][1]);
  // Ids are compared at the same position in both runs, which would catch a sequence that starts
  // from the same point for each allocation.
  EXPECT_NE(ids[0][0], ids[1][0]);
  EXPECT_NE(ids[0][2], ids[1][2]);
  EXPECT_NE(ids[0][0], ids[0][2]);
}

// The fuzz targets' seeds are this file's datagrams: for the relay, a flag
// byte and length-prefixed datagrams; for the mux, each datagram also with
// the byte that picks its sender (even: the server).
TEST(TurnFuzzSeeds, AreTheScenariosDatagrams) {
  Request refresh;
  // refreshOk reads only this field of the request. The id is fixed, so the seeds come out the
  // same on every run.
  refresh.transactionId = "refresh-id12";
  const std::vector<std::vector<uint8_t>> datagrams = {
      channelData(0x4001, "hello"),
      channelData(0x4003, "no such channel"),
      channelData(0x4000, "short", 6),
      {0x40, 0x00, 0x00},
      {0xC0, 0x00, 0x00, 0x00},
      dataIndication(kPeerA, "indicated payload"),
      dataIndication(io::IpInfo("203.0.113.5", 1001), "same host"),
      refreshOk(refresh, 600),
      refreshOk(refresh, 0),
      errorResponse(kRefreshError, refresh.transactionId, 437),
      Bytes(kBindOk, "channel-id12").integrity(kKey).bytes(),
      errorResponse(kBindError, "channel-id12", 400),
  };
  // Each datagram is preceded by its size in two bytes, high byte first: the "hello" message has 4
  // + 5 bytes and starts with 0x00 0x09.
  auto record = [](std::string& out, const std::vector<uint8_t>& d) {
    out += static_cast<char>(d.size() >> 8);
    out += static_cast<char>(d.size());
    out.append(d.begin(), d.end());
  };
  plattest::Corpus relay, mux;
  int i = 0;
  for (const std::vector<uint8_t>& d : datagrams) {
    // Each of the 12 datagrams is written once with either flag, which makes 24 seeds in each
    // corpus.
    for (char flags : {'\0', '\1'}) {
      std::string seed(1, flags);
      record(seed, d);
      // A valid message for channel 0x4000 follows, so a seed goes on past the datagram under
      // test.
      record(seed, channelData(0x4000, "next"));
      relay["scenario-" + std::to_string(i)] = seed;
      std::string viaMux(1, static_cast<char>(flags ? 2 : 0));
      for (char from : {'\0', '\1'}) {
        viaMux += from;
        record(viaMux, d);
      }
      // The number is raised only after both corpora have used it, so seeds with the same name
      // hold the same datagram. Inserting a datagram in the list shifts the names of all that
      // follow.
      mux["scenario-" + std::to_string(i++)] = viaMux;
    }
  }
  const std::string dir = std::string(QTM_SOURCE_DIR) + "/libs/hosted/native/fuzz/corpus/";
  plattest::checkOrWriteCorpus(dir + "TurnDgramFuzz", relay);
  plattest::checkOrWriteCorpus(dir + "TurnMuxFuzz", mux);
}

}  // namespace
