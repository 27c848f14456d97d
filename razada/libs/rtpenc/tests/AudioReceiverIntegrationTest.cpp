// Opus and PCM of a sine from a scripted server, through an in-memory path
// with loss and reordering, into an audio track whose receiver plays on a
// null sink of the test's own PulseAudio; the sink's monitor is recorded
// with parec and measured with sox.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AudioTestPeer.h"
#include "PulseServer.h"
#include "ScratchDir.h"
#include "ScriptedRtpPeer.h"
#include "SctpRelay.h"
#include "TestDaemon.h"
#include "aud/pulse/AudioSinkPulse.h"
#include "plat/Configuration.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rtp/AudioReceiver.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/Track.h"

namespace rtp {
namespace {

using aud::test::PulseServer;

struct Heard {
  double rms = -1;
  double freq = -1;
  aud::test::Stretches stretches;
  std::string text;
};

// A server sending 20 ms packets at the pace of the clock (times `speed`),
// with the loop of the viewer's side turning in between.
struct AudioLink : ::testing::Test {
  PulseServer server{{"Test Speakers"}};
  plattest::ScratchDir dir;
  plat::TimerManager timers;
  iotest::SctpRelay relay;
  plat::SharedPtr<io::Dgram> viewer = relay.switchFor(0)->dgram();
  plat::SharedPtr<io::Dgram> serverEnd = relay.switchFor(1)->dgram();
  test::RecordingOwner owner;
  test::ScriptedRtpPeer peer;
  aud::AudioSinkPulse sink;
  SinkAudioReceiverFactory factory{&sink};
  std::unique_ptr<RtpPeerConnection> pc;
  Track* track = nullptr;
  uint16_t seq = 1;
  uint32_t ts = 1000;
  std::mt19937 rng{7};
  double loss = 0;
  double reorder = 0;
  int pauses = 0, resumes = 0;

  void SetUp() override {
    ASSERT_TRUE(server.started()) << "the test's pulseaudio and its sink";
    registerAudioDecoders();
    serverEnd->setHandler(nullptr);
    relay.drop = [this](int from, const std::string& d) {
      const auto* b = reinterpret_cast<const uint8_t*>(d.data());
      if (from == 0) {
        RtcpReader r(d.size(), b);
        for (auto& item : r.items) {
          if (item.type == 205 && item.count == 9 && item.pauseResume == RtcpReader::PAUSE)
            pauses++;
          if (item.type == 205 && item.count == 9 && item.pauseResume == RtcpReader::RESUME)
            resumes++;
        }
        return false;
      }
      return !isRtcp(d.size(), b) && std::uniform_real_distribution<>(0, 1)(rng) < loss;
    };
  }
  void connect(bool opus) {
    if (opus) {
      peer.audioPayloadTypes = "96";
      peer.audioFormats = {"a=rtpmap:96 opus/48000/2", "a=fmtp:96 sprop-stereo=1"};
    } else {
      peer.audioPayloadTypes = "97";
      peer.audioFormats = {"a=rtpmap:97 L16/48000/2"};
    }
    pc = std::make_unique<RtpPeerConnection>(&owner, viewer, "desk");
    track = pc->addTrack(factory);
    pc->requestNegotiation(true);
    pc->handleRemoteAnswer(peer.answer(pc->takeLocalOffer()), false);
  }
  AudioReceiver* rx() { return dynamic_cast<AudioReceiver*>(track->receiver()); }
  void turn() {
    g_main_context_iteration(nullptr, false);
    timers.processTimers();
  }
  // Sends `ms` of audio in 20 ms packets, paced by the clock, while the loop
  // turns; `every` runs after each packet.
  void stream(const std::function<test::Payload()>& next, uint8_t pt, int ms, double speed = 1,
              const std::function<void()>& every = {}, int packetMs = 20) {
    const int64_t start = plat::monotonicNow();
    std::string held;
    for (int i = 0; i < ms / packetMs; i++) {
      std::string d = test::rtpDatagram(peer.audioSsrc, seq++, ts, pt, next());
      ts += uint32_t(48 * packetMs);
      if (held.empty() && std::uniform_real_distribution<>(0, 1)(rng) < reorder) {
        held = d;  // overtaken by the next one
      } else {
        serverEnd->sendBytes(d.data(), uint32_t(d.size()));
        if (!held.empty()) serverEnd->sendBytes(held.data(), uint32_t(held.size()));
        held.clear();
      }
      if (every) every();
      const int64_t due = start + int64_t(double(i + 1) * packetMs / speed * plat::kTicksPerMs);
      while (plat::monotonicNow() < due) {
        turn();
        g_usleep(500);
      }
    }
  }
  void idle(int ms) {
    for (int64_t end = plat::monotonicNow() + ms * plat::kTicksPerMs; plat::monotonicNow() < end;) {
      turn();
      g_usleep(1000);
    }
  }
  // Records the monitor while `play` runs, once its first bytes arrived.
  Heard record(const std::function<void(int ms)>& play, int ms) {
    static int n = 0;
    const std::string path = dir.path() + "/cap" + std::to_string(n++) + ".raw";
    io::test::TestDaemon parec;
    parec.start({"parec", "-d", PulseServer::monitor(0), "--raw", "--format=s16le", "--rate=48000",
                 "--channels=1", "--latency-msec=20", path});
    EXPECT_TRUE(parec.waitForPath(path)) << "parec's capture file";
    struct stat st {};
    for (int i = 0; i < 400 && !(::stat(path.c_str(), &st) == 0 && st.st_size > 0); i++) play(20);
    EXPECT_GT(st.st_size, 0) << "parec's first bytes from the monitor";
    play(ms);
    parec.stop();
    Heard h;
    h.text = server.run("sox -t raw -r 48000 -e signed -b 16 -c 1 " + path + " -n stat");
    auto value = [&](const char* key) {
      size_t at = h.text.find(key);
      return at == std::string::npos ? -1.0 : std::atof(h.text.c_str() + h.text.find(':', at) + 1);
    };
    h.rms = value("RMS     amplitude");
    h.freq = value("Rough   frequency");
    h.stretches = aud::test::measureStretches(path);
    return h;
  }
  // The delay the receiver holds: queued plus what the player buffers.
  int64_t delayMs() {
    AudioReceiver* r = rx();
    int64_t ticks = r->queuedTicks() + (r->player() ? r->player()->getBufferedTicks() : 0);
    return ticks * 1000 / 48000;
  }
};

TEST_F(AudioLink, OpusAndPcmAreHeardThroughLossAndReordering) {
  struct Case {
    const char* label;
    bool opus;
    double loss, reorder;
  };
  const Case cases[] = {
      {"opus", true, 0, 0},
      {"opus, 5% loss and reordering", true, 0.05, 0.05},
      {"L16", false, 0, 0},
      {"L16, reordering", false, 0, 0.05},
  };
  // The sender and the viewer share this test's one loop: in a sanitized
  // build beside other tests a turn can come late by more than the default
  // 100 ms, and the sound server's stream then runs dry. A larger buffer
  // makes that rarer, and the level is that of the stretches heard.
  plat::Configuration::global()->set("AudioPlayBufferMs", "300", plat::kPriorityPreference);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    loss = c.loss;
    reorder = c.reorder;
    connect(c.opus);
    test::OpusSine opus(2, true);
    test::PcmSine pcm(48000, 2);
    // 20 ms of Opus, 5 ms of stereo L16 (more would not fit a datagram).
    const int packetMs = c.opus ? 20 : 5;
    auto next = [&] { return c.opus ? opus.next() : pcm.next(48 * packetMs); };
    const uint8_t pt = c.opus ? 96 : 97;
    stream(next, pt, 300, 1, {}, packetMs);
    Heard h = record([&](int ms) { stream(next, pt, ms, 1, {}, packetMs); }, 1500);
    // The sine at half scale: RMS 0.354, a little less through loss; and
    // most of the time heard.
    EXPECT_NEAR(h.stretches.soundingRms, 0.354, c.loss > 0 ? 0.06 : 0.03) << h.text;
    EXPECT_LT(h.stretches.silentShare, 0.3) << h.text;
    // sox's rough frequency counts zero crossings, which concealed stretches
    // (noise, or Opus's own concealment) add to.
    EXPECT_NEAR(h.freq, 1000, c.loss > 0 || c.reorder > 0 ? 100 : 40) << h.text;
    ASSERT_TRUE(rx()->description());
    EXPECT_EQ(*rx()->description(),
              c.opus ? "stereo 32-bit float 48000Hz opus" : "stereo 16-bit int 48000Hz L16");
    pc.reset();
  }
  plat::Configuration::global()->get("AudioPlayBufferMs")->unset(plat::kPriorityPreference);
}

TEST_F(AudioLink, AFastSenderStaysUnderTheCeiling) {
  connect(true);
  test::OpusSine opus(2, true);
  // 1% fast piles up 40 ms more in the measured 4 s without trimming.
  // The sound server's start-up (its prebuffer, up to 290 ms) is over
  // within two seconds. So is a restart after the stream ran dry, which a
  // turn of the loop late by more than the buffer brings on a loaded
  // machine: the two seconds after such a turn are not measured.
  // A loaded machine also stops the sound server itself now and then: what
  // is written meanwhile is not heard, so the delay rises by what the
  // receiver still writes (half of each packet until it is a start
  // threshold over the ceiling, then nothing), to some 290 ms, and is
  // trimmed back within a second of the server playing again. So the
  // level held is the least delay of each second, and the delay never goes
  // past the ceiling by more than the start threshold and a packet.
  const int64_t second = 1000 * plat::kTicksPerMs;
  int64_t most = 0, peak = 0, floor = INT64_MAX;
  int measured = 0;
  stream([&] { return opus.next(); }, 96, 2000, 1.01);
  int64_t last = plat::monotonicNow(), settledAt = last, windowAt = last;
  stream([&] { return opus.next(); }, 96, 4000, 1.01,
         [&] {
           const int64_t now = plat::monotonicNow();
           if (now - last > 80 * plat::kTicksPerMs) settledAt = now + 2 * second;
           last = now;
           if (now < settledAt) return;
           if (now - windowAt >= second) {
             if (floor != INT64_MAX) most = std::max(most, floor);
             floor = INT64_MAX;
             windowAt = now;
           }
           const int64_t delay = delayMs();
           floor = std::min(floor, delay);
           peak = std::max(peak, delay);
           measured++;
         });
  // The last part of a second counts when it is most of one.
  if (floor != INT64_MAX && last - windowAt >= second / 2) most = std::max(most, floor);
  EXPECT_LT(most, 200) << "the least delay of a second (" << peak << " ms at most)";
  EXPECT_GT(most, 0);
  EXPECT_LE(peak, 200 + 100 + 20);
  EXPECT_GT(measured, 20) << "the loop came late throughout: too few packets measured";
}

TEST_F(AudioLink, AfterAPauseTheStreamRestartsAtTheThreshold) {
  connect(true);
  test::OpusSine opus(2, true);
  stream([&] { return opus.next(); }, 96, 400);
  // The server stops for a second: the player drains to nothing.
  idle(1000);
  ASSERT_TRUE(rx()->player());
  EXPECT_EQ(rx()->player()->getBufferedTicks(), 0);
  // It resumes: nothing plays until 100 ms are queued.
  ts += 48000;
  bool played = false;
  int packets = 0;
  stream([&] { return opus.next(); }, 96, 200, 1,
         [&] {
           packets++;
           if (!played && rx()->player()->getBufferedTicks() > 0) {
             played = true;
             EXPECT_GE(packets, 5) << "played before the start threshold";
           }
         });
  EXPECT_TRUE(played);
}

TEST_F(AudioLink, TheVolumeAtZeroPausesThePeer) {
  connect(true);
  test::OpusSine opus(2, true);
  stream([&] { return opus.next(); }, 96, 200);
  rx()->volumeMgr().setVolume(0);
  stream([&] { return opus.next(); }, 96, 100);
  EXPECT_GE(pauses, 1) << "a PAUSE at the server";
  // The server confirms and stops; at a volume above 0 the viewer asks to
  // resume.
  std::string paused =
      test::ScriptedRtpPeer::pauseResume(peer.audioSsrc, peer.audioSsrc, RtcpReader::PAUSED,
                                         track->requestPauseId(), uint16_t(seq - 1));
  serverEnd->sendBytes(paused.data(), uint32_t(paused.size()));
  idle(100);
  EXPECT_TRUE(track->paused()) << "the PAUSED notification taken";
  EXPECT_FALSE(rx()->active());
  rx()->volumeMgr().setVolume(100);
  idle(500);
  EXPECT_GE(resumes, 1) << "a RESUME at the server";
}

}  // namespace
}  // namespace rtp
