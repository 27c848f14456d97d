// Capture from a PulseAudio server of the test's own: a tone played into its
// null sink with paplay, heard at the sink's monitor; null sources for the
// default input; the server going away under a running capture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioTestFormats.h"
#include "IoTestLoop.h"
#include "PulseServer.h"
#include "ScratchDir.h"
#include "TestDaemon.h"
#include "ToneCheck.h"
#include "aud/pulse/AudioSourcePulse.h"
#include "io/FdManager.h"
#include "plat/Exception.h"

namespace aud {
namespace {

using test::PulseServer;

struct Collector : AudioCaptureCallback {
  void format(const AudioFormat& f) override { formats.push_back(f); }
  void captured(const void* data, int frames, uint64_t timestamp) override {
    const auto* s = static_cast<const float*>(data);
    for (int i = 0; i < frames; i++) left.push_back(s[2 * i]);
    blocks.push_back({frames, timestamp});
  }
  void failed() override { failures++; }
  std::vector<AudioFormat> formats;
  std::vector<float> left;
  std::vector<std::pair<int, uint64_t>> blocks;
  int failures = 0;
};

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << "the test's pulseaudio, its sink and its null source";
  }
  // Three seconds of a 1 kHz sine at half of full scale, as a WAV file.
  std::string tone() {
    const std::string path = scratch.path() + "/tone.wav";
    EXPECT_EQ(server.run("sox -n -r 48000 -c 2 -b 16 " + path + " synth 3 sine 1000 vol 0.5"), "");
    return path;
  }

  plattest::ScratchDir scratch;
  PulseServer server{{"Test Speakers"}, 1};
  io::FdSelectManager loop{true};
  Collector got;
};

TEST_F(PulseCapture, AToneOnTheOutputIsHeardInTheAnnouncedFormat) {
  struct Case {
    const char* device;
    std::string source;
  };
  const Case cases[] = {
      {"output", PulseServer::monitor(0)},
      {"qtm_sink0.monitor", PulseServer::monitor(0)},
  };
  const std::string wav = tone();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    got = Collector();
    AudioCapturePulse cap(&got, c.device, 48000, 10, 200);
    EXPECT_EQ(cap.sourceName(), c.source);
    ASSERT_EQ(got.formats.size(), 1u) << "the format is reported at the start";
    const AudioFormat& f = got.formats[0];
    EXPECT_EQ(f.sampleRate, 48000u);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.depth, 32u);
    EXPECT_EQ(f.coding, uint32_t(AudioFormat::kFloat));
    cap.pause(false);
    io::test::TestDaemon play;
    play.start({"paplay", wav});
    // Half a second of sound after the first 100 ms, which may hold the
    // sink's start.
    ASSERT_TRUE(io::test::runUntil(loop, [&] { return got.left.size() >= 48000 * 6 / 10; }))
        << "waited for 0.6 s of the tone; got " << got.left.size() << " frames";
    std::vector<float> heard(got.left.begin() + 4800, got.left.end());
    test::Tone t = test::findTone(heard, 48000, {250, 500, 700, 1000, 1300, 2000, 4000});
    EXPECT_EQ(t.strongest, 1000);
    EXPECT_GT(t.share, 0.9);
    EXPECT_NEAR(t.level, 0.5 / std::sqrt(2.0), 0.05);
    for (size_t i = 1; i < got.blocks.size(); i++)
      ASSERT_GE(got.blocks[i].second, got.blocks[i - 1].second + uint64_t(got.blocks[i - 1].first))
          << "block " << i << ": timestamps count frames";
    EXPECT_EQ(got.failures, 0);
  }
}

TEST_F(PulseCapture, SilenceGivesNoBlocks) {
  struct Case {
    const char* device;
    std::string source;
  };
  const Case cases[] = {
      {"output", PulseServer::monitor(0)},
      {"input", PulseServer::sourceName(0)},
      {"qtm_source0", PulseServer::sourceName(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    got = Collector();
    AudioCapturePulse cap(&got, c.device, 48000, 10, 200);
    EXPECT_EQ(cap.sourceName(), c.source);
    EXPECT_EQ(got.formats.size(), 1u);
    cap.pause(false);
    io::test::runUntil(
        loop, [] { return false; }, 1000);
    EXPECT_TRUE(got.blocks.empty()) << got.blocks.size() << " blocks of silence";
    EXPECT_EQ(got.failures, 0);
  }
}

TEST_F(PulseCapture, StartFailuresSayWhatIsWrong) {
  try {
    AudioCapturePulse cap(&got, "nosuch", 48000, 10, 200);
    ADD_FAILURE() << "a source that does not exist";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unknown audio device 'nosuch'");
  }
  EXPECT_THROW(AudioCapturePulse(&got, "output", 0, 10, 200), plat::Exception) << "rate 0";
  server.kill();
  try {
    AudioCapturePulse cap(&got, "output", 48000, 10, 200);
    ADD_FAILURE() << "no server";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string(e.msg()).find("PulseAudio: "), std::string::npos) << e.msg();
  }
  EXPECT_TRUE(got.formats.empty());
}

TEST_F(PulseCapture, TheServerGoingAwayIsReportedOnTheLoop) {
  AudioCapturePulse cap(&got, "output", 48000, 10, 200);
  cap.pause(false);
  server.kill();
  EXPECT_TRUE(io::test::runUntil(loop, [&] { return got.failures > 0; }))
      << "waited for the lost server to be reported";
  EXPECT_EQ(got.failures, 1);
  EXPECT_THROW(cap.pause(true), plat::Exception) << "a stream that is gone cannot pause";
}

struct Changes : AudioSource::Callback {
  void sourceChanged() override { count++; }
  int count = 0;
};

// The source takes AudioCaptureDevice and _AudioCaptureFrequency for each
// capture and tells its listeners when either changes.
TEST_F(PulseCapture, TheSourceCapturesWhatItsParametersName) {
  AudioSourcePulse source;
  Changes changes;
  source.addCallback(&changes, true);
  {
    test::ParamScope rate("_AudioCaptureFrequency", "44100");
    test::ParamScope device("AudioCaptureDevice", "qtm_source0");
    EXPECT_EQ(changes.count, 2) << "the rate's and the device's changes are told";
    std::unique_ptr<AudioCapture> cap = source.createCapture(&got, 10, 200);
    auto* pulse = dynamic_cast<AudioCapturePulse*>(cap.get());
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->sourceName(), PulseServer::sourceName(0));
    ASSERT_EQ(got.formats.size(), 1u);
    EXPECT_EQ(got.formats[0].sampleRate, 44100u);
  }
  EXPECT_EQ(changes.count, 4) << "and their return to the defaults";
  got = Collector();
  std::unique_ptr<AudioCapture> cap = source.createCapture(&got, 10, 200);
  EXPECT_EQ(dynamic_cast<AudioCapturePulse*>(cap.get())->sourceName(), PulseServer::monitor(0))
      << "\"output\" by default";
  EXPECT_EQ(got.formats.at(0).sampleRate, 48000u);
  source.addCallback(&changes, false);
}

}  // namespace
}  // namespace aud
