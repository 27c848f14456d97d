/*
 * Checks which surfaces a desktop makes from the session's size and monitor list, and what the
 * overlay does to its image, all without a connection. The fixture feeds the session the calls a
 * connection would make, then the tests change the layout and compare the surfaces as text. Tests
 * of several surfaces first hand the session a CDesktopSurfaces and keep a plain pointer to it,
 * valid while the session holds that desktop. The monitor tests check that a refused list leaves
 * the old one in place.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelFormat.h"
#include "vwr/CDesktop.h"
#include "vwr/CSession.h"

namespace {

using vwr::Monitor;

// Two monitors side by side on a 200 x 100 desktop.
struct TwoMonitors {
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  TwoMonitors() {
    session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
    // The size must come before the monitors, which are checked against it.
    session.setDesktopSize(nullptr, rfb::Point(200, 100));
    session.setMonitors({{rfb::Rect(0, 0, 100, 100), "a"}, {rfb::Rect(100, 0, 200, 100), "b"}});
  }
  // "monitor:x1,y1 to x2,y2" per surface.
  std::vector<std::string> surfaces() {
    // Monitor -1 marks a surface that shows the whole desktop.
    std::vector<std::string> out;
    for (const auto& s : session.desktop().surfaces())
      out.push_back(std::to_string(s->monitor()) + ":" + s->area().text().c_str());
    return out;
  }
};

TEST(CDesktop, OneSurfaceForTheDesktopOrTheCurrentMonitor) {
  TwoMonitors t;
  EXPECT_FALSE(t.session.desktop().supportsMultiSurface());
  EXPECT_EQ(t.surfaces(), std::vector<std::string>{"-1:0,0 to 200,100"});
  t.session.setCurrentMonitor(1);
  EXPECT_EQ(t.surfaces(), std::vector<std::string>{"1:100,0 to 200,100"});
  t.session.setCurrentMonitor(7);  // out of range: the whole desktop
  EXPECT_EQ(t.surfaces(), std::vector<std::string>{"-1:0,0 to 200,100"});
}

TEST(CDesktopSurfaces, SingleMonitorAndOwnWindows) {
  // The action and its argument, then the state expected after it.
  struct Step {
    const char* action;
    int index;
    int single;
    std::vector<int> own;
    std::vector<std::string> surfaces;
  };
  // The steps run in order on one desktop, so each starts from the state the last one left. Own
  // windows are listed by monitor number, not by opening order: 1 then 0 gives {0, 1}. A single
  // monitor closes the own windows, an own window ends the single monitor, and "own" with -1
  // closes them all.
  const Step steps[] = {
      {"own", 1, -1, {1}, {"-1:0,0 to 200,100", "1:100,0 to 200,100"}},
      {"own", 0, -1, {0, 1}, {"-1:0,0 to 200,100", "0:0,0 to 100,100", "1:100,0 to 200,100"}},
      {"single", 0, 0, {}, {"0:0,0 to 100,100"}},
      {"single", 5, 5, {}, {"-1:0,0 to 200,100"}},  // outside the list: the whole desktop
      {"own", 1, -1, {1}, {"-1:0,0 to 200,100", "1:100,0 to 200,100"}},
      {"own", -1, -1, {}, {"-1:0,0 to 200,100"}},
  };
  TwoMonitors t;
  auto desktop = std::make_unique<vwr::CDesktopSurfaces>(&t.session);
  // Taken before the move below empties the unique_ptr.
  vwr::CDesktopSurfaces* d = desktop.get();
  t.session.setDesktop(std::move(desktop));
  EXPECT_TRUE(d->supportsMultiSurface());
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " " + std::to_string(s.index));
    if (std::string(s.action) == "own") {
      d->showMonitorInOwnWindow(s.index);
      // With -1 no window was asked for, so there is no front surface to check.
      if (s.index >= 0) {
        ASSERT_NE(d->front(), nullptr);
        EXPECT_EQ(d->front()->monitor(), s.index);
      }
    } else {
      d->showSingleMonitor(s.index);
    }
    EXPECT_EQ(d->singleMonitor(), s.single);
    EXPECT_EQ(std::vector<int>(d->ownWindows().begin(), d->ownWindows().end()), s.own);
    EXPECT_EQ(t.surfaces(), s.surfaces);
  }
}

TEST(CDesktopSurfaces, LayoutsKeepTheSurfacesTheyStillWant) {
  TwoMonitors t;
  auto desktop = std::make_unique<vwr::CDesktopSurfaces>(&t.session);
  vwr::CDesktopSurfaces* d = desktop.get();
  t.session.setDesktop(std::move(desktop));
  // Looked up by position on each call, because a new window can shift the others: monitor 1 moves
  // from place 1 to 2 once monitor 0 opens.
  auto at = [&](size_t i) { return d->surfaces().at(i).get(); };
  const vwr::CSurface* main = at(0);
  d->showMonitorInOwnWindow(1);
  const vwr::CSurface* one = at(1);
  d->showMonitorInOwnWindow(0);
  EXPECT_EQ(at(0), main);
  EXPECT_EQ(at(2), one);  // monitor 1 kept its surface
  // The first surface stays even when it shows another area, and then holds
  // that area's pixels.
  d->showSingleMonitor(1);
  // Only the first surface is left, so the pointer to monitor 1's own surface is not used from
  // here on.
  ASSERT_EQ(d->surfaces().size(), 1u);
  EXPECT_EQ(at(0), main);
  // The texture starts at 0,0 whatever part of the desktop it shows; only the area carries the
  // offset of 100.
  EXPECT_EQ(main->texture().getRect(), rfb::Rect(0, 0, 100, 100));
  EXPECT_EQ(main->area(), rfb::Rect(100, 0, 200, 100));
}

// Monitor lists from outside are checked before anything is kept.
TEST(CSessionMonitors, RefusesTooManyOrOutsideTheDesktop) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
  };
  // Each rectangle fits the desktop, so only the count, one above the limit, can cause the
  // refusal.
  std::vector<Monitor> many(256, Monitor{rfb::Rect(0, 0, 10, 10), ""});
  const Case cases[] = {
      {"256 monitors", many},
      {"past the right edge", {{rfb::Rect(150, 0, 250, 100), ""}}},
      {"above the top", {{rfb::Rect(0, -1, 100, 99), ""}}},
      {"empty", {{rfb::Rect(10, 10, 10, 10), ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, so the two monitors found afterwards are the fixture's own.
    TwoMonitors t;
    EXPECT_THROW(t.session.setMonitors(c.monitors), plat::ProtocolError);
    EXPECT_EQ(t.session.monitors().size(), 2u);
  }
  TwoMonitors t;
  // The largest list accepted; identical rectangles are no reason to refuse it.
  std::vector<Monitor> most(255, Monitor{rfb::Rect(0, 0, 10, 10), ""});
  EXPECT_NO_THROW(t.session.setMonitors(most));
  // A smaller desktop forgets monitors that no longer fit.
  t.session.setDesktopSize(nullptr, rfb::Point(5, 5));
  // None of the 10 x 10 monitors fits in 5 x 5.
  EXPECT_TRUE(t.session.monitors().empty());
}

// The reconnection overlay greys the desktop's picture.
TEST(CDesktop, OverlayGreysTheDesktopImage) {
  TwoMonitors t;
  vwr::CDesktop& d = t.session.desktop();
  // One pixel stands for the whole picture, as the fill below is uniform.
  auto colourAt = [&](const rfb::ManagedPixelBuffer& pb) {
    rfb::Rgb c;
    pb.getPf().rgbFromPixel(pb.getPixel(rfb::Point(3, 3)), &c, nullptr);
    return c;
  };
  rfb::FullFramePixelBuffer* fb = t.session.getPixelBuffer();
  // Red and green differ widely here, so the equal components checked later can only come from the
  // greying.
  fb->fillRect(fb->getRect(), fb->pixelFromRGB(rfb::Rgb{200, 20, 20}));
  rfb::Rgb plain = colourAt(*d.desktopImage());
  EXPECT_EQ(plain.r, 200);
  EXPECT_EQ(plain.g, 20);
  d.setReconnectOverlay(true, "cmisc_reconnector_attempting");
  EXPECT_TRUE(d.reconnectOverlay());
  EXPECT_EQ(d.overlayStatus(), "cmisc_reconnector_attempting");
  rfb::Rgb grey = colourAt(*d.desktopImage());
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
  d.setReconnectOverlay(false);
  EXPECT_EQ(d.overlayStatus(), "");
  // The original red must return, so the greying may not be lasting.
  EXPECT_EQ(colourAt(*d.desktopImage()).r, 200);
}

}  // namespace
