/*
 * Builds small element trees on the headless factories, gives the outermost layout a size and
 * compares the rectangles, preferred measures and descriptions that result with numbers worked out
 * by hand. Most tests take a parentless layout from root(), which owns the tree, and add leaves
 * with fixedPref(), whose preferred size is constant, so the layout's arithmetic alone decides the
 * outcome. Child modes are set after a child is added and before setSize(), which runs the layout
 * pass. The factories are global pointers and must be installed before anything is created.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestTree.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuLayout.h"
#include "mui/MuLine.h"
#include "mui/Mui.h"

using namespace mui;

namespace {

using muitest::Pref;

// Adds a leaf that answers the same preferred size whatever extent it is asked about. The parent
// owns the leaf. The returned pointer is borrowed, dies with the parent or on removeChild(), and
// is read before the move because the move leaves e empty.
Pref* fixedPref(MuContainer* parent, const char* name, int32_t w, int32_t h) {
  auto e = std::make_unique<Pref>(
      parent, name, [w](int32_t) { return w; }, [h](int32_t) { return h; });
  Pref* raw = e.get();
  parent->addChild(std::move(e));
  return raw;
}

using muitest::Placed;
using muitest::placed;

// Calls through the global muLayoutFactory, so installHeadlessFactories() must have run first. The
// layout has no parent and the caller owns it together with all children added later.
std::unique_ptr<MuLayout> root(uint32_t orientation, int32_t spacing) {
  auto l = std::unique_ptr<MuLayout>(muLayoutFactory(nullptr, "root", orientation));
  l->spacing = spacing;
  return l;
}

class MuLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { installHeadlessFactories(); }
};

}  // namespace

// Rectangles are x, y, width, height. With weights 1:2, 158 - 50 - 2 * 4 leaves 100: the shares
// are 100 / 3 = 33 and 200 / 3 = 66, the last child starts at 50 + 4 + 33 + 4 = 91, and the odd
// pixel goes to nobody. In the third case 60 - 50 - 30 - 8 is -28, so the stretch child gets 0 but
// keeps both its gaps, and the last child runs to 88, past the row's 60.
TEST_F(MuLayoutTest, RowPassesPlaceEachSizingMode) {
  struct Child {
    uint32_t mode;
    int32_t size;  // fixed size or weight
    int32_t pref;  // preferred width
  };
  struct Case {
    const char* name;
    int32_t width, spacing;
    std::vector<Child> children;
    std::vector<Placed> want;
  } cases[] = {
      {"natural 40 and 60, spacing 8, in 200",
       200,
       8,
       {{MuLayout::kNatural, 1, 40}, {MuLayout::kNatural, 1, 60}},
       {{0, 0, 40, 30}, {48, 0, 60, 30}}},
      {"fixed 50 and weights 1:2 in 158, one pixel dropped",
       158,
       4,
       {{MuLayout::kFixed, 50, 999}, {MuLayout::kStretch, 1, 5}, {MuLayout::kStretch, 2, 5}},
       {{0, 0, 50, 30}, {54, 0, 33, 30}, {91, 0, 66, 30}}},
      {"a stretch child in too little room gets 0",
       60,
       4,
       {{MuLayout::kFixed, 50, 0}, {MuLayout::kStretch, 1, 80}, {MuLayout::kFixed, 30, 0}},
       {{0, 0, 50, 30}, {54, 0, 0, 30}, {58, 0, 30, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = root(MuLayout::kHorizontal, c.spacing);
    std::vector<MuElement*> kids;
    for (const Child& k : c.children) {
      kids.push_back(fixedPref(row.get(), nullptr, k.pref, 10));
      // The child must already be in the row, since setChildMode() finds the entry by pointer and
      // asserts when there is none.
      row->setChildMode(kids.back(), k.mode, k.size);
    }
    row->setSize({c.width, 30});
    std::vector<Placed> got;
    for (MuElement* k : kids) got.push_back(placed(k));
    EXPECT_EQ(got, c.want);
  }
}

// The column is 100 wide. Centring 40 gives (100 - 40) / 2 = 30, centring 41 rounds 29.5 down to
// 29, and end alignment gives 100 - 40 = 60. A preferred width of 120 does not fit, so the child
// gets the full 100 at 0. Alignment bits combine with a sizing mode, which works on the height
// independently.
TEST_F(MuLayoutTest, CrossAlignmentTakesThePreferredSizeOnlyWhenSmaller) {
  struct Case {
    uint32_t mode;
    int32_t pref;
    Placed want;
  } cases[] = {
      {MuLayout::kCentre, 40, {30, 0, 40, 12}},
      {MuLayout::kCentre, 120, {0, 0, 100, 12}},
      {MuLayout::kStart, 40, {0, 0, 40, 12}},
      {MuLayout::kEnd, 40, {60, 0, 40, 12}},
      {MuLayout::kFill, 40, {0, 0, 100, 12}},
      {MuLayout::kCentre | MuLayout::kFixed, 41, {29, 0, 41, 1}},
      {MuLayout::kEnd | MuLayout::kStretch, 10, {90, 0, 10, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pref " << c.pref);
    auto col = root(MuLayout::kVertical, 8);
    MuElement* k = fixedPref(col.get(), nullptr, c.pref, 12);
    // The 1 is read according to the mode: a height of 1 for kFixed, a weight of 1 for kStretch,
    // which then takes all 50. The natural cases ignore it and keep their 12.
    col->setChildMode(k, c.mode, 1);
    col->setSize({100, 50});
    EXPECT_EQ(placed(k), c.want);
  }
}

TEST_F(MuLayoutTest, HiddenChildrenTakeNoPlaceNoGapAndNoMeasure) {
  auto col = root(MuLayout::kVertical, 10);
  MuElement* a = fixedPref(col.get(), "a", 20, 15);
  MuElement* b = fixedPref(col.get(), "b", 90, 25);
  MuElement* c = fixedPref(col.get(), "c", 30, 5);
  b->setShown(false);
  col->setSize({100, 200});
  EXPECT_EQ(placed(a), (Placed{0, 0, 100, 15}));
  // Only one gap is counted between a and c: 15 + 10 = 25. Reserving a gap for b as well would put
  // c at 35.
  EXPECT_EQ(placed(c), (Placed{0, 25, 100, 5}));
  EXPECT_EQ(col->textHeight(100), 15 + 10 + 5);
  // The width across a column is that of its widest shown child, so the hidden 90 does not count.
  EXPECT_EQ(col->textWidth(0), 30);
  // A hidden spacer is 0 by 0 and skipped as well.
  auto row = root(MuLayout::kHorizontal, 10);
  MuSpacer* s = MuSpacer::create(row.get(), 50, 7);
  fixedPref(row.get(), nullptr, 20, 3);
  s->setShown(false);
  EXPECT_EQ(row->textWidth(0), 20);
  EXPECT_EQ(row->textHeight(0), 3);
  row->setSize({100, 10});
  // The spacer was created as 50 by 7, yet reports no size while hidden, even after a layout pass.
  EXPECT_EQ(s->size(), (Size{0, 0}));
  EXPECT_EQ(std::string(s->describe().c_str()), "0,0 0x0");
}

TEST_F(MuLayoutTest, MeasuresOfRowsAndColumns) {
  // Empty: minus one gap along the axis, 0 across it.
  auto empty = root(MuLayout::kHorizontal, 9);
  // The length is the sum of the children plus (count - 1) gaps, which for no children is -9 and
  // is not clamped to 0.
  EXPECT_EQ(empty->textWidth(100), -9);
  EXPECT_EQ(empty->textHeight(100), 0);
  auto emptyCol = root(MuLayout::kVertical, 9);
  EXPECT_EQ(emptyCol->textHeight(100), -9);
  EXPECT_EQ(emptyCol->textWidth(100), 0);
  // Stretch children: the weight sum times the largest width per weight.
  auto row = root(MuLayout::kHorizontal, 4);
  MuElement* f = fixedPref(row.get(), nullptr, 0, 7);
  row->setChildMode(f, MuLayout::kFixed, 50);
  MuElement* s1 = fixedPref(row.get(), nullptr, 30, 0);
  row->setChildMode(s1, MuLayout::kStretch, 1);
  // Text that wraps: the narrower, the taller.
  auto e = std::make_unique<Pref>(
      row.get(), nullptr, [](int32_t) { return 100; },
      [](int32_t w) { return w > 0 ? 1000 / w : 1000; });
  MuElement* s2 = e.get();
  row->addChild(std::move(e));
  row->setChildMode(s2, MuLayout::kStretch, 2);
  // Per unit of weight s1 wants 30 / 1 and s2 wants 100 / 2, so 50 wins and the weights 1 + 2 take
  // 150. The fixed child adds its 50, not its preferred 0, and the two gaps add 8, which makes
  // 208.
  EXPECT_EQ(row->textWidth(0), 3 * 50 + 50 + 2 * 4);
  // Height at width 158: left = 158 - 50 - 8 = 100; s2 gets 66, so 1000 / 66.
  EXPECT_EQ(row->textHeight(158), 1000 / 66);
  // Without enough room the share goes negative and is measured as it is.
  EXPECT_EQ(row->textHeight(50), 1000);
  // Natural children of a column measure their width at height 0.
  auto col = root(MuLayout::kVertical, 3);
  fixedPref(col.get(), nullptr, 44, 10);
  fixedPref(col.get(), nullptr, 12, 10);
  EXPECT_EQ(col->textWidth(999), 44);
  // Both heights and the single gap: 10 + 3 + 10.
  EXPECT_EQ(col->textHeight(999), 23);
}

TEST_F(MuLayoutTest, ChildAtBoundsAndMovingChildren) {
  auto row = root(MuLayout::kHorizontal, 0);
  MuElement* a = fixedPref(row.get(), "a", 10, 1);
  MuElement* b = fixedPref(row.get(), "b", 20, 1);
  MuElement* c = fixedPref(row.get(), "c", 30, 1);
  // Negative indexes count from the end, so with three children -3 is the first and -4 is out of
  // range, which gives null just as an index equal to the count does.
  EXPECT_EQ(row->childAt(-1), c);
  EXPECT_EQ(row->childAt(-3), a);
  EXPECT_EQ(row->childAt(-4), nullptr);
  EXPECT_EQ(row->childAt(row->childCount()), nullptr);
  auto order = [&] {
    std::string s;
    for (int i = 0; i < row->childCount(); ++i) s += row->childAt(i)->name();
    return s;
  };
  row->setChildMode(c, MuLayout::kFixed, 7);
  struct Move {
    MuElement* child;
    int where;
    MuElement* reference;
    const char* want;
  } moves[] = {{c, MuLayout::kFirst, nullptr, "cab"},
               {c, MuLayout::kLast, nullptr, "abc"},
               {c, MuLayout::kBefore, b, "acb"},
               {a, MuLayout::kAfter, b, "cba"},
               {c, MuLayout::kAfter, row.get(), "bac"}};
  // The moves build on each other, so their order matters: each starts from the order the previous
  // one left. In the last, the reference is the row itself and not one of its children, and c goes
  // to the end.
  for (const Move& m : moves) {
    row->moveChild(m.child, m.where, m.reference);
    EXPECT_EQ(order(), m.want);
  }
  // The mode travels with the entry, and moving lays out again.
  EXPECT_EQ(row->childMode(2), MuLayout::kFixed);
  EXPECT_EQ(row->childSize(2), 7);
  row->setSize({100, 5});
  // The order is now b, a, c: b takes 20 and a takes 10, so c starts at 30 with the fixed width of
  // 7 set before the moves, not its preferred 30.
  EXPECT_EQ(placed(c), (Placed{30, 0, 7, 5}));
  row->removeChild(b);
  EXPECT_EQ(order(), "ac");
  MuElement stranger(nullptr, "x", nullptr);
  // Removing an element that is not a child does nothing, whereas setChildMode() and moveChild()
  // assert on one.
  row->removeChild(&stranger);
  EXPECT_EQ(row->childCount(), 2);
}

TEST_F(MuLayoutTest, AnIndentAndTheStretchedRest) {
  auto row = root(MuLayout::kHorizontal, 10);
  // Children added after addIndent(true) share the remaining width equally without a
  // setChildMode() call, so the preferred widths of 5 play no part below.
  MuElement* indent = row->addIndent(true);
  MuElement* a = fixedPref(row.get(), nullptr, 5, 1);
  MuElement* b = fixedPref(row.get(), nullptr, 5, 1);
  row->setSize({219, 8});
  int32_t metric = Mui::metricPixels(kMetricIndent);
  // The metric includes the gap after the indent, so the first real child starts exactly at the
  // metric.
  EXPECT_EQ(indent->size().width + row->spacing, metric);
  int32_t rest = 219 - metric - row->spacing;
  EXPECT_EQ(placed(a), (Placed{metric, 0, rest / 2, 8}));
  EXPECT_EQ(placed(b), (Placed{metric + rest / 2 + 10, 0, rest / 2, 8}));
}

// The report names the child that runs over the end and by how much: 60 + 5 + 50 = 115 in a width
// of 100 is 15 over, at b. The column has 30 in 20, which is 10 over, at c.
TEST_F(MuLayoutTest, OverflowIsReportedPerAxis) {
  struct Rep : LayoutReporter {
    std::vector<std::string> got;
    void report(MuElement* e, const char* m) override {
      got.push_back(std::string(e->name() ? e->name() : "?") + " " + m);
    }
  };
  auto row = root(MuLayout::kHorizontal, 5);
  MuElement* a = fixedPref(row.get(), "a", 0, 0);
  MuElement* b = fixedPref(row.get(), "b", 0, 0);
  row->setChildMode(a, MuLayout::kFixed, 60);
  row->setChildMode(b, MuLayout::kFixed, 50);
  row->setSize({100, 4});
  Rep rep;
  row->checkLayout(rep);
  EXPECT_EQ(rep.got, (std::vector<std::string>{"b Overflowing H layout by 15 units"}));
  auto col = root(MuLayout::kVertical, 0);
  MuElement* c = fixedPref(col.get(), "c", 0, 30);
  col->setSize({10, 20});
  Rep rep2;
  col->checkLayout(rep2);
  EXPECT_EQ(rep2.got, (std::vector<std::string>{"c Overflowing V layout by 10 units"}));
  (void)c;
}

TEST_F(MuLayoutTest, DescribeNamesTheKindAndOrientation) {
  auto col = root(MuLayout::kVertical, 0);
  col->setSize({10, 20});
  MuLayout* row = MuLayout::create(col.get(), "r", MuLayout::kHorizontal);
  EXPECT_STREQ(row->typeName(), "layout");
  EXPECT_EQ(std::string(col->describe().c_str()),
            "shown 1\nenabled 1\nlocked 0\npos 0,0\nsize 10,20\nelement Layout\ntype Vertical\n");
  EXPECT_NE(std::string(row->describe().c_str()).find("element Layout\ntype Horizontal\n"),
            std::string::npos);
  // A layout has nothing to click, so the command is refused.
  EXPECT_FALSE(row->runTestCommand(MuElement::kCmdClick, nullptr));
}

// An etched line is 2 thick whatever thickness it is given, at creation or through setThickness(),
// while a plain one uses the number. The etched line therefore starts at 1, below the plain line,
// and is 2 high rather than 5.
TEST_F(MuLayoutTest, LinesTakeTheirThicknessAcrossAndTheLayoutsLengthAlong) {
  auto col = root(MuLayout::kVertical, 0);
  MuLine* h = MuLine::create(col.get(), "h", true, false, 1);
  MuLine* etched = MuLine::create(col.get(), "e", true, true, 5);
  col->setSize({120, 50});
  EXPECT_EQ(placed(h), (Placed{0, 0, 120, 1}));
  EXPECT_EQ(placed(etched), (Placed{0, 1, 120, 2}));
  etched->setThickness(5);
  EXPECT_EQ(etched->textHeight(0), 2);
  h->setThickness(3);
  EXPECT_EQ(h->textHeight(0), 3);
  struct Case {
    bool horizontal, etched;
    const char* tail;
  } cases[] = {{false, true, "element Line\ntype vertical type etched\n"},
               {true, false, "element Line\ntype horizontal type color\n"}};
  for (const Case& c : cases) {
    MuLine* l = MuLine::create(col.get(), "l", c.horizontal, c.etched, 4);
    std::string d = l->describe().c_str();
    EXPECT_EQ(d.substr(d.size() - strlen(c.tail)), c.tail);
    // Only the measure across the line depends on its thickness: the height of a horizontal line
    // and the width of a vertical one.
    EXPECT_EQ(c.horizontal ? l->textHeight(77) : l->textWidth(77), c.etched ? 2 : 4);
    EXPECT_FALSE(l->runTestCommand(MuElement::kCmdClick, nullptr));
  }
}

// A plain TEST has no fixture, so the factories are installed by hand. EXPECT_DEATH runs its
// statement in a child process, so the row here is unchanged afterwards. The patterns are regular
// expressions matched against the error output, hence the escaped parentheses.
TEST(MuLayoutDeathTest, FaultsFailTheirNamedAssertions) {
  installHeadlessFactories();
  auto row = root(MuLayout::kHorizontal, 0);
  MuElement stranger(nullptr, "x", nullptr);
  EXPECT_DEATH(row->setChildMode(&stranger, 0, 1), "i != children.end\\(\\).*is not a child of");
  EXPECT_DEATH(row->moveChild(&stranger, 0, nullptr), "i != children.end\\(\\)");
  EXPECT_DEATH(row->addChild(nullptr), "element");
  // The factories are global to the process. They are put back at the end so that later code in
  // the same run can still create elements.
  auto saved = muLayoutFactory;
  auto savedLine = muLineFactory;
  muLayoutFactory = nullptr;
  muLineFactory = nullptr;
  EXPECT_DEATH(MuLayout::create(row.get(), "x", 0), "muLayoutFactory");
  EXPECT_DEATH(MuLine::create(row.get(), "x", true, false, 1), "muLineFactory");
  muLayoutFactory = saved;
  muLineFactory = savedLine;
}

// If each layout measured its children afresh for every question, the calls would multiply with
// each level of nesting. The limits here grow only with the number of elements, so lost caching
// shows up as a failure.
TEST_F(MuLayoutTest, NestingDoesNotMultiplyTheMeasuresOfAPass) {
  // Six levels of alternating columns and rows, two leaves and one nested
  // layout per level.
  auto top = root(MuLayout::kVertical, 4);
  MuLayout* at = top.get();
  int elements = 1;
  int leafMeasures = 0;
  std::vector<MuElement*> leaves;
  for (int level = 0; level < 6; ++level) {
    for (int i = 0; i < 2; ++i) {
      auto e = std::make_unique<Pref>(
          at, nullptr,
          [&leafMeasures](int32_t) {
            ++leafMeasures;
            return 30;
          },
          [&leafMeasures](int32_t w) {
            ++leafMeasures;
            return w > 0 ? 600 / w + 10 : 20;
          });
      leaves.push_back(e.get());
      at->addChild(std::move(e));
    }
    // The next level nests inside this layout. Level 0 is horizontal under the vertical top, so
    // the direction changes at each step.
    at = MuLayout::create(at, nullptr, level % 2 ? MuLayout::kVertical : MuLayout::kHorizontal);
    at->spacing = 4;
    elements += 3;
  }
  // The counter is static and may hold calls from earlier tests or from building the tree.
  // Clearing both counters here leaves only the pass that setSize() starts.
  MuLayout::measureCalls = 0;
  leafMeasures = 0;
  top->setSize({400, 600});
  // Each element is asked at most a few distinct questions in one pass.
  EXPECT_LE(MuLayout::measureCalls, uint64_t(4 * elements));
  // Six levels give 12 leaves, so at most 48 calls, width and height questions together. The limit
  // above is 4 * 19 = 76 for 1 + 6 * 3 elements.
  EXPECT_LE(leafMeasures, 4 * int(leaves.size()));
  // The answers are those of an uncached pass: the deepest leaves got room.
  for (MuElement* l : leaves) EXPECT_GT(l->size().width, 0);
}
