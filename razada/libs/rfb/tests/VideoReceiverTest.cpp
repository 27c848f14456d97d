/*
 * Checks a video receiver by feeding it hand-numbered RTP packets and reading what reaches a stub
 * decoder, a recording sink and the outgoing datagrams. A test first calls start(), which
 * negotiates one video track until the connection is stable. Then send() builds a packet and
 * delivers it through the connection, save for one test that hands a packet straight to the
 * receiver. Sequence numbers of decoded packets gather in one list held by the stub factory, so a
 * test can follow the order across a change of decoder.
 */
#include <gtest/gtest.h>

#include "PcFixture.h"
#include "RecordingVideoSink.h"
#include "plat/Exception.h"
#include "rtp/RtcpWriter.h"
#include "rtp/RtpPacket.h"
#include "rtp/VideoReceiver.h"

namespace rfb::test {
namespace {

using rtp::test::ScriptedRtpPeer;

// A decoder that records what it is given; a payload starting 0xEE fails.
struct StubDecoder : rtp::VideoDecoder {
  using rtp::VideoDecoder::VideoDecoder;
  // Points into the factory and is set by createDecoder() after construction, so it must be in
  // place before the first decode().
  std::vector<uint16_t>* seqs;
  void decode(uint16_t seq, uint32_t length, const uint8_t* data) override {
    // The length is tested first, so an empty payload is recorded without reading data[0]. The
    // throw comes before the push, so a failed packet leaves no number.
    if (length > 0 && data[0] == 0xEE) throw plat::ProtocolError("stub failure");
    seqs->push_back(seq);
  }
};

struct StubDecoders : rtp::VideoDecoderFactory, rtp::VideoCodecInfo {
  std::vector<uint16_t> seqs;
  int created = 0;
  const char* name() const override { return "RFB"; }
  void addFormat(rtp::SdpMedia& media, int32_t pt) override {
    rtp::SdpFormat f;
    f.payloadType = pt;
    f.clockRate = 100000;
    f.encodingName = "RFB";
    media.formats.push_back(f);
  }
  // Compares the name alone: a format with another clock rate still matches, which the
  // renegotiation test needs for its 90000 offer to be accepted.
  bool matches(const rtp::SdpFormat& f, rtp::SdpFormat*) override {
    return f.encodingName == "RFB";
  }
  rtp::VideoCodecInfo& getCodecInfo() override { return *this; }
  std::unique_ptr<rtp::VideoDecoder> createDecoder(rtp::VideoSink& sink,
                                                   const rtp::SdpFormat& f) override {
    created++;
    auto d = std::make_unique<StubDecoder>(&sink, f.payloadType, f.clockRate, "RFB", std::nullopt);
    // The list belongs to the factory, so the numbers seen by a replaced decoder stay in front of
    // its successor's.
    d->seqs = &seqs;
    return d;
  }
};

struct VideoReceiverTest : rtp::test::PcTest {
  RecordingVideoSink sink;
  StubDecoders decoders;
  rtp::VideoReceiverFactory factory{sink, decoders};

  // The peer's format and feedback flags must be set before answer() runs, as they shape the
  // answer that the receiver is configured from.
  void start(bool nack = true, bool fir = true) {
    peer.videoFormat = "RFB/100000";
    peer.videoNack = nack;
    peer.videoFir = fir;
    pc->addTrack(factory);
    pc->requestNegotiation(true);
    lastOffer = pc->takeLocalOffer();
    pc->handleRemoteAnswer(peer.answer(lastOffer), false);
    ASSERT_EQ(pc->state(), rtp::test::State::STABLE);
  }
  rtp::VideoReceiver& receiver() {
    // The cast is unchecked and holds because the track's receiver comes from `factory`.
    return static_cast<rtp::VideoReceiver&>(*videoTrack().receiver());
  }
  void send(uint16_t seq, uint32_t ts, bool marker = false, uint8_t pt = 96, uint32_t ssrc = 0x5000,
            uint8_t first = 0) {
    // The marker shares a byte with the payload type, as its top bit: type 96 (0x60) with the
    // marker is sent as 0xE0.
    std::string d =
        ScriptedRtpPeer::rtp(ssrc, seq, ts, static_cast<uint8_t>(pt | (marker ? 0x80 : 0)));
    // The fixed RTP header takes 12 bytes, so index 12 is the payload's first byte, the one the
    // stub decoder looks at.
    d[12] = static_cast<char>(first);
    deliver(d);
  }
};

TEST_F(VideoReceiverTest, PacketsAreGroupedIntoFramesByTimestampAndMarker) {
  start();
  send(1, 100);
  send(2, 100, true);
  EXPECT_EQ(sink.framesStarted, 1);
  EXPECT_EQ(sink.framesComplete, 1);
  send(3, 200);
  send(4, 300);  // a new timestamp ends the frame without a marker
  EXPECT_EQ(sink.framesComplete, 2);
  EXPECT_EQ(decoders.seqs, (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(decoders.created, 1);
  // Timestamp 300 is still open, so just the frames of 100 and 200 count as rendered, while the
  // byte total below already includes packet 4.
  EXPECT_EQ(receiver().framesRendered(), 2u);
  EXPECT_EQ(sink.lastTotal, 80u);  // four 20-byte payloads
  EXPECT_EQ(*receiver().description(), "RFB");
}

TEST_F(VideoReceiverTest, UnknownPayloadTypesAndDecoderErrorsDoNotStopTheStream) {
  start();
  send(1, 100, false, 97);
  send(2, 100, false, 96, 0x5000, 0xEE);  // fails in mid-frame
  send(3, 100, true);
  EXPECT_EQ(decoders.seqs, (std::vector<uint16_t>{3}));
  // Every packet counts in its frame, decoded or not.
  EXPECT_EQ(sink.framesStarted, 1);
  EXPECT_EQ(sink.framesComplete, 1);
  // A further frame shows that the decoder goes on being used after it has thrown.
  send(4, 200, true);
  EXPECT_EQ(decoders.seqs, (std::vector<uint16_t>{3, 4}));
}

TEST_F(VideoReceiverTest, ANewSsrcEndsTheFrameAndDropsTheDecoder) {
  start();
  send(1, 100);
  send(2, 100);
  // Mid-frame, far from the old numbers; straight to the receiver, as the
  // peer connection routes only SSRCs that the description names.
  std::string d = ScriptedRtpPeer::rtp(0x5001, 900, 5);
  rtp::RtpPacket p(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
  ASSERT_TRUE(p.valid);
  // Starts false so that a true afterwards can only have been set by handleRtp().
  bool now = false;
  receiver().handleRtp(p, now);
  EXPECT_TRUE(now);
  // The frame of timestamp 100 had no marker; the change of source ended it. The frame of packet
  // 900 is still open and not counted.
  EXPECT_EQ(sink.framesComplete, 1);
  EXPECT_EQ(decoders.created, 2);
  // Had the numbering run on from 2, packets 3 to 899 would now be pending as lost.
  EXPECT_TRUE(receiver().pendingNacks().empty());
  EXPECT_EQ(decoders.seqs, (std::vector<uint16_t>{1, 2, 900}));
}

TEST_F(VideoReceiverTest, APauseFlushesTheBufferUpToThePausedPacket) {
  start();
  send(1, 100);
  send(2, 100);
  // Packets 3 to 10 never came, so a pause at 10 makes them missing and moves the next expected
  // number to 11.
  receiver().pausedAt(0x5000, 10);
  EXPECT_EQ(receiver().packetBuffer().nextSeq(), 11);
  EXPECT_EQ(receiver().pendingNacks(), (std::vector<uint16_t>{3, 4, 5, 6, 7, 8, 9, 10}));
  // An older number than the buffer expects flushes nothing.
  receiver().pausedAt(0x5000, 5);
  EXPECT_EQ(receiver().packetBuffer().nextSeq(), 11);
  send(11, 200, true);
  EXPECT_EQ(decoders.seqs, (std::vector<uint16_t>{1, 2, 11}));
}

TEST_F(VideoReceiverTest, PendingNacksStopAt1000AndGoOutOnlyWithNackFeedback) {
  start();
  send(1, 100);
  // Numbers 2 to 1499 are missing. The cap cuts the list to 1000, and the counter of NACKed
  // packets stops there too.
  send(1500, 100);  // 1498 missing
  EXPECT_EQ(receiver().pendingNacks().size(), 1000u);
  EXPECT_EQ(receiver().packetsNacked(), 1000u);
  EXPECT_EQ(receiver().pendingNacks().front(), 2);

  // A small writer takes part of them and asks for another.
  uint8_t buf[64];
  rtp::RtcpWriter small(buf, sizeof buf);
  // False means that some numbers did not fit; those written have left the list, hence the bounds
  // on `left`.
  EXPECT_FALSE(receiver().writeFeedback(small));
  const size_t left = receiver().pendingNacks().size();
  EXPECT_LT(left, 1000u);
  EXPECT_GT(left, 0u);
  uint8_t big[1500];
  // Ends only if each call removes something from the list. Every buffer filled on the way must
  // parse as RTCP by itself.
  while (!receiver().pendingNacks().empty()) {
    rtp::RtcpWriter w(big, sizeof big);
    receiver().writeFeedback(w);
    rtp::RtcpReader r(w.length(), big);
    ASSERT_TRUE(r.valid);
  }
}

TEST_F(VideoReceiverTest, WithoutNackFeedbackPendingNacksAreDropped) {
  start(false, false);
  send(1, 100);
  send(5, 100);
  EXPECT_EQ(receiver().pendingNacks().size(), 3u);
  uint8_t buf[1500];
  rtp::RtcpWriter w(buf, sizeof buf);
  // True although nothing was written: packets 2, 3 and 4 are discarded, so no further writer is
  // needed.
  EXPECT_TRUE(receiver().writeFeedback(w));
  EXPECT_EQ(w.length(), 0u);
  EXPECT_TRUE(receiver().pendingNacks().empty());
}

TEST_F(VideoReceiverTest, KeyFrameRequestsAreFirsWithAnEightBitSequence) {
  start();
  send(1, 100);
  size_t before = dgram->sent.size();
  // The requests are numbered 0 to 256, one datagram each, so the last one is the first whose
  // number no longer fits in a byte.
  for (int i = 0; i < 257; i++) videoTrack().requestKeyFrame();
  ASSERT_EQ(dgram->sent.size(), before + 257);
  auto items = sentItems(before);
  ASSERT_EQ(items.size(), 257u);
  const std::string& last = dgram->sent.back();
  EXPECT_EQ(static_cast<uint8_t>(last[1]), 206);  // payload-specific feedback
  // In a FIR, 12 bytes of header and SSRCs and the 4-byte target SSRC come before the sequence
  // number, which puts it at index 16.
  EXPECT_EQ(static_cast<uint8_t>(last[16]), 0);   // 256 wraps to 0
  EXPECT_EQ(static_cast<uint8_t>(dgram->sent[before + 1][16]), 1);
  EXPECT_EQ(static_cast<uint8_t>(dgram->sent[before + 255][16]), 255);
  // Holds the number for the next request: 257 modulo 256 is 1.
  EXPECT_EQ(receiver().firSeq(), 1);
}

TEST_F(VideoReceiverTest, KeyFrameRequestsNeedFirFeedback) {
  start(true, false);
  send(1, 100);
  size_t before = dgram->sent.size();
  // Without negotiated FIR feedback the request is dropped silently, and no datagram leaves.
  videoTrack().requestKeyFrame();
  EXPECT_EQ(dgram->sent.size(), before);
}

TEST_F(VideoReceiverTest, TheSinksDisplayingFlagDrivesWantsMedia) {
  start();
  send(1, 100);
  EXPECT_TRUE(receiver().wantsMedia());
  size_t before = dgram->sent.size();
  sink.setDisplaying(false);
  EXPECT_FALSE(receiver().wantsMedia());
  EXPECT_GT(dgram->sent.size(), before);  // the track asked for a PAUSE
  EXPECT_NE(sink.displayingCallback(), nullptr);
}

TEST_F(VideoReceiverTest, RoundTripsAreAWindowedMaximumOverRenderedFrames) {
  start();
  uint16_t seq = 1;
  // Sends one-packet frames until n are rendered. The sequence number doubles as the timestamp, so
  // each packet opens a new frame and its marker ends it.
  auto framesTo = [&](uint64_t n) {
    while (receiver().framesRendered() < n) send(seq, seq, true), seq++;
  };
  receiver().roundTripMeasured(0, 100, 0);
  receiver().roundTripMeasured(0, 50, 0);
  EXPECT_EQ(receiver().roundTripEstimate(), 100);
  framesTo(10);
  receiver().roundTripMeasured(0, 60, 0);
  framesTo(20);
  receiver().roundTripMeasured(0, 50, 0);
  EXPECT_EQ(receiver().roundTripEstimate(), 100);
  // The 100 was measured at frame 0 and is now 31 frames old, past the window of 30; the 60 from
  // frame 10 is 21 frames old and still counts.
  framesTo(31);
  receiver().roundTripMeasured(0, 45, 0);  // 100 leaves the window; 60 is next
  EXPECT_EQ(receiver().roundTripEstimate(), 60);
  receiver().roundTripMeasured(0, 70, 0);  // a larger one takes over at once
  EXPECT_EQ(receiver().roundTripEstimate(), 70);
  // The 70 was taken at frame 31, so at 62 it is 31 frames old and has expired as well.
  framesTo(62);
  receiver().roundTripMeasured(0, 10, 0);  // everything older than 30 frames
  EXPECT_EQ(receiver().roundTripEstimate(), 10);
}

TEST_F(VideoReceiverTest, ARenegotiatedFormatDropsTheDecoderAndAnUnchangedOneKeepsIt) {
  start();
  send(1, 100, true);
  ASSERT_EQ(decoders.created, 1);
  auto renegotiate = [&] {
    pc->requestNegotiation(true);
    lastOffer = pc->takeLocalOffer();
    pc->handleRemoteAnswer(peer.answer(lastOffer), false);
    ASSERT_EQ(pc->state(), rtp::test::State::STABLE);
  };
  renegotiate();
  send(2, 200, true);
  EXPECT_EQ(decoders.created, 1);
  EXPECT_EQ(*receiver().description(), "RFB");

  // The server offers another clock rate under the same payload type: the
  // old decoder goes at once, before any packet, and the next packet makes
  // a new one. The offer is the server's answer text with the new format
  // and a later origin version.
  std::string offer = peer.answer(lastOffer);
  offer.replace(offer.find("RFB/100000"), 10, "RFB/90000");
  // Finds the end of the version, the second field after "o=- ", and rewrites the line up to there
  // with the session id kept: "o=- 7 1 IN" becomes "o=- 7 100 IN".
  const size_t o = offer.find("o=- ");
  const size_t version = offer.find(' ', offer.find(' ', o + 4) + 1);
  offer.replace(o, version - o, offer.substr(o, offer.find(' ', o + 4) - o) + " 100");
  ASSERT_TRUE(pc->handleRemoteOffer(offer, false));
  pc->takeLocalAnswer(false);
  ASSERT_EQ(pc->state(), rtp::test::State::STABLE);
  EXPECT_FALSE(receiver().description().has_value());
  send(3, 300, true);
  EXPECT_EQ(decoders.created, 2);
  EXPECT_EQ(decoders.seqs, (std::vector<uint16_t>{1, 2, 3}));
}

TEST_F(VideoReceiverTest, DestructionStopsTheStreamAndFreesTheSink) {
  start();
  send(1, 100, true);
  // The sink outlives the connection, so the receiver must take its callback out of the sink as it
  // goes, or the sink would keep a dangling pointer.
  pc.reset();
  EXPECT_EQ(sink.stopped, 1);
  EXPECT_EQ(sink.displayingCallback(), nullptr);
}

}  // namespace
}  // namespace rfb::test
