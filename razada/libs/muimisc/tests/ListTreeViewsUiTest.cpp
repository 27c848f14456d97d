// The list view and the tree view on GTK, on an X server of its own with
// openbox, in a code-built dialog driven by xdotool: keys and clicks, a
// rename typed into the list view, a drag from the list view onto a tree
// row, a model that throws, and the dialog shot in both themes.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScreenPoint.h"
#include "ShownWindow.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/gtk/MuCommonGtk.h"
#include "muimisc/ControlDrawing.h"
#include "muimisc/ListView.h"
#include "muimisc/TreeView.h"
#include "muimisc/gtk/ControlsGtk.h"
#include "muimisc/gtk/ViewsGtk.h"
#include "plat/MBuf.h"
#include "ui/StatusImages.h"

using namespace muimisc;
using muimisctest::onScreen;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xdotool;
using muitest::xidOf;

namespace {

// The list view offers this type and the tree accepts it. The two have to match for a drop to
// land.
const char* const kDragType = "application/x-qtm-test-item";

// The model behind the list view. Activations and renames are recorded as text with the item's
// index, so a test can wait for an exact event such as "activate 2".
struct Files : ListViewModel {
  std::vector<std::string> names{"Reports", "Photos", "Music", "Notes", "Backups", "Drafts"};
  std::vector<std::string> heard;
  bool throwing = false;
  int32_t itemCount() override { return int32_t(names.size()); }
  void activate(int32_t i) override {
    // Throws before recording, so a failed activation leaves no trace in heard.
    if (throwing) throw std::runtime_error("the model is broken");
    heard.push_back("activate " + std::to_string(i));
  }
  // Stores the new name as well as recording it, so itemText returns it from then on. The index is
  // not checked here and has to be that of an existing item.
  void renameItem(int32_t i, const char* text) override {
    heard.push_back("rename " + std::to_string(i) + " " + text);
    names[size_t(i)] = text;
  }
  std::optional<std::string> itemText(int32_t i) override {
    // An index outside the list gives no text instead of reading past the names.
    if (i < 0 || i >= itemCount()) return std::nullopt;
    return names[size_t(i)];
  }
  void renderIcon(int32_t i, cairo_t* cr, const mui::Rect& r, int32_t) override {
    static const ui::Rgba colours[] = {
        {0.85, 0.3, 0.2, 1}, {0.2, 0.6, 0.3, 1}, {0.2, 0.4, 0.85, 1}};
    // The square is inset by an eighth of the icon's width on every side, so a 48 pixel icon gets
    // a margin of 6. The three colours repeat, and item 4 is drawn in the second.
    int32_t inset = (r.right - r.left) / 8;
    fillRoundedRect(cr, {r.left + inset, r.top + inset, r.right - inset, r.bottom - inset}, 6,
                    colours[i % 3]);
  }
  bool fillDragData(qvutil::DragDropData& data, int32_t i) override {
    // The name's bytes are sent without a terminating zero, so the receiver has to go by the size,
    // as Folders::drop does.
    data.setData(int32_t(names[size_t(i)].size()),
                 reinterpret_cast<const uint8_t*>(names[size_t(i)].data()));
    return true;
  }
  std::string last() const { return heard.empty() ? "" : heard.back(); }
};

struct Folders : TreeView::Callback {
  std::vector<std::string> dropped;
  int selections = 0;
  void selectionChanged() override { ++selections; }
  bool canDrag(int32_t) override { return false; }
  // A negative row means no row, and a drop there is refused.
  bool acceptsDrop(int32_t row) override { return row >= 0; }
  // The tree reports the target by the row's name, not by its index or label, so a drop on Archive
  // is recorded as "Backups on archive".
  void drop(qvutil::DragDropData& data, const char* row) override {
    plat::MBuf bytes;
    data.getData(bytes);
    dropped.push_back(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) +
                      " on " + row);
  }
};

// A list view of six items above a tree of folders.
struct ViewsDialog {
  ViewsDialog() {
    dialog = mui::MuDialog::create("views", "Lists and trees", {460, 420},
                                   mui::MuDialog::kFixedSize, nullptr, nullptr);
    page = mui::MuLayout::create(dialog.get(), "page", mui::MuLayout::kVertical);
    list = ListViewImpl::create(page, "files", &files, true);
    // The list lays its items out through the dialog's own grid object, which is how itemPoint can
    // later ask that grid where an item is.
    list->setLayout(&grid);
    // The list gives the type and accepts none; the tree accepts it and gives none. Drags can
    // therefore go from the list to the tree but not back.
    list->setDragTypes(kDragType, {});
    tree = TreeView::create(page, "folders", &folders, 1);
    tree->setDragTypes("", {kDragType});
    // Home holds docs and archive, and archive holds old. In order they are rows 0 to 3, the
    // numbers the tests click and check.
    tree->appendRow("home", "Home", "", nullptr, "Your folders", 0, 0);
    tree->appendRow("docs", "Documents", "", nullptr, nullptr, 1, 0);
    tree->appendRow("archive", "Archive", "", nullptr, nullptr, 1, 0);
    tree->appendRow("old", "Old", "", nullptr, nullptr, 2, 1);
    dialog->layout();
  }
  // The folders from a source, so the rows have icons and expanders.
  void showFolderTree() {
    // A source two levels deep: the folders at depth 0, and below them sources at depth 1 that
    // have no further children.
    struct Source : TreeView::RowSource {
      explicit Source(std::vector<const char*> names, int depth) : names(names), depth(depth) {}
      bool hasChildren() override { return !names.empty(); }
      int32_t childCount() override { return int32_t(names.size()); }
      TreeView::Row child(int32_t i) override {
        TreeView::Row r;
        // The name and the label are the same here, which is why the expanded names below say
        // "Archive" with a capital, unlike the row called "archive" made in the constructor.
        r.name = r.label = names[size_t(i)];
        r.icon = "statusInfo";
        r.dimmed = depth > 0;
        return r;
      }
      std::unique_ptr<RowSource> childSource(int32_t i) override {
        if (depth > 0) return nullptr;
        // Each top folder gets a source, but just the one at index 1, Archive, has names in it.
        // The others are empty and answer that they have no children.
        return std::make_unique<Source>(
            i == 1 ? std::vector<const char*>{"2025", "2026"} : std::vector<const char*>{}, 1);
      }
      std::vector<const char*> names;
      int depth;
    };
    tree->clear();
    tree->appendRow("home", "Home", "statusInfo", nullptr, "Your folders", 0, 0);
    // Set before the rebuild, so that Archive is already open when its rows are made and its two
    // years can be seen.
    tree->setExpandedNames("home,Archive");
    tree->rebuild(
        std::make_unique<Source>(std::vector<const char*>{"Documents", "Archive", "Shared"}, 0));
    dialog->layout();
  }
  // Both casts rely on the GTK factories installed in SetUp.
  GtkWidget* listWidget() { return static_cast<ListViewImplGtk*>(list)->view().widget(); }
  GtkWidget* treeWidget() { return static_cast<TreeViewGtk*>(tree)->view().widget(); }
  // Gives the screen position of the middle of an item's icon or label. The rectangles come from
  // the grid, so the dialog must have been laid out and shown first.
  std::string itemPoint(int32_t i, bool label = false) {
    mui::Rect r = label ? grid.labelRectOf(i) : grid.iconRectOf(i);
    return onScreen(listWidget(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Aims ten pixels into the label, which keeps the click away from the space in front of it.
  std::string rowPoint(int32_t row) {
    mui::Rect r = tree->labelRect(row);
    return onScreen(treeWidget(), r.left + 10, (r.top + r.bottom) / 2);
  }
  // The model, the callback and the grid are declared before the dialog and so are destroyed after
  // it, because the views were given their addresses.
  Files files;
  Folders folders;
  ListViewGridLayout grid;
  std::unique_ptr<mui::MuDialog> dialog;
  mui::MuLayout* page = nullptr;
  ListViewImpl* list = nullptr;
  TreeView* tree = nullptr;
};

class ListTreeViewsUi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
    muitest::dialogLoop();
    installGtkFactories();
    // The tree rows made by showFolderTree refer to a status image by name, so the images have to
    // be registered first.
    ui::registerStatusImages();
  }
};

}  // namespace

TEST_F(ListTreeViewsUi, KeysAndClicksMoveThroughBothViews) {
  ViewsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  // With three columns or more, items 0 to 2 share the first row, so the two presses of Right
  // below stay in it.
  ASSERT_GE(d.grid.columns, 3) << "the dialog is too narrow for the test";
  ASSERT_TRUE(xdotool("mousemove --sync " + d.itemPoint(0) + " click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.list->current() == 0; }, 10000))
      << "the click never made item 0 current";
  ASSERT_TRUE(xdotool("key Right Right Return"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.files.last() == "activate 2"; }, 10000))
      << "Right, Right and Return never activated item 2 (current " << d.list->current() << ")";
  ASSERT_TRUE(xdotool("key Down"));
  // Down adds one row's worth of items. With 3 columns that is 2 + 3 = 5, the last item; with 4 it
  // would be 6 and is held at 5.
  const int32_t below = std::min(2 + d.grid.columns, 5);  // clamped to the last item
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.list->current() == below; }, 10000))
      << "Down never moved a row (current " << d.list->current() << ")";

  ASSERT_TRUE(xdotool("mousemove --sync " + d.rowPoint(1) + " click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.tree->selected() == 1; }, 10000))
      << "the click never selected the tree's row 1";
  ASSERT_TRUE(xdotool("key Down Down"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.tree->selected() == 3; }, 10000))
      << "Down, Down never reached row 3 (selected " << d.tree->selected() << ")";
  // Row 3, old, has no children to close, so Left moves to its parent, archive, in row 2.
  ASSERT_TRUE(xdotool("key Left"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.tree->selected() == 2; }, 10000))
      << "Left never climbed to the parent (selected " << d.tree->selected() << ")";
}

TEST_F(ListTreeViewsUi, ANameTypedIntoTheListViewRenamesTheItem) {
  ViewsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  // The first click just makes the item current. A later, separate click on its label is what
  // opens the editor; two quick ones would count as a double click.
  ASSERT_TRUE(xdotool("mousemove --sync " + d.itemPoint(1) + " click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.list->current() == 1; }, 10000))
      << "the click never made item 1 current";
  // Away past the double-click time, so the item's tooltip does not cover
  // its label when the pointer comes back.
  ASSERT_TRUE(xdotool("mousemove --sync " + d.rowPoint(3)));
  settle(600);
  ASSERT_TRUE(xdotool("mousemove --sync " + d.itemPoint(1, true) + " click 1"));
  GtkWidget* editor = nullptr;
  ASSERT_TRUE(uitest::iterateUntil(
      [&] {
        // The editor is fetched anew on each pass because it may not exist yet. It must be visible
        // and have the focus before any typing, or the keys would go to the list.
        editor = static_cast<ListViewImplGtk*>(d.list)->editor();
        return editor && gtk_widget_get_visible(editor) && gtk_widget_has_focus(editor);
      },
      10000))
      << "a slow click on the current item's label never opened the editor (editing "
      << d.list->editing() << ", editor " << (editor ? "made" : "none") << ")";
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(editor)), "Photos");
  // Selects the old name, so that the typed text replaces it instead of being added to it.
  ASSERT_TRUE(xdotool("key ctrl+a"));
  ASSERT_TRUE(xdotool("type --delay 20 '<i>Holiday</i>'"));
  ASSERT_TRUE(xdotool("key Return"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.list->editing(); }, 10000))
      << "Return never closed the editor";
  EXPECT_EQ(d.files.last(), "rename 1 <i>Holiday</i>") << "the name as typed, not markup";
  EXPECT_TRUE(gtk_widget_has_focus(d.listWidget())) << "the focus went back to the list";
}

TEST_F(ListTreeViewsUi, AnItemDraggedOntoATreeRowIsDroppedThere) {
  ViewsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  // Both ends of the drag are worked out before the button goes down. Item 4 is Backups, and row 2
  // of the tree is archive.
  muimisctest::ScreenPoint from = muimisctest::screenPoint(
      d.listWidget(), (d.grid.iconRectOf(4).left + d.grid.iconRectOf(4).right) / 2,
      (d.grid.iconRectOf(4).top + d.grid.iconRectOf(4).bottom) / 2);
  mui::Rect row = d.tree->labelRect(2);
  muimisctest::ScreenPoint to =
      muimisctest::screenPoint(d.treeWidget(), row.left + 20, (row.top + row.bottom) / 2);
  ASSERT_TRUE(xdotool("mousemove --sync " + from.text() + " mousedown 1"));
  // In steps, so GTK sees the drag begin and travel.
  for (int i = 1; i <= 12; ++i) {
    // Multiplying before dividing keeps the steps even and makes the last one exact. Over 100
    // pixels the first step is 100 * 1 / 12 = 8, and the twelfth is 100.
    int x = from.x + (to.x - from.x) * i / 12, y = from.y + (to.y - from.y) * i / 12;
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    // Runs the loop between the moves. GTK starts a drag once the pointer has gone past a
    // threshold, and it has to handle the motions to notice that.
    settle(40);
  }
  // Gives the tree time to learn of the drag above it and accept it before the button is released.
  settle(200);
  ASSERT_TRUE(xdotool("mouseup 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.folders.dropped.empty(); }, 10000))
      << "the drag from the list view never landed on the tree";
  EXPECT_EQ(d.folders.dropped, std::vector<std::string>{"Backups on archive"});
}

TEST_F(ListTreeViewsUi, AModelThatThrowsIsStoppedAtTheGtkBoundary) {
  ViewsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  ASSERT_TRUE(xdotool("mousemove --sync " + d.itemPoint(0) + " click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.list->current() == 0; }, 10000))
      << "the click never made item 0 current";
  // The flag stays set until the loop has handled Return, since the model is called from there and
  // not from the xdotool call.
  d.files.throwing = true;
  ASSERT_TRUE(xdotool("key Return"));
  settle(300);
  d.files.throwing = false;
  // The list stays as it was and goes on taking keys.
  EXPECT_EQ(d.list->current(), 0);
  // Right moves from item 0 to 1. As the activation that threw recorded nothing, "activate 1" can
  // come from this Return alone.
  ASSERT_TRUE(xdotool("key Right Return"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.files.last() == "activate 1"; }, 10000))
      << "the list took no keys after the model threw";
}

TEST_F(ListTreeViewsUi, TheViewsInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The theme is changed before the dialog is built, and the loop gets time to take the change
    // in. Being a setting of the whole process, it is reset after the loop.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    ViewsDialog d;
    d.showFolderTree();
    // The row is selected before the dialog is shown, and after showFolderTree, which clears the
    // rows made in the constructor.
    d.tree->select(2, false);
    d.dialog->setShown(true);
    ASSERT_TRUE(showActive(d.dialog.get()));
    d.list->setFocus();
    d.list->setCurrent(1, false);
    settle(300);  // the loop draws what changed
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d.dialog.get())), 0);
    // Taking the focus and being drawn must not move the current item away from the one set above.
    EXPECT_EQ(d.list->current(), 1);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d.dialog.get()),
        std::string(QTM_SCREENSHOT_DIR) + "/muimisc-views-" + (dark ? "dark" : "light") + ".png"));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}
