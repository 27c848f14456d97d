// A track's statistics, reports, PAUSE and RESUME, and SSRC changes, on the
// scripted server's packets and the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "PcFixture.h"
#include "plat/Time.h"
#include "rtp/MediaClock.h"
#include "rtp/RtpPacket.h"
#include "rtp/SdpSession.h"
#include "rtp/Track.h"

namespace rtp {
namespace {

using test::PcTest;
using test::ScriptedRtpPeer;

// Shared by the feed calls, because ReceiveStats::update takes a logger.
RtpDebugLogger quiet{0};

// Builds a packet from SSRC 7 and passes it to the statistics at the given arrival time and clock
// rate. The string must outlive the update, since the packet is made over its bytes. A failed
// ASSERT_TRUE leaves only this helper, not the test that called it.
void feed(ReceiveStats& s, uint16_t seq, int64_t now = 0, uint32_t ts = 0, int32_t rate = 0) {
  std::string d = ScriptedRtpPeer::rtp(7, seq, ts);
  RtpPacket p(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
  ASSERT_TRUE(p.valid);
  s.update(p, now, rate, quiet);
}

TEST(ReceiveStats, SequenceCounting) {
  struct Case {
    const char* label;
    std::vector<uint16_t> seqs;
    int32_t lost, expected;
    uint16_t expectedSeq;
    uint32_t highest;
  };
  // Lost is expected minus received: 100, 101, 103 spans four numbers with three received, and a
  // repeat makes it negative. From an expected 101, a packet 999 ahead counts as loss, while one
  // 1000 ahead restarts the interval at one packet. A jump back also restarts the count but leaves
  // the highest number at 5000. After a wrap the extended number goes on: 65536 + 1 = 65537.
  const Case cases[] = {
      {"one missing", {100, 101, 103}, 1, 4, 104, 103},
      {"late packet", {100, 101, 103, 102}, 0, 4, 104, 103},
      {"repeated packet", {100, 101, 101}, -1, 2, 102, 101},
      {"jump forward", {100, 1101}, 0, 1, 1102, 1101},
      {"999 ahead still counts", {100, 1100}, 999, 1001, 1101, 1100},
      {"jump back", {5000, 100}, 0, 1, 101, 5000},
      {"wrap", {65534, 65535, 0, 1}, 0, 4, 2, 65537},
  };
  for (const Case& c : cases) {
    ReceiveStats s;
    s.reset(7);
    for (uint16_t q : c.seqs) feed(s, q);
    EXPECT_EQ(s.cumulativeLost, c.lost) << c.label;
    EXPECT_EQ(s.intervalExpected, c.expected) << c.label;
    EXPECT_EQ(s.expectedSeq, c.expectedSeq) << c.label;
    EXPECT_EQ(s.extendedHighestSeq, c.highest) << c.label;
  }
}

// A first number in the upper half of the 16-bit range, such as 40000, must not be taken for a
// step backwards. A packet from an SSRC other than the one given to reset takes over the
// statistics, with the paused number set just before it.
TEST(ReceiveStats, NegotiatedSsrcStartsAtTheFirstSequenceNumber) {
  ReceiveStats s;
  s.reset(7);
  feed(s, 40000);
  EXPECT_EQ(s.makeReportBlock(0).extendedHighestSeq, 40000u);
  ReceiveStats other;
  other.reset(8);  // another SSRC arrives: a fresh start
  feed(other, 40000);
  EXPECT_EQ(other.remoteSsrc, 7u);
  EXPECT_EQ(other.pausedSeq, 39999u);
}

TEST(ReceiveStats, Jitter) {
  ReceiveStats s;
  s.reset(7);
  // At 10^7 Hz a timestamp unit is one tick of the clock.
  feed(s, 1, 0, 0, 10000000);
  // Arrival moves by 160 and the timestamp by 0, so the first difference is 160 and is taken
  // whole.
  feed(s, 2, 160, 0, 10000000);
  EXPECT_EQ(s.jitter, 160u);
  // Arrival and timestamp both move by 160, so the difference is 0 and the estimate falls by a
  // sixteenth: 160 - 160 / 16 = 150.
  feed(s, 3, 320, 160, 10000000);
  EXPECT_EQ(s.jitter, 150u);

  ReceiveStats v;
  v.reset(7);
  feed(v, 1, 0, 0, 90000);
  // At 90000 Hz, 27000000 units are exactly 300 s, the first value that is refused.
  feed(v, 2, 0, static_cast<uint32_t>(-27000000), 90000);
  EXPECT_EQ(v.jitter, 0u);  // 300 s of delay variation is not believed
  // The difference is measured from the refused packet, which therefore still serves as the
  // reference. It is one unit below the limit and is accepted.
  feed(v, 3, 0, static_cast<uint32_t>(-27000000 - 26999999), 90000);
  EXPECT_EQ(v.jitter, 26999999u);
}

TEST(ReceiveStats, ReportBlockFractionAndInterval) {
  ReceiveStats s;
  s.reset(7);
  // Numbers 1 to 10 are expected and five arrive, so the fraction is 5 * 256 / 10 = 128. Making
  // the block also clears the interval counters, which is why the second block below reports a
  // fraction of 0.
  for (uint16_t q : {1, 7, 8, 9, 10}) feed(s, q);
  ReportBlock b = s.makeReportBlock(0);
  EXPECT_EQ(b.fractionLost, 128);
  EXPECT_EQ(b.cumulativeLost, 5);
  EXPECT_EQ(b.ssrc, 7u);
  EXPECT_EQ(s.intervalLost, 0);
  EXPECT_EQ(s.intervalExpected, 0);
  s.srSeen = true;
  // LSR is the middle 32 bits of this NTP time, 0x03040506. DLSR counts in 1/65536 s, so a delay
  // of 500 ms gives 32768.
  s.lastSrNtp = 0x0102030405060708u;
  s.lastSrArrival = 0;
  b = s.makeReportBlock(plat::kTicksPerMs * 500);
  EXPECT_EQ(b.lsr, 0x03040506u);
  EXPECT_EQ(b.dlsr, 32768u);
  EXPECT_EQ(b.fractionLost, 0);
}

struct TrackTest : PcTest {
  // Delivers packets with consecutive sequence numbers, wrapping at 16 bits; an ssrc of 0 selects
  // the peer's video stream.
  void media(uint16_t from, int count, uint32_t ssrc = 0) {
    for (int i = 0; i < count; i++)
      deliver(ScriptedRtpPeer::rtp(ssrc ? ssrc : peer.videoSsrc, uint16_t(from + i), 0));
  }
  // The sent datagrams' packet types, one string per datagram.
  std::vector<std::string> sentTypes(size_t from) {
    std::vector<std::string> out;
    // Starts at the given index, so a test saves the number of sent datagrams first and sees only
    // what followed. In the results 201 is a receiver report, 203 a BYE, 205 transport feedback
    // and 207 an extended report.
    for (size_t i = from; i < dgram->sent.size(); i++) {
      const std::string& d = dgram->sent[i];
      RtcpReader r(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
      std::string t;
      for (auto& item : r.items) t += (t.empty() ? "" : " ") + std::to_string(item.type);
      out.push_back(t);
    }
    return out;
  }
};

TEST_F(TrackTest, VideoReportsAfterThreePacketsOrEightMilliseconds) {
  negotiate();
  run(0);
  size_t before = dgram->sent.size();
  // Two packets are one short of the count that sends a report, so they only start the timer. It
  // fires at 7 + 1 = 8 ms.
  media(1, 2);
  EXPECT_EQ(dgram->sent.size(), before);
  EXPECT_TRUE(videoTrack().reportTimer().isRunning());
  run(7);
  EXPECT_EQ(dgram->sent.size(), before);
  run(1);
  EXPECT_EQ(sentTypes(before), std::vector<std::string>{"201 207"});
  before = dgram->sent.size();
  // Three packets send the report at once, without the clock moving, and the last of them makes 5
  // the highest number.
  media(3, 3);
  EXPECT_EQ(sentTypes(before), std::vector<std::string>{"201 207"});
  auto items = sentItems(before);
  EXPECT_EQ(items[0].ssrc, videoTrack().localSsrc());
  EXPECT_EQ(items[0].reportBlocks[0].ssrc, peer.videoSsrc);
  EXPECT_EQ(items[0].reportBlocks[0].extendedHighestSeq, 5u);
}

TEST_F(TrackTest, AudioReportsAfterTenPacketsOrAHundredMilliseconds) {
  negotiate(true);
  run(0);
  size_t before = dgram->sent.size();
  // Nine packets stay below the count of ten, so the first report comes from the timer at 99 + 1 =
  // 100 ms. The ten packets further down then send the second without it.
  media(1, 9, peer.audioSsrc);
  EXPECT_EQ(dgram->sent.size(), before);
  run(99);
  EXPECT_EQ(dgram->sent.size(), before);
  run(1);
  EXPECT_EQ(dgram->sent.size(), before + 1);
  media(10, 10, peer.audioSsrc);
  EXPECT_EQ(dgram->sent.size(), before + 2);
}

TEST_F(TrackTest, FeedbackThatDoesNotFitGoesOnInFurtherDatagrams) {
  dgram->maxSize = 128;
  negotiate();
  run(0);
  // One NACK entry covers a number and the 16 after it. Numbers 20 apart therefore need an entry
  // each, and 40 entries of 4 bytes cannot fit into 128 bytes.
  for (int i = 0; i < 40; i++) video.last->lost.push_back(uint16_t(1000 + 20 * i));
  size_t before = dgram->sent.size();
  // Makes a single packet trigger the report, which would otherwise wait for the third packet or
  // the timer.
  video.last->sendNow = true;
  media(1, 1);
  EXPECT_EQ(sentTypes(before), (std::vector<std::string>{"201 207 205", "205"}));
  for (size_t i = before; i < dgram->sent.size(); i++) EXPECT_LE(dgram->sent[i].size(), 128u);
  auto items = sentItems(before);
  // Items 0 and 1 are the two reports; 2 and 3 are the NACKs of the first and second datagram.
  // Together they must name each lost number once.
  EXPECT_EQ(items[2].nackSeqs.size() + items[3].nackSeqs.size(), 40u);
  EXPECT_TRUE(video.last->lost.empty());
}

TEST_F(TrackTest, PauseRequestsBackOffFromTheRoundTrip) {
  dgram->rtt = 50 * plat::kTicksPerMs;
  negotiate();
  run(0);
  media(1, 3);
  Track& t = videoTrack();
  size_t before = dgram->sent.size();
  video.last->wants = false;
  t.wantsMediaChanged();
  std::vector<int> at;
  int elapsed = 0;
  auto pauses = [&] {
    // Counts the PAUSE messages sent since the mark: transport feedback with format 9 is the pause
    // and resume message.
    int n = 0;
    for (auto& item : sentItems(before))
      if (item.type == 205 && item.count == 9 && item.pauseResume == RtcpReader::PAUSE) n++;
    return n;
  };
  int seen = pauses();
  EXPECT_EQ(seen, 1);
  // Steps one millisecond at a time so that each recorded time is exact.
  while (elapsed < 40000) {
    run(1);
    elapsed++;
    if (pauses() != seen) {
      seen = pauses();
      at.push_back(elapsed);
    }
  }
  // The first request goes out at once. The gaps after it are 200 ms, four times the round trip,
  // then 400, 800, 1600, 3200 and 6400, and from there 10000 because doubling stops at that cap.
  // The next would come at 42600, after the loop ends.
  EXPECT_EQ(at, (std::vector<int>{200, 600, 1400, 3000, 6200, 12600, 22600, 32600}));
}

TEST_F(TrackTest, PausedNotificationsFollowThePauseId) {
  negotiate();
  run(0);
  media(1, 3);
  Track& t = videoTrack();
  auto notify = [&](uint8_t type, uint16_t id) {
    deliver(ScriptedRtpPeer::pauseResume(peer.videoSsrc, peer.videoSsrc, type, id, 3));
  };
  notify(RtcpReader::REFUSED, 7);  // another ID: retried with it
  EXPECT_EQ(t.requestPauseId(), 7);
  // ID 5 is behind the current 7, so the notification is stale and must not pause the track.
  notify(RtcpReader::PAUSED, 5);
  EXPECT_FALSE(t.paused());
  notify(RtcpReader::PAUSED, 7);
  EXPECT_TRUE(t.paused());
  EXPECT_EQ(video.last->pauses, std::vector<uint16_t>{3});
  // A repeat with the same ID must not tell the receiver about the pause again.
  notify(RtcpReader::PAUSED, 7);
  EXPECT_EQ(video.last->pauses.size(), 1u);
  // An ID ahead of the current one is adopted, and the receiver hears of a new pause.
  notify(RtcpReader::PAUSED, 9);
  EXPECT_EQ(t.requestPauseId(), 9);
  EXPECT_EQ(video.last->pauses.size(), 2u);
  // While paused, packets count but do not reach the receiver.
  EXPECT_EQ(video.last->seqs.size(), 3u);
  // Number 3 is the paused sequence number itself, so this packet does not end the pause.
  deliver(ScriptedRtpPeer::rtp(peer.videoSsrc, 3, 0));
  EXPECT_EQ(video.last->seqs.size(), 3u);
  // A packet after the paused sequence number resumes.
  deliver(ScriptedRtpPeer::rtp(peer.videoSsrc, 4, 0));
  EXPECT_FALSE(t.paused());
  // Resuming moves on to the ID after the finished pause, 9 + 1, so that late messages about the
  // old pause no longer match.
  EXPECT_EQ(t.requestPauseId(), 10);
  EXPECT_EQ(video.last->seqs.back(), 4);
}

TEST_F(TrackTest, RefusalWithTheCurrentIdBacksOffTenSeconds) {
  negotiate();
  run(0);
  media(1, 3);
  Track& t = videoTrack();
  video.last->wants = false;
  t.wantsMediaChanged();
  // The refused ID 0 is the track's current one, so there is no newer ID to retry with and the
  // retry waits for the longest interval.
  deliver(ScriptedRtpPeer::pauseResume(peer.videoSsrc, peer.videoSsrc, RtcpReader::REFUSED, 0));
  EXPECT_EQ(t.retryTimer().intervalMs(), 10000);
}

TEST_F(TrackTest, ResumeAckEndsThePause) {
  negotiate();
  run(0);
  media(1, 3);
  Track& t = videoTrack();
  deliver(ScriptedRtpPeer::pauseResume(peer.videoSsrc, peer.videoSsrc, RtcpReader::PAUSED, 4, 3));
  ASSERT_TRUE(t.paused());
  // The acknowledgement carries a pause ID. 3 is not the ID of the running pause and changes
  // nothing; 4 ends it, and the next request uses 5.
  deliver(ScriptedRtpPeer::app(peer.videoSsrc, "RFB6", 3));
  EXPECT_TRUE(t.paused());
  deliver(ScriptedRtpPeer::app(peer.videoSsrc, "RFB6", 4));
  EXPECT_FALSE(t.paused());
  EXPECT_EQ(t.requestPauseId(), 5);
}

TEST_F(TrackTest, RoundTripFromDlrr) {
  negotiate();
  run(0);
  run(100000);
  Track& t = videoTrack();
  uint32_t now = compactNtp(ntpFromTicks(mediaNow()));
  // The round trip is now minus the sum of LRR and DLRR, in 1/65536 s. Only the sum matters, so
  // the split with 100 is arbitrary. A sum after now gives 0, 61 s is cut to 60 s, and 32768 units
  // give half a second.
  auto dlrr = [&](uint32_t lrrPlusDlrr) {
    deliver(ScriptedRtpPeer::xrDlrr(peer.videoSsrc, t.localSsrc(), lrrPlusDlrr - 100, 100));
  };
  dlrr(now + 65536);       // after now
  dlrr(now - 61 * 65536);  // more than 60 s back
  dlrr(now - 65536 / 2);   // half a second
  EXPECT_EQ(video.last->roundTrips,
            (std::vector<int64_t>{0, 60 * plat::kTicksPerSecond, plat::kTicksPerSecond / 2}));
}

TEST_F(TrackTest, HighLossChangesTheSsrcWithAByeAtTheNextAnswer) {
  negotiate();
  run(0);
  Track& t = videoTrack();
  const uint32_t first = t.localSsrc();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(t.pendingSsrc(), 0u);
  // The first answer made the pending SSRC the local one, with no BYE.
  for (auto& item : sentItems()) EXPECT_NE(item.type, 203);
  // This report only chooses a pending SSRC and leads to an offer naming it; the local SSRC stays
  // in use until the answer arrives.
  deliver(ScriptedRtpPeer::rr(peer.videoSsrc, first, 4194304, 1));
  EXPECT_NE(t.pendingSsrc(), 0u);
  run(0);
  ASSERT_EQ(owner.offers.size(), 1u);
  EXPECT_NE(owner.offers[0].find("a=ssrc:" + std::to_string(t.pendingSsrc())), std::string::npos);
  size_t before = dgram->sent.size();
  // Saved before the answer is handled, because that step turns the pending SSRC into the local
  // one.
  const uint32_t next = t.pendingSsrc();
  pc->handleRemoteAnswer(peer.answer(owner.offers[0]), false);
  auto items = sentItems(before);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].type, 203);
  EXPECT_EQ(items[0].byeSsrcs, std::vector<uint32_t>{first});
  EXPECT_EQ(items[0].byeReason, "Changed SSRC");
  EXPECT_EQ(t.localSsrc(), next);
}

TEST_F(TrackTest, ACollisionSwitchesAtOnceAndAsksForAnOffer) {
  negotiate();
  run(0);
  Track& t = videoTrack();
  const uint32_t first = t.localSsrc();
  size_t before = dgram->sent.size();
  // A packet bearing our own SSRC is a collision. Unlike the loss case above, the switch and its
  // BYE do not wait for an answer; the offer follows later through the timer.
  deliver(ScriptedRtpPeer::rtp(first, 1, 0));
  auto items = sentItems(before);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].byeReason, "Collision detected");
  EXPECT_NE(t.localSsrc(), first);
  EXPECT_TRUE(pc->offerTimerRunning());
}

TEST_F(TrackTest, AnOfferNamingOurSsrcGetsAnotherInTheAnswer) {
  negotiate();
  run(0);
  Track& t = videoTrack();
  const uint32_t mine = t.localSsrc();
  std::string offer = peer.offer(1);
  // Renames the offered section to the track's own mid, so that the offer concerns this track and
  // not a new one. The lengths 9 and 8 are those of the searched texts, and a text that is not
  // found makes replace throw.
  offer.replace(offer.find("BUNDLE sv"), 9, "BUNDLE " + *t.mid());
  offer.replace(offer.find("a=mid:sv"), 8, "a=mid:" + *t.mid());
  std::string theirs = std::to_string(peer.videoSsrc);
  offer.replace(offer.find("a=ssrc:" + theirs), 7 + theirs.size(),
                "a=ssrc:" + std::to_string(mine));
  ASSERT_TRUE(pc->handleRemoteOffer(offer, false));
  SdpSession answer = SdpSession::parse(pc->takeLocalAnswer(false));
  ASSERT_EQ(answer.media[0].ssrcs.size(), 1u);
  EXPECT_NE(answer.media[0].ssrcs[0].ssrc, mine);
  EXPECT_EQ(answer.media[0].direction, SdpMedia::Direction::RecvOnly);
  EXPECT_EQ(t.localSsrc(), answer.media[0].ssrcs[0].ssrc);
}

TEST_F(TrackTest, APauseRequestForOurStreamIsLoggedAndIgnored) {
  negotiate();
  run(0);
  Track& t = videoTrack();
  // Created after the negotiation, so the exact comparison below sees only what the request logs.
  plat::test::LogCapture capture("Track", 100);
  deliver(ScriptedRtpPeer::pauseResume(peer.videoSsrc, t.localSsrc(), RtcpReader::PAUSE, 1));
  EXPECT_EQ(capture.textsFrom("Track"),
            std::vector<std::string>{"ignoring PAUSE request on inactive track " +
                                     std::to_string(t.localSsrc())});
}

}  // namespace
}  // namespace rtp
