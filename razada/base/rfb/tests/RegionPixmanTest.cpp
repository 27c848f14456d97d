// Regions against pixman's 16-bit regions, which keep the same banded form:
// every operation on random rectangle sets must give the same boxes.
#include <gtest/gtest.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "rfb/Region.h"

using rfb::Rect;
using rfb::Region;
using rfb::RgnRect;

namespace {

// Owns one pixman region and frees it on destruction. Copying is disabled because two owners of
// the same box storage would free it twice.
class Pix {
 public:
  Pix() { pixman_region_init(&r_); }
  ~Pix() { pixman_region_fini(&r_); }
  Pix(const Pix&) = delete;
  Pix& operator=(const Pix&) = delete;
  pixman_region16_t* get() { return &r_; }
  void add(const Rect& x) {
    // Besides adding nothing, an empty rectangle may have a negative width, which the unsigned
    // casts below would turn into a huge one.
    if (x.isEmpty()) return;
    pixman_region16_t one;
    pixman_region_init_rect(&one, x.tl.x, x.tl.y, unsigned(x.width()), unsigned(x.height()));
    // pixman allows the destination to be one of the sources, so the region grows in place.
    pixman_region_union(&r_, &r_, &one);
    pixman_region_fini(&one);
  }
  std::vector<RgnRect> boxes() {
    int n = 0;
    pixman_box16_t* b = pixman_region_rectangles(&r_, &n);
    std::vector<RgnRect> out;
    for (int i = 0; i < n; i++) out.push_back(RgnRect(b[i].x1, b[i].y1, b[i].x2, b[i].y2));
    return out;
  }

 private:
  pixman_region16_t r_;
};

std::vector<RgnRect> boxesOf(const Region& r) {
  if (r.isEmpty()) return {};
  return std::vector<RgnRect>(r.begin(), r.end());
}

// Rectangles on a small grid so that edges often coincide and touch.
std::vector<Rect> randomRects(std::mt19937& rng, int n, int span, int grid) {
  // Lengths start at one grid step, so no rectangle is empty. With span 200 and grid 4, positions
  // run from 0 to 200 and sides from 4 to 68.
  std::uniform_int_distribution<int> pos(0, span / grid), len(1, span / grid / 3 + 1);
  std::vector<Rect> v;
  for (int i = 0; i < n; i++) {
    int x = pos(rng) * grid, y = pos(rng) * grid;
    v.push_back(Rect(x, y, x + len(rng) * grid, y + len(rng) * grid));
  }
  return v;
}

// The region under test is built by single unions or by one batch call, while the pixman side
// always takes single unions. The resulting boxes must not depend on the way chosen.
void fill(Region& r, Pix& p, const std::vector<Rect>& rects, bool oneByOne) {
  if (oneByOne) {
    for (const Rect& x : rects) r.assignUnion(x);
  } else {
    r.addRects(int64_t(rects.size()), rects.data());
  }
  for (const Rect& x : rects) p.add(x);
}

}  // namespace

TEST(RegionPixman, SetOperationsGiveTheSameBoxes) {
  // The fixed seed makes a failing round repeatable, and the messages carry the round number.
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; round++) {
    int grid = round % 3 == 0 ? 1 : 4;
    int n1 = 1 + int(rng() % 30), n2 = 1 + int(rng() % 30);
    std::vector<Rect> s1 = randomRects(rng, n1, 200, grid), s2 = randomRects(rng, n2, 200, grid);
    Region a, b;
    Pix pa, pb;
    // The two fills use opposite modes and swap them each round, so both ways of building are
    // exercised in every round.
    fill(a, pa, s1, round % 2 == 0);
    fill(b, pb, s2, round % 2 == 1);
    // The inputs are compared first, so a later mismatch points at the operation and not at its
    // operands.
    ASSERT_EQ(boxesOf(a), pa.boxes()) << round;
    ASSERT_EQ(boxesOf(b), pb.boxes()) << round;

    Region r;
    Pix pr;
    r.setUnion(a, b);
    pixman_region_union(pr.get(), pa.get(), pb.get());
    ASSERT_EQ(boxesOf(r), pr.boxes()) << "union " << round;
    r.setIntersect(a, b);
    pixman_region_intersect(pr.get(), pa.get(), pb.get());
    ASSERT_EQ(boxesOf(r), pr.boxes()) << "intersect " << round;
    r.setSubtract(a, b);
    pixman_region_subtract(pr.get(), pa.get(), pb.get());
    ASSERT_EQ(boxesOf(r), pr.boxes()) << "subtract " << round;
    r.setSubtract(b, a);
    pixman_region_subtract(pr.get(), pb.get(), pa.get());
    ASSERT_EQ(boxesOf(r), pr.boxes()) << "subtract back " << round;

    // In place, the destination being one of the sources.
    Region c = a;
    c.assignUnion(b);
    pixman_region_union(pr.get(), pa.get(), pb.get());
    ASSERT_EQ(boxesOf(c), pr.boxes()) << "in-place union " << round;
    // The previous step overwrote the copy, so each in-place operation starts again from the first
    // region.
    c = a;
    c.assignSubtract(b);
    pixman_region_subtract(pr.get(), pa.get(), pb.get());
    ASSERT_EQ(boxesOf(c), pr.boxes()) << "in-place subtract " << round;
    c = a;
    c.assignIntersect(b);
    pixman_region_intersect(pr.get(), pa.get(), pb.get());
    ASSERT_EQ(boxesOf(c), pr.boxes()) << "in-place intersect " << round;

    // Point and box classification.
    for (int k = 0; k < 50; k++) {
      // Points run from -10 to 209, so some fall outside the area where rectangles start.
      int x = int(rng() % 220) - 10, y = int(rng() % 220) - 10;
      pixman_box16_t pbox;
      ASSERT_EQ(a.containsPoint(x, y), bool(pixman_region_contains_point(pa.get(), x, y, &pbox)));
      RgnRect q(int16_t(x), int16_t(y), int16_t(x + 1 + int(rng() % 40)),
                int16_t(y + 1 + int(rng() % 40)));
      pixman_box16_t pq = {q.x1, q.y1, q.x2, q.y2};
      // The results are translated by name, so the test does not rely on both libraries numbering
      // them alike.
      int want = pixman_region_contains_rectangle(pa.get(), &pq);
      int wantOurs = want == PIXMAN_REGION_IN     ? Xregion::kRectIn
                     : want == PIXMAN_REGION_PART ? Xregion::kRectPart
                                                  : Xregion::kRectOut;
      ASSERT_EQ(a.rectIn(q), wantOurs) << round;
    }
  }
}

TEST(RegionPixman, TranslationAcrossThePlaneEdge) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; round++) {
    std::vector<Rect> s = randomRects(rng, 1 + int(rng() % 20), 400, 2);
    Region a;
    Pix pa;
    fill(a, pa, s, false);
    // The horizontal shift runs from -32968 to 32567. Boxes reach at most 534, so many rounds push
    // some of them over the left or right edge of the 16-bit plane. Every fourth round moves down
    // by at least 32368 to reach the bottom edge too.
    int dx = int(rng() % 65536) - 32768 - 200, dy = int(rng() % 800) - 400;
    if (round % 4 == 0) dy = 32767 - int(rng() % 400);
    a.translate(dx, dy);
    pixman_region_translate(pa.get(), dx, dy);
    // pixman keeps a box moved onto the plane's last row or column as an
    // empty box; we drop it, so compare what both cover.
    std::vector<RgnRect> want;
    for (const RgnRect& b : pa.boxes())
      if (!b.isEmpty()) want.push_back(b);
    ASSERT_EQ(boxesOf(a), want) << round << " " << dx << "," << dy;
    // When empty boxes were filtered out above, pixman's extents may still span them, so extents
    // are compared only if nothing was dropped.
    if (!a.isEmpty() && want.size() == pa.boxes().size()) {
      pixman_box16_t* e = pixman_region_extents(pa.get());
      ASSERT_EQ(a.extents(), RgnRect(e->x1, e->y1, e->x2, e->y2)) << round;
    }
  }
}
