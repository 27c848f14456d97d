// The list on the headless peer: rows and cells, selection, events, the
// test command and column widths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/Mui.h"

using namespace mui;

namespace {

// Keeps only the order of event kinds and not their source. In these tests 0 is a changed
// selection, 1 a click and 2 a double click.
struct Events : MuObserver {
  std::vector<uint32_t> kinds;
  void notify(MuElement*, uint32_t kind) override { kinds.push_back(kind); }
};

// Refuses row 2; styles nothing.
struct NotTwo : MuList::Callback {
  bool allowSelect(MuList&, int32_t row) override { return row != 2; }
};

class MuListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    root.reset(muLayoutFactory(nullptr, "root", MuLayout::kVertical).release());
    // The observer sits on the root, and events from lists below it arrive here too.
    root->setObserver(&events, true);
  }
  // The cast holds only because SetUp() installed the headless factories. The root owns the list.
  // The column ids 10 and 20 differ from the indexes 0 and 1 on purpose of telling the two apart:
  // setCell() takes an id, cell() an index.
  MuListHeadless* make(uint32_t style, MuList::Callback* callback = nullptr) {
    auto* list = static_cast<MuListHeadless*>(MuList::create(root.get(), "list", style, callback));
    list->addColumn(10, MuList::kText, "Name", -1);
    list->addColumn(20, MuList::kText, "Value", -1);
    return list;
  }
  void fill(MuList* list, int rows) {
    for (int i = 0; i < rows; ++i) {
      std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
      list->insertRow(-1, {a.c_str(), b.c_str()});
    }
  }
  std::unique_ptr<MuLayout> root;
  Events events;
};

}  // namespace

TEST_F(MuListTest, RowsAreInsertedDeletedAndDescribed) {
  MuListHeadless* list = make(0);
  EXPECT_STREQ(list->typeName(), "list");
  EXPECT_STREQ(list->describeItems().c_str(), "");
  fill(list, 3);
  // -1 on three rows appends a fourth; an index inserts before that row.
  list->insertRow(-1, {"x", "y"});
  // A null text becomes an empty cell. The index 99 on the next line is past the end and appends.
  list->insertRow(1, {"p", nullptr});
  list->insertRow(99, {"z", "w"});
  EXPECT_STREQ(list->describeItems().c_str(),
               "0:\"a0\"|\"b0\"\n1:\"p\"|\"\"\n2:\"a1\"|\"b1\"\n3:\"a2\"|\"b2\"\n"
               "4:\"x\"|\"y\"\n5:\"z\"|\"w\"\n");
  list->setCell(0, 20, "changed");
  EXPECT_EQ(list->cell(0, 1), "changed");
  list->deleteRow(1);
  // Unlike in insertRow(), -1 has no special meaning here: it and 99 delete nothing, so six rows
  // become five.
  list->deleteRow(-1);
  list->deleteRow(99);
  EXPECT_EQ(list->rowCount(), 5);
  EXPECT_EQ(list->cell(1, 0), "a1");
  EXPECT_EQ(list->findColumn(20), 1);
  EXPECT_EQ(list->findColumn(30), -1);
  list->deleteAllRows();
  EXPECT_STREQ(list->describeItems().c_str(), "");
  EXPECT_TRUE(events.kinds.empty());  // nothing the code did is an event
}

TEST_F(MuListTest, SetValueSelectsWithoutEventsAndRefusedRowsSelectNothing) {
  NotTwo callback;
  MuListHeadless* list = make(0, &callback);
  fill(list, 4);
  list->setValue(1);
  EXPECT_EQ(list->value(), 1);
  EXPECT_NE(std::string(list->describe().c_str()).find("element List\nvalue 1\n"),
            std::string::npos);
  list->setValue(-1);
  EXPECT_EQ(list->value(), -1);
  // Row 3 is selected first so that the refused row 2 visibly clears the selection instead of
  // leaving it. A refused click behaves differently: further down it keeps row 1.
  list->setValue(3);
  list->setValue(2);  // refused: none selected
  EXPECT_EQ(list->value(), -1);
  list->setValue(4);  // out of range
  EXPECT_EQ(list->value(), -1);
  EXPECT_TRUE(events.kinds.empty());
  // The user cannot select row 2 either; clicks are events all the same.
  list->setValue(1);
  list->userClick(2);
  EXPECT_EQ(list->value(), 1);
  list->userClick(3);
  EXPECT_EQ(list->value(), 3);
  list->userClick(3);
  list->userDoubleClick(3);
  // The refused click on 2 sends 1 alone. The first click on 3 sends 0, then 1. The second changes
  // nothing and sends 1, and the double click sends 1, then 2.
  std::vector<uint32_t> expected = {1, 0, 1, 1, 1, 2};
  EXPECT_EQ(events.kinds, expected);
}

TEST_F(MuListTest, KeepSelectionStyleKeepsTheRowOnAClickBelowTheLast) {
  for (uint32_t style : {0u, MuList::kKeepSelection}) {
    SCOPED_TRACE(style);
    // Both passes share one root and one observer, so the first pass's events must go before the
    // second starts.
    events.kinds.clear();
    MuListHeadless* list = make(style);
    fill(list, 3);
    list->userClick(1);
    // Row -1 stands for a click below the last row. It clears the selection in the plain style,
    // which sends 0 and 1; with the selection kept, only the 1 is sent.
    list->userClick(-1);
    EXPECT_EQ(list->value(), style ? 1 : -1);
    // Code may still clear it.
    list->setValue(-1);
    EXPECT_EQ(list->value(), -1);
    std::vector<uint32_t> expected =
        style ? std::vector<uint32_t>{0, 1, 1} : std::vector<uint32_t>{0, 1, 0, 1};
    EXPECT_EQ(events.kinds, expected);
  }
}

TEST_F(MuListTest, TheSelectCommandSelectsAndSendsAChangeUnlessDisabled) {
  MuListHeadless* list = make(0);
  fill(list, 3);
  // The command takes the row as text and reports just the change, without the click event that
  // userClick() adds.
  EXPECT_TRUE(list->runCommand("select", "2"));
  EXPECT_EQ(list->value(), 2);
  EXPECT_EQ(events.kinds, std::vector<uint32_t>{0});
  EXPECT_FALSE(list->runCommand("select", nullptr));
  EXPECT_FALSE(list->runCommand("click", "1"));
  list->setEnabled(false);
  EXPECT_FALSE(list->runCommand("select", "0"));
  EXPECT_EQ(list->value(), 2);
  EXPECT_EQ(events.kinds.size(), 1u);
}

TEST_F(MuListTest, AutomaticColumnsShareTheWidthButTheLastKeepsItsOwn) {
  // Does not use make(), whose two columns would change the sums.
  auto* list = static_cast<MuListHeadless*>(MuList::create(root.get(), "list", 0, nullptr));
  list->addColumn(1, MuList::kText, nullptr, -1);
  list->addColumn(2, MuList::kText, nullptr, 100);
  list->addColumn(3, MuList::kText, nullptr, -1);
  // Must come before setSize(), which shares out this inner width and not the outer 502: 500 - 100
  // = 400 over two automatic columns is 200 each.
  list->setContentWidth(500);
  list->setSize({502, 200});
  EXPECT_EQ(list->columnWidthAt(0), 200);
  EXPECT_EQ(list->columnWidthAt(1), 100);
  EXPECT_EQ(list->columnWidthAt(2), 0);  // its own
  // Image columns take the list metric; no automatic column, nothing shared.
  std::vector<MuList::Column> columns = {{1, MuList::kImage, Mui::metricPixels(kMetricList)},
                                         {2, MuList::kText, -1},
                                         {3, MuList::kText, -1},
                                         {4, MuList::kText, 0}};
  auto shared = MuList::sharedWidths(columns, 400);
  // Columns 2 and 3 are automatic and both count in the division, but the last automatic one gets
  // no entry. A width of 0 is a fixed width, not an automatic one. Each entry pairs a column
  // index, not an id, with a fractional width.
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].first, 1);
  EXPECT_DOUBLE_EQ(shared[0].second, (400.0 - Mui::metricPixels(kMetricList)) / 2);
  EXPECT_TRUE(MuList::sharedWidths({{1, MuList::kText, 50}}, 400).empty());
}

TEST_F(MuListTest, SizeToContentWidensAutomaticColumnsToTheirTexts) {
  auto* list = static_cast<MuListHeadless*>(
      MuList::create(root.get(), "list", MuList::kSizeToContent, nullptr));
  list->addColumn(1, MuList::kText, nullptr, -1);
  list->addColumn(2, MuList::kText, nullptr, 30);
  list->insertRow(-1, {"short", "x"});
  double narrow = list->columnWidthAt(0);
  // An automatic column is as wide as its widest text plus 4. The fixed column stays at 30
  // whatever its texts need.
  EXPECT_EQ(narrow, list->columnTextWidth(0, 0) + 4);
  list->insertRow(-1, {"a much longer text than before", "x"});
  EXPECT_GT(list->columnWidthAt(0), narrow);
  EXPECT_EQ(list->columnWidthAt(1), 30);
  // The list's own width: 8, then the widest text of each column.
  EXPECT_EQ(list->textWidth(20), 8 + list->columnTextWidth(0, 20) + list->columnTextWidth(1, 20));
  // Sizing the list shares nothing in this style.
  list->setContentWidth(900);
  list->setSize({900, 100});
  // With 900 available the column still has its text width, so setSize() left it alone.
  EXPECT_EQ(list->columnWidthAt(0), list->columnTextWidth(0, 0) + 4);
}
