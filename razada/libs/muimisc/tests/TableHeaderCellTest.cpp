// Table header cells on the headless peers: the directions clicks ask for,
// hover and leaving, cells that are not clickable, and their groups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFonts.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/MuimiscFactories.h"
#include "muimisc/TableHeaderCell.h"

using namespace muimisc;
using qvutil::MouseEvent;

namespace {

// Notes each request as the cell's id and direction, so one vector checks which cells asked, for
// what and in what order: a descending request from "name" adds "name down".
struct Sorts : TableHeaderCell::Callback {
  std::vector<std::string> asked;
  void headerClicked(const char* cell, bool descending) override {
    asked.push_back(std::string(cell) + (descending ? " down" : " up"));
  }
};

class TableHeaderCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::useTestFonts();
    installHeadlessFactories();
    root.reset(mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kHorizontal).release());
    // The first cell has no peer and so starts a group; the next two name it as their peer and
    // join that group, so it has to be created before them.
    name = cell("name", "Name", true, nullptr);
    host = cell("host", "Host", true, name);
    note = cell("note", "Note", false, name);
  }
  TableHeaderCellHeadless* cell(const char* id, const char* text, bool clickable,
                                TableHeaderCell* peer) {
    // The cast holds only because SetUp installs the headless factories before creating a cell.
    auto* c = static_cast<TableHeaderCellHeadless*>(
        TableHeaderCell::create(root.get(), id, text, clickable, &sorts, peer));
    c->setSize({120, 24});
    return c;
  }
  // Sends the click even when the press was refused, and returns true only if the cell took both.
  bool click(TableHeaderCell* c) {
    bool pressed = c->mouseEvent({MouseEvent::kPressed, 5, 5});
    return c->mouseEvent({MouseEvent::kClicked, 5, 5}) && pressed;
  }
  // Declared before root, so it outlives the cells that were given its address.
  Sorts sorts;
  std::unique_ptr<mui::MuLayout> root;
  TableHeaderCellHeadless *name = nullptr, *host = nullptr, *note = nullptr;
};

}  // namespace

TEST_F(TableHeaderCellTest, TheActiveCellAsksToTurnAnotherKeepsItsOwnDirection) {
  // Setting a cell's order also makes it the active one. After these three calls name is active
  // and ascending, while host is inactive but still holds descending.
  name->setSortOrder(false);
  host->setSortOrder(true);  // stored, and now the sort column
  name->setSortOrder(false);
  EXPECT_TRUE(name->active());
  EXPECT_FALSE(host->active());
  // The active ascending column asks for descending; the other its own.
  EXPECT_TRUE(click(name));
  EXPECT_TRUE(click(host));
  EXPECT_EQ(sorts.asked, (std::vector<std::string>{"name down", "host down"}));
  // The cells leave their flags to the owner.
  EXPECT_FALSE(name->pressed());
  // The name cell asked for descending yet still reports ascending: the callback here only takes
  // notes, and a click alone changes no order.
  EXPECT_FALSE(name->descending());
  EXPECT_TRUE(name->active());
}

TEST_F(TableHeaderCellTest, HoverHighlightsWithSelectedBgAndLeavingClearsBoth) {
  ControlImage plain = name->render();
  EXPECT_EQ(plain.pixel(2, 2), 0xffffffffu);  // "contentBg"
  EXPECT_TRUE(name->mouseEvent({MouseEvent::kMoved, 5, 5}));
  EXPECT_FALSE(name->mouseEvent({MouseEvent::kMoved, 6, 5}));  // already hovered
  EXPECT_EQ(name->render().pixel(2, 2), 0xffd1e8ffu);          // "selectedBg"
  EXPECT_TRUE(name->mouseEvent({MouseEvent::kPressed, 5, 5}));
  EXPECT_TRUE(name->mouseEvent({MouseEvent::kLeft, -1, -1}));
  EXPECT_FALSE(name->hover());
  EXPECT_FALSE(name->pressed());
  EXPECT_FALSE(name->mouseEvent({MouseEvent::kDoubleClicked, 5, 5}));
  EXPECT_FALSE(name->mouseEvent({MouseEvent::kContextMenu, 5, 5}));
}

TEST_F(TableHeaderCellTest, ACellThatIsNotClickableNeverCallsAndDrawsNoBackground) {
  EXPECT_FALSE(click(note));
  EXPECT_FALSE(note->mouseEvent({MouseEvent::kMoved, 5, 5}));
  EXPECT_TRUE(sorts.asked.empty());
  // A pixel of 0 is fully transparent, so whatever lies behind the cell shows through.
  EXPECT_EQ(note->render().pixel(2, 2), 0u);
  // Its text and the arrow room make its width; the arrow box its height.
  EXPECT_GT(note->textWidth(0), 32 + 1);
  EXPECT_GE(note->textHeight(0), 32);
}

TEST_F(TableHeaderCellTest, TheGroupGoesWithItsLastCell) {
  // A weak pointer, since a shared one would itself keep the group alive and expired() could not
  // become true.
  std::weak_ptr<TableHeaderCell::Group> group = name->group();
  EXPECT_EQ(group.lock()->cells.size(), 3u);
  root->removeChild(host);
  root->removeChild(note);
  ASSERT_EQ(group.lock()->cells, std::vector<TableHeaderCell*>{name});
  name->setSortOrder(true);
  EXPECT_TRUE(name->active());
  root->removeChild(name);
  EXPECT_TRUE(group.expired());
}
