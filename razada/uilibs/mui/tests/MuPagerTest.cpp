// Pagers and scroll areas on the headless peers: the current page as pages
// come and go, the test command, and the scroll area's measures and layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mui/MuLayout.h"
#include "mui/MuPager.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"

using namespace mui;

namespace {

struct Events : MuObserver {
  std::vector<std::pair<std::string, uint32_t>> seen;
  void notify(MuElement* source, uint32_t kind) override {
    seen.emplace_back(source->name() ? source->name() : "", kind);
  }
};

class MuPagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    root.reset(muLayoutFactory(nullptr, "root", MuLayout::kVertical).release());
    root->setObserver(&events, true);
    pager = MuPager::create(root.get(), "pages", 0);
    pages.clear();
    for (const char* n : {"p0", "p1", "p2"}) pages.push_back(MuLayout::create(pager, n, 1));
  }
  std::vector<bool> shown() {
    std::vector<bool> s;
    for (int i = 0; i < pager->childCount(); ++i) s.push_back(pager->childAt(i)->isShown());
    return s;
  }
  std::unique_ptr<MuLayout> root;
  Events events;
  MuPager* pager = nullptr;
  std::vector<MuElement*> pages;
};

}  // namespace

TEST_F(MuPagerTest, StartsOnPageZeroAndAddingPagesKeepsIt) {
  EXPECT_STREQ(pager->typeName(), "pager");
  EXPECT_EQ(pager->currentPage(), 0);
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(pager->childAt(-1), pages[2]);
  EXPECT_EQ(pager->childAt(3), nullptr);
  EXPECT_EQ(pager->childAt(-4), nullptr);
  EXPECT_TRUE(events.seen.empty());
}

TEST_F(MuPagerTest, RemovingPagesKeepsTheCurrentElementWhereItCan) {
  struct Case {
    int current;
    int removed;
    int currentAfter;
    const char* shownName;
  } cases[] = {
      {2, 0, 1, "p2"},  // before the current page: the same page, one index less
      {0, 0, 0, "p1"},  // the current page 0: 0 stays, now the former page 1
      {1, 1, 0, "p0"},  // the current page: the one before it
      {0, 2, 0, "p0"},  // after the current page: nothing moves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " " + std::to_string(c.removed));
    SetUp();
    pager->selectPage(c.current);
    pager->removeChild(pages[c.removed]);
    EXPECT_EQ(pager->currentPage(), c.currentAfter);
    EXPECT_STREQ(pager->childAt(c.currentAfter)->name(), c.shownName);
    for (int i = 0; i < pager->childCount(); ++i)
      EXPECT_EQ(pager->childAt(i)->isShown(), i == c.currentAfter) << i;
    pages.clear();
  }
}

TEST_F(MuPagerTest, SelectSendsEventZeroEvenForAMissingPage) {
  EXPECT_TRUE(pager->runCommand("select", "1"));
  EXPECT_EQ(pager->currentPage(), 1);
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(pager->runCommand("select", "9"));
  EXPECT_EQ(pager->currentPage(), 1);
  EXPECT_EQ(events.seen,
            (std::vector<std::pair<std::string, uint32_t>>{{"pages", 0}, {"pages", 0}}));
  // Other commands, no argument, a disabled or locked pager: refused.
  EXPECT_FALSE(pager->runCommand("click", "0"));
  EXPECT_FALSE(pager->runCommand("select", nullptr));
  pager->setEnabled(false);
  EXPECT_FALSE(pager->runCommand("select", "0"));
  EXPECT_FALSE(pager->runTestCommand("select", "0"));
  pager->setEnabled(true);
  pager->setLocked(true);
  EXPECT_FALSE(pager->runTestCommand("select", "0"));
  EXPECT_EQ(pager->currentPage(), 1);
  EXPECT_EQ(events.seen.size(), 2u);
  // A locked control on the shown page leaves the tabs to the user.
  pager->setLocked(false);
  MuStatic::create(static_cast<MuContainer*>(pages[1]), "locked", "x", MuStatic::kText)
      ->setLocked(true);
  EXPECT_TRUE(pager->runCommand("select", "0"));
  EXPECT_EQ(pager->currentPage(), 0);
}

TEST_F(MuPagerTest, CodeSwitchingPagesSendsOnlyThroughSetPage) {
  pager->selectPage(2);
  pager->selectPage(7);
  EXPECT_EQ(pager->currentPage(), 2);
  EXPECT_TRUE(events.seen.empty());
  pager->setPage(1);
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(events.seen.size(), 1u);
}

TEST_F(MuPagerTest, TitlesAreDescribed) {
  pager->setPageTitle(pages[0], "General");
  pager->setPageTitle(pages[2], "Security");
  pager->setPageTitle(root.get(), "ignored");
  pager->selectPage(2);
  EXPECT_STREQ(pager->describeItems().c_str(), "0:General\n1:\n2:Security\n");
  std::string d = pager->describe().c_str();
  EXPECT_NE(d.find("shown 1\nenabled 1\n"), std::string::npos) << d;
  EXPECT_NE(d.find("element Pager\npage 2\n"), std::string::npos) << d;
  EXPECT_EQ(root->findElement("pages.p2"), pages[2]);
}

namespace {

// A child that needs a fixed size whatever it is given.
class Needs : public MuElement {
 public:
  Needs(MuContainer* parent, const char* name, Size need)
      : MuElement(parent, name, nullptr), need_(need) {}
  int32_t textWidth(int32_t) override { return need_.width; }
  int32_t textHeight(int32_t) override { return need_.height; }
  void setSize(Size size) override { size_ = size; }
  Size size() override { return size_; }

 private:
  Size need_;
  Size size_;
};

MuScrollHeadless* scrollWith(MuContainer* parent, uint32_t style, Size need) {
  auto* s = static_cast<MuScrollHeadless*>(MuScroll::create(parent, "scroll", style));
  s->addChild(std::make_unique<Needs>(s, "content", need));
  return s;
}

}  // namespace

TEST_F(MuPagerTest, ScrollAreaGivesItsChildRoomAndShowsTheBarsItNeeds) {
  constexpr uint32_t V = MuScroll::kVertical, H = MuScroll::kHorizontal, B = MuScroll::kBezel;
  struct Case {
    uint32_t style;
    Size area;
    Size need;
    Size child;
    bool h, v;
  } cases[] = {
      // 500 high in 300: the vertical bar's 15 come off the width.
      {V, {200, 300}, {100, 500}, {185, 500}, false, true},
      {V, {200, 300}, {100, 200}, {200, 300}, false, false},
      {H, {200, 300}, {400, 100}, {400, 285}, true, false},
      // The horizontal bar takes the room that made the vertical one unneeded.
      {H | V, {200, 300}, {400, 295}, {400, 295}, true, true},
      {H | V, {200, 300}, {400, 200}, {400, 285}, true, false},
      // Without vertical scrolling a tall child is only given the area.
      {H, {200, 300}, {100, 500}, {200, 300}, false, false},
      // The bezel's border comes off both sides first.
      {V | B, {202, 302}, {100, 500}, {185, 500}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "style " << c.style << " need " << c.need.width << "x" << c.need.height);
    MuScrollHeadless* s = scrollWith(root.get(), c.style, c.need);
    s->setSize(c.area);
    EXPECT_EQ(s->childAt(0)->size(), c.child);
    EXPECT_EQ(s->hasHorizontalScroller(), c.h);
    EXPECT_EQ(s->hasVerticalScroller(), c.v);
    root->removeChild(s);
  }
}

TEST_F(MuPagerTest, ScrollAreaMeasuresAndItsMaximumSize) {
  MuScrollHeadless* s = scrollWith(root.get(), MuScroll::kVertical | MuScroll::kBezel, {120, 500});
  EXPECT_STREQ(s->typeName(), "scroll");
  // A vertical bar and a border of 1 on each side.
  EXPECT_EQ(s->decorationSize(), (Size{17, 2}));
  EXPECT_EQ(s->textWidth(100), 137);
  EXPECT_EQ(s->textHeight(300), 502);
  s->setMaxSize({200, 100});
  for (int32_t other : {0, 50, 1000, 100000}) {
    EXPECT_LE(s->textWidth(other), 200);
    EXPECT_LE(s->textHeight(other), 100);
  }
  EXPECT_EQ(s->textHeight(300), 100);
  std::string d = s->describe().c_str();
  EXPECT_NE(d.find("element Scroll\nstyle 5\n"), std::string::npos) << d;
  // No child: the decoration alone, within the maximum.
  MuScroll* empty = MuScroll::create(root.get(), "empty", MuScroll::kHorizontal);
  EXPECT_EQ(empty->textWidth(10), 0);
  EXPECT_EQ(empty->textHeight(10), 15);
  // No events, no commands.
  EXPECT_FALSE(s->runCommand("click", "1"));
  EXPECT_TRUE(events.seen.empty());
}

TEST_F(MuPagerTest, ScrollPositionStaysInsideTheChildAndOffsetsItsElements) {
  MuScrollHeadless* s = scrollWith(root.get(), MuScroll::kVertical, {100, 500});
  s->setSize({200, 300});
  s->scrollTo({0, 120});
  EXPECT_EQ(s->scrollPosition(), (Point{0, 120}));
  EXPECT_EQ(s->contentOffset(), (Point{0, -120}));
  s->scrollTo({50, 900});
  EXPECT_EQ(s->scrollPosition(), (Point{0, 200}));
}
