// The serve role's copy of the screen as served: of what the agent reports
// changed it keeps the blocks whose pixels differ, and after each report it
// holds the screen's pixels there, whatever the edits and their shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ServedCopy.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using qtmserverdouble::ServedCopy;
using rfb::Rect;
using rfb::Region;

constexpr int32_t kB = ServedCopy::kBlock;

Region whereDifferent(const rfb::FullFramePixelBuffer& a, const rfb::FullFramePixelBuffer& b) {
  Region out;
  for (int32_t y = 0; y < a.height(); y++)
    for (int32_t x = 0; x < a.width(); x++)
      if (a.getPixel({x, y}) != b.getPixel({x, y})) out.assignUnion(Rect(x, y, x + 1, y + 1));
  return out;
}

// Each case: the screen's edits and the region reported, then what comes back.
TEST(ServedCopy, KeepsTheReportedBlocksThatChanged) {
  struct Case {
    const char* what;
    Rect edit;  // filled with a new colour (empty: none)
    Rect reported;
    Region expected;
  } cases[] = {
      {"nothing changed", Rect(), Rect(0, 0, 200, 150), Region()},
      {"one pixel: its block, within the report", Rect(70, 10, 71, 11), Rect(0, 0, 200, 150),
       Region(Rect(kB, 0, 2 * kB, kB))},
      {"the report smaller than the block", Rect(70, 10, 71, 11), Rect(65, 5, 80, 20),
       Region(Rect(65, 5, 80, 20))},
      {"a change outside the report is not seen", Rect(150, 100, 151, 101), Rect(0, 0, 100, 100),
       Region()},
      {"the screen's last blocks are partial", Rect(199, 149, 200, 150), Rect(0, 0, 200, 150),
       Region(Rect(3 * kB, 2 * kB, 200, 150))},
  };
  for (const Case& c : cases) {
    rfb::ManagedPixelBuffer screen(rfb::PixelFormat::rgb888(), Rect(0, 0, 200, 150));
    screen.fillRect(screen.getRect(), 0x102030);
    ServedCopy copy;
    copy.reset(screen);
    if (!c.edit.isEmpty()) screen.fillRect(c.edit, 0xffeedd);
    const Region got = copy.changed(screen, Region(c.reported));
    EXPECT_TRUE(got == c.expected) << c.what;
    // Asked again, nothing has changed.
    EXPECT_TRUE(copy.changed(screen, Region(c.reported)).isEmpty()) << c.what;
  }
}

// Random screens, edits and reports (the report always covering the
// edits, as the agent's does): what comes back lies in the report, covers
// every changed pixel, and the copy then equals the screen.
TEST(ServedCopy, CoversEveryChangeAndFollowsTheScreen) {
  std::mt19937 rng(17);
  for (int round = 0; round < 60; round++) {
    const int32_t w = 1 + int32_t(rng() % 300), h = 1 + int32_t(rng() % 200);
    rfb::ManagedPixelBuffer screen(rfb::PixelFormat::rgb888(), Rect(0, 0, w, h));
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) screen.setPixel({x, y}, rng() & 0xffffff);
    ServedCopy copy;
    copy.reset(screen);
    rfb::ManagedPixelBuffer before(screen.getPf(), screen.getRect());
    for (int step = 0; step < 5; step++) {
      before.imageRect(screen.getRect(), screen.getPixelsR(screen.getRect(), nullptr));
      Region reported;
      for (int e = int(rng() % 4); e > 0; e--) {
        const int32_t x = int32_t(rng() % uint32_t(w)), y = int32_t(rng() % uint32_t(h));
        const Rect r(x, y, std::min(w, x + 1 + int32_t(rng() % 90)),
                     std::min(h, y + 1 + int32_t(rng() % 90)));
        // Now and then an edit that puts back the same pixels.
        if (rng() % 3) screen.fillRect(r, rng() & 0xffffff);
        reported.assignUnion(Region(r));
      }
      if (rng() % 2) reported.assignUnion(Region(Rect(0, 0, w / 2, h / 2)));
      const Region changed = whereDifferent(before, screen);
      const Region got = copy.changed(screen, reported);
      Region outside(got);
      outside.assignSubtract(reported);
      EXPECT_TRUE(outside.isEmpty()) << "round " << round;
      Region missed(changed);
      missed.assignSubtract(got);
      EXPECT_TRUE(missed.isEmpty()) << "round " << round << " step " << step;
      // The copy now holds the screen's pixels wherever reported.
      ASSERT_TRUE(copy.changed(screen, reported).isEmpty()) << "round " << round;
    }
  }
}

// A copy the agent made is made on the copy too; a screen of another size
// starts it again, and all the report comes back.
TEST(ServedCopy, FollowsACopyAndANewScreen) {
  rfb::ManagedPixelBuffer screen(rfb::PixelFormat::rgb888(), Rect(0, 0, 128, 128));
  screen.fillRect(screen.getRect(), 0x000000);
  screen.fillRect(Rect(0, 0, 32, 32), 0xff0000);
  ServedCopy copy;
  copy.reset(screen);
  // Moved 40 to the right and 50 down, on the screen and in the report.
  const Region dest(Rect(40, 50, 72, 82));
  screen.copyRect(Rect(40, 50, 72, 82), {40, 50});
  copy.copied(dest, {40, 50});
  EXPECT_TRUE(copy.changed(screen, Region(screen.getRect())).isEmpty());
  rfb::ManagedPixelBuffer larger(rfb::PixelFormat::rgb888(), Rect(0, 0, 160, 128));
  larger.fillRect(larger.getRect(), 0x000000);
  const Region all(larger.getRect());
  EXPECT_TRUE(copy.changed(larger, all) == all);
  EXPECT_TRUE(copy.changed(larger, all).isEmpty());
}

}  // namespace
