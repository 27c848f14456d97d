// qtmconnect by the UDP connection method alone (EnableUdpRfb=Force) against
// the version-6 double behind SCTP over UDP: after the identity and password
// questions of its RA4 suite, the window shows the double's desktop,
// delivered as RTP video, and the session information names it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SctpUdpListener.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "V6RA4Server.h"
#include "io/FdManager.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr int kW = 160, kH = 100;

// A gradient under a checker of 20-pixel squares (blue, green, red).
void colourAt(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(x * 255 / kW);
  bgr[1] = static_cast<uint8_t>(y * 255 / kH);
  bgr[2] = static_cast<uint8_t>(((x / 20) + (y / 20)) & 1 ? 230 : 20);
}

// The double and the SCTP-over-UDP listener in front of it, on the test's
// own loop, which every wait of the test turns; once the double has sent
// its Init, it sends its picture as a whole frame every 250 ms.
class UdpDouble {
 public:
  UdpDouble() {
    v6_.width = kW;
    v6_.height = kH;
    v6_.fmtp = "sprop-enc=0,16;sprop-pf=24/32,le,255,16,255,8,255,0;sprop-init-size=" +
               std::to_string(kW) + "," + std::to_string(kH);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        uint8_t c[3];
        colourAt(x, y, c);
        picture_.setPixel(plat::Point(x, y),
                          uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16);
      }
    v6_.media = listener_.mediaChannel();
    server_.run([this](Peer& peer) {
      try {
        v6_.serve(peer);
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
  }
  ~UdpDouble() { finish(); }

  int port() const { return listener_.port(); }
  // The association ended (the viewer's close crossed it).
  bool ended() { return listener_.ended(); }
  bool opened() const { return v6_.opened; }
  int framesSent() const { return framesSent_; }
  rfb::Version agreed() const { return v6_.opened ? v6_.agreed : rfb::Version(); }
  // What the double and its listener have seen, for a failure's report.
  std::string describe() {
    return "associated " + std::to_string(listener_.associated()) + ", datagrams carried " +
           std::to_string(listener_.carried()) + ", server: " + server_.error();
  }
  // Turns the loop for about ms, sending a frame when one is due.
  void turn(int ms) {
    vwrtest::runUntil(
        loop_, [] { return false; }, ms);
    if (!v6_.opened || !v6_.protectedMedia || plat::monotonicNow() < nextFrame_) return;
    if (framesSent_ == 0) v6_.protectedMedia->setHandler(&drain_);
    frames_.send(*v6_.protectedMedia, picture_);
    framesSent_++;
    nextFrame_ = plat::monotonicNow() + 250 * plat::kTicksPerMs;
  }
  // Waits for done, turning the loop; false at the limit.
  bool waitFor(const std::function<bool()>& done, int limitMs) {
    const int64_t end = plat::monotonicNow() + int64_t(limitMs) * plat::kTicksPerMs;
    while (!done()) {
      if (plat::monotonicNow() > end) return false;
      turn(50);
    }
    return true;
  }
  // The viewer's close crosses the association; the double then ends,
  // before its channel goes.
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
  // Drains the viewer's receiver reports.
  struct Drain : io::DgramHandler {
    void dgramReadable(io::Dgram* d) override {
      while (d->receive().length > 0) {
      }
    }
  };

  io::FdSelectManager loop_;
  ScriptedRfbServer server_{ScriptedRfbServer::Transport::SocketPair, 120000};
  rfbtest::SctpUdpListener listener_{server_.takeClientFd(), {}};
  rfbsectest::V6RA4Server v6_;
  rfb::ManagedPixelBuffer picture_{rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, kW, kH)};
  rfbsectest::RtpFrames frames_;
  Drain drain_;
  int framesSent_ = 0;
  int64_t nextFrame_ = 0;
  bool finished_ = false;
};

bool waitForControl(UdpDouble& dbl, uitest::AppRun& app, const std::string& key,
                    int limitMs = 60000) {
  return dbl.waitFor([&] { return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0; },
                     limitMs);
}

// The label a keyed text shows; empty when none.
std::string labelOf(uitest::AppRun& app, const std::string& key) {
  const std::string state = app.linkCommand("state " + key, 5000);
  const size_t at = state.find("\nlabel ");
  if (at == std::string::npos) return "";
  return state.substr(at + 7, state.find('\n', at + 7) - at - 7);
}

// Where in the window the picture shows whole (a few pixels may lie under
// the floating toolbar button); false when nowhere.
bool findPicture(const std::string& display, unsigned long window) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h)) return false;
  uint8_t first[3];
  colourAt(0, 0, first);
  for (int y0 = 0; y0 + kH <= h; y0++)
    for (int x0 = 0; x0 + kW <= w; x0++) {
      const uint32_t v = px[size_t(y0) * w + size_t(x0)];
      const uint8_t got[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
      if (std::memcmp(got, first, 3) != 0) continue;
      long diff = 0;
      for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
          uint8_t want[3];
          colourAt(x, y, want);
          const uint32_t p = px[size_t(y0 + y) * w + size_t(x0 + x)];
          const uint8_t g[3] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
          diff += std::memcmp(g, want, 3) != 0;
        }
      if (diff * 50 < long(kW) * kH) return true;
    }
  return false;
}

TEST(UdpRfbV6, ForcedUdpShowsTheDesktopAsRtpVideo) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  UdpDouble dbl;
  uitest::AppRun app(x, {true,
                         {"127.0.0.1::" + std::to_string(dbl.port()), "EnableUdpRfb=Force",
                          "RsaModulusBits=1024"}});
  // The suite presents the double's identity, then method 1 asks.
  ASSERT_TRUE(waitForControl(dbl, app, "identityDialog")) << "the identity's question\n"
                                                          << dbl.describe();
  ASSERT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  if (!waitForControl(dbl, app, "authScreenUserNameInputFieldTextField", 20000))
    uitest::saveWindowPng(x.display(), app.waitForWindow(),
                          std::string(QTM_SCREENSHOT_DIR) + "/failed-udp-rfb-v6.png");
  ASSERT_TRUE(waitForControl(dbl, app, "authScreenUserNameInputFieldTextField", 1000))
      << "the user name's question\n"
      << dbl.describe();
  EXPECT_EQ(app.linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField secret"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(dbl.waitFor([&] { return dbl.opened(); }, 60000)) << "the double's Init\n"
                                                                << dbl.describe() << app.log();
  EXPECT_EQ(dbl.agreed(), rfb::Version(6, 0));
  uitest::progress("the double sent its Init at 6.0");

  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  const bool shown = dbl.waitFor([&] { return findPicture(x.display(), window); }, 60000);
  const std::string dir = QTM_SCREENSHOT_DIR;
  uitest::saveWindowPng(x.display(), window, dir + "/udp-rfb-v6-desktop.png");
  ASSERT_TRUE(shown) << "the double's picture in the window (" << dbl.framesSent()
                     << " frames sent)\n"
                     << app.log();
  uitest::progress("the picture shows after %d frames", dbl.framesSent());

  ASSERT_EQ(app.linkCommand("click toolbarMenuButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(dbl, app, "toolbarMenu_sessionInfo"));
  ASSERT_EQ(app.linkCommand("click toolbarMenu_sessionInfo"), "1\n\n");
  ASSERT_TRUE(waitForControl(dbl, app, "sessionInfoDialog")) << app.log();
  // The rows fill in as the session's facts arrive.
  std::string encoding, version;
  EXPECT_TRUE(dbl.waitFor(
      [&] {
        for (int i = 0; i < 20; i++) {
          const std::string key = "sessionInfoRow" + std::to_string(i);
          const std::string value = labelOf(app, key + "Value");
          if (value == "RFB (RTP)") encoding = labelOf(app, key + "Label");
          if (value == "6.0") version = labelOf(app, key + "Label");
        }
        return !encoding.empty() && !version.empty();
      },
      30000))
      << "rows with \"RFB (RTP)\" and \"6.0\"";
  EXPECT_NE(encoding.find("encoding"), std::string::npos) << encoding;
  EXPECT_NE(version.find("version"), std::string::npos) << version;
  uitest::saveWindowPng(x.display(), window, dir + "/udp-rfb-v6-session-info.png");
  // Quitting the viewer ends the association at once, as closing a TCP
  // connection would.
  app.stop();
  EXPECT_TRUE(dbl.waitFor([&] { return dbl.ended(); }, 5000))
      << "the association's end after the viewer quit\n"
      << dbl.describe();
  dbl.finish();
}

}  // namespace
