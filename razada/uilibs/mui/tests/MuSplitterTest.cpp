// Splitters on the headless peers: pane sizes against their minimums,
// dragging a divider, hidden panes and the size of an empty splitter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mui/MuCommonHeadless.h"
#include "mui/MuLayout.h"
#include "mui/MuSplitter.h"
#include "mui/Mui.h"

using namespace mui;
using qvutil::MouseEvent;

namespace {

// A pane whose natural size is fixed.
class Pane : public MuElement {
 public:
  // The parent is passed to the base class, but the pane becomes a child only through addChild,
  // which takes ownership. The peer is set here because no factory makes this element.
  Pane(MuContainer* parent, int32_t natural) : MuElement(parent, nullptr, nullptr), n_(natural) {
    setPeer(std::make_unique<MuCommonHeadless>(this));
  }
  // The offered size is ignored, so layout gets the same answer whatever space there is. The
  // splitter also takes this value as the pane's minimum.
  int32_t textWidth(int32_t) override { return n_; }
  int32_t textHeight(int32_t) override { return n_; }

 private:
  int32_t n_;
};

class MuSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    root.reset(muLayoutFactory(nullptr, "root", MuLayout::kVertical).release());
  }
  // The width includes the dividers: two panes in 305 pixels with a 5-pixel divider share 300. The
  // panes go in before the size is set, each with a natural size of 100.
  MuSplitterHeadless* splitter(int panes, int32_t width, uint32_t style = 0) {
    auto* s = static_cast<MuSplitterHeadless*>(
        MuSplitter::create(root.get(), "split", MuSplitter::kSideBySide, style, false));
    for (int i = 0; i < panes; ++i) s->addChild(std::make_unique<Pane>(s, 100));
    s->setSize({width, 50});
    return s;
  }
  std::unique_ptr<MuLayout> root;
};

}  // namespace

TEST_F(MuSplitterTest, TheFirstPaneGrowsOnlyAsFarAsTheSecondKeepsItsMinimum) {
  MuSplitterHeadless* s = splitter(2, 305);
  struct Case {
    int32_t asked;
    // Of the 300 pixels for panes, the second keeps at least 100, so asking for 250 gives 200.
    // Asking for 50 gives the first pane's own minimum of 100.
    std::vector<int32_t> sizes;
  } cases[] = {{150, {150, 150}}, {200, {200, 100}}, {250, {200, 100}}, {50, {100, 200}}};
  for (const Case& c : cases) {
    s->setPaneSize(c.asked, 0);
    EXPECT_EQ(s->paneSizes()[0], c.sizes[0]) << c.asked;
    EXPECT_EQ(s->childAt(1)->size().width, c.sizes[1]) << c.asked;
    // The second pane starts after the first one and the divider.
    EXPECT_EQ(s->childAt(1)->position().x, c.sizes[0] + 5) << c.asked;
  }
  // Left from the last case: the first pane is 100 wide, so the divider runs from 100 to 105.
  EXPECT_EQ(s->dividerPos(0), 100);
  EXPECT_EQ(s->dividerEnds(), std::vector<int32_t>{105});
}

TEST_F(MuSplitterTest, DraggingADividerNeverGoesBelowThePanesMinimum) {
  MuSplitterHeadless* s = splitter(2, 305);
  s->setPaneSize(150, 0);
  // The divider covers the 5 pixels from 150, so 152 grabs it 2 pixels in. That offset is kept
  // during the drag.
  ASSERT_EQ(s->dividerAt(152), 0);
  EXPECT_FALSE(s->mouseEvent({MouseEvent::kPressed, 20, 10}));  // not on a divider
  EXPECT_TRUE(s->mouseEvent({MouseEvent::kPressed, 152, 10}));
  EXPECT_TRUE(s->dragging());
  struct Step {
    int32_t x;
    bool handled;
    // The size is x less the grab offset: 172 gives 170. The same x again changes nothing and is
    // not handled. At 10 the result, 8, is raised to the minimum of 100, and 182 then gives 180,
    // so the drag goes on after hitting the limit.
    int32_t size;
  } steps[] = {{172, true, 170}, {172, false, 170}, {10, true, 100}, {182, true, 180}};
  for (const Step& st : steps) {
    EXPECT_EQ(s->mouseEvent({MouseEvent::kMoved, st.x, 10}), st.handled) << st.x;
    EXPECT_EQ(s->paneSizes()[0], st.size) << st.x;
  }
  // The click event ends the drag; the moves in between count as one drag and one drop.
  EXPECT_TRUE(s->mouseEvent({MouseEvent::kClicked, 182, 10}));
  EXPECT_FALSE(s->dragging());
  EXPECT_EQ(s->drags, 1);
  EXPECT_EQ(s->drops, 1);
}

TEST_F(MuSplitterTest, AHiddenPaneHasNoDividerAndTheLastShownTakesTheRest) {
  MuSplitterHeadless* s = splitter(3, 400, 1);
  s->setPaneShown(false, 1);
  EXPECT_EQ(s->dividerWidth(0), 3);
  // The divider after a hidden pane shrinks to nothing, so only one 3-pixel divider takes space.
  EXPECT_EQ(s->dividerWidth(1), 0);
  // Sizes are the stored ones; the last shown pane is laid out wider.
  EXPECT_EQ(s->paneSizes(), (std::vector<int32_t>{100, 0, 100}));
  // The third pane starts at 100 + 3 = 103 and gets the remaining 400 - 103 = 297 pixels, though
  // its stored size is still 100.
  EXPECT_EQ(s->childAt(2)->position().x, 103);
  EXPECT_EQ(s->childAt(2)->size().width, 297);
}

TEST_F(MuSplitterTest, AnEmptySplitterPrefersMinusOneDivider) {
  struct Case {
    uint32_t style;
    // The preferred width is the sum of the panes plus one divider fewer than there are panes.
    // With no panes that is 0 + (0 - 1) * 5 = -5, or -3 for the narrower styles.
    int32_t preferred;
  } cases[] = {{0, -5}, {1, -3}, {2, -3}};
  for (const Case& c : cases) {
    auto* s = MuSplitter::create(root.get(), "empty", MuSplitter::kSideBySide, c.style, false);
    EXPECT_EQ(s->textWidth(0), c.preferred) << c.style;
    // Without a divider no position hits one, and -1 says so.
    EXPECT_EQ(s->dividerAt(0), -1);
  }
  EXPECT_STREQ(splitter(2, 305)->typeName(), "splitter");
}
