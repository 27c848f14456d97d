/*
 * Sends a painted picture through the encoders, the packetiser and RTP packets into a receiving
 * peer connection, then compares the sink's buffer with the source or with a reference decoding.
 * The fixture holds one session, one set of encoders and one pair of RTP counters, so the packets
 * of a test follow on from those made before them. A test calls start() first to negotiate the
 * track, then delivers packets whole, reordered or with gaps. The gap tests also check what the
 * receiver asks of its peer and that the repeated data completes the picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "PcFixture.h"
#include "RecordingVideoSink.h"
#include "RtpRfbPacketiser.h"
#include "VideoStreamSupport.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Decoder.h"
#include "rfb/Encoder.h"
#include "rfb/JpegEncoder.h"
#include "rfb/JrleEncoder.h"
#include "rfb/RenderingHandler.h"
#include "rfb/VideoDecoderRfb.h"
#include "rfb/ZRLEEncoder.h"
#include "rtp/VideoReceiver.h"

namespace rfb::test {
namespace {

constexpr int32_t kZrle = 16;
constexpr uint32_t kSsrc = 0x5000;

// A screen-like picture: bands, text-like noise and a gradient.
void paintScreen(ManagedPixelBuffer& pb) {
  for (int32_t y = 0; y < pb.height(); y++)
    for (int32_t x = 0; x < pb.width(); x++) {
      // The gradient lowers green from 0xF0 at column 0 to 0x29 at column 199; from column 241 on
      // it would borrow from red. The noise cells take one of eight greys, 0 to 0x707070.
      uint32_t v = y < 20                      ? 0x3050A0
                   : (x / 7 + y / 5) % 11 == 0 ? 0x101010 * ((x ^ y) & 7)
                                               : 0xF0F0F0 - (uint32_t(x) << 8);
      pb.setPixel(plat::Point(x, y), v & 0xFFFFFF);
    }
}

// Members are built in the order of their declaration, including those below the functions, so
// owner6 has to stand above the encoders that take its address.
struct RoundTripTest : rtp::test::PcTest {
  RecordingVideoSink sink;
  VideoSession session{sink};
  ManagedPixelBuffer source{PixelFormat::rgb888(), Rect(0, 0, 200, 120)};
  V6EncoderOwner owner6;
  ZRLEEncoder zrle{&owner6, kZrle, false};
  uint16_t seq = 65500;  // the numbers wrap during the stream
  uint32_t ts = 1000;

  RoundTripTest() {
    registerDecoders();
    paintScreen(source);
    // The lower right block repeats the upper left one, for a CopyRect.
    source.copyRect(Rect(150, 80, 200, 120), plat::Point(150, 60));
  }
  // The peer's format and NACK support have to be set before peer.answer() runs, and the track
  // added before the offer is taken, or the negotiation would not cover them.
  void start(bool nack = true) {
    peer.videoFormat = "RFB/100000";
    peer.videoNack = nack;
    pc->addTrack(session);
    pc->requestNegotiation(true);
    lastOffer = pc->takeLocalOffer();
    pc->handleRemoteAnswer(peer.answer(lastOffer), false);
  }
  std::unique_ptr<Encoder> jrle = JrleEncoder::create(&owner6);
  JpegEncoder jpeg{&owner6, 21};
  // The lossy bodies in order, with whether the receiver starts afresh.
  std::vector<std::pair<SourceRect, std::string>> lossy;
  std::vector<bool> lossyFresh;

  // ZRLE's compressed stream runs on from one rectangle to the next. The encoder therefore has to
  // reset at the same points as the receiver's decoder, which the packetiser passes in as fresh.
  std::string body(const SourceRect& s, bool fresh) {
    if (s.encoding == 21 || s.encoding == 22) {
      Encoder& e = s.encoding == 21 ? static_cast<Encoder&>(jpeg) : *jrle;
      if (fresh) e.reset();
      rdr::MemOutStream os;
      e.encodeRect(s.r, os, source, source);
      std::string out(reinterpret_cast<const char*>(os.data()), os.length());
      lossy.push_back({s, out});
      lossyFresh.push_back(fresh);
      return out;
    }
    if (s.encoding == 0) return rawBody(source, s.r);
    if (fresh) zrle.reset();
    rdr::MemOutStream os;
    zrle.encodeRect(s.r, os, source, source);
    return std::string(reinterpret_cast<const char*>(os.data()), os.length());
  }
  // The whole picture: ZRLE tiles, a Raw band and a CopyRect.
  std::vector<SourceRect> update() {
    // Twelve blocks of 50 by 40 fill the picture: ten ZRLE, one Raw and the copy. The copy reads
    // from its corner less the delta, 0,20 to 50,60, which overlaps the blocks at 0,0 and 0,40, so
    // it has to come after both.
    std::vector<SourceRect> rects;
    for (int32_t y = 0; y < 120; y += 40)
      for (int32_t x = 0; x < 200; x += 50) {
        if (x == 150 && y == 80) continue;  // the copied block
        rects.push_back({y == 40 && x == 50 ? 0 : kZrle, Rect(x, y, x + 50, y + 40), {}, {}});
      }
    rects.push_back({1, Rect(150, 80, 200, 120), plat::Point(150, 60), {}});
    return rects;
  }
  std::vector<std::string> packets(size_t maxPayload) { return packetsOf(update(), maxPayload); }
  std::vector<std::string> packetsOf(const std::vector<SourceRect>& rects, size_t maxPayload) {
    std::vector<std::string> out;
    // The packets of one update share a timestamp, and the flag passed to rtpPacket() is true for
    // the last one. Starting at 65500, the 37th packet of a test is numbered 0.
    auto payloads = packetise(rects, maxPayload, 1, plat::Point(200, 120), PixelFormat::rgb888(),
                              [this](const SourceRect& s, bool fresh) { return body(s, fresh); });
    for (size_t i = 0; i < payloads.size(); i++)
      out.push_back(rtpPacket(kSsrc, seq++, ts, i + 1 == payloads.size(), payloads[i]));
    ts += 3000;
    return out;
  }
};

rtp::VideoReceiver& receiverOf(rtp::Track& track) {
  return static_cast<rtp::VideoReceiver&>(*track.receiver());
}

std::string firstDifference(RecordingVideoSink& sink, const ManagedPixelBuffer& source) {
  return test::firstDifference(sink.pb, source);
}

TEST_F(RoundTripTest, PacketsOfEverySizeRebuildThePictureExactly) {
  start();
  for (size_t maxPayload : {size_t(1200), size_t(301), size_t(97), size_t(40)}) {
    SCOPED_TRACE(maxPayload);
    // Each round sends the same picture, so without blanking the buffer the previous round's
    // pixels could hide a rectangle that was not drawn.
    sink.pb.fillRect(sink.pb.getRect(), 0);
    for (const std::string& p : packets(maxPayload)) deliver(p);
    ASSERT_EQ(sink.pb.width(), 200);
    EXPECT_EQ(firstDifference(sink, source), "none");
  }
  // The update ends with a CopyRect, yet the name expected is that of the ZRLE rectangle before
  // it: a copy leaves the description alone.
  EXPECT_EQ(videoTrack().description(), std::optional<std::string>("ZRLE"));
}

TEST_F(RoundTripTest, ColourMapRectanglesAndIndexedPixelsArriveExactly) {
  start();
  const PixelFormat indexed(8, 8, false, false, 0, 0, 0, 0, 0, 0);
  // The pixels are indices into the colour map, not colours, so the map's entries are checked
  // separately below.
  ManagedPixelBuffer picture(indexed, Rect(0, 0, 64, 40));
  for (int32_t y = 0; y < 40; y++)
    for (int32_t x = 0; x < 64; x++) picture.setPixel(plat::Point(x, y), (x * 7 + y * 13) & 0xFF);
  // Colour-map bodies: the first index (two bytes, high first), then
  // red, green and blue of each entry.
  auto entries = [](int first, int count, int salt) {
    std::string b{static_cast<char>(first >> 8), static_cast<char>(first)};
    for (int i = first; i < first + count; i++)
      b += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 3 + salt)};
    return b;
  };

  for (size_t maxPayload : {size_t(1200), size_t(97)}) {
    SCOPED_TRACE(maxPayload);
    sink.calls.clear();
    // The whole map (770 bytes, in fragments at 97), the pixels, then a
    // change to ten entries between two bands.
    const std::vector<SourceRect> rects = {
        {-315, Rect(0, 0, 1, 1), {}, entries(0, 256, 0)},
        {0, Rect(0, 0, 64, 20), {}, {}},
        {-315, Rect(0, 0, 1, 1), {}, entries(100, 10, 7)},
        {0, Rect(0, 20, 64, 40), {}, {}},
    };
    auto payloads = packetise(rects, maxPayload, 2, plat::Point(64, 40), indexed,
                              [&](const SourceRect& r, bool) { return rawBody(picture, r.r); });
    for (size_t i = 0; i < payloads.size(); i++)
      deliver(rtpPacket(kSsrc, seq++, ts, i + 1 == payloads.size(), payloads[i]));
    ts += 3000;

    ASSERT_TRUE(sink.pixelFormat().equal(indexed));
    EXPECT_EQ(firstDifference(sink, picture), "none");
    for (int i = 0; i < 256; i++) {
      Rgb c;
      sink.cm.lookup(i, &c);
      // Entries 100 to 109 end with the later change. Index 105, for example, has blue 105 * 3 + 7
      // = 322, which is 66 in one byte. The next round sends the whole map first and so puts salt
      // 0 back before changing them again.
      const int salt = i >= 100 && i < 110 ? 7 : 0;
      EXPECT_TRUE(c == (Rgb{i, 255 - i, (i * 3 + salt) & 0xFF})) << i;
    }
    std::vector<std::string> maps;
    for (const std::string& c : sink.calls)
      if (c.starts_with("colourMap")) maps.push_back(c);
    // Even when the 770 bytes arrive in fragments, the sink hears of the whole map once.
    EXPECT_EQ(maps, (std::vector<std::string>{"colourMap 0,256", "colourMap 100,10"}));
  }
}

// A decoder's owner of protocol 6, as the codec is.
struct V6Callback : DecoderCallback {
  int protocolMajor() const override { return 6; }
};

TEST_F(RoundTripTest, LossyEncodingsPaintWhatTheBareDecodersPaint) {
  start();
  // The two encodings alternate along a row, but the last block of a row and the first of the next
  // share one: 21 at 150,0 and at 0,40, then 22 at 150,40 and at 0,80. This exercises both
  // replacing a decoder and keeping it.
  std::vector<SourceRect> rects;
  for (int32_t y = 0; y < 120; y += 40)
    for (int32_t x = 0; x < 200; x += 50)
      rects.push_back({(x / 50 + y / 40) % 2 ? 21 : 22, Rect(x, y, x + 50, y + 40), {}, {}});
  for (size_t maxPayload : {size_t(1200), size_t(97)}) {
    SCOPED_TRACE(maxPayload);
    lossy.clear();
    lossyFresh.clear();
    for (const std::string& p : packetsOf(rects, maxPayload)) deliver(p);
    // The loop below pairs bodies, flags and sink rectangles by position, so each rectangle must
    // have been encoded exactly once.
    ASSERT_EQ(lossy.size(), rects.size());
    // The same bodies through bare decoders, started afresh where the
    // receiver's decoder is.
    V6Callback cb;
    ManagedPixelBuffer expected(PixelFormat::rgb888(), Rect(0, 0, 200, 120));
    RenderingHandler handler(&expected);
    std::unique_ptr<Decoder> d;
    int32_t dEncoding = -1;
    for (size_t i = 0; i < lossy.size(); i++) {
      const auto& [s, bytes] = lossy[i];
      // One decoder is kept at a time, as in the codec. A change of encoding brings a new one,
      // which needs no reset; a reset matters when the same one carries on.
      if (d && dEncoding == s.encoding && lossyFresh[i]) d->reset();
      if (!d || dEncoding != s.encoding) {
        d = Decoder::create(s.encoding, &cb);
        dEncoding = s.encoding;
      }
      rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
      d->readRect(s.r, in, handler, PixelFormat::rgb888());
    }
    EXPECT_EQ(firstDifference(sink, expected), "none");
  }
}

// Small statistics windows, so that reordering turns the receiver's
// buffering on within the first update.
struct QuickBuffering {
  // These settings are global to the process. The object is made before start(), so they are in
  // place when the receiver is set up, and its destructor writes 500 and 5 for the tests that
  // follow, not values saved here.
  QuickBuffering() {
    plat::Configuration::global()->set("_RtpPacketBufferWindowSize", "20",
                                       plat::kPriorityPreference);
    plat::Configuration::global()->set("_RtpPacketBufferThreshold", "1", plat::kPriorityPreference);
  }
  ~QuickBuffering() {
    plat::Configuration::global()->set("_RtpPacketBufferWindowSize", "500",
                                       plat::kPriorityPreference);
    plat::Configuration::global()->set("_RtpPacketBufferThreshold", "5", plat::kPriorityPreference);
  }
};

TEST_F(RoundTripTest, ReorderedAndLostPacketsAreRepairedThroughNacks) {
  QuickBuffering quick;
  start();
  // A first update, reordered, switches buffering on; its picture may suffer.
  std::vector<std::string> warm = packets(97);
  for (size_t i = 0; i + 1 < warm.size(); i += 2) std::swap(warm[i], warm[i + 1]);
  for (const std::string& p : warm) deliver(p);
  ASSERT_TRUE(receiverOf(videoTrack()).packetBuffer().bufferingEnabled());

  size_t lostTotal = 0;
  for (uint32_t seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE(seed);
    sink.pb.fillRect(sink.pb.getRect(), 0);
    std::mt19937 rng(seed);
    // Shuffling in groups of three moves a packet by at most two places and leaves the last one to
    // three packets where they are.
    std::vector<std::string> all = packets(97);
    // Reorder within short distances and hold back about 2% as lost.
    for (size_t i = 0; i + 3 < all.size(); i += 3)
      std::shuffle(all.begin() + i, all.begin() + i + 3, rng);
    std::vector<std::string> lost;
    const size_t sentBefore = dgram->sent.size();
    for (size_t i = 0; i < all.size(); i++) {
      // The final packet is never held back, because a gap shows only when a higher sequence
      // number arrives after it.
      if (rng() % 50 == 0 && i + 1 < all.size()) {
        lost.push_back(all[i]);
        continue;
      }
      deliver(all[i]);
    }
    // Each held-back packet was asked for, in a NACK sent or still pending;
    // the peer sends it again.
    std::vector<uint16_t> asked = receiverOf(videoTrack()).pendingNacks();
    for (const auto& item : sentItems(sentBefore))
      asked.insert(asked.end(), item.nackSeqs.begin(), item.nackSeqs.end());
    for (const std::string& p : lost) {
      // Bytes 2 and 3 of an RTP header are the sequence number, high byte first. The casts keep a
      // signed char from spreading its sign bit.
      uint16_t seqNo = static_cast<uint16_t>((uint8_t(p[2]) << 8) | uint8_t(p[3]));
      EXPECT_NE(std::find(asked.begin(), asked.end(), seqNo), asked.end()) << seqNo;
      deliver(p);
    }
    run(20);
    EXPECT_EQ(firstDifference(sink, source), "none");
    lostTotal += lost.size();
  }
  // A single seed may lose nothing, so the check that losses happened at all is made on the sum.
  EXPECT_GT(lostTotal, 0u);
}

TEST_F(RoundTripTest, WithoutNacksALostFragmentIsRepairedByAFullRefresh) {
  start(false);
  std::vector<std::string> all = packets(97);
  // A packet in the middle of the stream carries a fragment.
  const size_t gone = all.size() / 2;
  for (size_t i = 0; i < all.size(); i++)
    if (i != gone) deliver(all[i]);
  EXPECT_NE(firstDifference(sink, source), "none");

  const size_t before = dgram->sent.size();
  // Nothing has been repaired so far; the request must go out as one item naming one source in its
  // FIR. The test then plays the peer and sends a complete new update, numbered on from the old
  // one.
  videoTrack().requestKeyFrame();
  auto items = sentItems(before);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].firSsrcs.size(), 1u);

  for (const std::string& p : packets(97)) deliver(p);
  EXPECT_EQ(firstDifference(sink, source), "none");
}

}  // namespace
}  // namespace rfb::test
