// qtmconnect hears the served computer's sound through the server
// program's stand-in: the installed launcher qtmserver-root starts it with
// its root co-process (in a mount namespace of the test's own, with PAM's
// scripted module: alice's password is "secret"); the built agent captures
// what plays on the served side's PulseAudio (a 440 Hz tone into its null
// sink); qtmconnect connects by SCTP over UDP at version 6, logs in through
// the co-process, shows the served display pixel for pixel from the RTP
// video, and plays the sound into a PulseAudio of its own, whose null
// sink's monitor the test records: the tone's frequency and level, as Opus
// and as linear PCM.
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LaunchedServe.h"
#include "MainWindowSteps.h"
#include "PulseServer.h"
#include "ServedPicture.h"
#include "ServedScreen.h"
#include "TestDaemon.h"
#include "UiSession.h"

namespace {

// What the viewer's sink monitor heard once a second of sound had played
// there (the player starts at its own pace): sox's RMS amplitude from the
// first sound on, and the tone's frequency, -1 each when nothing was read.
struct Heard {
  double rms = -1, frequency = -1;
};

// The median of the frequencies counted by zero crossings in each 100 ms
// of sound. The receiver trims what plays to hold its latency when it runs
// late, and each cut shifts the phase a little: over the whole capture
// those cuts read as a higher tone, in one stretch they barely show.
double medianFrequency(const std::string& rawPath) {
  std::ifstream in(rawPath, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  constexpr size_t kWindow = 4800;
  std::vector<double> found;
  for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    double sum = 0;
    int crossings = 0;
    for (size_t i = at; i < at + kWindow; i++) {
      sum += double(samples[i]) * samples[i];
      if (i > at && (samples[i - 1] < 0) != (samples[i] < 0)) crossings++;
    }
    // Stretches where the stream ran dry say nothing of the tone.
    if (std::sqrt(sum / kWindow) < 0.1 * 32768) continue;
    found.push_back(crossings / 2.0 / 0.1);
  }
  if (found.empty()) return -1;
  std::nth_element(found.begin(), found.begin() + long(found.size() / 2), found.end());
  return found[found.size() / 2];
}

Heard listen(aud::test::PulseServer& pulse, const std::string& dir, int n) {
  const std::string path = dir + "/heard" + std::to_string(n) + ".raw";
  io::test::TestDaemon parec;
  parec.start({"parec", "--server=unix:" + pulse.socket(), "-d", aud::test::PulseServer::monitor(0),
               "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=20",
               path});
  EXPECT_TRUE(parec.waitForPath(path)) << "parec's capture file";
  // A second of sound: the stretches that were not silent.
  EXPECT_TRUE(uitest::waitUntil([&] {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const double seconds = double(st.st_size) / (48000 * 2);
    return (1 - aud::test::measureStretches(path).silentShare) * seconds >= 1.0;
  })) << "waited for a second of sound at the viewer's sink";
  parec.stop();
  const std::string out = uitesthelp::commandOutput("sox -t raw -r 48000 -e signed -b 16 -c 1 " +
                                                    path + " -n silence 1 0.05 1% stat 2>&1");
  Heard h;
  const auto value = [&](const char* label) {
    const size_t at = out.find(label);
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + out.find(':', at) + 1);
  };
  h.rms = value("RMS     amplitude");
  h.frequency = medianFrequency(path);
  return h;
}

struct Case {
  const char* codec;     // the stand-in's choice when the viewer offers both
  const char* recorded;  // its record of the answer
};

class ServedSound : public ::testing::TestWithParam<Case> {};

TEST_P(ServedSound, TheServedComputersToneIsHeardAtTheViewer) {
  const Case c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to install a set-user-ID program";
  uitesthelp::LaunchedServe serve(std::string("serve.audioCodec=") + c.codec + "\n");
  ASSERT_EQ(serve.error(), "");

  // The served computer's sound server, a tone playing into it.
  aud::test::PulseServer desk{{"Desktop Speakers"}};
  ASSERT_TRUE(desk.started()) << "the served side's pulseaudio";
  // The agent runs as the test user.
  const std::string deskDir = desk.socket().substr(0, desk.socket().rfind('/'));
  ASSERT_EQ(::chmod(deskDir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(desk.socket().c_str(), 0777), 0);
  aud::test::PulseServer viewerPulse{{"Viewer Speakers"}};
  ASSERT_TRUE(viewerPulse.started()) << "the viewer's pulseaudio";
  const std::string tone = serve.scratch() + "/tone.raw";
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 -e signed-integer -t raw '" + tone +
                         "' synth 60 sine 440 vol 0.5")
                            .c_str()),
            0);
  io::test::TestDaemon playing;
  playing.start({"pacat", "--server=unix:" + desk.socket(), "-p", "--raw", "--format=s16le",
                 "--rate=48000", "--channels=2", "-d", aud::test::PulseServer::sinkName(0), tone});

  serve.start({}, {"PULSE_SERVER=unix:" + desk.socket()});
  const int port = serve.port("udp");
  ASSERT_GT(port, 0) << "waited for the stand-in's UDP port\n" << serve.recordText();

  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true,
                         {"127.0.0.1::" + std::to_string(port), "EnableUdpRfb=Force",
                          "RsaModulusBits=1024", "AudioVolume=100"},
                         {"PULSE_SERVER=unix:" + viewerPulse.socket()}});
  uitesthelp::logInAsAlice(app);
  if (HasFatalFailure()) return;
  const auto answer = [&] {
    for (const auto& r : serve.records())
      if (r.size() == 5 && r[0] == "viewer" && r[2] == "media") return r[3] + " " + r[4];
    return std::string();
  };
  ASSERT_TRUE(uitest::waitUntil([&] { return !answer().empty(); }, 60000))
      << "waited for the stand-in's answer to the viewer's media offer\n"
      << serve.recordText() << app.log();
  EXPECT_EQ(answer(), std::string("video ") + c.recorded) << serve.recordText();

  // The picture, as RTP video, and after a window opened.
  ASSERT_TRUE(uitesthelp::waitShown(app, "desktopTexture")) << "the session's desktop\n"
                                                            << app.log();
  EXPECT_EQ(uitesthelp::savedDiffersFromServed(app, serve.screen(), 60000), 0)
      << "pixels differ from the served display\n"
      << app.log();
  serve.screen().openWindow(120, 90);
  EXPECT_EQ(uitesthelp::savedDiffersFromServed(app, serve.screen()), 0)
      << "pixels differ from the served display with a window opened";

  // The tone, played at 0.354 RMS. The test build under load lets the
  // player's stream run dry now and then, which lowers what is heard.
  const Heard h = listen(viewerPulse, serve.scratch(), 0);
  uitest::progress("heard %.3f RMS at %.1f Hz", h.rms, h.frequency);
  EXPECT_GT(h.rms, 0.25) << "the tone's level at the viewer\n" << serve.recordText();
  EXPECT_LT(h.rms, 0.4) << "the tone's level at the viewer";
  EXPECT_NEAR(h.frequency, 440, 15) << "the tone's frequency at the viewer";
  app.stop();
}

INSTANTIATE_TEST_SUITE_P(Codecs, ServedSound,
                         ::testing::Values(Case{"opus", "opus"}, Case{"L16", "L16"}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.codec);
                         });

}  // namespace
