// Loss and reordering on an in-memory path between the peer connection and
// the scripted server: the NACKs name exactly the packets the path took.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "ScriptedRtpPeer.h"
#include "SctpRelay.h"
#include "plat/Timer.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPeerConnection.h"

namespace rtp {
namespace {

using test::ScriptedRtpPeer;

// Reads the RTP sequence number, high byte first: bytes 0xFF 0xFE give 65534. The casts to uint8_t
// keep a negative char from spreading its sign bits, and the packet must hold at least four bytes.
uint16_t seqOf(const std::string& d) {
  return static_cast<uint16_t>(uint8_t(d[2]) << 8 | uint8_t(d[3]));
}

TEST(RtpRelay, NacksNameTheDroppedAndOvertakenPackets) {
  struct Case {
    const char* label;
    std::vector<uint16_t> order;  // the server's sending order
    std::set<uint16_t> dropped;
    std::vector<uint16_t> nacked;
    std::vector<uint16_t> delivered;
  };
  // In the last case 12 arrives right after 10, so 11 is asked for; 11 then comes too late and is
  // not delivered, and 15 after 13 asks for 14.
  const Case cases[] = {
      {"drops", {1, 2, 3, 4, 5, 6, 7, 8}, {3, 5, 6}, {3, 5, 6}, {1, 2, 4, 7, 8}},
      {"a swap", {1, 2, 4, 3, 5}, {}, {3}, {1, 2, 4, 5}},
      {"drop across the wrap", {65534, 65535, 0, 1}, {65535}, {65535}, {65534, 0, 1}},
      {"swap and drop", {10, 12, 11, 13, 15, 16}, {14}, {11, 14}, {10, 12, 13, 15, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    plattest::FakeClock clock;
    plat::TimerManager timers(true, &clock);
    iotest::SctpRelay relay;
    const uint16_t first = c.order[0];
    // Only the server's RTP can be dropped: RTCP passes because its bytes 2 and 3 hold a length,
    // not a sequence number. The first packet is kept since it sets where the receiver's buffer
    // starts.
    relay.drop = [&](int from, const std::string& d) {
      return from == 1 && !isRtcp(d.size(), reinterpret_cast<const uint8_t*>(d.data())) &&
             c.dropped.count(seqOf(d)) != 0 && seqOf(d) != first;
    };
    plat::SharedPtr<io::Dgram> viewer = relay.switchFor(0)->dgram();
    plat::SharedPtr<io::Dgram> server = relay.switchFor(1)->dgram();
    server->setHandler(nullptr);  // what the viewer sends stays in the relay's log
    test::RecordingOwner owner;
    test::TestReceiverFactory factory("video", true);
    ScriptedRtpPeer peer;
    RtpPeerConnection pc(&owner, viewer, "desk");
    pc.addTrack(factory);
    pc.handleRemoteAnswer(peer.answer(pc.takeLocalOffer()), false);
    timers.processTimers();
    for (uint16_t seq : c.order) {
      std::string d = ScriptedRtpPeer::rtp(peer.videoSsrc, seq, seq);
      server->sendBytes(d.data(), static_cast<uint32_t>(d.size()));
    }
    // Small steps of fake time let a timer that falls due within these 20 ms run close to its own
    // moment.
    for (int i = 0; i < 20; i++) {
      clock.advanceMs(1);
      timers.processTimers();
    }
    std::vector<uint16_t> nacked;
    for (auto& sent : relay.log) {
      if (sent.from != 0) continue;
      RtcpReader r(sent.packet.size(), reinterpret_cast<const uint8_t*>(sent.packet.data()));
      ASSERT_TRUE(r.valid);
      // Type 205 with count 1 is the generic NACK; other transport feedback, such as pause
      // messages with 9, is skipped.
      for (auto& item : r.items)
        if (item.type == 205 && item.count == 1)
          nacked.insert(nacked.end(), item.nackSeqs.begin(), item.nackSeqs.end());
    }
    // Comparing vectors checks the order too, and that no packet is asked for twice.
    EXPECT_EQ(nacked, c.nacked);
    EXPECT_EQ(factory.last->seqs, c.delivered);
  }
}

}  // namespace
}  // namespace rtp
