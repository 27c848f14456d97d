/*
 * Tests how ui::AutoHider slides a widget over an edge of its parent, with a fake clock and timers
 * that are turned by hand. Hider is the hider, its own callback and the owner of the widget, so
 * that positions and events can be read from one object. Time passes only where a test advances
 * the clock and then calls processTimers(), in that order. The expected positions follow from a
 * widget of 100 by 30 in a parent of 400 by 300, centred along the edge at x 150 or y 135.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeClock.h"
#include "ui/AutoHider.h"

namespace {

struct FakeWidget : ui::AutoHider::Widget {
  void setPosition(plat::Point p) override { position = p; }
  plat::Point size() const override { return own; }
  plat::Point parentSize() const override { return parent; }
  bool parentIsBottomUp() const override { return bottomUp; }

  plat::Point own{100, 30};
  plat::Point parent{400, 300};
  bool bottomUp = false;
  plat::Point position{-1, -1};
};

struct Hider : ui::AutoHider, ui::AutoHider::Callback {
  // The widget is handed over in the constructor's body because it is a member and does not exist
  // yet while the AutoHider base is constructed.
  Hider(int edge, int visible) : ui::AutoHider(edge, visible, this) { setWidget(&widget); }
  void autoHideChanged(int phase, bool showing, ui::AutoHider&) override {
    // Phase 1 is the start of a slide and 0 its end, so a complete hide reads "1 hide", "0 hide".
    events.push_back(std::to_string(phase) + (showing ? " show" : " hide"));
  }
  FakeWidget widget;
  std::vector<std::string> events;
};

class AutoHiderTest : public ::testing::Test {
 protected:
  // Turns the timers in steps of ms until none runs; the time it took.
  int64_t runTimers(int stepMs) {
    int64_t spent = 0;
    // A negative wait means that no timer runs. The limit of 10000 ms keeps a timer that never
    // stops from hanging the test.
    while (manager.nextWaitMs() >= 0 && spent < 10000) {
      clock.advanceMs(stepMs);
      spent += stepMs;
      manager.processTimers();
    }
    return spent;
  }

  plattest::FakeClock clock;
  // Declared after the clock, whose address it holds, so that it is destroyed first.
  plat::TimerManager manager{true, &clock};
};

TEST_F(AutoHiderTest, HidingAtTheTopTicksEvery20MsAndEndsBeyondTheEdge) {
  Hider h(ui::AutoHider::kTop, 2);
  // The height of 30 less the 2 pixels that stay visible.
  EXPECT_EQ(h.distance(), 28);
  h.slide(false);
  // 300 ms over 28 pixels is a tick of 10 ms, raised to 20.
  EXPECT_EQ(manager.nextWaitMs(), 20);
  const int64_t spent = runTimers(20);
  // 300 ms are 15 steps of 20 ms; one more step is allowed.
  EXPECT_GE(spent, 300);
  EXPECT_LE(spent, 320);
  EXPECT_EQ(h.hiddenFraction(), 1.0);
  EXPECT_EQ(h.widget.position, (plat::Point{150, -28}));
  EXPECT_EQ(h.events, (std::vector<std::string>{"1 hide", "0 hide"}));

  // And back, in as long.
  h.events.clear();
  h.slide(true);
  EXPECT_LE(runTimers(20), 320);
  EXPECT_EQ(h.widget.position, (plat::Point{150, 0}));
  EXPECT_EQ(h.events, (std::vector<std::string>{"1 show", "0 show"}));
}

TEST_F(AutoHiderTest, ASlideOfNoDurationPlacesAtOnceAndReportsStartAndEnd) {
  Hider h(ui::AutoHider::kRight, 4);
  h.slide(false, 0);
  EXPECT_EQ(h.events, (std::vector<std::string>{"1 hide", "0 hide"}));
  // At the right edge 4 pixels stay in view: 400 - 4 = 396.
  EXPECT_EQ(h.widget.position, (plat::Point{396, 135}));
  EXPECT_EQ(manager.nextWaitMs(), -1);
}

TEST_F(AutoHiderTest, EachEdgeHidesTowardsItselfInEitherOrientationOfTheParent) {
  // With 2 pixels left visible the widget moves 28 up or down, or 98 sideways. At the bottom that
  // is from 300 - 30 = 270 to 298. A parent with its y axis pointing up swaps the positions of top
  // and bottom.
  struct Case {
    int edge;
    bool bottomUp;
    plat::Point shown, hidden;
  } cases[] = {
      {ui::AutoHider::kTop, false, {150, 0}, {150, -28}},
      {ui::AutoHider::kBottom, false, {150, 270}, {150, 298}},
      // With the y axis pointing up, the top edge lies at the parent's height.
      {ui::AutoHider::kTop, true, {150, 270}, {150, 298}},
      {ui::AutoHider::kBottom, true, {150, 0}, {150, -28}},
      {ui::AutoHider::kLeft, false, {0, 135}, {-98, 135}},
      {ui::AutoHider::kRight, true, {300, 135}, {398, 135}},
  };
  for (const Case& c : cases) {
    Hider h(c.edge, 2);
    h.widget.bottomUp = c.bottomUp;
    h.updatePosition();
    EXPECT_EQ(h.widget.position, c.shown) << c.edge << " " << c.bottomUp;
    h.slide(false, 0);
    EXPECT_EQ(h.widget.position, c.hidden) << c.edge << " " << c.bottomUp;
  }
}

TEST_F(AutoHiderTest, AWidgetNoLargerThanItsVisiblePartMovesOnePixel) {
  Hider h(ui::AutoHider::kTop, 40);
  EXPECT_EQ(h.distance(), 1);
  // A widget wider than its parent stays at the left.
  h.widget.own = {500, 30};
  h.slide(false, 0);
  // Centring would give (400 - 500) / 2 = -50, which is raised to 0.
  EXPECT_EQ(h.widget.position, (plat::Point{0, -1}));
}

TEST_F(AutoHiderTest, ShowForShowsAtOnceAndHidesAfterTheTime) {
  Hider h(ui::AutoHider::kBottom, 2);
  h.slide(false, 0);
  h.events.clear();
  h.showFor(1000);
  EXPECT_EQ(h.hiddenFraction(), 0.0);
  EXPECT_EQ(h.events, (std::vector<std::string>{"1 show", "0 show"}));
  clock.advanceMs(999);
  manager.processTimers();
  // One millisecond early, the only events are still the two of the showing.
  EXPECT_EQ(h.events.size(), 2u);
  clock.advanceMs(1);
  manager.processTimers();
  EXPECT_EQ(h.events.back(), "1 hide");
  runTimers(20);
  EXPECT_EQ(h.events.back(), "0 hide");
  EXPECT_EQ(h.widget.position, (plat::Point{150, 298}));
}

TEST_F(AutoHiderTest, SlidingBackHalfwayStartsFromWhereTheWidgetIs) {
  Hider h(ui::AutoHider::kTop, 2);
  h.slide(false);
  for (int i = 0; i < 3; i++) {
    clock.advanceMs(50);
    manager.processTimers();
  }
  // Three steps of 50 ms are half of the 300 ms, so half of the way is done, and the way back may
  // take no more than 150 ms.
  EXPECT_NEAR(h.hiddenFraction(), 0.5, 1e-9);
  h.slide(true);
  EXPECT_LE(runTimers(50), 150);
  EXPECT_EQ(h.hiddenFraction(), 0.0);
  // The interrupted hide never reports its end: there is no "0 hide".
  EXPECT_EQ(h.events, (std::vector<std::string>{"1 hide", "1 show", "0 show"}));
}

}  // namespace
