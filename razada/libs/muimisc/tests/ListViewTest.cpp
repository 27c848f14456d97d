// The list view on the headless peers: keyboard moves over a grid of three
// columns, the hit test in the gaps, the height limit with its line of more
// text, renaming in place, the scripted commands, drops and the pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFonts.h"
#include "ThemePixels.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "muimisc/ListView.h"
#include "muimisc/MuimiscFactories.h"
#include "plat/DisplayParams.h"

using namespace muimisc;
using muimisctest::themePixel;
using qvutil::MouseEvent;

namespace {

// Items 100 x 80 from (10, 10), 20 apart, always three columns; the label
// is the item's bottom 20 points.
struct ThreeColumns : ListViewLayout {
  ThreeColumns() : ListViewLayout(0) {
    itemWidth = 100;
    itemHeight = 80;
    marginX = marginY = 10;
    gapX = gapY = 20;
    icon = {34, 4, 66, 36};
    label = {0, 60, 100, 80};
  }
  void arrange(int32_t n, int32_t) override {
    count = n;
    columns = 3;
    rows = (n + 2) / 3;
  }
  mui::Point columnsAndRows(int32_t) override { return {3, (count + 2) / 3}; }
  int32_t labelAlignment() override { return 1; }
};

struct Data : qvutil::DragDropData {
  explicit Data(const char* type) : DragDropData(type) {}
  void getData(plat::MBuf&) override {}
  void setData(int32_t, const uint8_t*) override {}
  bool hasData() override { return true; }
};

struct Items : ListViewModel {
  std::vector<std::string> names{"a", "b", "c", "d", "e", "f", "g"};
  std::vector<std::string> heard;
  int32_t itemCount() override { return int32_t(names.size()); }
  void currentChanged(int32_t i) override { heard.push_back("current " + std::to_string(i)); }
  void activate(int32_t i) override { heard.push_back("activate " + std::to_string(i)); }
  void deleteItem(int32_t i) override { heard.push_back("delete " + std::to_string(i)); }
  void renameItem(int32_t i, const char* text) override {
    heard.push_back("rename " + std::to_string(i) + " " + text);
  }
  void contextMenu(mui::Point p) override {
    heard.push_back("menu " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void typeChar(uint32_t c) override { heard.push_back("char " + std::to_string(c)); }
  std::string moreText() override { return "and more"; }
  std::optional<std::string> itemText(int32_t i) override {
    if (i < 0 || i >= itemCount()) return std::nullopt;
    return names[size_t(i)];
  }
  void renderIcon(int32_t, cairo_t* cr, const mui::Rect& r, int32_t) override {
    fillRect(cr, r, {0, 0, 1, 1});
  }
  void drop(qvutil::DragDropData& data, int32_t i) override {
    heard.push_back(std::string("drop ") + data.type() + " " + std::to_string(i));
  }
  std::string last() const { return heard.empty() ? "" : heard.back(); }
};

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::useTestFonts();
    installHeadlessFactories();
    root.reset(mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical).release());
    list = static_cast<ListViewImplHeadless*>(ListViewImpl::create(root.get(), "lv", &items, true));
    list->setSize({400, 400});
    list->setLayout(&layout);
    items.heard.clear();
  }
  void click(mui::Point p) {
    list->mouseEvent({MouseEvent::kPressed, p.x, p.y});
    list->mouseEvent({MouseEvent::kClicked, p.x, p.y});
  }
  Items items;
  ThreeColumns layout;
  std::unique_ptr<mui::MuLayout> root;
  ListViewImplHeadless* list = nullptr;
};

}  // namespace

TEST_F(ListViewTest, KeysMoveOverTheGridAndStopAtItsEdges) {
  struct Case {
    int32_t from;
    uint32_t keysym;
    int32_t to;
  } cases[] = {
      {2, 0xFF53, 3},   // Right from the last column: the next row's first
      {3, 0xFF51, 2},   // Left from the first column: the previous row's last
      {5, 0xFF54, 6},   // Down to row 2 column 2, index 8, clamped to the last
      {6, 0xFF54, 6},   // Down from the last row: nothing moves
      {0, 0xFF52, 0},   // Up from the first row
      {4, 0xFF50, 0},   // Home
      {1, 0xFF57, 6},   // End: last row, last column, clamped
      {-1, 0xFF53, 0},  // with nothing current, any move goes to item 0
  };
  for (const Case& c : cases) {
    list->setCurrent(c.from, false);
    EXPECT_TRUE(list->handleKey(c.keysym)) << c.from << " " << c.keysym;
    EXPECT_EQ(list->current(), c.to) << c.from << " " << c.keysym;
  }
  list->setCurrent(4, false);
  items.heard.clear();
  EXPECT_TRUE(list->handleKey(0xFF0D));
  EXPECT_TRUE(list->handleKey(0xFFFF));
  EXPECT_FALSE(list->handleKey(0xFFBE));  // F1
  EXPECT_TRUE(list->typeChar('x'));
  EXPECT_FALSE(list->typeChar(27));
  EXPECT_FALSE(list->typeChar(127));
  EXPECT_EQ(items.heard, (std::vector<std::string>{"activate 4", "delete 4", "char 120"}));
}

TEST_F(ListViewTest, TheGapIsSplitBetweenNeighbours) {
  // Column 0 spans x 10 to 110, column 1 from 130: the gap's halves.
  struct Case {
    mui::Point p;
    bool clamp;
    int32_t item;
  } cases[] =
      {
          {{125, 50}, false, 1},  {{115, 50}, false, 0},  {{119, 50}, false, 0},
          {{120, 50}, false, 1},  {{0, 0}, false, 0},     {{-1, 50}, false, -1},
          {{390, 50}, false, -1},                          // past the third column
          {{390, 50}, true, 2},   {{50, 350}, false, -1},  // below the last row
          {{50, 350}, true, 6},
      };
  for (const Case& c : cases)
    EXPECT_EQ(list->hitTest(c.p, c.clamp), c.item) << c.p.x << "," << c.p.y << " " << c.clamp;
}

TEST_F(ListViewTest, AHeightLimitCutsTheThirdRowAndMakesRoomForTheMoreText) {
  EXPECT_EQ(list->textHeight(400), 3 * 100 + 20 - 20);
  EXPECT_FALSE(list->showingMore());
  list->setHeightLimit(210);  // the third row starts 200 below the first
  list->relayout();
  EXPECT_TRUE(list->showingMore());
  EXPECT_EQ(layout.rows, 2);
  EXPECT_EQ(layout.count, 6);
  EXPECT_EQ(list->textHeight(400), 2 * 100 + 20 - 20 + mui::unitsToPixels(90));
  EXPECT_EQ(list->moreRect(), (mui::Rect{0, 200, 400, 200 + mui::unitsToPixels(90)}));
  ControlImage img = list->render();
  uint32_t bg = themePixel("contentBg");
  int inked = 0, row3Icon = 0;
  for (int y = 200; y < 200 + mui::unitsToPixels(90); ++y)
    for (int x = 0; x < 400; ++x) inked += img.pixel(x, y) != bg;
  for (int y = 214; y < 246; ++y) row3Icon += img.pixel(60, y) == 0xff0000ffu;
  EXPECT_GT(inked, 20) << "the more text below the second row";
  EXPECT_EQ(row3Icon, 0) << "the third row's icons are not drawn";
  EXPECT_EQ(img.pixel(60, 20), 0xff0000ffu) << "a first-row icon";
}

TEST_F(ListViewTest, RenamesInPlaceBySlowClickReturnEscapeAndAClickElsewhere) {
  const mui::Point label1{180, 80};  // inside item 1's label (130..230, 70..90)
  struct Case {
    const char* typed;
    int finish;  // 0 Return, 1 Escape, 2 a click on item 4, 3 a double click instead
    std::vector<std::string> heard;
  } cases[] = {
      {"bee", 0, {"rename 1 bee"}},
      {"bee", 1, {}},
      {"<b>x</b> & y", 2, {"rename 1 <b>x</b> & y", "current 4"}},  // as typed
      {"b", 0, {}},                                                 // unchanged: nothing to rename
      {"bee", 3, {"activate 1"}},
  };
  for (const Case& c : cases) {
    list->setCurrent(1, false);
    click(label1);  // on the current item's label: armed
    if (c.finish == 3) {
      items.heard.clear();
      list->mouseEvent({MouseEvent::kDoubleClicked, label1.x, label1.y});
      EXPECT_FALSE(list->mouseEvent({MouseEvent::kSingleClickConfirmed, label1.x, label1.y}));
      EXPECT_FALSE(list->editorOpen());
      EXPECT_EQ(items.heard, c.heard);
      continue;
    }
    EXPECT_TRUE(list->mouseEvent({MouseEvent::kSingleClickConfirmed, label1.x, label1.y}));
    ASSERT_TRUE(list->editorOpen()) << c.typed;
    EXPECT_TRUE(list->editing());
    list->typeIntoEditor(c.typed);
    items.heard.clear();
    if (c.finish == 2)
      click({180, 180});
    else
      list->endEdit(c.finish == 1);
    EXPECT_FALSE(list->editorOpen());
    EXPECT_FALSE(list->editing());
    EXPECT_EQ(items.heard, c.heard) << c.typed << " " << c.finish;
  }
  // A click on an item that was not current only selects it.
  list->setCurrent(0, false);
  click(label1);
  EXPECT_FALSE(list->mouseEvent({MouseEvent::kSingleClickConfirmed, label1.x, label1.y}));
  EXPECT_FALSE(list->editorOpen());
  // A relayout closes the editor without renaming.
  list->mouseEvent({MouseEvent::kSingleClickConfirmed, label1.x, label1.y});
  click(label1);
  list->mouseEvent({MouseEvent::kSingleClickConfirmed, label1.x, label1.y});
  ASSERT_TRUE(list->editorOpen());
  list->typeIntoEditor("zzz");
  items.heard.clear();
  list->relayout();
  EXPECT_FALSE(list->editing());
  EXPECT_EQ(items.heard, std::vector<std::string>{});
}

TEST_F(ListViewTest, ScriptedCommandsCheckTheirItems) {
  struct Case {
    const char* command;
    const char* argument;
    bool taken;
    int32_t current;
    std::vector<std::string> heard;
  } cases[] = {
      {"dblclick", "7", false, 3, {}},  // the item count
      {"dblclick", "-1", false, 3, {}},
      {"dblclick", nullptr, false, 3, {}},
      {"dblclick", "5", true, 5, {"current 5", "activate 5"}},
      {"rightclick", "7", false, 3, {}},
      {"rightclick", nullptr, true, -1, {"current -1", "menu 0,0"}},
      {"rightclick", "2", true, 2, {"current 2", "menu 0,0"}},
      {"select", "1", false, 3, {}},
  };
  for (const Case& c : cases) {
    list->setCurrent(3, false);
    items.heard.clear();
    EXPECT_EQ(list->runTestCommand(c.command, c.argument), c.taken) << c.command;
    EXPECT_EQ(list->current(), c.current) << c.command;
    EXPECT_EQ(items.heard, c.heard) << c.command << " " << (c.argument ? c.argument : "-");
  }
}

TEST_F(ListViewTest, DropsGoToTheItemOrWithDropOnListToTheList) {
  Data files("files"), other("other");
  list->setDragTypes("lvitem", {"files"});
  EXPECT_TRUE(list->dragEnter(files));
  EXPECT_FALSE(list->dragEnter(other));
  EXPECT_TRUE(list->dragOver({180, 50}));
  EXPECT_EQ(list->hover(), 1);
  EXPECT_FALSE(list->dragOver({390, 390}));
  list->drop(files, {180, 50});
  list->drop(files, {390, 390});  // over no item: nothing
  list->setDropOnList(true);
  EXPECT_TRUE(list->dragEnter(other));
  EXPECT_TRUE(list->dragOver({390, 390}));
  list->drop(other, {180, 50});
  EXPECT_EQ(items.heard, (std::vector<std::string>{"drop files 1", "drop other -1"}));
  int32_t item = -2;
  EXPECT_TRUE(list->canDrag({180, 50}, &item));
  EXPECT_EQ(item, 1);
  EXPECT_FALSE(list->canDrag({390, 390}, &item));
}

TEST_F(ListViewTest, TheCurrentItemIsFilledByFocusAndTheDropTargetAsSelected) {
  list->setCurrent(1, false);
  mui::Rect r = layout.itemRect(1);
  uint32_t inactive = themePixel("inactiveBg"), selected = themePixel("selectedBg");
  EXPECT_EQ(list->render().pixel(r.left + 3, r.top + 3), inactive);
  list->setFocus();
  EXPECT_EQ(list->render().pixel(r.left + 3, r.top + 3), selected);
  static_cast<mui::MuCommonHeadless*>(list->peer())->loseFocus();
  list->setDropAccepted(true);
  list->dragOver({300, 50});  // item 2
  ControlImage img = list->render();
  mui::Rect r2 = layout.itemRect(2);
  EXPECT_EQ(img.pixel(r2.left + 3, r2.top + 3), selected);
  EXPECT_EQ(img.pixel(r.left + 3, r.top + 3), inactive);
  EXPECT_EQ(img.pixel(50, 20), 0xff0000ffu) << "item 0's icon from the model";
}

TEST(ListViewLayoutTest, ScaledSizesFollowLvItemSizeAndPpmm) {
  struct Case {
    const char* itemSize;
    const char* ppmm;
    mui::Point size;
  } cases[] = {
      {"64", "4", {96, 64}},  // 192 x 128 units at 4 per mm
      {"32", "4", {48, 32}},  // half the size
      {"64", "8", {192, 128}},
      {"33", "3", {37, 25}},  // 99 and 66 units: 37.1 and 24.75
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(lvItemSize.setParam(c.itemSize, 10));
    ASSERT_TRUE(plat::ppmm.setParam(c.ppmm, 10));
    EXPECT_EQ(ListViewLayout::scaledSize(192, 128), c.size) << c.itemSize << " " << c.ppmm;
  }
  lvItemSize.unset(10);
  plat::ppmm.unset(10);
}

TEST(ListViewLayoutTest, TheGridLayoutFillsAsManyColumnsAsTheWidthTakes) {
  uitest::useTestFonts();
  ListViewGridLayout grid;
  int32_t step = grid.itemWidth + grid.gapX;
  grid.arrange(7, 2 * grid.marginX + 3 * step - grid.gapX);
  EXPECT_EQ(grid.columns, 3);
  EXPECT_EQ(grid.rows, 3);
  grid.arrange(7, 10);
  EXPECT_EQ(grid.columns, 1);
  EXPECT_EQ(grid.rows, 7);
  EXPECT_LE(grid.icon.bottom, grid.label.top);
  EXPECT_LE(grid.label.bottom, grid.itemHeight);
}
