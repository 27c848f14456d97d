// The plug-in on real GTK windows, with openbox managing them on an X server
// of the test's own; what the window manager did is read back with xdotool,
// xprop and xwininfo.
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "GRef.h"
#include "HeadlessEngine.h"
#include "UiSession.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"
#include "orrin_window_manager/Screens.h"

namespace {

using orrin::OrrinWindowManagerPlugin;
using ztw::DataTypesVariant;
using ztw::test::HeadlessEngine;

constexpr const char* kChannel = OrrinWindowManagerPlugin::kChannel;

// One X server with openbox for the program's tests; GTK binds to a display once.
uitest::XServer* server() { return &uitest::inProcessServer(true); }

std::string output(const std::string& command) {
  std::string out;
  if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Checks the condition every 100 ms while the loop turns; false after the limit.
bool waitFor(const std::function<bool()>& done, int limitMs = 10000) {
  auto next = std::chrono::steady_clock::now();
  bool met = false;
  uitest::iterateUntil(
      [&] {
        if (std::chrono::steady_clock::now() < next) return false;
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        met = done();
        return met;
      },
      limitMs);
  return met;
}

// Lets the loop turn for a while, for events that should not come.
void settle(int ms = 700) {
  uitest::iterateUntil([] { return false; }, ms);
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

class WindowManagerUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server()->ok()) GTEST_SKIP() << "no X server";
    window = host::GRef<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(GTK_WINDOW(window.get()), 500, 350);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window.get()), view);
    gtk_widget_show(view);
    engine = std::make_unique<HeadlessEngine>();
    engine->setView(view);
    OrrinWindowManagerPlugin::registerWith(
        engine->pluginRegistry().registrarFor(OrrinWindowManagerPlugin::kName));
  }
  void TearDown() override {
    // The plug-in lets go of the window before it goes.
    engine.reset();
    if (window) gtk_widget_destroy(window.get());
    window.reset();
    if (other) gtk_widget_destroy(other.get());
    other.reset();
    settle(50);
  }

  DataTypesVariant call(const char* method, const DataTypesVariant& args = {}) {
    auto d = engine->call(kChannel, method, args);
    EXPECT_TRUE(d.answered);
    auto r = ztw::test::decodeReply(d.reply);
    EXPECT_EQ(r.kind, ztw::test::DecodedReply::kSuccess) << method;
    return r.result;
  }
  void set(const char* method, const DataTypesVariant& args = {}) {
    DataTypesVariant r = call(method, args);
    ASSERT_EQ(r.kind(), DataTypesVariant::kBool) << method;
    EXPECT_TRUE(r.getBool()) << method;
  }

  // Shows the window through the plug-in and waits until the window manager
  // has framed and focused it; events so far are forgotten.
  void showAndSettle() {
    set("show");
    ASSERT_TRUE(waitFor([&] { return xid() != 0 && activeWindow() == xid(); }))
        << "the window was not shown and focused";
    ASSERT_TRUE(waitFor([&] { return frameExtents().size() == 4; }));
    settle();
    engine->clearSent();
  }

  unsigned long xid() const {
    GdkWindow* g = gtk_widget_get_window(window.get());
    return g && gtk_widget_get_mapped(window.get()) ? GDK_WINDOW_XID(g) : 0;
  }
  std::string id() const { return std::to_string(xid()); }
  unsigned long activeWindow() const {
    return std::strtoul(output("xdotool getactivewindow").c_str(), nullptr, 10);
  }
  // The client area as the X server has it.
  Box client() const {
    Box b;
    std::istringstream in(output("xwininfo -id " + id()));
    std::string line;
    while (std::getline(in, line)) {
      std::sscanf(line.c_str(), " Absolute upper-left X: %d", &b.x);
      std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &b.y);
      std::sscanf(line.c_str(), " Width: %d", &b.width);
      std::sscanf(line.c_str(), " Height: %d", &b.height);
    }
    return b;
  }
  // left, right, top, bottom of the window manager's decorations
  std::vector<int> frameExtents() const {
    std::string s = output("xprop -id " + id() + " _NET_FRAME_EXTENTS");
    std::vector<int> v;
    size_t eq = s.find('=');
    if (eq == std::string::npos) return v;
    std::istringstream in(s.substr(eq + 1));
    std::string item;
    while (std::getline(in, item, ',')) v.push_back(std::atoi(item.c_str()));
    return v;
  }
  // The decorated frame's top-left corner, as the interface places it.
  Box frame() const {
    Box c = client();
    auto e = frameExtents();
    if (e.size() == 4) {
      c.x -= e[0];
      c.y -= e[2];
    }
    return c;
  }
  // Whether the decorated frame is centred on the first monitor's work area.
  bool centred() const {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    Box c = client();
    auto e = frameExtents();
    if (e.size() != 4) return false;
    int outerW = c.width + e[0] + e[1], outerH = c.height + e[2] + e[3];
    Box f = frame();
    int dx = (f.x - area.x) - (area.x + area.width - (f.x + outerW));
    int dy = (f.y - area.y) - (area.y + area.height - (f.y + outerH));
    return std::abs(dx) <= 1 && std::abs(dy) <= 1;
  }
  std::string netState() const { return output("xprop -id " + id() + " _NET_WM_STATE"); }
  bool hasNetState(const char* atom) const { return netState().find(atom) != std::string::npos; }
  std::map<std::string, int> events() const {
    std::map<std::string, int> n;
    for (const auto& s : engine->sent()) {
      EXPECT_EQ(s.channel, kChannel);
      auto values = ztw::test::decodeValues(s.bytes);
      n[values.at(0).getString().c_str()]++;
      EXPECT_TRUE(values.size() < 2 || values[1].isNull()) << "events carry no argument";
    }
    return n;
  }
  Box geometry() {
    DataTypesVariant g = call("getGeometry", 1.0);
    const auto& m = g.getMap();
    auto at = [&](const char* k) {
      return static_cast<int>(m.at(DataTypesVariant(k)).getDouble());
    };
    return {at("posX"), at("posY"), at("width"), at("height")};
  }

  host::GRef<GtkWidget> window;
  host::GRef<GtkWidget> other;
  std::unique_ptr<HeadlessEngine> engine;
};

TEST_F(WindowManagerUi, PositionAndSizeRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  set("setPosition", DataTypesVariant::List{2.0, 100.0, 120.0});
  ASSERT_TRUE(waitFor([&] {
    Box f = frame();
    return f.x == 100 && f.y == 120;
  })) << "frame at "
      << frame().x << "," << frame().y;
  set("setSize", DataTypesVariant::List{2.0, 640.0, 420.0});
  ASSERT_TRUE(waitFor([&] {
    Box c = client();
    return c.width == 640 && c.height == 420;
  }));
  // The top-left corner stayed; the interface reads back what it set.
  Box f = frame();
  EXPECT_EQ(f.x, 100);
  EXPECT_EQ(f.y, 120);
  ASSERT_TRUE(waitFor([&] {
    Box g = geometry();
    return g.x == 100 && g.y == 120 && g.width == 640 && g.height == 420;
  }));

  // A malformed argument changes nothing and is still answered true.
  set("setPosition", DataTypesVariant::List{2.0, 5.0});
  set("setSize", DataTypesVariant("big"));
  set("setPosition", DataTypesVariant::List{2.0, std::nan(""), 5.0});
  settle();
  f = frame();
  EXPECT_EQ(f.x, 100);
  EXPECT_EQ(client().width, 640);
}

TEST_F(WindowManagerUi, MinimumSizeHoldsAgainstTheWindowManager) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  set("setMinSize", DataTypesVariant::List{1.0, 420.0, 300.0});
  EXPECT_TRUE(waitFor([&] {
    return output("xprop -id " + id() + " WM_NORMAL_HINTS").find("minimum size: 420 by 300") !=
           std::string::npos;
  }));
  output("xdotool windowsize " + id() + " 100 100");
  settle();
  Box c = client();
  EXPECT_GE(c.width, 420);
  EXPECT_GE(c.height, 300);
}

TEST_F(WindowManagerUi, CentringOnTheMonitorWorkarea) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  set("setPosition", DataTypesVariant::List{1.0, 10.0, 10.0});
  ASSERT_TRUE(waitFor([&] { return frame().x == 10; }));
  // Other alignments do nothing.
  set("setAlignment", DataTypesVariant::List{0.0, 1.0});
  set("setAlignment", DataTypesVariant::List{1.0, 0.0});
  settle();
  EXPECT_EQ(frame().x, 10);

  set("setAlignment", DataTypesVariant::List{0.0, 0.0});
  ASSERT_TRUE(waitFor([&] { return centred(); })) << "frame at " << frame().x << "," << frame().y;
}

// X11 lets a window be larger than its screen; the plug-in does not: a size
// too large for the work area is fitted to it, and the frame stays on it.
TEST_F(WindowManagerUi, SizesFitTheWorkareaAndTheFrameStaysOnIt) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  auto onArea = [&] {
    Box c = client();
    auto e = frameExtents();
    if (e.size() != 4) return false;
    Box f = frame();
    return f.x >= area.x && f.y >= area.y && f.x + c.width + e[0] + e[1] <= area.x + area.width &&
           f.y + c.height + e[2] + e[3] <= area.y + area.height;
  };
  // A 3840 x 2160 desktop's window on a smaller screen: the whole frame fits.
  set("setSize", DataTypesVariant::List{1.0, 3840.0, 2190.0});
  ASSERT_TRUE(waitFor([&] { return onArea() && client().width > area.width / 2; }))
      << "client " << client().width << "x" << client().height << " at " << frame().x << ","
      << frame().y;
  auto e = frameExtents();
  EXPECT_EQ(client().width + e[0] + e[1], area.width);
  EXPECT_EQ(client().height + e[2] + e[3], area.height);

  // A size that fits, asked for with the frame near the bottom-right
  // corner, moves the frame back onto the screen.
  set("setSize", DataTypesVariant::List{1.0, 400.0, 300.0});
  ASSERT_TRUE(waitFor([&] { return client().width == 400; }));
  const int nearX = area.x + area.width - 450, nearY = area.y + area.height - 350;
  set("setPosition", DataTypesVariant::List{1.0, double(nearX), double(nearY)});
  ASSERT_TRUE(waitFor([&] { return frame().x == nearX && frame().y == nearY; }))
      << "frame at " << frame().x << "," << frame().y;
  set("setSize", DataTypesVariant::List{1.0, 640.0, 480.0});
  ASSERT_TRUE(waitFor([&] { return client().width == 640 && onArea(); }))
      << "frame at " << frame().x << "," << frame().y;
}

// A place saved on a larger screen (or beyond the monitors of a desktop
// larger than they are) puts the whole frame on the work area, at the
// nearest corner or edge.
TEST_F(WindowManagerUi, APlaceOffTheWorkareaIsKeptOnIt) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  set("setSize", DataTypesVariant::List{1.0, 400.0, 300.0});
  ASSERT_TRUE(waitFor([&] { return client().width == 400 && frameExtents().size() == 4; }));
  const auto e = frameExtents();
  const int right = area.x + area.width - (400 + e[0] + e[1]);
  const int bottom = area.y + area.height - (300 + e[2] + e[3]);
  const struct {
    double x, y;
    int wantX, wantY;
  } cases[] = {
      {3840 + 200.0, 2160 + 100.0, right, bottom},
      {double(area.x + 30), 5000.0, area.x + 30, bottom},
      {-3000.0, double(area.y + 40), area.x, area.y + 40},
      {double(right + 200), -50.0, right, area.y},
  };
  for (const auto& c : cases) {
    set("setPosition", DataTypesVariant::List{1.0, c.x, c.y});
    EXPECT_TRUE(waitFor([&] { return frame().x == c.wantX && frame().y == c.wantY; }))
        << "asked " << c.x << "," << c.y << ": frame at " << frame().x << "," << frame().y
        << ", wanted " << c.wantX << "," << c.wantY;
  }
}

// A size asked for and centred at once is centred at that size, not at
// the size the window still had.
TEST_F(WindowManagerUi, CentringRightAfterASizeCentresTheNewSize) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  set("setSize", DataTypesVariant::List{1.0, 50.0, 20.0});
  ASSERT_TRUE(waitFor([&] { return client().width == 50; }));
  set("setSize", DataTypesVariant::List{1.0, 800.0, 600.0});
  set("setAlignment", DataTypesVariant::List{0.0, 0.0});
  ASSERT_TRUE(waitFor([&] { return client().width == 800 && centred(); }))
      << "frame at " << frame().x << "," << frame().y;
}

TEST_F(WindowManagerUi, MaximiseMinimiseRestore) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  set("maximise");
  ASSERT_TRUE(waitFor([&] {
    return hasNetState("_NET_WM_STATE_MAXIMIZED_VERT") &&
           hasNetState("_NET_WM_STATE_MAXIMIZED_HORZ");
  })) << netState();
  set("maximise");  // already maximised: nothing changes
  settle();
  EXPECT_TRUE(hasNetState("_NET_WM_STATE_MAXIMIZED_HORZ"));

  std::string xidText = id();
  set("minimise");
  ASSERT_TRUE(waitFor(
      [&] { return output("xwininfo -id " + xidText).find("IsUnMapped") != std::string::npos; }));
  EXPECT_NE(output("xprop -id " + xidText + " WM_STATE").find("Iconic"), std::string::npos);
  set("restore");
  ASSERT_TRUE(waitFor(
      [&] { return output("xwininfo -id " + xidText).find("IsViewable") != std::string::npos; }));
  EXPECT_NE(output("xprop -id " + xidText + " WM_STATE").find("Normal"), std::string::npos);
}

TEST_F(WindowManagerUi, FullScreenTogglesOnlyOnChangeAndReportsOnce) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  set("setFullScreen", false);  // not in full screen: nothing
  settle();
  EXPECT_FALSE(hasNetState("_NET_WM_STATE_FULLSCREEN"));
  EXPECT_EQ(events().count("leaveFullScreen"), 0u);

  // Full screen covers the monitor that GDK lists for the server's screen.
  auto monitors = orrin::monitorBounds(gdk_display_get_default());
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0], (orrin::Rect{0, 0, 1280, 800}));
  EXPECT_EQ(orrin::desktopBounds(gdk_display_get_default()), monitors[0]);
  set("setPosition", DataTypesVariant::List{1.0, 210.0, 130.0});
  ASSERT_TRUE(waitFor([&] { return frame().x == 210 && frame().y == 130; }))
      << "frame at " << frame().x << "," << frame().y;
  set("setFullScreen", true);
  ASSERT_TRUE(waitFor([&] { return hasNetState("_NET_WM_STATE_FULLSCREEN"); }));
  ASSERT_TRUE(waitFor([&] {
    Box c = client();
    return c.x == 0 && c.y == 0 && c.width == 1280 && c.height == 800;
  }));
  set("setFullScreen", true);  // already: nothing
  settle();
  EXPECT_EQ(events()["enterFullScreen"], 1);

  set("setFullScreen", false);
  ASSERT_TRUE(waitFor([&] { return !hasNetState("_NET_WM_STATE_FULLSCREEN"); }));
  // Back where it was, not in the corner GTK took it to on the way in.
  ASSERT_TRUE(waitFor([&] { return frame().x == 210 && frame().y == 130; }))
      << "frame at " << frame().x << "," << frame().y;
  settle();
  EXPECT_EQ(events()["enterFullScreen"], 1);
  EXPECT_EQ(events()["leaveFullScreen"], 1);
}

TEST_F(WindowManagerUi, TitleAndUnknownMethods) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  set("setTitle", "Sitzung – Zürich");
  EXPECT_TRUE(
      waitFor([&] { return output("xdotool getwindowname " + id()) == "Sitzung – Zürich"; }));
  // Names are matched exactly; the not-implemented answer is the empty one.
  for (const char* name : {"SetTitle", "getgeometry", "close", "unknown"}) {
    auto d = engine->call(kChannel, name, DataTypesVariant());
    EXPECT_TRUE(d.answered) << name;
    EXPECT_TRUE(d.reply.empty()) << name;
  }
  // A wrong kind of argument is refused with an error, the process goes on.
  auto d = engine->call(kChannel, "setTitle", 3.0);
  EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kError);
}

TEST_F(WindowManagerUi, FocusBlurAndFocusAreEachReportedOnce) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  other = host::GRef<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(GTK_WINDOW(other.get()), 200, 100);
  gtk_widget_show(other.get());
  GdkWindow* og = gtk_widget_get_window(other.get());
  gtk_window_present_with_time(GTK_WINDOW(other.get()), gdk_x11_get_server_time(og));
  ASSERT_TRUE(waitFor([&] { return activeWindow() == GDK_WINDOW_XID(og); }));
  ASSERT_TRUE(waitFor([&] { return events()["blur"] == 1; }));

  set("focus");
  ASSERT_TRUE(waitFor([&] { return activeWindow() == xid(); }));
  ASSERT_TRUE(waitFor([&] { return events()["focus"] == 1; }));
  settle();
  auto n = events();
  EXPECT_EQ(n["blur"], 1);
  EXPECT_EQ(n["focus"], 1);
}

TEST_F(WindowManagerUi, MoveAndResizeAreEachReportedOnce) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  output("xdotool windowmove " + id() + " 200 150");
  ASSERT_TRUE(waitFor([&] { return events()["moved"] >= 1; }));
  settle();
  EXPECT_EQ(events()["moved"], 1);
  EXPECT_EQ(events().count("resized"), 0u);

  engine->clearSent();
  // Several steps of one resize give one report once the size settles.
  // One xdotool run, so the steps come well inside the settling time.
  output("xdotool windowsize " + id() + " 520 380 windowsize " + id() + " 560 380 windowsize " +
         id() + " 600 380");
  ASSERT_TRUE(waitFor([&] { return events()["resized"] >= 1; }));
  settle(3 * OrrinWindowManagerPlugin::kResizeSettleMs);
  EXPECT_EQ(events()["resized"], 1);
  EXPECT_EQ(client().width, 600);
}

TEST_F(WindowManagerUi, CloseButtonReportsCloseAndTheWindowCloses) {
  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  bool destroyed = false;
  g_signal_connect(window.get(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  // The window manager asks the client to close, as its close button does.
  output("wmctrl -i -c " + id());
  ASSERT_TRUE(waitFor([&] { return destroyed; }));
  settle();
  EXPECT_EQ(events()["close"], 1);
  engine.reset();
  window.reset();
}

TEST_F(WindowManagerUi, HiddenAtLaunchOnceUntilShown) {
  GtkWindow* w = GTK_WINDOW(window.get());
  gtk_widget_show(window.get());
  EXPECT_FALSE(orrin::isHidden(w));
  orrin::hiddenWindowAtLaunch(w);
  EXPECT_TRUE(orrin::isHidden(w));
  EXPECT_FALSE(gtk_widget_get_visible(window.get()));

  ASSERT_NO_FATAL_FAILURE(showAndSettle());
  // Once shown, hiding at launch does nothing again; the flag stays.
  orrin::hiddenWindowAtLaunch(w);
  EXPECT_TRUE(gtk_widget_get_visible(window.get()));
  EXPECT_TRUE(orrin::isHidden(w));
}

TEST_F(WindowManagerUi, ShowAnswersBeforeTheWindowIsRaised) {
  EXPECT_FALSE(gtk_widget_get_visible(window.get()));
  set("show");
  // Visible at once; focused after the answer, on a later turn of the loop.
  EXPECT_TRUE(gtk_widget_get_visible(window.get()));
  EXPECT_TRUE(waitFor([&] { return xid() != 0 && activeWindow() == xid(); }));
}

}  // namespace
