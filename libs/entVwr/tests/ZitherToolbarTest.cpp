/*
 * Drives the session toolbar's scaling, session information and thumbnail modules through their
 * message channels, with headless windows in place of real ones. Each test sends a call to one
 * window's engine, decodes the reply, then reads what the windows were sent. The session, its
 * painted framebuffer and the window manager are shared by the modules under test, so sent
 * messages are cleared after the setup and before the step being checked. Most tests add a second
 * window to show that a call from one reaches both.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "entVwr/CModuleZitherInfoDlgEnt.h"
#include "entVwr/CModuleZitherScaling.h"
#include "entVwr/MonitorThumbnailsZither.h"
#include "rfb/PixelFormat.h"
#include "vwr/CSession.h"
#include "vwr/ScalingOptions.h"
#include "vwr/ScalingParams.h"
#include "zither/CDesktopSurfacesZither.h"
#include "zither/ZitherSurfaceChannels.h"
#include "zitherWrapper/TextureDestroyer.h"

namespace {

using V = ztw::DataTypesVariant;
using ztw::Pair;
using ztw::test::DecodedReply;

constexpr const char* kScalingCh = entVwr::CModuleZitherScaling::kScalingChannel;
constexpr const char* kSetScalingCh = entVwr::CModuleZitherScaling::kSetScalingChannel;
constexpr const char* kInfoCh = entVwr::CModuleZitherInfoDlgEnt::kChannel;
constexpr const char* kRequestCh = entVwr::MonitorThumbnailsZither::kRequestChannel;
constexpr const char* kUpdateCh = entVwr::MonitorThumbnailsZither::kUpdateChannel;
constexpr const char* kEvents = vwr::ZitherSurfaceChannels::kWindowEventsChannel;
constexpr const char* kTexInfo = vwr::ZitherSurfaceChannels::kTextureInfoChannel;

// A 200 x 100 desktop of two monitors side by side in headless interface
// windows, with the toolbar's modules of the session.
struct Toolbar {
  // Declared first, so it is in place before the session is made and outlives the session and the
  // modules, since members are destroyed in reverse order.
  ztw::test::HeadlessWindows w;
  ztw::MultiWindowManager& manager = ztw::MultiWindowManager::inst();
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  std::unique_ptr<entVwr::CModuleZitherScaling> scaling;
  std::unique_ptr<entVwr::CModuleZitherInfoDlgEnt> info;

  Toolbar() {
    session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
    session.setDesktopSize(nullptr, rfb::Point(200, 100));
    // There is no server to send pixels, so the test paints the session's own framebuffer, which
    // it can reach only as const. The format and size are set first because the loops write all
    // 200 x 100 pixels.
    auto& fb = const_cast<rfb::ManagedPixelBuffer&>(session.framebuffer());
    // The left monitor red, the right one blue.
    for (int32_t y = 0; y < 100; y++)
      for (int32_t x = 0; x < 200; x++)
        fb.setPixel(rfb::Point(x, y), fb.pixelFromRGB(x < 100 ? rfb::Rgb{255, 0, 0}
                                                               : rfb::Rgb{0, 0, 255}));
    // A Rect is given by its two corners, so the second monitor covers x from 100 up to 200 and is
    // 100 wide, matching the colour split at x = 100.
    session.setMonitors({{rfb::Rect(0, 0, 100, 100), "a"}, {rfb::Rect(100, 0, 200, 100), "b"}});
    session.setDesktop(vwr::makeZitherDesktop(&session));
    scaling = std::make_unique<entVwr::CModuleZitherScaling>(&session);
    info = std::make_unique<entVwr::CModuleZitherInfoDlgEnt>(&session);
    session.registerModule(scaling.get(), true);
    session.registerModule(info.get(), true);
  }
  // The modules are owned here and the session is given plain pointers, so they are unregistered
  // before the members that own them are destroyed.
  ~Toolbar() {
    session.registerModule(info.get(), false);
    session.registerModule(scaling.get(), false);
  }
  // The window is created through the manager and then announced to the headless side. The id
  // returned is what call() and received() take; window 0 is there without this step.
  int64_t subWindow() {
    int64_t id = manager.createWindow(plat::String("connectedViewerSubWindow"), Pair{10, 10},
                                      Pair{1280, 720});
    w.announce(id);
    return id;
  }
  DecodedReply call(const char* channel, const char* method, const V& args, int64_t window = 0) {
    return ztw::test::decodeReply(w.engine(window)->call(channel, method, args).reply);
  }
  std::vector<std::pair<std::string, V>> received(int64_t id, const char* channel) {
    return w.received(id, channel);
  }
  // The result of find() is used unchecked, so the name must be that of an existing parameter.
  plat::String stored(const char* name) { return session.config().find(name)->getValueStr(); }
};

using Calls = std::vector<std::pair<std::string, V>>;

// The index is a lossy view of the setting: "Fit" and "AspectFit" both give 3, case is ignored,
// and -1 stands for a setting the toolbar has no choice for. Text ending in % that has no number
// gives 1, the same as 100%.
TEST(ZitherScaling, EachSettingHasItsToolbarIndex) {
  struct Case {
    const char* text;
    int32_t index;
  } cases[] = {
      {"FitAutoAspect", 0}, {"FitAuto", 0},  {"fitauto", 0},    {"100%", 1},
      {"50%", -1},          {"100x50%", -1}, {"FitWidth", 2},   {"FitHeight", -1},
      {"Fit", 3},           {"AspectFit", 3}, {"640x480", -1},  {"nonsense%", 1},
  };
  for (const Case& c : cases) {
    vwr::ScalingOptions options(c.text);
    EXPECT_EQ(entVwr::CModuleZitherScaling::indexOf(options), c.index) << c.text;
  }
}

// The choice becomes the setting of the monitor in force, and every window
// hears the new index before the call is answered.
TEST(ZitherScaling, AChoiceIsStoredForTheCurrentMonitorAndToldToEveryWindow) {
  Toolbar t;
  const int64_t sub = t.subWindow();
  t.w.clearSent();
  struct Case {
    int monitor;
    int32_t index;
    const char* param;
    const char* value;
  } cases[] = {
      {-1, 1, "Scaling", "100%"},
      {-1, 2, "Scaling", "FitWidth"},
      {-1, 0, "Scaling", "FitAutoAspect"},
      {1, 3, "ScalingMonitors", "1=Fit"},
      {1, 1, "ScalingMonitors", "1=100%"},
  };
  for (const Case& c : cases) {
    // Changing the monitor can itself send an updateScaling, as the end of this test shows, so the
    // messages are cleared after it and not before.
    t.session.setCurrentMonitor(c.monitor);
    t.w.clearSent();
    DecodedReply reply = t.call(kSetScalingCh, "setScaling", V(c.index), sub);
    EXPECT_EQ(reply.kind, DecodedReply::kSuccess);
    EXPECT_TRUE(reply.result.isNull());
    // With monitor -1, the whole desktop, the choice goes to "Scaling". With monitor 1 it goes to
    // "ScalingMonitors" as "1=Fit", and the next choice replaces that entry instead of adding
    // another.
    EXPECT_STREQ(t.stored(c.param).c_str(), c.value);
    for (int64_t window : {int64_t(0), sub})
      EXPECT_EQ(t.received(window, kScalingCh), (Calls{{"updateScaling", V(c.index)}}))
          << c.value << " window " << window;
    EXPECT_EQ(t.scaling->currentIndex(), c.index);
  }
  // Monitor 0 has no setting of its own: the whole desktop's holds.
  t.session.setCurrentMonitor(0);
  // The last choice stored for the whole desktop was "FitAutoAspect", hence index 0, although
  // monitor 1 was left at 100%.
  EXPECT_EQ(t.received(0, kScalingCh).back(), (std::pair<std::string, V>{"updateScaling", V(0)}));
}

TEST(ZitherScaling, ANewWindowAndTheSessionsInterfaceNoticeEnableTheControl) {
  Toolbar t;
  // Writing the configuration alone does not reach the module; settingsChanged() makes it read the
  // value. "Fit" then gives the index 3 expected below.
  vwr::ScalingParams(t.session.config()).setScaling(-1, "Fit", 20);
  t.session.settingsChanged();
  t.w.clearSent();
  const int64_t sub = t.subWindow();
  // The new window makes the module send "enable" to the existing window too, each time with the
  // current index.
  for (int64_t window : {int64_t(0), sub})
    EXPECT_EQ(t.received(window, kScalingCh), (Calls{{"enable", V(3)}})) << window;
  t.w.clearSent();
  // "50%" has no toolbar index. The notice still sends the remembered 3, and only
  // settingsChanged() brings the -1.
  vwr::ScalingParams(t.session.config()).setScaling(-1, "50%", 20);
  t.session.uiEvent();  // the setting is not read again here
  EXPECT_EQ(t.received(0, kScalingCh), (Calls{{"enable", V(3)}}));
  t.session.settingsChanged();
  EXPECT_EQ(t.received(0, kScalingCh).back(), (std::pair<std::string, V>{"updateScaling", V(-1)}));
}

TEST(ZitherScaling, WrongKindsChangeNothing) {
  Toolbar t;
  t.w.clearSent();
  // The index must be an int32: an int64, a double, a list or a null is answered with an error.
  for (const V& bad : {V(int64_t(1)), V(1.0), V(V::List{V(1)}), V()})
    EXPECT_EQ(t.call(kSetScalingCh, "setScaling", bad).kind, DecodedReply::kError);
  // These have the right kind but lie outside 0 to 3. Only their lack of effect is checked, not
  // the reply: the setting keeps its starting value and no window is told.
  for (int32_t outside : {-1, 4, 1000}) t.call(kSetScalingCh, "setScaling", V(outside));
  EXPECT_STREQ(t.stored("Scaling").c_str(), "FitAutoAspect");
  EXPECT_TRUE(t.received(0, kScalingCh).empty());
}

// The window's texture is shown at the size the choice gives for its
// client area: the desktop is 200 x 100, the area 300 x 80.
TEST(ZitherScaling, TheChoiceChangesTheSizeTheDesktopIsShownAt) {
  Toolbar t;
  t.call(kEvents, "clientSurfaceResized", V(V::List{V(300.0), V(80.0)}));
  struct Case {
    int32_t index;
    Pair shown;
  } cases[] = {{1, {200, 100}}, {2, {300, 150}}, {3, {300, 80}}, {0, {160, 80}}};
  // Width gives 300 / 200 = 1.5 and height 80 / 100 = 0.8. FitWidth uses 1.5 for both sides: 300 x
  // 150. Fit stretches each side on its own: 300 x 80. FitAutoAspect takes the smaller factor: 160
  // x 80. Index 0 comes last because it is the starting setting, so every step is a real change.
  for (const Case& c : cases) {
    t.w.clearSent();
    t.call(kSetScalingCh, "setScaling", V(c.index));
    Calls info = t.received(0, kTexInfo);
    ASSERT_FALSE(info.empty()) << c.index;
    // Items 3 and 4 of the message are the shown width and height; the manager's own record must
    // agree with them.
    const V::List& args = info.back().second.getList();
    EXPECT_EQ(args[3].getInt32(), c.shown.first) << c.index;
    EXPECT_EQ(args[4].getInt32(), c.shown.second) << c.index;
    EXPECT_EQ(t.manager.textureInfos().at(0).visibleSize, c.shown) << c.index;
  }
}

// Labels and values travel as two messages, labels first, and are matched by position, so both
// lists must have the same length.
TEST(ZitherInfoDlg, LabelsThenValuesOfTheShownRowsGoToEveryWindow) {
  Toolbar t;
  const int64_t sub = t.subWindow();
  t.w.clearSent();
  DecodedReply reply = t.call(kInfoCh, "sessionInfo", V(V::List{}), sub);
  EXPECT_EQ(reply.kind, DecodedReply::kSuccess);
  EXPECT_TRUE(reply.result.isNull());
  // Without a connection: the desktop name (empty) and its size.
  for (int64_t window : {int64_t(0), sub}) {
    Calls got = t.received(window, kInfoCh);
    ASSERT_EQ(got.size(), 2u) << window;
    EXPECT_EQ(got[0].first, "sessionInfoLabels");
    EXPECT_EQ(got[1].first, "sessionInfoValues");
    const V::List& labels = got[0].second.getList();
    const V::List& values = got[1].second.getList();
    ASSERT_EQ(labels.size(), values.size());
    ASSERT_EQ(values.size(), 2u);
    EXPECT_STREQ(values[1].getString().c_str(), "200 x 100");
    for (const V& l : labels) EXPECT_NE(l.getString().c_str()[0], '\0');
  }
}

// Thumbnails of the two monitors and the whole desktop for each window.
struct Thumbs : Toolbar {
  // As a member of the derived struct it is made after the session has its desktop and monitors,
  // and destroyed before the base lets go of the session.
  entVwr::MonitorThumbnailsZither thumbs{&session};

  // Turns the message's map into monitor index to texture id, where index -1 is the whole desktop.
  // Keys are int32 and ids int64.
  std::map<int32_t, int64_t> idsOf(const V& map) {
    std::map<int32_t, int64_t> ids;
    for (const auto& [k, v] : map.getMap()) ids[k.getInt32()] = v.getInt64();
    return ids;
  }
  DecodedReply request(const V& args, int64_t window = 0) {
    return call(kRequestCh, "requestThumbnails", args, window);
  }
};

// Both sides are sent as doubles; the same numbers as integers are refused.
V size(double w, double h) { return V(V::List{V(w), V(h)}); }

TEST(MonitorThumbnails, EveryWindowGetsItsOwnTexturesAndANewRequestReplacesThem) {
  Thumbs t;
  const int64_t sub = t.subWindow();
  t.w.clearSent();
  // Fractions are cut off, not rounded: 90.9 x 48.2 gives textures of 90 x 48.
  ASSERT_EQ(t.request(size(90.9, 48.2), sub).kind, DecodedReply::kSuccess);
  // Each engine numbers its own textures.
  std::set<std::pair<int64_t, int64_t>> first;
  for (int64_t window : {int64_t(0), sub}) {
    Calls got = t.received(window, kUpdateCh);
    ASSERT_EQ(got.size(), 1u) << window;
    EXPECT_EQ(got[0].first, "updateThumbnails");
    std::map<int32_t, int64_t> ids = t.idsOf(got[0].second);
    ASSERT_EQ(ids.size(), 3u);
    // The map is sorted, so three keys with -1 first and 1 last can only be -1, 0 and 1.
    EXPECT_EQ(ids.begin()->first, -1);
    EXPECT_EQ(ids.rbegin()->first, 1);
    for (const auto& [index, id] : ids) {
      EXPECT_TRUE(t.w.engine(window)->isRegistered(id));
      first.insert({window, id});
    }
  }
  ASSERT_EQ(first.size(), 6u);
  // Monitor 0 is red, monitor 1 blue, at 90 x 48 (BGRA bytes).
  const auto& textures = t.thumbs.textures();
  for (const auto& [window, byIndex] : textures) {
    for (const auto& [index, texture] : byIndex) {
      EXPECT_EQ(texture->size(), plat::Point(90, 48));
      ztw::test::Bytes frame = t.w.engine(window)->readFrame(texture->textureId());
      ASSERT_EQ(frame.size(), size_t(90 * 48 * 4));
      // Byte 2 of a BGRA pixel is red and byte 0 blue, here of the top left pixel. For the whole
      // desktop the blue byte of the last pixel is read: row 47, column 89, at (90 * 47 + 89) * 4
      // = 17276 of 17280 bytes.
      if (index == 0) EXPECT_EQ(frame[2], 255);
      if (index == 1) EXPECT_EQ(frame[0], 255);
      if (index == -1) EXPECT_EQ(frame[(90 * 47 + 89) * 4], 255);  // right end blue
    }
  }

  t.w.clearSent();
  // This request comes from window 0, yet the textures of both windows are replaced.
  ASSERT_EQ(t.request(size(90, 48)).kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.thumbs.textures().size(), 2u);
  for (int64_t window : {int64_t(0), sub}) {
    std::map<int32_t, int64_t> ids = t.idsOf(t.received(window, kUpdateCh).at(0).second);
    for (const auto& [index, id] : ids) EXPECT_EQ(first.count({window, id}), 0u);
  }
  // The old ones are on their way out.
  for (const auto& [window, id] : first)
    EXPECT_EQ(t.w.engine(window)->unregistering().count(id), 1u) << window << " " << id;
}

// The size is checked before the current textures are touched, so a refused request leaves the
// same texture id in place and sends nothing.
TEST(MonitorThumbnails, BadSizesAreRefusedBeforeAnythingGoes) {
  Thumbs t;
  ASSERT_EQ(t.request(size(90, 48)).kind, DecodedReply::kSuccess);
  const int64_t before = t.thumbs.textures().at(0).at(0)->textureId();
  t.w.clearSent();
  // In turn: integers instead of doubles, one number, none, and a bare number outside a list.
  for (const V& bad : {V(V::List{V(90), V(48)}), V(V::List{V(90.0)}), V(V::List{}), V(90.0)})
    EXPECT_EQ(t.request(bad).kind, DecodedReply::kError);
  EXPECT_EQ(t.thumbs.textures().at(0).at(0)->textureId(), before);
  EXPECT_TRUE(t.received(0, kUpdateCh).empty());
}

// With a single monitor the request still succeeds, but no textures are made, not even for the
// whole desktop, and no update is sent.
TEST(MonitorThumbnails, OneMonitorGivesNothingToSend) {
  Thumbs t;
  t.session.setMonitors({{rfb::Rect(0, 0, 200, 100), "only"}});
  t.w.clearSent();
  ASSERT_EQ(t.request(size(90, 48)).kind, DecodedReply::kSuccess);
  EXPECT_TRUE(t.thumbs.textures().empty());
  EXPECT_TRUE(t.received(0, kUpdateCh).empty());
}

}  // namespace
