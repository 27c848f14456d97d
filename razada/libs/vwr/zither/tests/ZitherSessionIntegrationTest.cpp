/*
 * Runs a whole viewer session against a scripted server on the loopback address, with headless
 * windows in place of real ones. The server script follows the client's pixel format, sends one
 * painted rectangle after the first update request, and then records key events until the client
 * leaves. Tests turn the client's event loop until a condition holds, then check the texture and
 * the messages its window received. The recorded keys are compared only after finish() has closed
 * the session and waited for the server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/CSession.h"
#include "zither/CDesktopSurfacesZither.h"
#include "zither/CModuleZitherSendCad.h"
#include "zither/CSurfaceZither.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// Keeps the two callbacks in one list, so that a test can check their order as well as their
// number.
struct UiEvents : vwr::CModule {
  using CModule::CModule;
  void sessionStarted() override { order.push_back("started"); }
  void uiEvent() override { order.push_back("ui"); }
  std::vector<std::string> order;
};

// Given as left, top, right and bottom: 30 pixels wide and 10 high. The picture test samples (20,
// 25), which lies inside.
const rfb::Rect kPainted(10, 20, 40, 30);

// A session shown through headless interface windows, connected to a
// server that paints one rectangle and then keeps every key it is sent.
struct ShownSession {
  // Members are destroyed in reverse order, so the windows and the event loop outlive the session
  // that uses them.
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  UiEvents ui{&session};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  std::vector<std::string> keys;  // read once the server has ended
  std::atomic<size_t> keysSeen{0};

  ShownSession() {
    rfbtest::useEnglishTexts();
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session.registerModule(&module, true);
    session.registerModule(&ui, true);
    session.setAutoReconnectAllowed(false);
    // A fixed level: the format stays what the first request asked.
    session.config().set("Quality", "High", 10);
    session.setDesktop(vwr::makeZitherDesktop(&session));
    server.run([this](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
      // In RFB, type 0 is SetPixelFormat and type 3 is FramebufferUpdateRequest. The last format
      // received before the first request decides how the rectangle's raw pixels are laid out; if
      // none comes, rgb888 stays.
      for (;;) {
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (r.type == 0) pf = r.pf;
        if (r.type == 3) break;
      }
      // The square has its own origin at (0, 0); only the rectangle given to rawUpdate places it
      // on the desktop. With 32-bit pixels its image takes 30 * 10 * 4 = 1200 bytes.
      rfb::ManagedPixelBuffer square(pf, rfb::Rect(0, 0, kPainted.width(), kPainted.height()));
      square.fillRect(square.getRect(), square.pixelFromRGB(rfb::Rgb{200, 100, 50}));
      std::vector<uint8_t> pixels(size_t(square.width()) * size_t(square.height()) *
                                  size_t(pf.bpp / 8));
      square.getImage(pixels.data(), square.getRect());
      peer.rawUpdate({{kPainted, pixels}});
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          // Type 4 is RFB's KeyEvent. Other messages, such as further update requests, are read
          // and dropped so that they don't end up among the keys.
          if (r.type != 4) continue;
          char line[32];
          std::snprintf(line, sizeof line, "0x%x %d", r.key, r.down ? 1 : 0);
          keys.push_back(line);
          // Counted after the key is stored. The atomic count can be polled while the server still
          // runs; the vector itself has no lock and must wait for the server's end.
          keysSeen++;
        }
      } catch (const plat::Exception&) {
        // The client went away.
      }
    });
    // Comes last because connecting needs the connector, the modules, the desktop and the server
    // script set up above.
    session.connect();
  }
  // The modules are declared after the session and so destroyed before it; unregistering them here
  // keeps the session from holding pointers to modules that are gone.
  ~ShownSession() {
    session.registerModule(&ui, false);
    session.registerModule(&module, false);
    io::IpResolverMgr::resetInstance();
  }
  vwr::CSurfaceZither& mainSurface() {
    return static_cast<vwr::CSurfaceZither&>(*session.desktop().surfaces().at(0));
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  // Closing comes before waiting because the server's key loop ends only when a read fails, which
  // happens once the client has left.
  void finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

TEST(ZitherSession, TheServersPictureReachesTheWindowsTexture) {
  ShownSession t;
  ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; }));
  EXPECT_EQ(t.ui.order, (std::vector<std::string>{"started", "ui"}));
  // The texture shows the framebuffer's own bytes, which the decoders
  // write before the window hears of the frame: both are waited for.
  auto painted = [&] {
    int64_t id = t.mainSurface().textureId();
    // A texture that is not registered yet, or has no frame marked, is not read; the loop simply
    // tries again.
    if (!t.w.main.isRegistered(id) || t.w.main.framesMarked(id) < 1) return false;
    ztw::test::Bytes frame = t.w.main.readFrame(id);
    // Four bytes per pixel in blue, green, red order: row 25, column 20 of a 640-wide frame starts
    // at (16000 + 20) * 4 = 64080.
    size_t at = (size_t(25) * 640 + 20) * 4;
    return frame.size() == size_t(640) * 480 * 4 && frame[at] == 50 && frame[at + 1] == 100 &&
           frame[at + 2] == 200;
  };
  ASSERT_TRUE(t.runUntil(painted));
  int64_t id = t.mainSurface().textureId();
  EXPECT_GE(t.w.main.framesMarked(id), 1);
  auto info = t.w.received(0, vwr::ZitherSurfaceChannels::kTextureInfoChannel);
  ASSERT_FALSE(info.empty());
  V::List want{V(id),           V(int32_t(640)), V(int32_t(480)), V(int32_t(640)),
               V(int32_t(480)), V(int32_t(0)),   V(int32_t(0))};
  EXPECT_EQ(info.back().second, V(want));
  // The desktop's name is the window's title.
  std::string title;
  // The title may be sent more than once, so the last one counts.
  for (const auto& c : t.w.received(0, vwr::ZitherSurfaceChannels::kDesktopWindowChannel))
    if (c.first == "setTitle") title = c.second.getString().c_str();
  EXPECT_EQ(title, "scripted");
  t.finish();
}

TEST(ZitherSession, CtrlAltDelFromAnyWindowReachesTheServer) {
  ShownSession t;
  cmisc::CModuleZitherSendCad cad(&t.session);
  ASSERT_TRUE(t.runUntil([&] { return t.module.started == 1; }));
  t.session.setMonitors({{rfb::Rect(0, 0, 320, 480), "a"}, {rfb::Rect(320, 0, 640, 480), "b"}});
  t.session.desktop().showMonitorInOwnWindow(1);
  t.w.announce(1);

  for (int64_t window : {0, 1}) {
    ztw::test::DecodedReply r = ztw::test::decodeReply(
        t.w.engine(window)->call(cmisc::CModuleZitherSendCad::kChannel, "sendKeyCombo", V()).reply);
    EXPECT_EQ(r.kind, ztw::test::DecodedReply::kSuccess) << window;
  }
  // Closing before the server has read them would lose them.
  EXPECT_TRUE(t.runUntil([&] { return t.keysSeen.load() == 12; }))
      << "waited for the server to read 12 key events, it read " << t.keysSeen.load();
  t.finish();
  // X11 key codes for left Ctrl, left Alt and Delete, pressed in that order and released in
  // reverse. That makes six events for each window, hence the twelve awaited above, and the two
  // windows' sequences must not mix.
  const std::vector<std::string> once = {"0xffe3 1", "0xffe9 1", "0xffff 1",
                                         "0xffff 0", "0xffe9 0", "0xffe3 0"};
  std::vector<std::string> want = once;
  want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(t.keys, want);
}

}  // namespace
