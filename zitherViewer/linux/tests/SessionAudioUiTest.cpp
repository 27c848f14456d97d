// qtmconnect against the version-6 double over UDP, the double sending Opus
// of a 1 kHz sine on an audio track, with a PulseAudio of the test's own:
// silent and paused at volume 0, the question asked, and once it is
// answered the sine is heard at the null sink's monitor; a second
// connection process of the same profile plays at once and asks nothing.
// PulseAudio killed while it plays, the session's window says so, and the
// sine is heard again soon after PulseAudio is back, the box taken away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestPeer.h"
#include "PulseServer.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "ScriptedRtpPeer.h"
#include "SctpUdpListener.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "UiSession.h"
#include "V6RA4Server.h"
#include "io/FdManager.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// The double behind SCTP over UDP on the test's loop; once open it sends
// 20 ms Opus packets at the pace of the clock and counts the viewer's PAUSE
// and RESUME requests.
class AudioDouble : private io::DgramHandler {
 public:
  AudioDouble() {
    v6_.media = listener_.mediaChannel();
    server_.run([this](Peer& peer) {
      try {
        v6_.serve(peer);
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
  }
  ~AudioDouble() { finish(); }
  int port() const { return listener_.port(); }
  bool opened() const { return v6_.opened; }
  int pauses = 0, resumes = 0;

  void turn(int ms) {
    vwrtest::runUntil(
        loop_, [] { return false; }, ms);
    if (!v6_.opened || !v6_.protectedMedia) return;
    if (!started_) {
      v6_.protectedMedia->setHandler(this);
      started_ = true;
      next_ = plat::monotonicNow();
    }
    const uint32_t ssrc = rtp::test::ScriptedRtpPeer().audioSsrc;
    while (next_ <= plat::monotonicNow()) {
      std::string d = rtp::test::rtpDatagram(ssrc, seq_++, ts_, 96, opus_.next());
      ts_ += 960;
      v6_.protectedMedia->sendBytes(d.data(), uint32_t(d.size()));
      next_ += 20 * plat::kTicksPerMs;
    }
  }
  bool waitFor(const std::function<bool()>& done, int limitMs) {
    const int64_t end = plat::monotonicNow() + int64_t(limitMs) * plat::kTicksPerMs;
    while (!done()) {
      if (plat::monotonicNow() > end) return false;
      turn(10);
    }
    return true;
  }
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (!waitFor([&] { return listener_.ended(); }, 10000))
      uitest::progress("gave up after 10 s waiting for the association's end");
    server_.wait();
    if (v6_.protectedMedia) v6_.protectedMedia->setHandler(nullptr);
    v6_.protectedMedia.reset();
    v6_.media.reset();
  }

 private:
  void dgramReadable(io::Dgram* d) override {
    for (io::DgramBuf b = d->receive(); b.length > 0; b = d->receive()) {
      rtp::RtcpReader r(b.length, b.data);
      for (auto& item : r.items) {
        if (item.type != 205 || item.count != 9) continue;
        if (item.pauseResume == rtp::RtcpReader::PAUSE) pauses++;
        if (item.pauseResume == rtp::RtcpReader::RESUME) resumes++;
      }
    }
  }

  io::FdSelectManager loop_;
  ScriptedRfbServer server_{ScriptedRfbServer::Transport::SocketPair, 120000};
  rfbtest::SctpUdpListener listener_{server_.takeClientFd(), {}};
  rfbsectest::V6RA4Server v6_;
  rtp::test::OpusSine opus_{2, true};
  uint16_t seq_ = 1;
  uint32_t ts_ = 1000;
  int64_t next_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

bool waitForControl(AudioDouble& dbl, uitest::AppRun& app, const std::string& key,
                    int limitMs = 60000) {
  return dbl.waitFor([&] { return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0; },
                     limitMs);
}

// sox's RMS amplitude of a second of the monitor, the double streaming.
double heard(AudioDouble& dbl, aud::test::PulseServer& pulse, const std::string& dir, int n) {
  const std::string path = dir + "/cap" + std::to_string(n) + ".raw";
  io::test::TestDaemon parec;
  parec.start({"parec", "-d", aud::test::PulseServer::monitor(0), "--raw", "--format=s16le",
               "--rate=48000", "--channels=1", "--latency-msec=20", path});
  EXPECT_TRUE(parec.waitForPath(path)) << "parec's capture file";
  struct stat st {};
  EXPECT_TRUE(dbl.waitFor([&] { return ::stat(path.c_str(), &st) == 0 && st.st_size > 0; }, 8000))
      << "parec's first bytes from the monitor";
  dbl.waitFor([] { return false; }, 1000);
  parec.stop();
  const std::string out =
      pulse.run("sox -t raw -r 48000 -e signed -b 16 -c 1 " + path + " -n stat");
  const size_t at = out.find("RMS     amplitude");
  return at == std::string::npos ? -1 : std::atof(out.c_str() + out.find(':', at) + 1);
}

// The viewer's arguments against the double.
uitest::AppOptions sessionTo(AudioDouble& dbl, std::vector<std::string> env = {}) {
  return {true,
          {"127.0.0.1::" + std::to_string(dbl.port()), "EnableUdpRfb=Force", "RsaModulusBits=1024"},
          std::move(env)};
}

bool shown(uitest::AppRun& app, const std::string& key) {
  return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0;
}

// Accepts the server's identity when asked (a profile that already accepted
// this key may not ask) and signs in, up to the double's Init.
void signIn(AudioDouble& dbl, uitest::AppRun& app) {
  const std::string name = "authScreenUserNameInputFieldTextField";
  bool identity = false;
  ASSERT_TRUE(dbl.waitFor(
      [&] { return (identity = shown(app, "identityDialog")) || shown(app, name); }, 60000))
      << "the identity's or the user name's question";
  if (identity) {
    ASSERT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
    ASSERT_TRUE(waitForControl(dbl, app, name, 30000)) << "the user name's question";
  }
  EXPECT_EQ(app.linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField secret"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(dbl.waitFor([&] { return dbl.opened(); }, 60000)) << "the double's Init\n"
                                                                << app.log();
}

// Signs in; then, at volume 0 by default, the viewer pauses the stream and
// asks. The question's picture is saved.
void signInToTheQuestion(const uitest::XServer& x, AudioDouble& dbl, uitest::AppRun& app,
                         const char* shot) {
  signIn(dbl, app);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_TRUE(dbl.waitFor([&] { return dbl.pauses > 0; }, 20000)) << "a PAUSE at the double";
  ASSERT_TRUE(waitForControl(dbl, app, "audioQuestion", 30000)) << "the question\n" << app.log();
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << "the session's window";
  // The double's desktop is small, and the window takes its size: made
  // larger, it shows the whole question.
  uitest::xdotool(x, "windowsize " + std::to_string(window) + " 900 600");
  dbl.waitFor([] { return false; }, 800);  // the question fades in
  if (shot)
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + shot));
}

TEST(SessionAudio, TheQuestionAnsweredPlaysTheServersSound) {
  aud::test::PulseServer pulse{{"Test Speakers"}};
  ASSERT_TRUE(pulse.started()) << "the test's pulseaudio";
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  // Shared with the second connection process below.
  uitest::Profile profile;
  // One double's loop at a time: the second one's starts once this goes.
  auto first = std::make_unique<AudioDouble>();
  AudioDouble& dbl = *first;
  uitest::AppRun app(x, sessionTo(dbl, {profile.env()}));
  signInToTheQuestion(x, dbl, app, "session-audio-question-light.png");
  if (HasFatalFailure()) return;
  EXPECT_LT(heard(dbl, pulse, dir, 0), 0.01) << "silence before the answer";
  ASSERT_EQ(app.linkCommand("click audioQuestionYes"), "1\n\n");
  // The double never confirmed the pause, so there is nothing to resume: it
  // sent on, and the viewer plays it at the chosen volume.
  // Sent at 0.354 RMS. The test build of qtmconnect under load lets the
  // sound server's stream run dry now and then (the player starts again at
  // the threshold), so what is heard is clearly the sine but with gaps.
  const double rms = heard(dbl, pulse, dir, 1);
  EXPECT_GT(rms, 0.1) << "the sine after the answer";
  EXPECT_LT(rms, 0.4) << "the sine after the answer";
  // The toolbar's button mutes again: a PAUSE at the double.
  const int before = dbl.pauses;
  ASSERT_EQ(app.linkCommand("click toolbarAudioButton"), "1\n\n");
  EXPECT_TRUE(dbl.waitFor([&] { return dbl.pauses > before; }, 20000)) << "a PAUSE after muting";
  ASSERT_EQ(app.linkCommand("click toolbarAudioButton"), "1\n\n");
  const std::string settings = profile.folder(app.home()) + "/config.d/qtmconnect";
  app.stop();
  first.reset();
  // Kept for the next process (the toolbar saves what it sets too, and it
  // unmuted last).
  EXPECT_NE(io::test::readFile(settings).find("AudioVolume=100"), std::string::npos)
      << io::test::readFile(settings);

  // A second connection process of the profile plays at once and asks
  // nothing.
  AudioDouble again;
  uitest::AppRun second(x, sessionTo(again, {profile.env()}));
  signIn(again, second);
  if (HasFatalFailure()) return;
  const double rmsAgain = heard(again, pulse, dir, 2);
  EXPECT_GT(rmsAgain, 0.1) << "the sine at once\n" << second.log();
  EXPECT_LT(rmsAgain, 0.4) << "the sine at once";
  EXPECT_EQ(again.pauses, 0) << "a PAUSE at the double";
  EXPECT_FALSE(shown(second, "audioQuestion")) << "the question, asked again";
  second.stop();
  again.finish();
}

TEST(SessionAudio, TheQuestionInTheDarkTheme) {
  aud::test::PulseServer pulse{{"Test Speakers"}};
  ASSERT_TRUE(pulse.started()) << "the test's pulseaudio";
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  AudioDouble dbl;
  uitest::AppRun app(x, sessionTo(dbl, {"GTK_THEME=Adwaita:dark"}));
  signInToTheQuestion(x, dbl, app, "session-audio-question-dark.png");
  app.stop();
  dbl.finish();
}

// The sound playing, PulseAudio goes: the session's window says that the
// sound stopped and why (before, the sound went quiet and nothing was
// said); PulseAudio back, the sine is heard again within seconds (before,
// after the player's pause of up to a minute) and the box goes.
void soundLostAndBack(const char* theme, const char* shot) {
  aud::test::PulseServer pulse{{"Test Speakers"}};
  ASSERT_TRUE(pulse.started()) << "the test's pulseaudio";
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  AudioDouble dbl;
  uitest::AppRun app(
      x, sessionTo(dbl, theme ? std::vector<std::string>{theme} : std::vector<std::string>{}));
  signInToTheQuestion(x, dbl, app, nullptr);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(app.linkCommand("click audioQuestionYes"), "1\n\n");
  EXPECT_GT(heard(dbl, pulse, dir, 0), 0.1) << "the sine before PulseAudio goes";

  pulse.kill();
  const std::string text = "The sound stopped: PulseAudio";
  std::string state;
  ASSERT_TRUE(dbl.waitFor(
      [&] {
        state = app.linkCommand("state msgBoxText", 5000);
        return state.find(text) != std::string::npos;
      },
      30000))
      << "waited for the message \"" << text << "...\"; the box says: " << state << "\n"
      << app.log();
  const unsigned long window = app.waitForWindow();
  dbl.waitFor([] { return false; }, 800);  // the box fades in
  EXPECT_TRUE(
      uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + shot));

  ASSERT_TRUE(pulse.restart()) << "the test's pulseaudio again";
  const int64_t back = plat::monotonicNow();
  EXPECT_TRUE(dbl.waitFor([&] { return !shown(app, "msgBoxText"); }, 30000))
      << "the box to go once the sound plays again\n"
      << app.log();
  const int64_t ms = (plat::monotonicNow() - back) / plat::kTicksPerMs;
  EXPECT_LT(ms, 10000) << "the sound back " << ms
                       << " ms after PulseAudio: the viewer looks for it once a second";
  EXPECT_GT(heard(dbl, pulse, dir, 1), 0.1) << "the sine after PulseAudio's return";
  app.stop();
  dbl.finish();
}

TEST(SessionAudio, ASoundServerLostIsSaidAndItsReturnPlaysAgain) {
  soundLostAndBack(nullptr, "session-audio-stopped-light.png");
}

TEST(SessionAudio, ASoundServerLostInTheDarkTheme) {
  soundLostAndBack("GTK_THEME=Adwaita:dark", "session-audio-stopped-dark.png");
}

}  // namespace
