/*
 * Replays sequences of copies and changes on an rfb::SimpleUpdateTracker and compares the single
 * update they fold into. Each row lists its Ops in call order and runs on a fresh tracker, so rows
 * can't affect one another. After the first takeUpdate the test takes a second one, which must be
 * empty. The row's what text goes into the failure messages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rfb/UpdateTracker.h"

namespace {

using plat::Point;
using rfb::Rect;
using rfb::Region;

Region rgn(std::initializer_list<Rect> rects) {
  Region r;
  for (const Rect& rect : rects) r.assignUnion(rect);
  return r;
}

struct Op {
  bool copy;
  // For a copy this is the destination; the source is the region moved back by delta. Region (10,
  // 0)-(60, 50) with delta (10, 0) reads from (0, 0)-(50, 50).
  Region region;
  Point delta;
};

struct Case {
  const char* what;
  std::vector<Op> ops;
  Region copied;
  Point delta;
  Region changed;
};

Op copy(Region r, Point d) { return {true, std::move(r), d}; }
Op change(Region r) { return {false, std::move(r), Point()}; }

TEST(SimpleUpdateTracker, foldsCopiesAndChangesIntoOneUpdate) {
  const Rect a(0, 0, 100, 100);
  // In the continuing row the second copy reads (0, 10)-(100, 90), inside the first one's
  // destination, so the deltas sum to (0, 20). Rows 10 to 20 were written by the first copy alone
  // and come out as changed. With unlike deltas one has to win: 100 x 100 beats 10 x 10 in either
  // order, and the loser's destination becomes changed.
  const Case cases[] = {
      {"nothing", {}, Region(), Point(), Region()},
      {"empty regions are ignored",
       {copy(Region(), Point(5, 5)), change(Region())},
       Region(),
       Point(),
       Region()},
      {"one copy", {copy(Region(a), Point(10, 0))}, Region(a), Point(10, 0), Region()},
      {"copy then change: the change stays a change",
       {copy(Region(a), Point(10, 0)), change(rgn({Rect(200, 200, 210, 210)}))},
       Region(a),
       Point(10, 0),
       rgn({Rect(200, 200, 210, 210)})},
      {"change then copy: changed source pixels follow the copy",
       {change(rgn({Rect(0, 0, 10, 10)})), copy(rgn({Rect(10, 0, 60, 50)}), Point(10, 0))},
       rgn({Rect(10, 0, 60, 50)}),
       Point(10, 0),
       rgn({Rect(0, 0, 20, 10)})},
      {"two copies with the same delta and disjoint sources are one",
       {copy(rgn({Rect(10, 0, 20, 10)}), Point(10, 0)),
        copy(rgn({Rect(10, 50, 20, 60)}), Point(10, 0))},
       rgn({Rect(10, 0, 20, 10), Rect(10, 50, 20, 60)}),
       Point(10, 0),
       Region()},
      {"a copy continuing the last one sums the deltas",
       {copy(Region(Rect(0, 10, 100, 100)), Point(0, 10)),
        copy(Region(Rect(0, 20, 100, 100)), Point(0, 10))},
       Region(Rect(0, 20, 100, 100)),
       Point(0, 20),
       Region(Rect(0, 10, 100, 20))},
      {"two copies with different deltas: the larger wins",
       {copy(rgn({Rect(0, 0, 10, 10)}), Point(5, 0)),
        copy(rgn({Rect(200, 200, 300, 300)}), Point(0, 7))},
       rgn({Rect(200, 200, 300, 300)}),
       Point(0, 7),
       rgn({Rect(0, 0, 10, 10)})},
      {"two copies with different deltas: a larger current copy stays",
       {copy(rgn({Rect(200, 200, 300, 300)}), Point(0, 7)),
        copy(rgn({Rect(0, 0, 10, 10)}), Point(5, 0))},
       rgn({Rect(200, 200, 300, 300)}),
       Point(0, 7),
       rgn({Rect(0, 0, 10, 10)})},
      {"a copy from out of bounds is kept as described",
       {copy(rgn({Rect(0, 0, 50, 50)}), Point(100000, -100000))},
       rgn({Rect(0, 0, 50, 50)}),
       Point(100000, -100000),
       Region()},
  };
  for (const Case& c : cases) {
    rfb::SimpleUpdateTracker t;
    for (const Op& op : c.ops) {
      if (op.copy)
        t.addCopied(op.region, op.delta);
      else
        t.addChanged(op.region);
    }
    rfb::UpdateInfo u = t.takeUpdate();
    EXPECT_TRUE(u.copied == c.copied) << c.what << ": copied " << u.copied.print().get();
    EXPECT_TRUE(u.changed == c.changed) << c.what << ": changed " << u.changed.print().get();
    // With nothing copied a delta has no meaning, so it is left unchecked for those rows.
    if (!c.copied.isEmpty()) {
      EXPECT_EQ(u.copyDelta.x, c.delta.x) << c.what;
      EXPECT_EQ(u.copyDelta.y, c.delta.y) << c.what;
    }
    EXPECT_TRUE(t.isEmpty()) << c.what;
    // The second take also needs a zero delta, or an old offset could leak into the next update.
    rfb::UpdateInfo again = t.takeUpdate();
    EXPECT_TRUE(again.isEmpty()) << c.what;
    EXPECT_EQ(again.copyDelta, Point()) << c.what;
  }
}

}  // namespace
