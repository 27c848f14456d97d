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

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "InstalledLauncher.h"
#include "MainWindowSteps.h"
#include "PulseServer.h"
#include "ServedPicture.h"
#include "ServedScreen.h"
#include "TestDaemon.h"
#include "UiSession.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stand-in's record lines of the role "serve", their fields after it.
std::vector<std::vector<std::string>> serveRecords(const std::string& record) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(fileText(record));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = 0; i < line.size(); i++) {
      if (line[i] == '\t') {
        fields.push_back(field);
        field.clear();
      } else if (line[i] == '\\' && i + 1 < line.size()) {
        const char c = line[++i];
        field += c == 't' ? '\t' : c == 'n' ? '\n' : c;
      } else {
        field += line[i];
      }
    }
    fields.push_back(field);
    if (fields.size() > 1 && fields[0] == "serve")
      out.emplace_back(fields.begin() + 1, fields.end());
  }
  return out;
}

std::string recordText(const std::string& record) {
  std::string out;
  for (const auto& r : serveRecords(record)) {
    for (const std::string& f : r) out += f + " ";
    out += "\n";
  }
  return out;
}

// sox's view of the viewer's sink monitor once a second of sound has
// played there (the player starts at its own pace): the RMS amplitude and
// rough frequency of what sounded, -1 each when nothing was read.
struct Heard {
  double rms = -1, frequency = -1;
};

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
  h.frequency = value("Rough   frequency");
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
  // Co-processes whose server has gone come to this process to be reaped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  launchertest::InstalledLauncher server(QTM_CMAKE, QTM_BUILD_DIR);
  ASSERT_EQ(server.error(), "") << "the launcher's install";
  launchertest::PrivateRootFiles files(QTM_PAM_TEST_MODULE);
  ASSERT_TRUE(files.ok()) << "no private files for the co-process";
  std::ofstream(server.dir() + "/qtmserver.script") << "serve.audioCodec=" << c.codec << "\n";
  const std::string record = server.record();
  uitest::TempDir scratch;

  // The served computer: its display, its sound server, a tone playing.
  uitest::XServer served(false, "640x480x24");
  ASSERT_TRUE(served.ok());
  servetest::Screen screen(served.display());
  ASSERT_TRUE(screen.ok());
  screen.paintDesktop();
  aud::test::PulseServer desk{{"Desktop Speakers"}};
  ASSERT_TRUE(desk.started()) << "the served side's pulseaudio";
  // The agent runs as the test user.
  const std::string deskDir = desk.socket().substr(0, desk.socket().rfind('/'));
  ASSERT_EQ(::chmod(deskDir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(desk.socket().c_str(), 0777), 0);
  aud::test::PulseServer viewerPulse{{"Viewer Speakers"}};
  ASSERT_TRUE(viewerPulse.started()) << "the viewer's pulseaudio";
  const std::string tone = scratch.path() + "/tone.raw";
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 -e signed-integer -t raw '" + tone +
                         "' synth 60 sine 440 vol 0.5")
                            .c_str()),
            0);
  io::test::TestDaemon playing;
  playing.start({"pacat", "--server=unix:" + desk.socket(), "-p", "--raw", "--format=s16le",
                 "--rate=48000", "--channels=2", "-d", aud::test::PulseServer::sinkName(0), tone});

  const std::string home = scratch.path() + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), launchertest::kUser, launchertest::kGroup), 0);
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
  const std::string log = scratch.path() + "/serve.log";
  std::vector<std::string> env{"DISPLAY=" + served.display(), "HOME=" + home,
                               "PULSE_SERVER=unix:" + desk.socket(), "PATH=/usr/bin:/bin"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  // As a user: the launcher keeps root's rights for its co-process alone.
  const pid_t pid =
      uitest::spawn({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                     server.launcher(), "-serve", "-localhost", "-port", "0"},
                    env, -1, log);
  ASSERT_GT(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() { uitest::stopProcess(pid); }
  } stop{pid};
  int port = 0;
  ASSERT_TRUE(uitest::waitUntil(
      [&] {
        for (const auto& r : serveRecords(record))
          if (r.size() == 2 && r[0] == "udp") port = std::atoi(r[1].c_str());
        return port > 0;
      },
      120000))
      << "waited for the stand-in's UDP port\n"
      << recordText(record) << fileText(log);

  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true,
                         {"127.0.0.1::" + std::to_string(port), "EnableUdpRfb=Force",
                          "RsaModulusBits=1024", "AudioVolume=100"},
                         {"PULSE_SERVER=unix:" + viewerPulse.socket()}});
  const auto shown = [&](const std::string& key) { return uitesthelp::shown(app, key); };
  const std::string name = "authScreenUserNameInputFieldTextField";
  bool identity = false;
  ASSERT_TRUE(uitest::waitUntil([&] { return (identity = shown("identityDialog")) || shown(name); },
                                120000))
      << "waited for the identity's or the user name's question\n"
      << app.log() << recordText(record);
  if (identity) {
    ASSERT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
    ASSERT_TRUE(uitest::waitUntil([&] { return shown(name); })) << "the user name's question";
  }
  EXPECT_EQ(app.linkCommand("settext " + name + " alice"), "1\n\n");
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField secret"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(uitest::waitUntil(
      [&] {
        for (const auto& r : serveRecords(record))
          if (r.size() >= 5 && r[0] == "viewer" && r[2] == "media") return true;
        return false;
      },
      60000))
      << "waited for the stand-in's answer to the viewer's media offer\n"
      << recordText(record) << app.log();
  bool answered = false;
  for (const auto& r : serveRecords(record))
    answered = answered || (r.size() == 5 && r[0] == "viewer" && r[2] == "media" &&
                            r[3] == "video" && r[4] == c.recorded);
  EXPECT_TRUE(answered) << recordText(record) << fileText(log);

  // The picture, as RTP video.
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return app.linkCommand("state desktopTexture", 5000).rfind("shown 1", 0) == 0; },
      60000))
      << "waited for the session's desktop\n"
      << app.log();
  EXPECT_EQ(uitesthelp::savedDiffersFromServed(app, screen, 60000), 0)
      << "pixels differ from the served display\n"
      << app.log();

  // The tone, played at 0.354 RMS. The test build under load lets the
  // player's stream run dry now and then, which lowers what is heard.
  const Heard h = listen(viewerPulse, scratch.path(), 0);
  EXPECT_GT(h.rms, 0.25) << "the tone's level at the viewer\n" << recordText(record);
  EXPECT_LT(h.rms, 0.4) << "the tone's level at the viewer";
  EXPECT_NEAR(h.frequency, 440, 20) << "the tone's frequency at the viewer";
  app.stop();
}

INSTANTIATE_TEST_SUITE_P(Codecs, ServedSound,
                         ::testing::Values(Case{"opus", "opus"}, Case{"L16", "L16"}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.codec);
                         });

}  // namespace
