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
#include <sched.h>
#include <sys/mount.h>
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

#include "DesktopPicture.h"
#include "PulseServer.h"
#include "RunPlain.h"
#include "ServedScreen.h"
#include "TestDaemon.h"
#include "UiSession.h"

namespace {

constexpr uid_t kUser = 65534;

std::string absolute(const char* relative) {
  char buf[PATH_MAX];
  return ::realpath(relative, buf) ? std::string(buf) : std::string(relative);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// This process's own mounts, once: what it lays over the computer's
// folders below stays its own.
bool privateMounts() {
  static const bool entered = ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

// The installed server: qtmserver-root set-user-ID in a folder of root's
// alone with the stand-in and the session's programs beside it, and the
// files its co-process reads and writes as root made private: root's home
// (the key file), PAM's services ("qtmserver" over the scripted module) and
// the blocklist.
class InstalledServer {
 public:
  InstalledServer() {
    const passwd* root = ::getpwuid(0);
    const std::string home = root && root->pw_dir ? root->pw_dir : "/root";
    ::mkdir("/run/qtmserver-auth", 0700);
    for (const std::string& at :
         {home, std::string("/etc/pam.d"), std::string("/run/qtmserver-auth")}) {
      if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "mode=0755") != 0) return;
      mounted_.push_back(at);
    }
    std::ofstream("/etc/pam.d/qtmserver") << "auth required " QTM_PAM_TEST_MODULE
                                             "\n"
                                             "account required " QTM_PAM_TEST_MODULE "\n";
    std::string dir = "/run/qtmserver-sound-XXXXXX";
    if (!::mkdtemp(dir.data())) return;
    dir_ = dir;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NODEV, "mode=0755") != 0) return;
    mounted_.push_back(dir_);
    for (const char* component : {"qtmserver-root", "qtmserver-double"}) {
      const std::string command = std::string(QTM_CMAKE) + " --install '" +
                                  absolute(QTM_BUILD_DIR) + "' --component " + component +
                                  " --prefix '" + dir_ + "' >/dev/null";
      if (std::system(command.c_str()) != 0) return;
    }
    ok_ = true;
  }
  ~InstalledServer() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
      ::umount2(it->c_str(), MNT_DETACH);
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  std::string launcher() const { return dir_ + "/qtmserver-root"; }
  void script(const std::string& lines) const {
    std::ofstream(dir_ + "/qtmserver.script") << lines;
  }
  // The stand-in runs as the test user: its record must be the user's.
  bool recordFor(uid_t uid) const {
    const std::string record = dir_ + "/qtmserver.record";
    std::ofstream(record).close();
    return ::chown(record.c_str(), uid, uid) == 0;
  }
  // The stand-in's record lines of the role "serve", their fields after it.
  std::vector<std::vector<std::string>> records() const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(fileText(dir_ + "/qtmserver.record"));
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
  bool recorded(const std::vector<std::string>& fields) const {
    for (const auto& r : records())
      if (r == fields) return true;
    return false;
  }
  std::string recordText() const {
    std::string out;
    for (const auto& r : records()) {
      for (const std::string& f : r) out += f + " ";
      out += "\n";
    }
    return out;
  }

 private:
  std::string dir_;
  std::vector<std::string> mounted_;
  bool ok_ = false;
};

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
  const std::string out = commandOutput("sox -t raw -r 48000 -e signed -b 16 -c 1 " + path +
                                        " -n silence 1 0.05 1% stat");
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
  ASSERT_TRUE(privateMounts()) << "no mount namespace of the test's own";
  // Co-processes whose server has gone come to this process to be reaped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  InstalledServer server;
  ASSERT_TRUE(server.ok()) << "the launcher's install";
  ASSERT_TRUE(server.recordFor(kUser));
  server.script(std::string("serve.audioCodec=") + c.codec + "\n");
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
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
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
        for (const auto& r : server.records())
          if (r.size() == 2 && r[0] == "udp") port = std::atoi(r[1].c_str());
        return port > 0;
      },
      120000))
      << "waited for the stand-in's UDP port\n"
      << server.recordText() << fileText(log);

  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true,
                         {"127.0.0.1::" + std::to_string(port), "EnableUdpRfb=Force",
                          "RsaModulusBits=1024", "AudioVolume=100"},
                         {"PULSE_SERVER=unix:" + viewerPulse.socket()}});
  const auto shown = [&](const std::string& key) {
    return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0;
  };
  const std::string name = "authScreenUserNameInputFieldTextField";
  bool identity = false;
  ASSERT_TRUE(uitest::waitUntil([&] { return (identity = shown("identityDialog")) || shown(name); },
                                120000))
      << "waited for the identity's or the user name's question\n"
      << app.log() << server.recordText();
  if (identity) {
    ASSERT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
    ASSERT_TRUE(uitest::waitUntil([&] { return shown(name); })) << "the user name's question";
  }
  EXPECT_EQ(app.linkCommand("settext " + name + " alice"), "1\n\n");
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField secret"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(uitest::waitUntil(
      [&] {
        for (const auto& r : server.records())
          if (r.size() >= 5 && r[0] == "viewer" && r[2] == "media") return true;
        return false;
      },
      60000))
      << "waited for the stand-in's answer to the viewer's media offer\n"
      << server.recordText() << app.log();
  bool answered = false;
  for (const auto& r : server.records())
    answered = answered || (r.size() == 5 && r[0] == "viewer" && r[2] == "media" &&
                            r[3] == "video" && r[4] == c.recorded);
  EXPECT_TRUE(answered) << server.recordText() << fileText(log);

  // The picture, as RTP video.
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return app.linkCommand("state desktopTexture", 5000).rfind("shown 1", 0) == 0; },
      60000))
      << "waited for the session's desktop\n"
      << app.log();
  uitest::TempDir shots;
  const std::string file = shots.path() + "/desktop.png";
  long diff = -2;
  EXPECT_TRUE(uitest::waitUntil([&] {
    const std::vector<uint32_t> want = screen.grab(0, 0, servetest::kWidth, servetest::kHeight);
    if (uitesthelp::runPlain({"-screenshot", std::to_string(app.pid()), file}).status != 0)
      return false;
    diff = uitesthelp::pngDifferences(
        file, servetest::kWidth, servetest::kHeight, [&](int px, int py, uint8_t bgr[3]) {
          const uint32_t p = want[size_t(py) * servetest::kWidth + size_t(px)];
          bgr[0] = uint8_t(p);
          bgr[1] = uint8_t(p >> 8);
          bgr[2] = uint8_t(p >> 16);
        });
    return diff == 0;
  })) << diff
      << " pixels differ from the served display\n"
      << app.log();

  // The tone, played at 0.354 RMS. The test build under load lets the
  // player's stream run dry now and then, which lowers what is heard.
  const Heard h = listen(viewerPulse, scratch.path(), 0);
  EXPECT_GT(h.rms, 0.25) << "the tone's level at the viewer\n" << server.recordText();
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
