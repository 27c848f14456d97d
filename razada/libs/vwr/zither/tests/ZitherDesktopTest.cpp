#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "rfb/PixelFormat.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"
#include "zither/CDesktopSurfacesZither.h"
#include "zither/CModuleZitherSendCad.h"
#include "zither/CModuleZitherbumpScrollSpeed.h"
#include "zither/CSurfaceZither.h"
#include "zitherWrapper/TextureDestroyer.h"

namespace {

using V = ztw::DataTypesVariant;
using vwr::ZitherSurfaceChannels;
using ztw::Pair;
using ztw::test::DecodedReply;
using ztw::test::HeadlessEngine;

constexpr const char* kEvents = ZitherSurfaceChannels::kWindowEventsChannel;
constexpr const char* kTexInfo = ZitherSurfaceChannels::kTextureInfoChannel;
constexpr const char* kDesktopWindow = ZitherSurfaceChannels::kDesktopWindowChannel;

// Counts what the session tells its modules about its windows.
struct WindowModule : vwr::CModule {
  using CModule::CModule;
  void currentSurfaceChanged() override { changed++; }
  void windowResized() override { resized++; }
  int changed = 0;
  int resized = 0;
};

V ints(std::initializer_list<int64_t> values) {
  V::List l;
  bool first = true;
  for (int64_t v : values) {
    if (first)
      l.emplace_back(v);
    else
      l.emplace_back(static_cast<int32_t>(v));
    first = false;
  }
  return V(std::move(l));
}

V doubles(double a, double b) { return V(V::List{V(a), V(b)}); }

// A 200 x 100 desktop of two monitors side by side, shown through
// headless interface windows.
struct ZitherDesktop {
  ztw::test::HeadlessWindows w;
  ztw::MultiWindowManager& manager = ztw::MultiWindowManager::inst();
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  WindowModule module{&session};
  vwr::CDesktopSurfacesZither* desktop;

  ZitherDesktop() {
    session.registerModule(&module, true);
    session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
    session.setDesktopSize(nullptr, rfb::Point(200, 100));
    paint();
    session.setMonitors({{rfb::Rect(0, 0, 100, 100), "a"}, {rfb::Rect(100, 0, 200, 100), "b"}});
    auto d = vwr::makeZitherDesktop(&session);
    desktop = static_cast<vwr::CDesktopSurfacesZither*>(d.get());
    session.setDesktop(std::move(d));
  }
  ~ZitherDesktop() { session.registerModule(&module, false); }

  // Each pixel's colour tells where it is.
  void paint(int32_t height = 100) {
    auto& fb = const_cast<rfb::ManagedPixelBuffer&>(session.framebuffer());
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < 200; x++)
        fb.setPixel(rfb::Point(x, y), fb.pixelFromRGB(rfb::Rgb{x, y, 7}));
  }
  vwr::CSurfaceZither& surface(size_t i) {
    return static_cast<vwr::CSurfaceZither&>(*session.desktop().surfaces().at(i));
  }
  std::vector<std::pair<std::string, V>> received(int64_t id, const char* channel) {
    return w.received(id, channel);
  }
  DecodedReply event(int64_t id, const char* method, const V& args = V()) {
    return ztw::test::decodeReply(w.engine(id)->call(kEvents, method, args).reply);
  }
};

// Until the server has sized the desktop the window keeps its own size: a
// 1 x 1 stand-in would make a window no one can read.
TEST(ZitherDesktop, NoWindowSizeIsAskedForBeforeTheDesktopHasOne) {
  ztw::test::HeadlessWindows w;
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  session.setDesktop(vwr::makeZitherDesktop(&session));
  auto sizes = [&] {
    std::vector<V> asked;
    for (const auto& call : w.received(0, kDesktopWindow))
      if (call.first == "updateWindowSize") asked.push_back(call.second);
    return asked;
  };
  EXPECT_EQ(sizes().size(), 0u);
  session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
  session.setDesktopSize(nullptr, rfb::Point(200, 100));
  ASSERT_EQ(sizes().size(), 1u);
  EXPECT_EQ(sizes()[0], V(V::List{V(int32_t(200)), V(int32_t(100))}));
}

TEST(ZitherDesktop, TheMainWindowGetsItsTextureInformationAfterTheFirstFrame) {
  ZitherDesktop t;
  ASSERT_EQ(t.session.desktop().surfaces().size(), 1u);
  vwr::CSurfaceZither& s = t.surface(0);
  EXPECT_EQ(s.windowId(), 0);
  ASSERT_TRUE(t.w.main.isRegistered(s.textureId()));
  // Made with the whole desktop drawn: the frame is there, and so is its notice.
  auto info = t.received(0, kTexInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].first, "updateTextureInfo");
  EXPECT_EQ(info[0].second, ints({s.textureId(), 200, 100, 200, 100, 0, 0}));
  EXPECT_GE(t.w.main.framesMarked(s.textureId()), 1);
  const auto& stored = t.manager.textureInfos().at(0);
  EXPECT_EQ(stored.textureSize, (Pair{200, 100}));
  EXPECT_EQ(stored.visibleSize, (Pair{200, 100}));

  // The texture holds the framebuffer as BGRA.
  ztw::test::Bytes frame = t.w.main.readFrame(s.textureId());
  ASSERT_EQ(frame.size(), 200u * 100u * 4u);
  const size_t at = (size_t(42) * 200 + 150) * 4;
  EXPECT_EQ(frame[at + 0], 7);    // blue
  EXPECT_EQ(frame[at + 1], 42);   // green
  EXPECT_EQ(frame[at + 2], 150);  // red

  // Later frames are noticed, without new information.
  int frames = t.w.main.framesMarked(s.textureId());
  t.session.desktop().redraw(rfb::Region(rfb::Rect(10, 10, 20, 20)));
  EXPECT_EQ(t.w.main.framesMarked(s.textureId()), frames + 1);
  EXPECT_EQ(t.received(0, kTexInfo).size(), 1u);
}

// The window copies and paints only what changed: each rectangle of a
// redraw on its own, a region in many pieces as the box around it.
TEST(ZitherDesktop, TheTextureHearsEachChangedRectangle) {
  using Damage = std::vector<std::array<int32_t, 4>>;
  ZitherDesktop t;
  const int64_t id = t.surface(0).textureId();
  t.w.main.takeDamage(id);
  rfb::Region corners(rfb::Rect(0, 0, 10, 10));
  corners.assignUnion(rfb::Rect(150, 80, 160, 90));
  t.session.desktop().redraw(corners);
  EXPECT_EQ(t.w.main.takeDamage(id), (Damage{{0, 0, 10, 10}, {150, 80, 10, 10}}));

  rfb::Region dots;
  for (int32_t i = 0; i < 20; i++) dots.assignUnion(rfb::Rect(i * 8, i * 4, i * 8 + 2, i * 4 + 2));
  t.session.desktop().redraw(dots);
  EXPECT_EQ(t.w.main.takeDamage(id), (Damage{{0, 0, 154, 78}}));
}

TEST(ZitherDesktop, WindowEventsReachTheManagerAndTheSession) {
  ZitherDesktop t;
  int64_t texture = t.surface(0).textureId();
  t.w.clearSent();

  EXPECT_EQ(t.event(0, "clientSurfaceResized", doubles(1280.9, 719.5)).kind,
            DecodedReply::kSuccess);
  EXPECT_EQ(t.manager.windowSizes().at(0), (Pair{1280, 719}));
  EXPECT_EQ(t.surface(0).clientSize(), (Pair{1280, 719}));
  EXPECT_EQ(t.module.resized, 1);
  // A desktop that fits is shown whole by the default scaling; "Fit" fills the window.
  auto info = t.received(0, kTexInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].second, ints({texture, 200, 100, 200, 100, 0, 0}));
  t.session.config().set("Scaling", "Fit", 20);
  t.session.settingsChanged();
  EXPECT_EQ(t.received(0, kTexInfo).back().second, ints({texture, 200, 100, 1280, 719, 0, 0}));

  EXPECT_EQ(t.event(0, "windowMoved", doubles(-20.7, 300.2)).kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.manager.getWindowPosition(0), (Pair{-20, 300}));

  std::vector<std::pair<int64_t, bool>> focus;
  ztw::Subscription s = t.manager.addWindowFocusListener([&](int64_t id, bool on) {
    focus.push_back({id, on});
  });
  EXPECT_EQ(t.event(0, "windowFocused").kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.event(0, "windowBlurred").kind, DecodedReply::kSuccess);
  EXPECT_EQ(focus, (std::vector<std::pair<int64_t, bool>>{{0, true}, {0, false}}));
  EXPECT_EQ(t.module.changed, 1);
  EXPECT_EQ(t.desktop->focused(), nullptr);

  // The session's own window stays; closing the session is the interface's own call.
  EXPECT_EQ(t.event(0, "windowClosed").kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.session.desktop().surfaces().size(), 1u);
}

TEST(ZitherDesktop, ValuesTheWindowCannotTakeGetTheErrorReply) {
  ZitherDesktop t;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    const char* method;
    V args;
  } cases[] = {
      {"integers", "clientSurfaceResized", V(V::List{V(int32_t(10)), V(int32_t(10))})},
      {"one value", "clientSurfaceResized", V(V::List{V(10.0)})},
      {"three values", "clientSurfaceResized", V(V::List{V(1.0), V(2.0), V(3.0)})},
      {"no list", "clientSurfaceResized", V()},
      {"negative", "clientSurfaceResized", doubles(-5, 10)},
      {"too large", "clientSurfaceResized", doubles(10, 1e9)},
      {"not a number", "clientSurfaceResized", doubles(nan, 10)},
      {"far away", "windowMoved", doubles(1e7, 0)},
      {"strings", "windowMoved", V(V::List{V("1"), V("2")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t.event(0, c.method, c.args).kind, DecodedReply::kError);
  }
  EXPECT_TRUE(t.manager.windowSizes().empty());
  EXPECT_EQ(t.surface(0).clientSize(), (Pair{0, 0}));
}

TEST(ZitherDesktop, AMonitorOfItsOwnGetsASubWindow) {
  ZitherDesktop t;
  t.session.desktop().showMonitorInOwnWindow(1);
  ASSERT_EQ(t.session.desktop().surfaces().size(), 2u);
  vwr::CSurfaceZither& sub = t.surface(1);
  EXPECT_EQ(sub.windowId(), 1);
  EXPECT_EQ(sub.monitor(), 1);
  ASSERT_TRUE(t.w.manager.holds(1));
  EXPECT_EQ(t.w.factory.made[1].position, (Pair{10, 10}));
  EXPECT_EQ(t.w.factory.made[1].size, (Pair{1280, 720}));
  HeadlessEngine* e = t.w.engine(1);
  EXPECT_EQ(e->entryArgs(), (std::vector<plat::String>{plat::String("connectedViewerSubWindow"),
                                                       plat::String("1")}));
  // Its texture lives in its own window's engine and shows the monitor.
  EXPECT_TRUE(e->isRegistered(sub.textureId()));
  ztw::test::Bytes frame = e->readFrame(sub.textureId());
  ASSERT_EQ(frame.size(), 100u * 100u * 4u);
  EXPECT_EQ(frame[2], 100);  // red of (100, 0)
  EXPECT_EQ(t.received(1, kTexInfo).back().second,
            ints({sub.textureId(), 100, 100, 100, 100, 100, 0}));
  EXPECT_EQ(t.received(1, kDesktopWindow).front().first, "setTitle");

  // Once its interface has started it hears again what the window shows.
  e->call(ztw::MultiWindowManager::kManagerChannel, "updateExtraDecorationSize",
          V(V::List{V(int32_t(1)), V(0.0), V(30.0)}));
  e->clearSent();
  size_t toMain = t.received(0, kDesktopWindow).size();
  t.w.announce(1);
  auto shown = t.received(1, kDesktopWindow);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, "setTitle");
  EXPECT_STREQ(shown[0].second.getString().c_str(), " - 2");
  EXPECT_EQ(shown[1].first, "updateWindowSize");
  EXPECT_EQ(shown[1].second, V(V::List{V(int32_t(100)), V(int32_t(130))}));
  EXPECT_EQ(t.received(1, kTexInfo).size(), 1u);
  EXPECT_EQ(t.received(0, kDesktopWindow).size(), toMain);

  // The desktop's name becomes the titles.
  t.session.desktop().nameChanged("office");
  EXPECT_STREQ(t.received(1, kDesktopWindow).back().second.getString().c_str(), "office - 2");
  EXPECT_STREQ(t.received(0, kDesktopWindow).back().second.getString().c_str(), "office");

  // Focus in the sub-window makes its surface the current one.
  EXPECT_EQ(t.event(1, "windowFocused").kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.desktop->focused(), &sub);
  EXPECT_EQ(t.manager.focusOrder().front(), 1);
}

TEST(ZitherDesktop, ClosingTheSubWindowOrTheMonitorsOwnViewEndsTheOther) {
  ZitherDesktop t;
  int64_t mainTexture = t.surface(0).textureId();
  t.session.desktop().showMonitorInOwnWindow(1);
  t.w.announce(1);
  int closed = 0;
  ztw::Subscription s = t.manager.addWindowClosedListener([&](int64_t) { closed++; });

  // The interface closes its window: the monitor leaves the set.
  EXPECT_EQ(t.event(1, "windowClosed").kind, DecodedReply::kSuccess);
  EXPECT_FALSE(t.w.manager.holds(1));
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(t.desktop->ownWindows().empty());
  EXPECT_EQ(t.session.desktop().surfaces().size(), 1u);
  // The main surface stayed as it was.
  EXPECT_EQ(t.surface(0).textureId(), mainTexture);

  // A new window has a new id; leaving the monitor's own view closes it.
  t.session.desktop().showMonitorInOwnWindow(1);
  EXPECT_EQ(t.surface(1).windowId(), 2);
  t.session.desktop().showMonitorInOwnWindow(-1);
  EXPECT_FALSE(t.w.manager.holds(2));
  EXPECT_EQ(closed, 2);

  // Closed by the host (the window's close button): the same.
  t.session.desktop().showMonitorInOwnWindow(0);
  ASSERT_TRUE(t.w.manager.holds(3));
  t.manager.closeWindow(3);
  EXPECT_TRUE(t.desktop->ownWindows().empty());
  EXPECT_EQ(t.session.desktop().surfaces().size(), 1u);
  EXPECT_EQ(closed, 3);
}

TEST(ZitherDesktop, TheMainSurfaceKeepsItsWindowAndChangesTextureOnlyWithItsSize) {
  ZitherDesktop t;
  int64_t first = t.surface(0).textureId();
  t.session.setMonitors(t.session.monitors());  // a layout with nothing new
  EXPECT_EQ(t.surface(0).textureId(), first);

  t.session.desktop().showSingleMonitor(1);
  ASSERT_EQ(t.session.desktop().surfaces().size(), 1u);
  vwr::CSurfaceZither& s = t.surface(0);
  EXPECT_EQ(s.windowId(), 0);
  EXPECT_NE(s.textureId(), first);
  // The old texture waits until the engine lets it go.
  EXPECT_TRUE(ztw::TextureDestroyer::instance().isParked(0, first));
  EXPECT_TRUE(t.w.main.unregistering().count(first));
  EXPECT_EQ(t.received(0, kTexInfo).back().second,
            ints({s.textureId(), 100, 100, 100, 100, 100, 0}));
  t.w.main.letGoAll();
  EXPECT_FALSE(ztw::TextureDestroyer::instance().isParked(0, first));

  // Same size, another place: the texture stays, its offset is told.
  int64_t second = s.textureId();
  t.session.desktop().showSingleMonitor(0);
  EXPECT_EQ(t.surface(0).textureId(), second);
  EXPECT_EQ(t.received(0, kTexInfo).back().second, ints({second, 100, 100, 100, 100, 0, 0}));
}

// The whole desktop in the texture's own byte order is shown from the
// framebuffer's bytes, with no copy; any other format, or a part of the
// desktop, is copied into the texture's own.
TEST(ZitherDesktop, TheWholeDesktopIsShownFromTheFramebufferItself) {
  ZitherDesktop t;
  t.session.desktop().showMonitorInOwnWindow(-1);
  ASSERT_EQ(t.session.desktop().surfaces().size(), 1u);
  auto bytesOf = [](const rfb::PixelBuffer& pb) {
    int32_t stride = 0;
    return pb.getPixelsR(pb.getRect(), &stride);
  };
  auto pixelAt = [&](int x, int y) {
    ztw::test::Bytes frame = t.w.main.readFrame(t.surface(0).textureId());
    const size_t at = (size_t(y) * 200 + size_t(x)) * 4;
    return std::array<int, 3>{frame.at(at + 2), frame.at(at + 1), frame.at(at)};
  };
  EXPECT_EQ(bytesOf(t.surface(0).texture()), bytesOf(t.session.framebuffer()));
  EXPECT_EQ(pixelAt(150, 42), (std::array<int, 3>{150, 42, 7}));

  // Red in the low byte: copied, in the texture's colours.
  const int64_t shared = t.surface(0).textureId();
  t.session.pixelFormatChanged(nullptr, rfb::PixelFormat::bgr888());
  t.paint();
  t.session.desktop().redraw(rfb::Region(rfb::Rect(0, 0, 200, 100)));
  EXPECT_NE(t.surface(0).textureId(), shared);
  EXPECT_NE(bytesOf(t.surface(0).texture()), bytesOf(t.session.framebuffer()));
  EXPECT_EQ(pixelAt(150, 42), (std::array<int, 3>{150, 42, 7}));

  // Back: shared again, and a change of the framebuffer shows at once.
  t.session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
  t.paint();
  t.session.desktop().redraw(rfb::Region(rfb::Rect(0, 0, 200, 100)));
  EXPECT_EQ(bytesOf(t.surface(0).texture()), bytesOf(t.session.framebuffer()));
  EXPECT_EQ(pixelAt(10, 20), (std::array<int, 3>{10, 20, 7}));

  // A new size is a new texture over the framebuffer's new bytes.
  const int64_t before = t.surface(0).textureId();
  t.session.setDesktopSize(nullptr, rfb::Point(200, 60));
  t.paint(60);
  t.session.desktop().redraw(rfb::Region(rfb::Rect(0, 0, 200, 60)));
  EXPECT_NE(t.surface(0).textureId(), before);
  EXPECT_EQ(bytesOf(t.surface(0).texture()), bytesOf(t.session.framebuffer()));
  EXPECT_EQ(pixelAt(150, 42), (std::array<int, 3>{150, 42, 7}));

  // One monitor of the desktop is a part of it: copied.
  t.session.setMonitors({{rfb::Rect(0, 0, 100, 60), "a"}, {rfb::Rect(100, 0, 200, 60), "b"}});
  t.session.desktop().showSingleMonitor(1);
  EXPECT_NE(bytesOf(t.surface(0).texture()), bytesOf(t.session.framebuffer()));
}

// A framebuffer that cannot grow lets its memory go: the texture shown from
// it must not be left over that memory.
TEST(ZitherDesktop, AFramebufferThatCannotGrowLeavesNoTextureOverItsOldMemory) {
  ZitherDesktop t;
  t.session.desktop().showMonitorInOwnWindow(-1);
  auto& framebuffer = const_cast<rfb::ManagedPixelBuffer&>(t.session.framebuffer());
  framebuffer.setAllocator(
      [](size_t bytes) -> void* { return bytes > 200 * 100 * 4 ? nullptr : std::malloc(bytes); },
      [](void* block) { std::free(block); });
  // The layout that follows a change finds the buffer's new memory.
  t.session.pixelFormatChanged(nullptr, framebuffer.getPf());
  int32_t stride = 0;
  const uint8_t* old = framebuffer.getPixelsR(framebuffer.getRect(), &stride);
  ASSERT_EQ(t.surface(0).texture().getPixelsR(t.surface(0).texture().getRect(), &stride), old);
  EXPECT_THROW(t.session.setDesktopSize(nullptr, rfb::Point(400, 300)), std::bad_alloc);
  const rfb::PixelBuffer& texture = t.surface(0).texture();
  EXPECT_TRUE(texture.getRect().isEmpty() || texture.getPixelsR(texture.getRect(), &stride) != old)
      << "the texture still shows the memory the framebuffer let go";
  t.session.desktop().redraw(rfb::Region(rfb::Rect(0, 0, 200, 100)));
}

TEST(ZitherDesktop, BumpScrollSpeedReachesEveryWindow) {
  ZitherDesktop t;
  t.w.clearSent();
  CModuleZitherbumpScrollSpeed module(&t.session);
  constexpr const char* kChannel = CModuleZitherbumpScrollSpeed::kChannel;
  ASSERT_EQ(t.received(0, kChannel).size(), 1u);
  EXPECT_EQ(t.received(0, kChannel)[0].first, "updateParam");
  EXPECT_EQ(t.received(0, kChannel)[0].second, V(int32_t(10)));

  t.session.desktop().showMonitorInOwnWindow(1);
  t.w.announce(1);
  EXPECT_EQ(t.received(1, kChannel).back().second, V(int32_t(10)));
  EXPECT_EQ(t.received(0, kChannel).size(), 1u);

  ASSERT_TRUE(t.session.config().set("BumpScrollSpeed", "25", 20));
  module.settingsChanged();
  EXPECT_EQ(t.received(0, kChannel).back().second, V(int32_t(25)));
  EXPECT_EQ(t.received(1, kChannel).back().second, V(int32_t(25)));
}

TEST(ZitherDesktop, CtrlAltDelWithoutAConnectionIsAnsweredAndDropped) {
  ZitherDesktop t;
  cmisc::CModuleZitherSendCad module(&t.session);
  DecodedReply r = ztw::test::decodeReply(
      t.w.main.call(cmisc::CModuleZitherSendCad::kChannel, "sendKeyCombo", V()).reply);
  EXPECT_EQ(r.kind, DecodedReply::kSuccess);
  EXPECT_TRUE(r.result.isNull());
}

TEST(ZitherDesktop, TheDesktopClosesItsSubWindowsWhenItGoes) {
  auto t = std::make_unique<ZitherDesktop>();
  t->session.desktop().showMonitorInOwnWindow(0);
  t->session.desktop().showMonitorInOwnWindow(1);
  EXPECT_EQ(t->manager.getWindowIds(), (std::vector<int64_t>{0, 1, 2}));
  t->session.setDesktop(std::make_unique<vwr::CDesktop>(&t->session));
  EXPECT_EQ(t->manager.getWindowIds(), std::vector<int64_t>{0});
  // Its listeners went with it.
  t->manager.closeWindow(5);
  t->w.announce(1);
}

}  // namespace

namespace {

// The overlay reaches the session's own window as its translated text, and
// goes with an empty one. (Reconnect and Close come only with a server that
// does not respond, Cancel with a reconnection: the session's integration
// and ui tests reach those states.)
TEST(ZitherDesktop, TheOverlayReachesTheMainWindowAsTextAndGoes) {
  rfbtest::useEnglishTexts();
  ZitherDesktop t;
  auto overlays = [&] {
    std::vector<V> sent;
    for (const auto& call : t.received(0, kDesktopWindow))
      if (call.first == "setOverlay") sent.push_back(call.second);
    return sent;
  };
  EXPECT_TRUE(overlays().empty());
  t.session.desktop().setReconnectOverlay(true, "vwr_not_responding");
  ASSERT_EQ(overlays().size(), 1u);
  EXPECT_EQ(overlays()[0], V(V::List{V(plat::String("Not responding")), V(false), V(false)}));
  t.session.desktop().setReconnectOverlay(false);
  ASSERT_EQ(overlays().size(), 2u);
  EXPECT_EQ(overlays()[1], V(V::List{V(plat::String("")), V(false), V(false)}));
}

}  // namespace
