/*
 * Pins the exact boxes a region holds after each kind of operation, along with its wire bytes, its
 * printed text and its division into tiles. Most tests build a region by successive unions, apply
 * one operation and compare the full box list, which works because equal areas end up with the
 * same banded boxes. Boxes are half-open and limited to 16-bit coordinates, and many cases sit
 * exactly on those limits. The reading tests also cover resuming after a short stream and refusing
 * box lists that are not in banded form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Region.h"

using rfb::Rect;
using rfb::Region;
using rfb::RgnRect;

namespace {

std::vector<RgnRect> boxesOf(const Region& r) {
  if (r.isEmpty()) return {};
  return std::vector<RgnRect>(r.begin(), r.end());
}

Region regionOf(std::initializer_list<Rect> rects) {
  Region r;
  for (const Rect& x : rects) r.assignUnion(x);
  return r;
}

std::vector<uint8_t> written(const Region& r) {
  rdr::MemOutStream os;
  r.write(os);
  return std::vector<uint8_t>(os.data(), os.data() + os.length());
}

}  // namespace

TEST(Region, RectanglesAreClampedTo16Bits) {
  Region r(Rect(-40000, 10, 40000, 20));
  EXPECT_EQ(r.numRects(), 1);
  EXPECT_EQ(r.extents(), RgnRect(-32768, 10, 32767, 20));
  // Both 40000 and 50000 clamp to 32767, so nothing of the width remains and the region is empty.
  Region empty(Rect(40000, 0, 50000, 10));
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.extents().x2, empty.extents().x1);
  EXPECT_TRUE(Region(Rect(5, 5, 5, 9)).isEmpty());
}

TEST(Region, UnionMergesTouchingBoxes) {
  EXPECT_EQ(boxesOf(regionOf({{0, 0, 10, 10}, {10, 0, 20, 10}})),
            (std::vector<RgnRect>{{0, 0, 20, 10}}));
  EXPECT_EQ(boxesOf(regionOf({{0, 0, 10, 10}, {0, 10, 10, 20}})),
            (std::vector<RgnRect>{{0, 0, 10, 20}}));
  Region two = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  EXPECT_EQ(boxesOf(two), (std::vector<RgnRect>{{0, 0, 10, 10}, {20, 0, 30, 10}}));
  // After this union the lower band holds one span and the upper two, so they stay apart. Once the
  // next union makes their spans equal, the bands merge and two boxes remain.
  two.assignUnion(Rect(0, 10, 10, 20));
  two.assignUnion(Rect(20, 10, 30, 20));
  EXPECT_EQ(boxesOf(two), (std::vector<RgnRect>{{0, 0, 10, 20}, {20, 0, 30, 20}}));
  EXPECT_EQ(two.extents(), RgnRect(0, 0, 30, 20));
}

TEST(Region, InPlaceUnionOfBandOrderedRectangles) {
  // Built left to right, top to bottom: every step takes the append path and
  // the result is the same as the general union.
  Region inPlace, general;
  for (int y = 0; y < 40; y += 10)
    for (int x = 0; x < 100; x += 20) {
      // In the row at y = 20 the boxes are 20 wide at a step of 20, so they touch and join into
      // one span from 0 to 100. In the other rows gaps of 10 remain.
      Rect r(x, y, x + 10 + (y == 20 ? 10 : 0), y + 10);
      inPlace.assignUnion(r);
      Region tmp;
      tmp.setUnion(general, Region(r));
      general = tmp;
    }
  EXPECT_EQ(boxesOf(inPlace), boxesOf(general));
  EXPECT_TRUE(inPlace == general);
  // The band of full width coalesces nothing; the others merge vertically.
  EXPECT_EQ(inPlace.numRects(), 11);
}

TEST(Region, SubtractLeavesAFrame) {
  Region r(Rect(0, 0, 20, 20));
  r.assignSubtract(Region(Rect(5, 5, 15, 15)));
  EXPECT_EQ(boxesOf(r),
            (std::vector<RgnRect>{{0, 0, 20, 5}, {0, 5, 5, 15}, {15, 5, 20, 15}, {0, 15, 20, 20}}));
  Region self(Rect(0, 0, 4, 4));
  // The destination is also both operands, so the operation must not overwrite boxes it has still
  // to read.
  self.setSubtract(self, self);
  EXPECT_TRUE(self.isEmpty());
}

TEST(Region, IntersectionOfTouchingExtentsIsEmpty) {
  // The boxes share only the line x = 10, and a right edge is exclusive, so no point is in both.
  Region a(Rect(0, 0, 10, 10)), b(Rect(10, 0, 20, 10));
  a.assignIntersect(b);
  EXPECT_TRUE(a.isEmpty());
  Region c = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  c.assignIntersect(Region(Rect(5, 5, 25, 20)));
  EXPECT_EQ(boxesOf(c), (std::vector<RgnRect>{{5, 5, 10, 10}, {20, 5, 25, 10}}));
}

TEST(Region, CopyOfAnEmptyRegionWithABlock) {
  // The source held two boxes before it was cleared. Copying from it must give an empty region
  // whether the target had one box or several.
  Region owner = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  owner.clear();
  ASSERT_TRUE(owner.isEmpty());
  Region single(Rect(1, 1, 2, 2));
  single = owner;
  EXPECT_TRUE(single.isEmpty());
  Region withBlock = regionOf({{0, 0, 1, 1}, {5, 0, 6, 1}});
  withBlock = owner;
  EXPECT_TRUE(withBlock.isEmpty());
  // The kept block serves the next union.
  withBlock.assignUnion(Rect(0, 0, 3, 3));
  EXPECT_EQ(boxesOf(withBlock), (std::vector<RgnRect>{{0, 0, 3, 3}}));
}

TEST(Region, MoveLeavesTheSourceEmpty) {
  Region a = regionOf({{0, 0, 1, 1}, {5, 0, 6, 1}});
  Region b(std::move(a));
  EXPECT_TRUE(a.isEmpty());
  EXPECT_EQ(b.numRects(), 2);
  Region c(Rect(0, 0, 1, 1));
  c = std::move(b);
  EXPECT_EQ(c.numRects(), 2);
  EXPECT_TRUE(b.isEmpty());
  // The moved-from region is used again here, so a move must leave it not only empty but fit for
  // further calls.
  a.swap(c);
  EXPECT_EQ(a.numRects(), 2);
}

TEST(Region, Translate) {
  Region r = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  Region moved = r;
  moved.translate(0, 0);
  EXPECT_TRUE(moved == r);
  moved.translate(5, -3);
  EXPECT_EQ(boxesOf(moved), (std::vector<RgnRect>{{5, -3, 15, 7}, {25, -3, 35, 7}}));
  Region far = r;
  far.translate(40000, 0);
  EXPECT_TRUE(far.isEmpty());
  // Half off the plane: the left box goes, the right one is cut.
  Region edge = r;
  // The shift is -32793. The left box would end at -32783, wholly off the plane. The right one
  // would span -32773 to -32763 and is cut at -32768.
  edge.translate(-32768 - 25, 0);
  EXPECT_EQ(boxesOf(edge), (std::vector<RgnRect>{{-32768, 0, -32763, 10}}));
  // A box that would end exactly on the edge leaves nothing behind.
  Region onEdge = r;
  // The shift is -32778, so the left box ends exactly at -32768 and clamps to zero width. It has
  // to be removed, since an empty box would break the banded form.
  onEdge.translate(-32768 - 10, 0);
  EXPECT_EQ(boxesOf(onEdge), (std::vector<RgnRect>{{-32758, 0, -32748, 10}}));
  Region single(Rect(32760, 0, 32767, 5));
  single.translate(5, 0);
  EXPECT_EQ(boxesOf(single), (std::vector<RgnRect>{{32765, 0, 32767, 5}}));
}

TEST(Region, PointAndRectangleTests) {
  Region r = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 20, 30, 30}});
  RgnRect box;
  EXPECT_TRUE(r.containsPoint(25, 5, &box));
  EXPECT_EQ(box, RgnRect(20, 0, 30, 10));
  EXPECT_FALSE(r.containsPoint(15, 5));
  // Right and bottom edges are exclusive: x = 30 is outside although the box ends there, while row
  // 29 is the last one inside.
  EXPECT_FALSE(r.containsPoint(30, 25));
  EXPECT_TRUE(r.containsPoint(0, 29));
  EXPECT_EQ(r.rectIn(RgnRect(2, 2, 8, 8)), Xregion::kRectIn);
  EXPECT_EQ(r.rectIn(RgnRect(5, 2, 25, 8)), Xregion::kRectPart);
  // This box lies within the extents but entirely in the gap between two boxes, so a test against
  // the extents alone would give the wrong answer.
  EXPECT_EQ(r.rectIn(RgnRect(12, 2, 18, 8)), Xregion::kRectOut);
  EXPECT_EQ(r.rectIn(RgnRect(5, 25, 25, 28)), Xregion::kRectIn);
  // Both ends are covered but rows 10 to 20 are not, so the walk over the bands must notice the
  // missing rows between them.
  EXPECT_EQ(r.rectIn(RgnRect(5, 5, 8, 25)), Xregion::kRectPart);
  EXPECT_EQ(Region().rectIn(RgnRect(0, 0, 1, 1)), Xregion::kRectOut);
  EXPECT_EQ(Region(Rect(0, 0, 5, 5)).rectIn(RgnRect(1, 1, 6, 2)), Xregion::kRectPart);
}

TEST(Region, AddRectsUnitesTheList) {
  std::vector<Rect> rects = {{0, 0, 5, 5}, {3, 3, 8, 8}, {100, 0, 101, 1}, {-5, -5, -4, -4}, {}};
  Region r;
  r.addRects(int64_t(rects.size()), rects.data());
  Region want;
  for (const Rect& x : rects) want.assignUnion(x);
  EXPECT_TRUE(r == want);
  Region more(Rect(200, 200, 201, 201));
  more.addRects(2, rects.data());
  // The two overlapping squares split into three bands, with spans 0 to 5, 0 to 8 and 3 to 8. With
  // the distant box already present that makes 4.
  EXPECT_EQ(more.numRects(), 4);
}

TEST(Region, SetBoxes) {
  RgnRect boxes[] = {{0, 0, 2, 2}, {4, 0, 6, 2}};
  Region r;
  r.setBoxes(RgnRect(0, 0, 6, 2), 2, boxes);
  EXPECT_EQ(boxesOf(r), (std::vector<RgnRect>(boxes, boxes + 2)));
  // With a count of one the extents are the box itself, so no list is needed.
  r.setBoxes(RgnRect(1, 1, 3, 3), 1, nullptr);
  EXPECT_EQ(boxesOf(r), (std::vector<RgnRect>{{1, 1, 3, 3}}));
  r.setBoxes(RgnRect(), 0, nullptr);
  EXPECT_TRUE(r.isEmpty());
}

TEST(Region, AlignedToGrid) {
  Region a = Region::alignedToGrid(Region(Rect(3, 3, 20, 5)), {16, 16}, {0, 0});
  EXPECT_EQ(boxesOf(a), (std::vector<RgnRect>{{0, 0, 32, 16}}));
  // Negative coordinates round down, so -1 goes to -16; division that truncates towards zero would
  // give 0 and lose part of the area.
  Region b = Region::alignedToGrid(Region(Rect(-1, -1, 1, 1)), {16, 16}, {0, 0});
  EXPECT_EQ(boxesOf(b), (std::vector<RgnRect>{{-16, -16, 16, 16}}));
  // The offset of 8 puts the vertical grid lines at -8, 8, 24, 40 and 56, so the box starting at
  // 40 is already aligned on its left.
  Region c = Region::alignedToGrid(regionOf({{1, 1, 2, 2}, {40, 1, 41, 2}}), {16, 16}, {8, 0});
  EXPECT_EQ(boxesOf(c), (std::vector<RgnRect>{{-8, 0, 8, 16}, {40, 0, 56, 16}}));
  // The grid cell would end at 32768, one past the largest coordinate, so its right edge is cut to
  // 32767.
  Region edge = Region::alignedToGrid(Region(Rect(32760, 0, 32767, 1)), {16, 16}, {0, 0});
  EXPECT_EQ(boxesOf(edge), (std::vector<RgnRect>{{32752, 0, 32767, 16}}));
}

TEST(Region, WireForm) {
  // A two-byte count and eight bytes of extents are written even for an empty region. The box list
  // follows only when there is more than one box, since a single box equals the extents.
  EXPECT_EQ(written(Region()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(written(Region(Rect(1, 2, 3, 4))),
            (std::vector<uint8_t>{0, 1, 0, 1, 0, 2, 0, 3, 0, 4}));
  Region two = regionOf({{0, 0, 1, 1}, {-3, 5, 2, 6}});
  std::vector<uint8_t> w = written(two);
  ASSERT_EQ(w.size(), 2u + 8 + 16);
  EXPECT_EQ(w[1], 2);
  rdr::MemInStream is(w.data(), int32_t(w.size()));
  Region back;
  int32_t progress = -1;
  back.read(is, progress);
  // A progress of -1 means that no read is under way, and a completed read puts it back so that
  // the variable can serve the next region.
  EXPECT_EQ(progress, -1);
  EXPECT_TRUE(back == two);
}

TEST(Region, ReadResumesFromItsProgress) {
  Region src = regionOf({{0, 0, 1, 1}, {4, 0, 5, 1}, {0, 3, 9, 4}});
  std::vector<uint8_t> w = written(src);
  // A stream that lets bytes in a few at a time.
  for (size_t cut = 1; cut < w.size(); cut++) {
    rdr::MemInStream first(w.data(), int32_t(cut));
    Region r;
    int32_t progress = -1;
    bool done = false;
    try {
      r.read(first, progress);
      done = true;
    } catch (const rdr::EndOfStream&) {
    }
    ASSERT_FALSE(done);
    // Resume on the rest, from the last whole item the checkpoint kept.
    size_t at = progress < 0 ? 0 : 10 + size_t(progress) * 8;
    rdr::MemInStream rest(w.data() + at, int32_t(w.size() - at));
    r.read(rest, progress);
    EXPECT_TRUE(r == src) << cut;
  }
}

// Even touching boxes in one band are refused, because the banded form would have joined them. The
// last case has sound boxes but extents reaching 99 where the boxes end at 10. After each refusal
// the region must be empty, not half filled.
TEST(Region, ReadRefusesBoxesThatAreNotBanded) {
  struct Case {
    const char* what;
    std::vector<int16_t> v;  // count, extents, boxes
  } cases[] = {
      {"unsorted", {2, 0, 0, 10, 10, 5, 5, 10, 10, 0, 0, 2, 2}},
      {"overlapping in a band", {2, 0, 0, 10, 2, 0, 0, 6, 2, 5, 0, 10, 2}},
      {"touching in a band", {2, 0, 0, 10, 2, 0, 0, 5, 2, 5, 0, 10, 2}},
      {"empty box", {2, 0, 0, 10, 2, 0, 0, 0, 2, 5, 0, 10, 2}},
      {"bands overlap", {2, 0, 0, 10, 5, 0, 0, 2, 3, 5, 2, 10, 5}},
      {"wrong extents", {2, 0, 0, 99, 2, 0, 0, 2, 2, 5, 0, 10, 2}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> w;
    for (int16_t x : c.v) {
      w.push_back(uint8_t(uint16_t(x) >> 8));
      w.push_back(uint8_t(x));
    }
    rdr::MemInStream is(w.data(), int32_t(w.size()));
    Region r;
    int32_t progress = -1;
    EXPECT_THROW(r.read(is, progress), plat::ProtocolError) << c.what;
    EXPECT_TRUE(r.isEmpty()) << c.what;
  }
}

TEST(Region, Print) {
  Region two = regionOf({{0, 0, 1, 1}, {4, 0, 5, 1}});
  EXPECT_STREQ(two.print().c_str(),
               "num rects   2 extents 0,0 to 5,1\n    rect 0,0 to 1,1\n    rect 4,0 to 5,1\n");
  EXPECT_STREQ(Region().print().c_str(), "num rects   0 extents 0,0 to 0,0\n");
}

TEST(Region, TileIterCutsLargeBoxes) {
  Region r = regionOf({{0, 0, 100, 40}, {200, 50, 204, 54}});
  std::vector<Rect> tiles;
  for (Region::TileIter it(r, 1024, 16); !it.done(); it.next()) tiles.push_back(it.tile());
  // 1024 / 16 = 64 wide, 16 high: 2 columns x 3 rows, then the small box whole.
  ASSERT_EQ(tiles.size(), 7u);
  // The second column is 100 - 64 = 36 wide and the last row 40 - 32 = 8 high. Tiles go left to
  // right, then down, before the next box starts.
  EXPECT_EQ(tiles[0], Rect(0, 0, 64, 16));
  EXPECT_EQ(tiles[1], Rect(64, 0, 100, 16));
  EXPECT_EQ(tiles[5], Rect(64, 32, 100, 40));
  EXPECT_EQ(tiles[6], Rect(200, 50, 204, 54));
  // A narrow tall box gets tiles of its width.
  Region tall(Rect(0, 0, 10, 1000));
  Region::TileIter it(tall, 1024, 16);
  // With a width of 10, 1024 / 10 gives 102 rows, rounded down to 96 as a multiple of 16. Ten such
  // tiles leave a last one of 40 rows.
  EXPECT_EQ(it.tile(), Rect(0, 0, 10, 96));
  int64_t area = 0;
  for (; !it.done(); it.next()) area += int64_t(it.tile().width()) * it.tile().height();
  EXPECT_EQ(area, 10000);
  EXPECT_TRUE(Region::TileIter(Region(), 1024, 16).done());
}

using RegionDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, and the alias gives this
// one such a name. The quoted text is matched against what the dying child process writes to
// standard error.
TEST_F(RegionDeathTest, TileIterNeedsAPositiveMultiple) {
  EXPECT_DEATH(Region::TileIter(Region(Rect(0, 0, 100, 100)), 64, 0), "multipleOf > 0");
}
