#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/gtk/TableViewDelegate.h"

namespace {

// Refuses the rows it lists; records what it was asked.
struct Rows : ui::TableViewDelegate {
  std::vector<int> refused;
  bool allowEmpty = false;
  std::vector<int> asked;
  bool shouldEditCell(GtkTreeView*, int, int) override { return true; }
  bool shouldSelectRow(GtkTreeView*, int row) override {
    asked.push_back(row);
    return std::find(refused.begin(), refused.end(), row) == refused.end();
  }
  bool allowEmptySelection(GtkTreeView*) override { return allowEmpty; }
  void selectionChanged(GtkTreeView*) override {}
  plat::String toolTipForCell(GtkTreeView*, int, int) override { return {}; }
  int numberOfRows(GtkTreeView*) override { return 0; }
  plat::String objectValue(GtkTreeView*, int, int) override { return {}; }
  void setObjectValue(GtkTreeView*, int, int, const char*) override {}
};

}  // namespace

TEST(TableViewDelegateTest, AProposalIsTakenWholeOrNotAtAll) {
  using V = std::vector<int>;
  struct Case {
    const char* what;
    V refused;
    bool allowEmpty;
    V current, proposed, expected;
  } cases[] = {
      {"every row accepted", {}, false, {1}, {2, 5}, {2, 5}},
      {"one row refused keeps the current selection", {5}, false, {1}, {2, 5}, {1}},
      {"the first row refused", {2}, false, {1, 3}, {2, 5}, {1, 3}},
      {"empty proposal without empty selections", {}, false, {4}, {}, {4}},
      {"empty proposal with empty selections", {}, true, {4}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rows d;
    d.refused = c.refused;
    d.allowEmpty = c.allowEmpty;
    EXPECT_EQ(ui::proposedSelection(d, nullptr, c.current, c.proposed), c.expected);
  }
  // The walk stops at the first refusal.
  Rows d;
  d.refused = {2};
  ui::proposedSelection(d, nullptr, {}, {2, 5, 7});
  EXPECT_EQ(d.asked, (V{2}));
}
