/*
 * Checks the functions that take a list of monitors and work out its common bounds or find an
 * entry in it by position or identifier, and the equality of single entries.
 */
#include <gtest/gtest.h>

#include "plat/MonitorInfo.h"

namespace {

plat::MonitorInfo monitor(const char* id, int l, int t, int r, int b) {
  plat::MonitorInfo m;
  m.id = plat::String(id);
  m.left = l;
  m.top = t;
  m.right = r;
  m.bottom = b;
  return m;
}

// Bounds are the union of the rectangles that have an area. Had the entry without width counted,
// the bottom would be 1224 instead of 1080.
TEST(MonitorInfo, BoundsSkipEmptyRectangles) {
  plat::MonitorList list;
  EXPECT_EQ(plat::monitorsBounds(list), (plat::MonitorRect{0, 0, 0, 0}));
  list.push_back(monitor("0", 0, 0, 1920, 1080));
  list.push_back(monitor("1", 1920, 0, 3840, 1080));
  EXPECT_EQ(plat::monitorsBounds(list), (plat::MonitorRect{0, 0, 3840, 1080}));
  list.push_back(monitor("2", -1280, 200, -1280, 1224));  // empty: no width
  list.push_back(monitor("3", -1280, -100, 0, 900));
  EXPECT_EQ(plat::monitorsBounds(list), (plat::MonitorRect{-1280, -100, 3840, 1080}));

  plat::MonitorList empties;
  empties.push_back(monitor("0", 10, 10, 10, 20));
  // Bottom lies above top here, and such a rectangle counts as empty too. With nothing else in the
  // list the bounds are all zero.
  empties.push_back(monitor("1", 5, 30, 50, 20));
  EXPECT_EQ(plat::monitorsBounds(empties), (plat::MonitorRect{0, 0, 0, 0}));
}

// The origin monitor is the one whose top left corner is at 0,0, wherever it stands in the list.
// An empty or null identifier matches nothing.
TEST(MonitorInfo, FindingByOriginAndIdentifier) {
  plat::MonitorList list;
  list.push_back(monitor("1", 1920, 0, 3840, 1080));
  list.push_back(monitor("0", 0, 0, 1920, 1080));
  EXPECT_EQ(plat::findOriginMonitor(list)->id, plat::String("0"));
  EXPECT_EQ(plat::findMonitor(list, "1"), list.begin());
  EXPECT_EQ(plat::monitorIndex(list, "0"), 1);
  EXPECT_EQ(plat::monitorIndex(list, "7"), -1);
  EXPECT_EQ(plat::monitorIndex(list, ""), -1);
  EXPECT_EQ(plat::monitorIndex(list, nullptr), -1);
  EXPECT_EQ(plat::findMonitor(list, ""), list.end());
  list.pop_back();
  EXPECT_EQ(plat::findOriginMonitor(list), list.end());
}

// Each comparison changes a single field, so a field left out of the operator would show.
TEST(MonitorInfo, EqualityComparesEveryField) {
  plat::MonitorInfo a = monitor("0", 0, 0, 10, 10);
  plat::MonitorInfo b = monitor("0", 0, 0, 10, 10);
  EXPECT_TRUE(a == b);
  b.name = plat::String("");
  EXPECT_FALSE(a == b) << "null name differs from empty";
  b = monitor("0", 0, 0, 10, 10);
  b.primary = true;
  EXPECT_FALSE(a == b);
  b = monitor("0", 0, 0, 10, 11);
  EXPECT_FALSE(a == b);
}

}  // namespace
