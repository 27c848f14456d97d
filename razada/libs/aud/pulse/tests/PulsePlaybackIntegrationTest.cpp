// Playback on a PulseAudio server of the test's own, heard at its null
// sinks' monitors.
#include <gtest/gtest.h>
#include <pulse/glib-mainloop.h>
#include <sys/stat.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "AudioTestFormats.h"
#include "LogCapture.h"
#include "PulseServer.h"
#include "ScratchDir.h"
#include "TestDaemon.h"
#include "aud/AudioPlayer.h"
#include "aud/pulse/AudioSinkPulse.h"
#include "aud/pulse/PulseDevices.h"
#include "aud/pulse/PulseStream.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Time.h"

namespace aud {
namespace {

using test::measureStretches;
using test::PulseServer;
using test::spinFor;
using test::spinUntil;
using test::Stretches;

AudioFormat fmt(uint32_t rate, int channels, uint32_t depth = 16,
                uint32_t coding = AudioFormat::kLittleEndianInt) {
  AudioFormat f;
  f.sampleRate = rate;
  f.setChannels(channels);
  f.depth = depth;
  f.coding = coding;
  return f;
}

using test::ParamScope;

// A sine of 16-bit stereo at 48 kHz, handed to the player in 10 ms blocks at
// the pace of the clock while the loop turns.
void playSine(AudioPlayer& player, int ms, double freq = 1000, double amplitude = 0.5) {
  static int64_t phase = 0;
  int64_t start = plat::monotonicNow();
  for (int block = 0; block < ms / 10; block++) {
    std::vector<int16_t> b(960);
    for (int i = 0; i < 480; i++, phase++) {
      int16_t v = static_cast<int16_t>(32767 * amplitude *
                                       std::sin(2 * M_PI * freq * double(phase) / 48000));
      b[2 * i] = b[2 * i + 1] = v;
    }
    player.play(b.data(), 480);
    int64_t due = start + int64_t(block + 1) * 10 * plat::kTicksPerMs;
    spinUntil([&] { return plat::monotonicNow() >= due; }, 1000);
  }
}

// What sox says of a raw capture: RMS amplitude and rough frequency.
struct Heard {
  double rms = -1;
  double freq = -1;
  std::string text;  // sox's report, for the failure messages
};

Heard analyse(const PulseServer& server, const std::string& raw) {
  std::string out = server.run("sox -t raw -r 48000 -e signed -b 16 -c 1 " + raw + " -n stat");
  Heard h;
  h.text = out;
  auto value = [&](const char* key) {
    size_t at = out.find(key);
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + out.find(':', at) + 1);
  };
  h.rms = value("RMS     amplitude");
  h.freq = value("Rough   frequency");
  return h;
}

class Capture {
 public:
  Capture(const std::string& dir, int sink)
      : path_(dir + "/capture" + std::to_string(next_++) + ".raw") {
    daemon_.start({"parec", "-d", PulseServer::monitor(sink), "--raw", "--format=s16le",
                   "--rate=48000", "--channels=1", "--latency-msec=20", path_});
    EXPECT_TRUE(daemon_.waitForPath(path_)) << "parec's capture file";
  }
  // The monitor delivers its first bytes a while after parec starts (the
  // null sink renders in periods of its inputs' latency): the player goes on
  // meanwhile, and the measured part begins once bytes arrive.
  void waitForData(AudioPlayer& player) {
    struct stat st {};
    bool arrived = spinUntil(
        [&] {
          playSine(player, 20);
          return ::stat(path_.c_str(), &st) == 0 && st.st_size > 0;
        },
        8000);
    EXPECT_TRUE(arrived) << "parec's first bytes from the monitor";
  }
  std::string stop() {
    daemon_.stop();
    return path_;
  }

 private:
  static inline int next_ = 0;
  std::string path_;
  io::test::TestDaemon daemon_;
};

// Plays until the player has an output and no failure behind it. A loaded
// machine can starve the test's feeding into a real underrun, which the
// player answers by its back-off: the tests wait that out instead of
// assuming real time.
bool playing(AudioPlayer& player) {
  return spinUntil(
      [&] {
        playSine(player, 20);
        return player.hasOutput() && player.backoffMs() == 0;
      },
      5000);
}

std::string sinkInputs(const PulseServer& s) { return s.run("pactl list sink-inputs"); }

class PulsePlayback : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()) << "the test's pulseaudio and its sinks"; }
  PulseServer server{{"Test Speakers", "Second Speakers"}};
  plattest::ScratchDir dir;
  AudioSinkPulse sink;
  AudioVolumeMgr volume;
};

TEST_F(PulsePlayback, SineIsHeardAtTheSetVolumeAndSilentWhenMuted) {
  EXPECT_TRUE(sink.isAvailable());
  AudioPlayer player(&sink, &volume, fmt(48000, 2), 100, 500, nullptr);
  playSine(player, 200);
  Capture cap(dir.path(), 0);
  cap.waitForData(player);
  playSine(player, 1000);
  const std::string heard = cap.stop();
  Heard h = analyse(server, heard);
  // The level of what was heard: the feeding may starve now and then.
  const Stretches played = measureStretches(heard);
  EXPECT_NEAR(played.soundingRms, 0.5 / std::sqrt(2.0), 0.06) << "full volume\n" << h.text;
  EXPECT_LT(played.silentShare, 0.3) << h.text;
  EXPECT_NEAR(h.freq, 1000, 30) << h.text;

  volume.setVolume(50);
  playSine(player, 300);
  std::string inputs = sinkInputs(server);
  EXPECT_NE(inputs.find("/  50% /"), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("Corked: no"), std::string::npos) << inputs;

  volume.setVolume(0);
  playSine(player, 300);
  Capture quiet(dir.path(), 0);
  quiet.waitForData(player);
  playSine(player, 500);
  Heard q = analyse(server, quiet.stop());
  EXPECT_LT(q.rms, 0.001) << "muted\n" << q.text;
  inputs = sinkInputs(server);
  EXPECT_NE(inputs.find("Corked: yes"), std::string::npos) << inputs;
}

std::vector<float> floats(int frames, int channels) {
  return std::vector<float>(size_t(frames) * channels, 0.25f);
}

TEST_F(PulsePlayback, PiecesLimitsAndChannels) {
  pa_glib_mainloop* gl = pa_glib_mainloop_new(nullptr);
  pa_mainloop_api* api = pa_glib_mainloop_get_api(gl);
  struct Rate {
    uint32_t rate;
    int piece, limit;
  } rates[] = {{48000, 480, 24000}, {44100, 441, 22050}, {8000, 80, 4000}};
  for (auto& r : rates) {
    pulse::PulseStream s(api, "", pulse::PulseStream::outputFormat(fmt(r.rate, 2)), 100, 500, 100,
                         false);
    EXPECT_EQ(s.framesPerPiece(), r.piece);
    EXPECT_EQ(s.hardLimitFrames(), r.limit);
  }
  {
    pulse::PulseStream s(api, "", pulse::PulseStream::outputFormat(fmt(48000, 2)), 100, 500, 100,
                         false);
    ASSERT_TRUE(spinUntil([&] { return s.ready(); }, 5000)) << "the stream to be ready";
    auto b = floats(1000, 2);
    s.write(b.data(), 1000);
    EXPECT_EQ(s.piecesWritten(), 3);    // 480, 480 and 40 frames
    EXPECT_EQ(s.queuedFrames(), 1000);  // before the server's first timing update
    // More than the hard limit at once is refused.
    auto big = floats(24001, 2);
    try {
      s.write(big.data(), 24001);
      ADD_FAILURE();
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "Audio queue hit hard limit, restarting");
    }
  }
  AudioFormat six = pulse::PulseStream::outputFormat(fmt(48000, 6));
  EXPECT_EQ(six.channels, 2);
  EXPECT_EQ(six.coding, AudioFormat::kFloat);
  EXPECT_EQ(six.layout[0], 1);
  EXPECT_EQ(six.layout[1], 2);
  {
    ParamScope surround("_AudioSupportSurround", "1");
    EXPECT_EQ(pulse::PulseStream::outputFormat(fmt(48000, 6)).channels, 6);
  }
  pa_glib_mainloop_free(gl);
}

TEST_F(PulsePlayback, DeviceIsTheSinkWithThatDescription) {
  EXPECT_EQ(pulse::findSink("Second Speakers"), PulseServer::sinkName(1));
  EXPECT_EQ(pulse::findSink("Test Speakers"), PulseServer::sinkName(0));
  EXPECT_EQ(pulse::findSink("test speakers"), "");
  EXPECT_EQ(pulse::findSink("Test"), "");
  {
    ParamScope device("AudioPlaybackDevice", "Second Speakers");
    AudioPlayer player(&sink, &volume, fmt(48000, 2), 100, 500, nullptr);
    playSine(player, 300);
    Capture cap(dir.path(), 1);
    cap.waitForData(player);
    playSine(player, 1000);
    Heard h = analyse(server, cap.stop());
    EXPECT_GT(h.rms, 0.25) << "heard on the second sink\n" << h.text;
  }
  {
    ParamScope device("AudioPlaybackDevice", "second speakers");
    AudioPlayer player(&sink, &volume, fmt(48000, 2), 100, 500, nullptr);
    playSine(player, 300);
    Capture cap(dir.path(), 0);
    cap.waitForData(player);
    playSine(player, 1000);
    Heard h = analyse(server, cap.stop());
    EXPECT_GT(h.rms, 0.25) << "a name differing in case plays on the default sink";
  }
}

TEST_F(PulsePlayback, RecoversFromARestartedServer) {
  plat::test::LogCapture log("AudioPlayer");
  AudioPlayer player(&sink, &volume, fmt(48000, 2), 100, 500, nullptr);
  playSine(player, 500);
  ASSERT_TRUE(playing(player)) << "playing before the server goes";

  // The server goes away and comes back on the same socket.
  size_t before = log.lines().size();
  server.kill();
  ASSERT_TRUE(spinUntil(
      [&] {
        playSine(player, 20);
        return !player.hasOutput();
      },
      5000))
      << "the output to fail with its server";
  playSine(player, 1500);  // attempts after growing pauses
  // Each error is logged once at information level, its repeats at debug level.
  std::vector<std::string> lines = log.lines();
  std::set<std::string> told;
  for (size_t i = before; i < lines.size(); i++)
    if (lines[i].rfind("30 ", 0) == 0)
      EXPECT_TRUE(told.insert(lines[i]).second) << "logged twice: " << lines[i];
  EXPECT_GT(lines.size() - before, told.size()) << "repeated attempts, at debug level";
  ASSERT_TRUE(server.restart()) << "the server again";
  ASSERT_TRUE(spinUntil(
      [&] {
        playSine(player, 20);
        return player.hasOutput() && player.backoffMs() == 0;
      },
      70000))
      << "playing again after the restart";
  playSine(player, 300);
  Capture cap(dir.path(), 0);
  cap.waitForData(player);
  playSine(player, 1000);
  Heard h = analyse(server, cap.stop());
  EXPECT_GT(h.rms, 0.25) << "heard after the restart\n" << h.text;
}

// A server gone for long has the player pausing 12.8 s between attempts:
// the sink, looking for the server once a second, ends the pause, and the
// user hears of the loss and the return once each.
TEST_F(PulsePlayback, ALongGoneServerIsToldAndPlaysAgainSoonAfterItsReturn) {
  struct Listener : AudioSink::Listener {
    void soundStopped() override { said.push_back("stopped"); }
    void soundBack() override { said.push_back("back"); }
    std::vector<std::string> said;
  } listener;
  sink.setListener(&listener);
  AudioPlayer player(&sink, &volume, fmt(48000, 2), 100, 500, nullptr);
  ASSERT_TRUE(playing(player)) << "playing before the server goes";
  server.kill();
  // The pause grows at each failed attempt: restarted just after the one
  // that made it 12.8 s, a player on its own would wait all of that.
  ASSERT_TRUE(spinUntil(
      [&] {
        playSine(player, 20);
        return player.backoffMs() >= 12800;
      },
      30000))
      << "the player's pause to reach 12.8 s while the server is gone";
  EXPECT_EQ(listener.said, (std::vector<std::string>{"stopped"}));
  ASSERT_TRUE(server.restart()) << "the server again";
  const int64_t back = plat::monotonicNow();
  ASSERT_TRUE(spinUntil(
      [&] {
        playSine(player, 20);
        return player.hasOutput() && player.backoffMs() == 0;
      },
      20000))
      << "playing again after the restart";
  const int64_t ms = (plat::monotonicNow() - back) / plat::kTicksPerMs;
  EXPECT_LT(ms, 5000) << "playing again " << ms
                      << " ms after the server's return: the sink looks for it once a second";
  EXPECT_EQ(listener.said, (std::vector<std::string>{"stopped", "back"}));
  sink.setListener(nullptr);
}

TEST_F(PulsePlayback, RecoversFromUnderrunsAndStalls) {
  plat::test::LogCapture log("AudioPla*");
  // A hard limit of 2 s, so that the stall is the watchdog's to find.
  AudioPlayer player(&sink, &volume, fmt(48000, 2), 100, 2000, nullptr);
  playSine(player, 300);
  ASSERT_TRUE(playing(player)) << "playing before the underrun";

  // An underrun: the writes stop, the stream runs dry, and the next look at
  // it answers with a new stream.
  auto renewed = [&] {
    for (auto& l : log.lines())
      if (l.find("Audio underrun, new stream") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(spinUntil([&] { return player.getBufferedTicks() == 0 && renewed(); }, 5000))
      << "a drained stream and a new one";
  EXPECT_TRUE(player.hasOutput());
  playSine(player, 300);
  ASSERT_TRUE(playing(player)) << "playing on the new stream; " << log.lines().back();
  EXPECT_GT(player.getBufferedTicks(), 0);

  // A stall: the sink suspended under a playing stream.
  EXPECT_EQ(server.run("pactl suspend-sink " + PulseServer::sinkName(0) + " 1"), "");
  ASSERT_TRUE(spinUntil(
      [&] {
        playSine(player, 20);
        return !player.hasOutput();
      },
      5000))
      << "the watchdog to drop the output";
  std::vector<std::string> lines = log.lines();
  EXPECT_NE(
      lines.back().find("30 AudioPlayer: Failed to play: Audio queue watchdog fired, restarting"),
      std::string::npos)
      << lines.back();
  server.run("pactl suspend-sink " + PulseServer::sinkName(0) + " 0");
  ASSERT_TRUE(spinUntil(
      [&] {
        playSine(player, 20);
        return player.hasOutput() && player.backoffMs() == 0;
      },
      5000))
      << "a new output after the back-off";
}

}  // namespace
}  // namespace aud
