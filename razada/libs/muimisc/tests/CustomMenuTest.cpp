// The custom menu on the headless peers: its rows, presses and releases
// with the margins, the keys with their wrap rules, separators chosen like
// items, "select", the described items and the highlight's pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFonts.h"
#include "ThemePixels.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/CustomMenu.h"
#include "muimisc/MuimiscFactories.h"

using namespace muimisc;
using muimisctest::themePixel;
using qvutil::MouseEvent;

namespace {

struct Chosen : ui::Menu::ActionCallback {
  std::vector<std::string> heard;
  void menuItemChosen(ui::Menu::Item* item) override {
    heard.push_back(item->text() ? item->text() : "(separator)");
  }
};

class CustomMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::useTestFonts();
    installHeadlessFactories();
    made = customMenuFactory(nullptr, "menu", &chosen);
    menu = static_cast<CustomMenuHeadless*>(made.get());
    menu->ownStyle();  // a dialog would give it its style
    a = menu->insertItem("A", nullptr, nullptr, nullptr, 0);
    sep = menu->insertItem(nullptr, nullptr, nullptr, nullptr, 0);
    b = menu->insertItem("B", nullptr, nullptr, nullptr, 0);
    menu->setSize({120, 80});  // taller than its rows, for releases below them
  }
  bool click(int32_t pressY, int32_t releaseY) {
    menu->mouseEvent({MouseEvent::kPressed, 10, pressY});
    return menu->mouseEvent({MouseEvent::kClicked, 10, releaseY});
  }
  Chosen chosen;
  std::unique_ptr<CustomMenu> made;
  CustomMenuHeadless* menu = nullptr;
  ui::Menu::Item *a = nullptr, *sep = nullptr, *b = nullptr;
};

}  // namespace

TEST_F(CustomMenuTest, RowsAreStackedFromOnePixelDown) {
  EXPECT_EQ(menu->rowHeight(), 28);
  EXPECT_EQ(menu->separatorHeight(), 4);
  EXPECT_EQ(menu->itemRect(a), (mui::Rect{0, 1, 120, 29}));
  EXPECT_EQ(menu->itemRect(sep), (mui::Rect{0, 29, 120, 33}));
  EXPECT_EQ(menu->itemRect(b), (mui::Rect{0, 33, 120, 61}));
  EXPECT_EQ(menu->textHeight(0), 62);
  struct Case {
    int32_t y;
    ui::Menu::Item* item;
  } cases[] = {{0, nullptr}, {1, a},  {29, a}, {30, sep},
               {33, sep},    {34, b}, {61, b}, {62, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(menu->itemAt(c.y), c.item) << c.y;
  EXPECT_STREQ(menu->describeItems().get(), "0:\"A\"\n1:\"\"\n2:\"B\"\n");
  EXPECT_STREQ(menu->typeName(), "customMenu");
}

TEST_F(CustomMenuTest, AClickChoosesTheRowPressedAndReleasedOn) {
  struct Case {
    int32_t press, release;
    bool taken;
    std::vector<std::string> heard;
  } cases[] = {
      {29, 29, true, {"A"}},            // the boundary belongs to the upper row
      {30, 30, true, {"(separator)"}},  // chosen like an item, by the menu's callback
      {10, 40, false, {}},              // pressed on A, released on B
      {0, 0, true, {"A"}},              // both in the margin above: the first item
      {70, 75, true, {"B"}},            // both below the last row: the last item
      {40, 70, false, {}},              // on a row, released below the rows
      {40, 90, false, {}},              // released outside the element
  };
  for (const Case& c : cases) {
    chosen.heard.clear();
    EXPECT_EQ(click(c.press, c.release), c.taken) << c.press << " " << c.release;
    EXPECT_EQ(chosen.heard, c.heard) << c.press << " " << c.release;
  }
  b->setEnabled(false);
  chosen.heard.clear();
  EXPECT_TRUE(click(40, 40));
  EXPECT_EQ(chosen.heard, std::vector<std::string>{}) << "a disabled item calls nothing";
}

TEST_F(CustomMenuTest, ArrowKeysHighlightWithTheWrapRules) {
  ui::Menu::Item* c = menu->insertItem("C", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* tail = menu->insertItem(nullptr, nullptr, nullptr, nullptr, 0);
  struct Step {
    uint32_t keysym;
    ui::Menu::Item* highlighted;
  } steps[] = {
      {0xFF52, tail},  // Up with nothing highlighted: the last item, a separator
      {0xFF52, c},    {0xFF52, b},
      {0xFF52, a},    {0xFF52, c},  // Up from the first selectable wraps to the last selectable
      {0xFF54, a},                  // Down from the last selectable wraps to the first
      {0xFF54, b},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(menu->handleKey(s.keysym)) << s.keysym;
    EXPECT_EQ(menu->highlighted(), s.highlighted) << s.keysym;
  }
  EXPECT_FALSE(menu->handleKey(0xFF1B));  // Escape is not the menu's
  EXPECT_TRUE(menu->handleKey(0xFF0D));
  EXPECT_EQ(chosen.heard, std::vector<std::string>{"B"});
  EXPECT_EQ(menu->highlighted(), nullptr);
  EXPECT_TRUE(menu->handleKey(0xFF0D)) << "Return with nothing highlighted";
  EXPECT_EQ(chosen.heard.size(), 1u);
  // Down with nothing highlighted: the first item.
  EXPECT_TRUE(menu->handleKey(0xFF54));
  EXPECT_EQ(menu->highlighted(), a);
  // Only one selectable item: the highlight stays.
  b->setEnabled(false);
  c->setEnabled(false);
  EXPECT_TRUE(menu->handleKey(0xFF54));
  EXPECT_EQ(menu->highlighted(), a);
}

TEST_F(CustomMenuTest, SelectChoosesByIndex) {
  auto two = customMenuFactory(nullptr, "two", &chosen);
  two->insertItem("first", nullptr, nullptr, nullptr, 0);
  two->insertItem("second", nullptr, nullptr, nullptr, 0);
  struct Case {
    const char* argument;
    bool taken;
  } cases[] = {{"1", true}, {"2", false}, {"-1", false}, {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(two->runTestCommand("select", c.argument), c.taken)
        << (c.argument ? c.argument : "-");
  EXPECT_EQ(chosen.heard, std::vector<std::string>{"second"});
  EXPECT_FALSE(two->runTestCommand("click", "0"));
}

TEST_F(CustomMenuTest, ThePointerHighlightsAndLeavingClears) {
  EXPECT_TRUE(menu->mouseEvent({MouseEvent::kMoved, 10, 40}));
  EXPECT_EQ(menu->highlighted(), b);
  EXPECT_FALSE(menu->mouseEvent({MouseEvent::kMoved, 12, 41})) << "the same row";
  ControlImage img = menu->render();
  EXPECT_EQ(img.pixel(100, 50), themePixel("selectedBg"));
  EXPECT_EQ(img.pixel(100, 10), themePixel("contentBg"));
  EXPECT_TRUE(menu->mouseEvent({MouseEvent::kLeft, 0, 0}));
  EXPECT_EQ(menu->highlighted(), nullptr);
  EXPECT_EQ(menu->render().pixel(100, 50), themePixel("contentBg"));
}
