// qtmagent capturing the computer's sound for the server double: a tone
// played with paplay into the null sink of the test's own pulseaudio comes
// back as "audioCaptured" in the announced format; devices, silence, the
// retry wrapper's cases and a sound server that restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AgentFixture.h"
#include "AgentRig.h"
#include "PulseServer.h"
#include "TestDaemon.h"
#include "ToneCheck.h"

namespace {

using agenttest::count;
using agenttest::dump;
using agenttest::has;
using agenttest::Line;
using agenttest::Lines;
using agenttest::waitFor;
using aud::test::PulseServer;

constexpr const char* kFloatFormat = "32-bit float 48000Hz";

class AgentAudio : public agenttest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pulse_.started()) << "the test's pulseaudio with its sink and null source";
    wav_ = sd_.dir() + "/tone.wav";
    ASSERT_EQ(pulse_.run("sox -n -r 48000 -c 2 -b 16 " + wav_ + " synth 1.5 sine 1000 vol 0.5"),
              "");
  }

  // Plays the tone to its end into the default sink, or the one named.
  void play(const std::string& sink = "") {
    EXPECT_EQ(pulse_.run("paplay " + (sink.empty() ? "" : "-d " + sink + " ") + wav_), "");
  }
  // Plays the tone until the double has a second of it (saved since the
  // file was last removed), five times at most: the agent may still be busy
  // starting when it first plays.
  bool playUntilHeard(const std::string& sink = "") {
    for (int i = 0; i < 5; i++) {
      play(sink);
      if (waitFor([&] { return heard().size() >= 48000; }, 2000)) return true;
    }
    return false;
  }
  // Waits for the n-th "audioFormat" record.
  bool waitFormats(int n) {
    return waitFor([&] { return formats(records()) >= n; }, 30000);
  }
  // The left channel of what the double has saved so far.
  std::vector<float> heard() const {
    std::vector<float> left;
    FILE* f = std::fopen((sd_.dir() + "/audio.raw").c_str(), "rb");
    if (!f) return left;
    float frame[2];
    while (std::fread(frame, sizeof frame, 1, f) == 1) left.push_back(frame[0]);
    std::fclose(f);
    return left;
  }
  void expectTone(const std::vector<float>& left) {
    ASSERT_GE(left.size(), 24000u) << "half a second of the tone at least";
    // The sink's start may sit in the first tenth of a second.
    std::vector<float> part(left.begin() + 4800, left.end());
    aud::test::Tone t = aud::test::findTone(part, 48000, {250, 500, 700, 1000, 1300, 2000, 4000});
    EXPECT_EQ(t.strongest, 1000);
    EXPECT_GT(t.share, 0.8);
    EXPECT_NEAR(t.level, 0.5 / std::sqrt(2.0), 0.06);
  }
  Lines since(size_t from) const {
    Lines all = records();
    return Lines(all.begin() + long(std::min(from, all.size())), all.end());
  }
  static int formats(const Lines& lines) { return count(lines, "audioFormat"); }
  // The index of the n-th record of that kind (1 the first), or -1.
  static int nth(const Lines& lines, const std::string& what, int n) {
    for (size_t i = 0; i < lines.size(); i++)
      if (!lines[i].empty() && lines[i][0] == what && --n == 0) return int(i);
    return -1;
  }

  PulseServer pulse_{{"Test Speakers", "Second Speakers"}, 1};
  std::string wav_;
};

// What each device hears of a tone on the sink: "output" and the sink's
// monitor by name hear it, the default input and a named null source hear
// silence, which sends nothing. The requests reach the agent a byte per write.
TEST_F(AgentAudio, AToneOnTheComputerReachesTheServerFromTheDevicesThatHearIt) {
  struct Case {
    const char* device;  // AudioCaptureDevice, empty for the default
    bool hears;
  };
  const Case cases[] = {
      {"", true},
      {"qtm_sink0.monitor", true},
      {"input", false},
      {"qtm_source0", false},
  };
  sd_.set("agentLink.audioResume", "1");
  steps({"audioCapturePause 0 bytewise", "audioCapture 1 10 200 bytewise", "listen played",
         "audioCapture 0", "update"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("AudioCaptureDevice '") + c.device + "'");
    const size_t from = records().size();
    std::remove((sd_.dir() + "/audio.raw").c_str());
    sd_.set("agentLink.agentArgs",
            c.device[0] ? std::string("AudioCaptureDevice=") + c.device : "");
    startDouble("user");
    ASSERT_TRUE(waitFor([&] { return formats(since(from)) > 0; }, 30000))
        << "waited for the format\n"
        << dump(since(from));
    if (c.hears)
      EXPECT_TRUE(playUntilHeard()) << "waited for a second of the tone\n" << dump(since(from));
    else
      play();
    touch("played");
    ASSERT_EQ(waitDouble(), 0) << dump(since(from));
    ::unlink((sd_.dir() + "/played").c_str());
    Lines got = since(from);
    EXPECT_EQ(formats(got), 1) << dump(got);
    EXPECT_TRUE(has(got, {"audioFormat", "2", kFloatFormat})) << dump(got);
    EXPECT_TRUE(has(got, {"agentExit", "0"})) << dump(got);
    if (c.hears) {
      expectTone(heard());
      EXPECT_GT(count(got, "audio"), 20) << dump(got);
    } else {
      EXPECT_EQ(count(got, "audio"), 0) << "silence sends nothing\n" << dump(got);
    }
  }
}

// A second request changes nothing; a pause before any request is ignored;
// a device that does not exist is said once while every retry fails, and
// the server hears the default format meanwhile.
TEST_F(AgentAudio, RepeatedRequestsAndAnUnknownDevice) {
  struct Case {
    const char* what;
    const char* device;
    std::vector<std::string> steps;
    const char* format;
  };
  const Case cases[] = {
      {"two requests and an early pause",
       "",
       {"audioCapturePause 1", "audioCapture 1 10 200", "audioCapture 1 20 400",
        "audioCapturePause 0", "listen done", "update"},
       kFloatFormat},
      {"an unknown device",
       "AudioCaptureDevice=nosuch",
       {"setLogLevel 30", "audioCapture 1 10 200", "audioCapturePause 0", "listen done", "update"},
       "16-bit int BE 48000Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = records().size();
    std::remove((sd_.dir() + "/audio.raw").c_str());
    for (int i = 1; i <= 9; i++) sd_.set("agentLink.step." + std::to_string(i), "");
    steps(c.steps);
    sd_.set("agentLink.agentArgs", c.device);
    startDouble("user");
    ASSERT_TRUE(waitRecord({"step", "listen done"})) << dump(since(from));
    ASSERT_TRUE(waitFor([&] { return formats(since(from)) > 0; }, 30000))
        << "waited for the format\n"
        << dump(since(from));
    if (c.device[0]) {
      play();
      // Restarts after 500, 1000 and 2000 ms fit in this wait.
      agenttest::sh("sleep 2");
    } else {
      EXPECT_TRUE(playUntilHeard()) << dump(since(from));
    }
    touch("done");
    ASSERT_EQ(waitDouble(), 0) << dump(since(from));
    ::unlink((sd_.dir() + "/done").c_str());
    Lines got = since(from);
    EXPECT_EQ(formats(got), 1) << dump(got);
    EXPECT_TRUE(has(got, {"audioFormat", "2", c.format})) << dump(got);
    if (c.device[0]) {
      EXPECT_EQ(count(got, "audio"), 0) << dump(got);
      int failures = 0;
      for (const Line& l : got)
        if (l.size() == 3 && l[0] == "log" && l[1] == "AudioCaptureRetryer" &&
            l[2] == "Failed to start capture: Unknown audio device 'nosuch'")
          failures++;
      EXPECT_EQ(failures, 1) << "said once, however often it is retried\n" << dump(got);
      EXPECT_TRUE(has(got, {"agentExit", "0"})) << "a capture that fails never ends the agent";
    } else {
      EXPECT_GT(count(got, "audio"), 20) << dump(got);
      expectTone(heard());
    }
  }
}

// A new AudioCaptureDevice restarts the capture after 500 ms on the new
// device, the second sink's monitor: the new format comes, and no sound
// until the server resumes.
TEST_F(AgentAudio, AChangedDeviceRestartsPausedUntilResumed) {
  steps({"setLogLevel 30", "audioCapture 1 10 200", "audioCapturePause 0", "listen first",
         "setParam AudioCaptureDevice qtm_sink1.monitor", "listen second", "audioCapturePause 0",
         "listen third", "update"});
  startDouble("user");
  ASSERT_TRUE(waitFormats(1)) << dump(records());
  ASSERT_TRUE(playUntilHeard()) << dump(records());
  std::remove((sd_.dir() + "/audio.raw").c_str());
  touch("first");
  ASSERT_TRUE(waitFormats(2)) << "waited for the restarted capture's format\n" << dump(records());
  play(PulseServer::sinkName(1));
  touch("second");
  ASSERT_TRUE(waitRecord({"step", "listen third"})) << dump(records());
  EXPECT_TRUE(playUntilHeard(PulseServer::sinkName(1))) << dump(records());
  touch("third");
  ASSERT_EQ(waitDouble(), 0) << dump(records());
  Lines got = records();
  const int second = nth(got, "audioFormat", 2);
  const int resumed = nth(got, "step", 7);
  ASSERT_GT(second, 0) << dump(got);
  ASSERT_GT(resumed, second) << dump(got);
  EXPECT_EQ(count(Lines(got.begin() + second, got.begin() + resumed), "audio"), 0)
      << "paused until resumed\n"
      << dump(got);
  EXPECT_GT(count(Lines(got.begin() + resumed, got.end()), "audio"), 20) << dump(got);
  bool restartLogged = false;
  for (const Line& l : got)
    if (l.size() == 3 && l[0] == "log" && l[1] == "AudioCapturePulse" &&
        l[2].find("from qtm_sink1.monitor") != std::string::npos)
      restartLogged = true;
  EXPECT_TRUE(restartLogged) << dump(got);
}

// The sound server is killed under a running capture and comes back: so
// does the capture, by itself, and the agent lives on.
TEST_F(AgentAudio, CaptureComesBackWhenTheSoundServerRestarts) {
  sd_.set("agentLink.audioResume", "1");
  steps({"audioCapture 1 10 200", "listen done", "update"});
  startDouble("user");
  ASSERT_TRUE(waitFormats(1)) << dump(records());
  ASSERT_TRUE(playUntilHeard()) << dump(records());
  pulse_.kill();
  agenttest::sh("sleep 1");
  ASSERT_TRUE(pulse_.restart()) << "the sound server came back";
  ASSERT_TRUE(waitFormats(2)) << "waited for the new capture's format\n" << dump(records());
  const size_t before = records().size();
  std::remove((sd_.dir() + "/audio.raw").c_str());
  EXPECT_TRUE(playUntilHeard()) << dump(since(before));
  touch("done");
  ASSERT_EQ(waitDouble(), 0) << dump(records());
  expectTone(heard());
  EXPECT_TRUE(has(records(), {"agentExit", "0"})) << dump(records());
}

}  // namespace
