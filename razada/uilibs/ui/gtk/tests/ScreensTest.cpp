#include <gtest/gtest.h>

#include <vector>

#include "ui/gtk/Screens.h"

namespace {

using plat::Point;

TEST(ScreensTest, AWindowIsPulledIntoTheWorkAreaOfItsScreen) {
  // A laptop panel with a 25-pixel bar at the top, and a larger monitor to
  // its right with a 40-pixel dock at the bottom.
  const std::vector<ui::ScreenInfo> monitors = {
      {0, rfb::Rect(0, 0, 1280, 800), rfb::Rect(0, 25, 1280, 800), 1},
      {1, rfb::Rect(1280, 0, 3200, 1080), rfb::Rect(1280, 0, 3200, 1040), 2},
  };
  struct {
    int screen;  // -1: none
    Point requested;
    Point window;
    Point expected;
  } cases[] = {
      // Below the bar.
      {0, {100, 0}, {400, 300}, {100, 25}},
      // Beyond the right edge: the visible right edge less the width.
      {0, {2000, 100}, {400, 300}, {880, 100}},
      {0, {-50, 900}, {400, 300}, {0, 500}},
      // Larger than the area: its left and top edges stay in it.
      {0, {300, 300}, {1500, 900}, {0, 25}},
      {1, {0, 0}, {400, 300}, {1280, 0}},
      {1, {3100, 1000}, {400, 300}, {2800, 740}},
      // No screen: where it was asked.
      {-1, {-50, -50}, {400, 300}, {-50, -50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested.x << "," << c.requested.y);
    const ui::ScreenInfo* s =
        c.screen < 0 ? nullptr : ui::findScreen(monitors, static_cast<uint32_t>(c.screen));
    if (c.screen >= 0) ASSERT_NE(s, nullptr);
    EXPECT_EQ(ui::placeTopLeft(c.requested, c.window, s ? &s->workarea : nullptr), c.expected);
  }
  EXPECT_EQ(ui::findScreen(monitors, 2), nullptr);
  EXPECT_EQ(ui::findScreen(monitors, 1)->scale, 2);
}

TEST(ScreensTest, WithoutADisplayThereAreNoScreens) {
  EXPECT_TRUE(ui::screens().empty());
  EXPECT_EQ(ui::screenWithNumber(0), nullptr);
  EXPECT_EQ(ui::screenNumber(nullptr), 0u);
  EXPECT_EQ(ui::viewRectToScreen(nullptr, ui::DRect{1, 2, 3, 4}), ui::DRect());
}

}  // namespace
