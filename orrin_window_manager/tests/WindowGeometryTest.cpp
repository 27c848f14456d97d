/*
 * Pins down the pure geometry and argument parsing behind the window calls, with no window or
 * engine involved. Most tests are tables of inputs and exact expected results, covering conversion
 * between frame and interface coordinates, resizing, centring, fitting, clamping, rounding, number
 * lists and screen layouts. The cases include the awkward ends of each function, such as oversized
 * windows, empty screens and values that are not finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orrin_window_manager/WindowGeometry.h"

namespace {

using orrin::FrameOrigin;
using orrin::Rect;
using ztw::DataTypesVariant;

// One rectangle in both coordinate systems. For a bottom-left origin the interface y is the screen
// height less the frame's y and height: 1080 - 200 - 600 = 280.
struct FlipCase {
  const char* what;
  FrameOrigin origin;
  Rect frame;
  double screenHeight;
  Rect interface;
};

// The conversion is its own inverse for a given screen height, so each row is checked both ways. A
// frame above the first screen gets a negative y: 1080 - 1200 - 100 = -220.
TEST(WindowGeometry, FrameToInterfaceAndBack) {
  const FlipCase cases[] = {
      {"bottom-left frame on a 1080 screen",
       FrameOrigin::kBottomLeft,
       {100, 200, 800, 600},
       1080,
       {100, 280, 800, 600}},
      {"bottom-left frame at the origin",
       FrameOrigin::kBottomLeft,
       {0, 0, 1920, 1080},
       1080,
       {0, 0, 1920, 1080}},
      {"bottom-left frame above the first screen",
       FrameOrigin::kBottomLeft,
       {-50, 1200, 300, 100},
       1080,
       {-50, -220, 300, 100}},
      {"top-left frame is the identity",
       FrameOrigin::kTopLeft,
       {100, 200, 800, 600},
       1080,
       {100, 200, 800, 600}},
      {"top-left frame ignores the screen",
       FrameOrigin::kTopLeft,
       {-10, 5.5, 1, 2},
       0,
       {-10, 5.5, 1, 2}},
  };
  for (const FlipCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(orrin::toInterface(c.frame, c.screenHeight, c.origin), c.interface);
    EXPECT_EQ(orrin::toFrame(c.interface, c.screenHeight, c.origin), c.frame);
  }
}

// With a bottom-left origin y has to move when the height changes: 200 + 600 - 500 = 300. With a
// top-left origin y is already the top edge and stays.
TEST(WindowGeometry, ResizeKeepsTheTopEdge) {
  // AppKit: the top edge at 800 stays at 800.
  EXPECT_EQ(orrin::resizedKeepingTop({100, 200, 800, 600}, 1000, 500, FrameOrigin::kBottomLeft),
            (Rect{100, 300, 1000, 500}));
  EXPECT_EQ(orrin::resizedKeepingTop({100, 200, 800, 600}, 1000, 500, FrameOrigin::kTopLeft),
            (Rect{100, 200, 1000, 500}));
}

// The offset is half the spare room added to the area's own corner: 1280 + (1024 - 200) / 2 = 1692
// and 30 + (738 - 100) / 2 = 349. Without spare room the offset is 0, not negative.
TEST(WindowGeometry, Centring) {
  struct Case {
    Rect area;
    double width, height;
    Rect expected;
  } cases[] = {
      {{0, 0, 1280, 800}, 640, 400, {320, 200, 640, 400}},
      {{1280, 30, 1024, 738}, 200, 100, {1692, 349, 200, 100}},  // second monitor, panel on top
      {{0, 0, 1280, 800}, 2000, 900, {0, 0, 2000, 900}},         // larger than the area
  };
  for (const Case& c : cases) EXPECT_EQ(orrin::centredOn(c.area, c.width, c.height), c.expected);
}

// The last two arguments are taken off the area before the size is limited: 1600 - 2 = 1598 and
// 1000 - 24 = 976. Each side is limited on its own, and never below 1.
TEST(WindowGeometry, SizesFitTheAreaWithTheirDecorations) {
  const Rect area{0, 0, 1600, 1000};
  // 3840 x 2160 and a title bar of 22: the frame fills the area.
  EXPECT_EQ(orrin::fittedSize(area, 3840, 2190, 2, 24), (Rect{0, 0, 1598, 976}));
  // Small enough: as asked.
  EXPECT_EQ(orrin::fittedSize(area, 640, 430, 2, 24), (Rect{0, 0, 640, 430}));
  // Only one side too large.
  EXPECT_EQ(orrin::fittedSize(area, 800, 1200, 0, 0), (Rect{0, 0, 800, 1000}));
  // Nothing left for the content still leaves a pixel.
  EXPECT_EQ(orrin::fittedSize({0, 0, 10, 10}, 50, 50, 20, 20), (Rect{0, 0, 1, 1}));
}

// A frame past the far edges is pulled back: 0 + 1600 - 800 = 800 and 30 + 970 - 600 = 400. When
// it cannot fit, the left and top edges win and the size is kept.
TEST(WindowGeometry, FramesAreKeptInsideTheArea) {
  const Rect area{0, 30, 1600, 970};  // a panel on top
  struct Case {
    Rect outer, expected;
  } cases[] = {
      {{100, 100, 800, 600}, {100, 100, 800, 600}},   // inside: unchanged
      {{1200, 700, 800, 600}, {800, 400, 800, 600}},  // past the right and bottom edges
      {{-50, 0, 800, 600}, {0, 30, 800, 600}},        // past the left and top edges
      {{300, 200, 2000, 1200}, {0, 30, 2000, 1200}},  // larger: its top-left in the area
  };
  for (const Case& c : cases) EXPECT_EQ(orrin::keptInside(area, c.outer), c.expected);
}

// Rounds to the nearest integer and limits the result to 2^24 either way, so huge doubles do not
// overflow the conversion. NaN becomes 0.
TEST(WindowGeometry, PixelsAreRoundedAndBounded) {
  EXPECT_EQ(orrin::toPixels(10.4), 10);
  EXPECT_EQ(orrin::toPixels(10.5), 11);
  EXPECT_EQ(orrin::toPixels(-3.6), -4);
  EXPECT_EQ(orrin::toPixels(1e300), 1 << 24);
  EXPECT_EQ(orrin::toPixels(-1e300), -(1 << 24));
  EXPECT_EQ(orrin::toPixels(std::nan("")), 0);
}

TEST(WindowGeometry, NumberLists) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    DataTypesVariant value;
    size_t count;
    bool ok;
  } cases[] = {
      {"list of doubles", DataTypesVariant::List{2.0, 100.0, 280.0}, 3, true},
      {"list mixing integers", DataTypesVariant::List{2.0, int32_t(100), int64_t(280)}, 3, true},
      {"typed doubles", DataTypesVariant::DoubleList{2.0, 100.0, 280.0}, 3, true},
      {"typed integers", DataTypesVariant::Int32List{2, 100, 280}, 3, true},
      {"too short", DataTypesVariant::List{2.0, 100.0}, 3, false},
      {"a string inside", DataTypesVariant::List{2.0, "100", 280.0}, 3, false},
      {"not finite", DataTypesVariant::List{2.0, inf, 280.0}, 3, false},
      {"not a list", DataTypesVariant(true), 3, false},
      {"null", DataTypesVariant(), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto n = orrin::numbers(c.value, c.count);
    // Ends the test before an empty optional could be dereferenced below.
    ASSERT_EQ(n.has_value(), c.ok);
    // Each accepted row asks for three numbers, so indexes 1 and 2 exist whichever list type they
    // came from.
    if (c.ok) {
      EXPECT_EQ((*n)[1], 100.0);
      EXPECT_EQ((*n)[2], 280.0);
    }
  }
}

// Bounds span all screens that have an area: from -1024 to 1920 is a width of 2944. The first
// height belongs to the screen at (0, 0), wherever it stands in the list, and is 0 when no screen
// is there.
TEST(WindowGeometry, DisplayListBounds) {
  struct Case {
    const char* what;
    std::vector<Rect> screens;
    Rect bounds;
    double firstHeight;
  } cases[] = {
      {"none", {}, {0, 0, 0, 0}, 0},
      {"one", {{0, 0, 1280, 800}}, {0, 0, 1280, 800}, 800},
      {"side by side", {{1280, 0, 1024, 768}, {0, 0, 1280, 800}}, {0, 0, 2304, 800}, 800},
      {"left of the first",
       {{-1024, 100, 1024, 768}, {0, 0, 1920, 1080}},
       {-1024, 0, 2944, 1080},
       1080},
      {"an empty one is skipped", {{0, 0, 1280, 800}, {5000, 5000, 0, 0}}, {0, 0, 1280, 800}, 800},
      {"none at the origin", {{10, 0, 100, 100}}, {10, 0, 100, 100}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(orrin::unionOf(c.screens), c.bounds);
    EXPECT_EQ(orrin::firstScreenHeight(c.screens), c.firstHeight);
  }
}

}  // namespace
