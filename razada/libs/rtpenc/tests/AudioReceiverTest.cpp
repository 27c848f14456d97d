// The audio receiver on a negotiated track, with a fake sink: selection of
// the decoder and player, the reorder queue and its bounds, the start
// threshold and ceiling, concealment, trimming, PAUSE while the volume is 0,
// and packets a peer may send that no decoder reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AudioTestPeer.h"
#include "FakeAudioSink.h"
#include "LogCapture.h"
#include "PcFixture.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rtp/AudioReceiver.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"

namespace rtp {
namespace {

struct BufferMs {
  explicit BufferMs(int ms) {
    plat::Configuration::global()->set("AudioPlayBufferMs", std::to_string(ms).c_str(),
                                       plat::kPriorityPreference);
  }
  ~BufferMs() {
    plat::Configuration::global()->get("AudioPlayBufferMs")->unset(plat::kPriorityPreference);
  }
};

// Mono L16 payloads of 480 ticks whose samples all hold a mark of the
// sequence number (its last three digits, scaled to survive conversion).
test::Payload marked(uint16_t seq, int ticks = 480) {
  const int v = (seq % 1000) * 32;
  test::Payload p;
  for (int i = 0; i < ticks; i++) {
    p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v));
  }
  return p;
}

struct AudioRx : test::PcTest {
  aud::test::FakeAudioSink sink;
  SinkAudioReceiverFactory factory{&sink};
  Track* track = nullptr;

  AudioRx() { registerAudioDecoders(); }
  // PCM unless opus: the answer keeps one format of the offer.
  void connect(bool opus = false, const char* fmtp = nullptr) {
    if (opus) {
      peer.audioPayloadTypes = "96";
      peer.audioFormats = {"a=rtpmap:96 opus/48000/2"};
      if (fmtp) peer.audioFormats.push_back(std::string("a=fmtp:96 ") + fmtp);
    } else {
      peer.audioPayloadTypes = "98";
      peer.audioFormats = {"a=rtpmap:98 L16/48000"};
    }
    track = pc->addTrack(factory);
    pc->requestNegotiation(true);
    lastOffer = pc->takeLocalOffer();
    pc->handleRemoteAnswer(peer.answer(lastOffer), false);
    ASSERT_TRUE(rx());
  }
  AudioReceiver* rx() { return dynamic_cast<AudioReceiver*>(track->receiver()); }
  void send(uint16_t seq, uint32_t ts, const test::Payload& p, uint8_t pt = 98, uint32_t ssrc = 0) {
    deliver(test::rtpDatagram(ssrc ? ssrc : peer.audioSsrc, seq, ts, pt, p));
  }
  void turn() { run(0); }
  // The sequence numbers marked in what the sink was given, one per block.
  std::vector<int> playedMarks() {
    std::vector<int> out;
    if (!sink.current) return out;
    const std::string& b = sink.current->bytes;
    for (size_t at = 0; at + 960 <= b.size(); at += 960)
      out.push_back(((uint8_t(b[at]) << 8 | uint8_t(b[at + 1])) + 16) / 32);
    return out;
  }
  int frames() { return sink.current ? sink.current->frames : 0; }
  size_t sentPauses(uint8_t kind) {
    size_t n = 0;
    for (auto& item : sentItems())
      if (item.type == 205 && item.count == 9 && item.pauseResume == kind) n++;
    return n;
  }
};

// A fresh connection for each case of a table.
struct AudioRxCase : AudioRx {
  void TestBody() override {}
};

TEST(AudioReceiverThresholds, FromTheBufferSetting) {
  struct Case {
    int64_t bufferMs, rate;
    int64_t start, ceiling;
    int32_t limitMs;
  };
  const Case cases[] = {
      {100, 48000, 4800, 9600, 400},
      {0, 48000, 0, 0, 0},
      {20, 48000, 960, 1920, 80},
      {1000, 44100, 44100, 58961, 2674},
      {2147483647, 48000, 103079215056, 128849023008, 2147483647},
  };
  for (const Case& c : cases) {
    auto t = AudioReceiver::thresholds(c.bufferMs, c.rate);
    EXPECT_EQ(t.start, c.start) << c.bufferMs;
    EXPECT_EQ(t.ceiling, c.ceiling) << c.bufferMs;
    EXPECT_EQ(t.limitMs, c.limitMs) << c.bufferMs;
  }
}

TEST(AudioReceiver, PlaysInSequenceOrder) {
  struct Case {
    const char* label;
    std::vector<uint16_t> arrivals;
    std::vector<int> played;
  };
  const Case cases[] = {
      {"swapped", {10, 12, 11}, {10, 11, 12}},
      {"a duplicate plays too", {10, 11, 11, 12}, {10, 11, 11, 12}},
      {"across the wrap", {65535, 1, 0}, {535, 0, 1}},
      // The first packet selects the stream; older ones are late.
      {"reversed", {13, 12, 11, 10, 14}, {13, 14}},
  };
  BufferMs b(20);  // start 960, ceiling 1920: nothing trimmed
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRxCase f;
    f.connect();
    for (uint16_t seq : c.arrivals) f.send(seq, uint16_t(seq - c.arrivals[0]) * 480u, marked(seq));
    f.turn();
    EXPECT_EQ(f.playedMarks(), c.played);
  }
}

TEST_F(AudioRx, ALatePacketIsDropped) {
  BufferMs b(10);
  plat::test::LogCapture log("AudioReceiver", 100);
  connect();
  send(10, 0, marked(10));
  turn();
  send(9, 0, marked(9));
  send(11, 480, marked(11));
  turn();
  EXPECT_EQ(playedMarks(), (std::vector<int>{10, 11}));
  auto texts = log.textsFrom("AudioReceiver");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Out of order seq 9, expecting 11"), texts.end());
}

TEST_F(AudioRx, WaitsForTheStartThresholdWhileIdle) {
  BufferMs b(100);  // 4800 ticks: ten packets
  connect();
  for (uint16_t seq = 0; seq < 9; seq++) send(seq, seq * 480u, marked(seq));
  turn();
  EXPECT_EQ(frames(), 0);
  EXPECT_EQ(rx()->queued(), 9u);
  send(9, 9 * 480u, marked(9));
  turn();
  EXPECT_EQ(frames(), 4800);
  EXPECT_EQ(rx()->queued(), 0u);
  // Not idle any more: the next packet plays at once.
  sink.current->buffered = 4800;
  send(10, 10 * 480u, marked(10));
  turn();
  EXPECT_EQ(frames(), 5280);
}

TEST(AudioReceiver, ConcealsTimestampGapsWithinTheCeiling) {
  // Packet 1 at 0, then the case's packet; the player is not idle and the
  // ceiling (9600 ticks) is above what is queued, so nothing is trimmed.
  struct Case {
    const char* label;
    uint16_t seq;
    uint32_t ts;
    int frames;
    const char* logged;
  };
  const Case cases[] = {
      {"sequence gap, timestamps continuous", 3, 480, 960, nullptr},
      {"960 ticks missing", 3, 1440, 1920, "Lost 2->3 generated 20ms (0+20+10)"},
      // The timestamps went back: the queue's span bound lets packet 1 go
      // and nothing is concealed.
      {"timestamp backwards", 2, 0xFFFFF000u, 480, nullptr},
      // 12 hours ahead: concealed no further than the ceiling, and what the
      // ceiling leaves over is trimmed.
      {"a far jump", 2, 0x7FFFFFFFu, 10080 - 481, "Lost 1->2 generated 200ms (0+200+10)"},
  };
  BufferMs b(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    plat::test::LogCapture log("AudioReceiver", 100);
    AudioRxCase f;
    f.connect();
    f.send(1, 0, marked(1));
    ASSERT_TRUE(f.sink.current);
    f.sink.current->buffered = 1;
    f.send(c.seq, c.ts, marked(2));
    f.turn();
    EXPECT_EQ(f.frames(), c.frames);
    auto texts = log.textsFrom("AudioReceiver");
    bool lost = false;
    for (auto& t : texts) lost |= t.rfind("Lost ", 0) == 0;
    if (c.logged)
      EXPECT_NE(std::find(texts.begin(), texts.end(), c.logged), texts.end());
    else
      EXPECT_FALSE(lost);
  }
}

TEST_F(AudioRx, ADroppedBlockUsesUpTheOverrun) {
  // 20 ms buffered: start 960, ceiling 1920 ticks. Three 60 ms packets that
  // claim one timestamp are queued as 2880 ticks; with 40 buffered the
  // overrun is 1000, beyond the trim limit: the first block goes whole and
  // the others play untrimmed.
  BufferMs b(20);
  plat::test::LogCapture log("AudioReceiver", 100);
  connect(true);
  test::OpusSine sine(1, false);
  send(1, 5000, sine.next(2880), 96);
  ASSERT_TRUE(sink.current);
  sink.current->buffered = 40;
  send(2, 5000, sine.next(2880), 96);
  send(3, 5000, sine.next(2880), 96);
  turn();
  EXPECT_EQ(frames(), 5760);
  auto texts = log.textsFrom("AudioReceiver");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Overrun by 20ms (0+60)"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Trimmed 60/60ms from seq 1"), texts.end());
}

TEST_F(AudioRx, ABufferOfZeroDropsWhatIsQueued) {
  BufferMs b(0);
  connect();
  for (uint16_t seq = 0; seq < 5; seq++) send(seq, seq * 480u, marked(seq));
  turn();
  EXPECT_EQ(frames(), 0);
  EXPECT_EQ(rx()->queued(), 0u);
}

TEST_F(AudioRx, ANewSsrcKeepsThePlayerOfTheSameFormat) {
  BufferMs b(10);
  connect();
  send(1, 0, marked(1));
  turn();
  AudioDecoder* decoder = rx()->decoder();
  aud::AudioPlayer* player = rx()->player();
  ASSERT_TRUE(decoder && player);
  // Straight to the receiver: the track follows SSRC changes on its own.
  std::string d = test::rtpDatagram(0x7777, 700, 99999, 98, marked(700));
  RtpPacket packet(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
  ASSERT_TRUE(packet.valid);
  bool now = false;
  rx()->handleRtp(packet, now);
  EXPECT_FALSE(now);
  EXPECT_NE(rx()->decoder(), decoder);
  EXPECT_EQ(rx()->player(), player);
  turn();
  EXPECT_EQ(rx()->expectedSeq(), 701);
  EXPECT_EQ(playedMarks(), (std::vector<int>{1, 700}));
}

TEST_F(AudioRx, TheVolumeAtZeroPausesTheStream) {
  connect();
  send(1, 0, marked(1));
  EXPECT_TRUE(rx()->wantsMedia());
  rx()->volumeMgr().setVolume(0);
  EXPECT_FALSE(rx()->wantsMedia());
  run(10);
  EXPECT_GE(sentPauses(RtcpReader::PAUSE), 1u);
  EXPECT_EQ(sentPauses(RtcpReader::RESUME), 0u);
  // The peer confirms: the player pauses with the track.
  deliver(test::ScriptedRtpPeer::pauseResume(peer.audioSsrc, peer.audioSsrc, RtcpReader::PAUSED,
                                             track->requestPauseId(), 1));
  EXPECT_TRUE(track->paused());
  EXPECT_FALSE(rx()->active());
  ASSERT_TRUE(sink.current && !sink.current->pauses.empty());
  EXPECT_TRUE(sink.current->pauses.back());
  rx()->volumeMgr().setVolume(60);
  EXPECT_TRUE(rx()->wantsMedia());
  run(300);
  EXPECT_GE(sentPauses(RtcpReader::RESUME), 1u);
}

TEST(AudioReceiver, DescribesItsStream) {
  struct Case {
    bool opus;
    const char* fmtp;
    const char* text;
  };
  const Case cases[] = {
      {true, "sprop-stereo=1", "stereo 32-bit float 48000Hz opus"},
      {true, nullptr, "mono 32-bit float 48000Hz opus"},
      {false, nullptr, "mono 16-bit int 48000Hz L16"},
  };
  for (const Case& c : cases) {
    AudioRxCase f;
    f.connect(c.opus, c.fmtp);
    EXPECT_EQ(f.rx()->description(), std::nullopt);
    test::OpusSine sine(1, false);
    f.send(1, 0, c.opus ? sine.next() : marked(1), c.opus ? 96 : 98);
    EXPECT_EQ(f.rx()->description(), OptString(c.text));
  }
}

TEST_F(AudioRx, APayloadTypeWithoutADecoderIsDropped) {
  // Nothing is selected for it, so nothing reaches a missing decoder; one
  // line says why, and a usable type is taken up afterwards.
  BufferMs b(10);
  plat::test::LogCapture log("AudioReceiver", 1000);
  connect();
  for (uint16_t seq = 1; seq <= 3; seq++) send(seq, seq * 480u, marked(seq), 100);
  turn();
  EXPECT_EQ(rx()->decoder(), nullptr);
  EXPECT_EQ(rx()->queued(), 0u);
  EXPECT_EQ(rx()->payloadType(), -1);
  EXPECT_EQ(log.textsFrom("AudioReceiver"),
            std::vector<std::string>{
                "Dropping audio of payload type 100: Unknown audio payload type 100"});
  send(4, 4 * 480u, marked(4));
  turn();
  EXPECT_EQ(playedMarks(), std::vector<int>{4});
}

TEST(AudioReceiver, TheQueueIsBounded) {
  struct Case {
    const char* label;
    uint32_t step;  // timestamp step between packets
    size_t most;
  };
  const Case cases[] = {
      // Timestamps that never move: never the start threshold, so the count bound.
      {"still", 0, AudioReceiver::kMaxQueuedPackets},
      // A second apart: the span bound, the ceiling and a second beyond it.
      {"a second apart", 48000, 2},
  };
  BufferMs b(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRxCase f;
    f.connect();
    size_t most = 0;
    for (uint32_t i = 0; i < 3000; i++) {
      f.send(static_cast<uint16_t>(i), i * c.step, marked(1, 2));
      most = std::max(most, f.rx()->queued());
    }
    EXPECT_EQ(most, c.most);
    f.turn();
  }
}

TEST_F(AudioRx, AnUnreadablePayloadIsDroppedAndPlayGoesOn) {
  BufferMs b(20);
  plat::test::LogCapture log("AudioReceiver", 1000);
  connect();
  send(1, 0, marked(1));
  send(2, 480, {1, 2, 3});  // not a whole frame of mono L16
  send(3, 480, marked(3));
  send(4, 960, {1});
  send(5, 960, marked(5));
  turn();
  EXPECT_EQ(playedMarks(), (std::vector<int>{1, 3, 5}));
  auto texts = log.textsFrom("AudioReceiver");
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](auto& t) { return t.rfind("Dropping an audio payload", 0) == 0; }),
            1);
}

TEST(AudioReceiver, OpusCutAtEveryByte) {
  // Each datagram a prefix of one real packet, under its own sequence
  // number: what the decoder cannot read is dropped, the rest plays.
  BufferMs b(0);
  test::OpusSine sine(2, true);
  test::Payload whole = sine.next();
  for (bool opus : {true, false}) {
    AudioRxCase f;
    f.connect(opus, "sprop-stereo=1");
    for (size_t n = 0; n <= whole.size(); n++) {
      test::Payload part(whole.begin(), whole.begin() + long(n));
      f.send(static_cast<uint16_t>(n), uint32_t(n) * 960, part, opus ? 96 : 98);
      f.turn();
    }
    EXPECT_EQ(f.rx()->queued(), 0u);
  }
}

}  // namespace
}  // namespace rtp
