// The tree view on the headless peers: its metrics, rows filled from a
// source by the set of expanded names, collapsing under a selection, the
// keys, the names as text, rebuilds, clicks and the pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFonts.h"
#include "ThemePixels.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "muimisc/MuimiscFactories.h"
#include "muimisc/TreeView.h"
#include "plat/DisplayParams.h"

using namespace muimisc;
using muimisctest::themePixel;
using qvutil::MouseEvent;

namespace {

// A node of the test hierarchy and the source that describes its children.
struct Node {
  std::string name;
  std::vector<Node> children;
};

struct NodeSource : TreeView::RowSource {
  explicit NodeSource(const Node& n) : node(n) {}
  bool hasChildren() override { return !node.children.empty(); }
  int32_t childCount() override { return int32_t(node.children.size()); }
  TreeView::Row child(int32_t i) override {
    const std::string& n = node.children[size_t(i)].name;
    TreeView::Row r;
    r.name = n;
    r.label = "label " + n;
    r.icon = "icon";
    r.depth = 99;  // replaced by the tree
    return r;
  }
  std::unique_ptr<TreeView::RowSource> childSource(int32_t i) override {
    return std::make_unique<NodeSource>(node.children[size_t(i)]);
  }
  const Node& node;
};

const Node kRoot{"root",
                 {{"child1", {}}, {"child2", {{"grand1", {}}, {"grand2", {}}}}, {"child3", {}}}};

struct Heard : TreeView::Callback {
  std::vector<std::string> heard;
  std::vector<std::string> forget;
  void selectionChanged() override { heard.push_back("selection"); }
  void contextMenu(mui::Point) override { heard.push_back("menu"); }
  void rowExpanded(int32_t row, const char* name) override {
    heard.push_back("expanded " + std::to_string(row) + " " + name);
  }
  void expansionChanged() override { heard.push_back("expansion"); }
  bool forgetExpanded(const char* name) override {
    return std::find(forget.begin(), forget.end(), name) != forget.end();
  }
};

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::useTestFonts();
    installHeadlessFactories();
    // No parent: a layout would size the tree to its rows on every refresh.
    made = treeViewFactory(nullptr, "tree", &heard, 0);
    tree = static_cast<TreeViewHeadless*>(made.get());
    tree->setSize({300, 400});
    tree->appendRow("root", "Root", "icon", nullptr, "the root", 0, 0);
    tree->setExpandedNames("root,child2");
    tree->rebuild(std::make_unique<NodeSource>(kRoot));
    heard.heard.clear();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < tree->rowCount(); ++i) out.push_back(tree->row(i).name);
    return out;
  }
  std::vector<int32_t> depths() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < tree->rowCount(); ++i) out.push_back(tree->row(i).depth);
    return out;
  }
  Heard heard;
  std::unique_ptr<TreeView> made;
  TreeViewHeadless* tree = nullptr;
};

}  // namespace

TEST(TreeViewMetricsTest, RowHeightsAndIconsByMode) {
  installHeadlessFactories();
  ASSERT_EQ(plat::ppmm.getInt(), 4);
  struct Case {
    int32_t mode, rowHeight, icon, badge;
  } cases[] = {{0, 36, 24, 14}, {2, 36, 24, 20}, {1, 24, 14, 12}, {3, 24, 14, 12}};
  for (const Case& c : cases) {
    TreeViewHeadless t(nullptr, "t", nullptr, c.mode);
    EXPECT_EQ(t.metrics().rowHeight, c.rowHeight) << c.mode;
    EXPECT_EQ(t.metrics().icon, (mui::Size{c.icon, c.icon})) << c.mode;
    EXPECT_EQ(t.metrics().badge, (mui::Size{c.badge, c.badge})) << c.mode;
    t.appendRow("a", "A", "i", nullptr, nullptr, 0, 0);
    t.appendRow("b", "B", "i", nullptr, nullptr, 1, 0);
    EXPECT_EQ(t.textHeight(0), 2 * c.rowHeight) << c.mode;
  }
}

TEST_F(TreeViewTest, RowsFollowTheirParentsAtGrowingDepths) {
  EXPECT_EQ(names(),
            (std::vector<std::string>{"root", "child1", "child2", "grand1", "grand2", "child3"}));
  EXPECT_EQ(depths(), (std::vector<int32_t>{0, 1, 1, 2, 2, 1}));
  EXPECT_TRUE(tree->row(0).expandable);
  EXPECT_FALSE(tree->row(1).expandable);
  EXPECT_TRUE(tree->row(2).expandable);
  EXPECT_EQ(tree->parentRow(4), 2);
  EXPECT_EQ(tree->parentRow(5), 0);
  EXPECT_EQ(tree->parentRow(0), -1);
  EXPECT_EQ(tree->topAncestor(4), 0);
  EXPECT_EQ(tree->descendantCount(2), 2);
  EXPECT_EQ(tree->descendantCount(5), 0);
  EXPECT_EQ(tree->findRow("grand2"), 4);
  EXPECT_EQ(tree->findRow(nullptr), -1);
  EXPECT_EQ(std::string(tree->describeItems().get())
                .rfind("0:\"root\"|\"Root\"|\"icon\"\n1:\"child1\"|\"label child1\"|\"icon\"\n", 0),
            0u);
}

TEST_F(TreeViewTest, CollapsingAboveTheSelectionSelectsTheCollapsedRow) {
  tree->select(4, false);  // grand2
  tree->toggle(2);
  EXPECT_EQ(names(), (std::vector<std::string>{"root", "child1", "child2", "child3"}));
  EXPECT_EQ(tree->selected(), 2);
  EXPECT_EQ(heard.heard, (std::vector<std::string>{"expansion", "selection"}));
  // Expanding again asks the owner for the children; the tree adds none.
  heard.heard.clear();
  tree->toggle(2);
  EXPECT_EQ(heard.heard, (std::vector<std::string>{"expanded 2 child2", "expansion"}));
  EXPECT_EQ(tree->rowCount(), 4);
}

TEST_F(TreeViewTest, LeftAndRightCollapseExpandAndClimb) {
  struct Step {
    uint32_t keysym;
    int32_t selected;
    int32_t rows;
  } steps[] = {
      {0xFF51, 2, 6},  // Left on grand1 (not expanded): its parent
      {0xFF51, 2, 4},  // Left again: child2 collapses and stays selected
      {0xFF53, 2, 4},  // Right on the collapsed row: expanded (no children added here)
      {0xFF53, 2, 4},  // Right on an expanded row: nothing moves
      {0xFF54, 3, 4}, {0xFF57, 3, 4}, {0xFF50, 0, 4}, {0xFF52, 0, 4},
  };
  tree->select(3, false);
  for (const Step& s : steps) {
    EXPECT_TRUE(tree->handleKey(s.keysym)) << s.keysym;
    EXPECT_EQ(tree->selected(), s.selected) << s.keysym;
    EXPECT_EQ(tree->rowCount(), s.rows) << s.keysym;
  }
  EXPECT_TRUE(tree->isExpanded(2));
  EXPECT_FALSE(tree->handleKey(0xFF55));  // Page Up
  tree->rebuild(std::make_unique<NodeSource>(kRoot));
  EXPECT_EQ(tree->rowCount(), 6) << "a rebuild fills the expanded row";
  tree->select(2, false);
  EXPECT_TRUE(tree->typeChar(' '));
  EXPECT_EQ(tree->rowCount(), 4);
  EXPECT_FALSE(tree->typeChar('x'));
}

TEST_F(TreeViewTest, ExpandedNamesAreSortedCommaSeparatedText) {
  struct Case {
    std::vector<const char*> expand;
    const char* text;
  } cases[] = {{{"b", "a"}, "a,b"}, {{"a", "b"}, "a,b"}, {{}, ""}};
  for (const Case& c : cases) {
    TreeViewHeadless t(nullptr, "t", nullptr, 0);
    t.appendRow("a", "A", "i", nullptr, nullptr, 0, 0);
    t.appendRow("b", "B", "i", nullptr, nullptr, 0, 0);
    for (const char* n : c.expand) t.expandByName(n);
    EXPECT_EQ(t.expandedNames(), c.text);
    TreeViewHeadless u(nullptr, "u", nullptr, 0);
    u.setExpandedNames(t.expandedNames().c_str());
    EXPECT_EQ(u.expandedNames(), c.text);
  }
}

TEST_F(TreeViewTest, ARebuildForgetsWhatTheOwnerLetsGoAndSaysSoOnce) {
  tree->setExpandedNames("root,child2,gone,old");
  heard.forget = {"gone"};
  tree->rebuild(std::make_unique<NodeSource>(kRoot));
  EXPECT_EQ(tree->expandedNames(), "child2,old,root");
  EXPECT_EQ(std::count(heard.heard.begin(), heard.heard.end(), "expansion"), 1);
  heard.heard.clear();
  tree->rebuild(std::make_unique<NodeSource>(kRoot));
  EXPECT_EQ(heard.heard, std::vector<std::string>{}) << "nothing forgotten, nothing moved";
}

TEST_F(TreeViewTest, MouseClicksSelectAndTheExpanderToggles) {
  const int32_t h = tree->metrics().rowHeight;
  auto at = [&](int32_t row, int32_t x) { return mui::Point{x, row * h + h / 2}; };
  mui::Rect expander = tree->expanderRect(2);
  auto click = [&](mui::Point p) {
    tree->mouseEvent({MouseEvent::kPressed, p.x, p.y});
    return tree->mouseEvent({MouseEvent::kClicked, p.x, p.y});
  };
  EXPECT_TRUE(click(at(1, 200)));
  EXPECT_EQ(tree->selected(), 1);
  // On the expander: child2 collapses, and the selection stays on child1.
  EXPECT_TRUE(click(at(2, expander.left + 2)));
  EXPECT_EQ(tree->rowCount(), 4);
  EXPECT_EQ(tree->selected(), 1);
  // A double click on a row that is not expandable does nothing.
  EXPECT_TRUE(tree->mouseEvent({MouseEvent::kDoubleClicked, 200, at(1, 0).y}));
  EXPECT_EQ(tree->rowCount(), 4);
  EXPECT_TRUE(tree->mouseEvent({MouseEvent::kDoubleClicked, 200, at(2, 0).y}));
  EXPECT_TRUE(tree->isExpanded(2));
  // A right click on the expander toggles and still asks for the menu.
  heard.heard.clear();
  EXPECT_TRUE(tree->mouseEvent({MouseEvent::kContextMenu, expander.left + 2, at(2, 0).y}));
  EXPECT_FALSE(tree->isExpanded(2));
  EXPECT_EQ(heard.heard.back(), "menu");
  // Pressed on one row and released on another: no click.
  tree->mouseEvent({MouseEvent::kPressed, 200, at(0, 0).y});
  EXPECT_FALSE(tree->mouseEvent({MouseEvent::kClicked, 200, at(3, 0).y}));
  // "select" wants a row.
  EXPECT_FALSE(tree->runTestCommand("select", "4"));  // the number of rows
  EXPECT_FALSE(tree->runTestCommand("select", nullptr));
  EXPECT_TRUE(tree->runTestCommand("select", "3"));
  EXPECT_EQ(tree->selected(), 3);
}

TEST(TreeViewEmptyTest, AnEmptyTreeIgnoresDoubleClicksAndRebuildsNeedARoot) {
  installHeadlessFactories();
  TreeViewHeadless t(nullptr, "t", nullptr, 0);
  t.setSize({100, 100});
  EXPECT_TRUE(t.mouseEvent({MouseEvent::kDoubleClicked, 10, 10}));
  EXPECT_EQ(t.rowCount(), 0);
  EXPECT_THROW(t.rebuild(std::make_unique<NodeSource>(kRoot)), plat::Exception);
  EXPECT_THROW(t.removeDescendants(0), plat::Exception);
}

TEST_F(TreeViewTest, TheSelectedRowIsFilledAndDepthsIndent) {
  uitest::useTestFonts();
  tree->select(3, false);
  ControlImage img = tree->render();
  int32_t h = tree->metrics().rowHeight;
  EXPECT_EQ(img.pixel(2, 3 * h + 3), themePixel("inactiveBg"));
  EXPECT_EQ(img.pixel(2, 1 * h + 3), themePixel("contentBg"));
  EXPECT_GT(tree->iconRect(3).left, tree->iconRect(2).left);
  EXPECT_EQ(tree->iconRect(3).left - tree->iconRect(2).left, tree->metrics().indent);
  // The expander of an expandable row is drawn, that of a leaf is not.
  auto inked = [&](mui::Rect r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += img.pixel(x, y) != themePixel("contentBg");
    return n;
  };
  EXPECT_GT(inked(tree->expanderRect(2)), 0);
  EXPECT_EQ(inked(tree->expanderRect(1)), 0);
  EXPECT_GT(inked(tree->labelRect(1)), 0);
}
