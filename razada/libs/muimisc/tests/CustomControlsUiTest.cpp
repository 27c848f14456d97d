// The custom-drawn periphery on GTK, on an X server of its own with
// openbox: a splitter dragged with xdotool, a header cell's tooltip, a
// custom menu chosen by keys and one whose callback throws, and a
// code-built dialog of a splitter, table header cells, a progress bar, a
// big button and a custom menu shot in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScreenPoint.h"
#include "ShownWindow.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuSplitter.h"
#include "mui/MuStatic.h"
#include "mui/gtk/MuCommonGtk.h"
#include "muimisc/BigButton.h"
#include "muimisc/CustomMenu.h"
#include "muimisc/ProgressBar.h"
#include "muimisc/TableHeaderCell.h"
#include "muimisc/gtk/ControlsGtk.h"

using namespace muimisc;
using muimisctest::onScreen;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xdotool;
using muitest::xidOf;

namespace {

// The header cells are created with a callback, but no test here sorts, so a click on one does
// nothing.
struct NoSort : TableHeaderCell::Callback {
  void headerClicked(const char*, bool) override {}
};

// Records the text of each chosen item. With throwing set it throws before it records, so a choice
// that threw leaves heard empty and a later one can be told from it.
struct Chosen : ui::Menu::ActionCallback {
  std::vector<std::string> heard;
  bool throwing = false;
  void menuItemChosen(ui::Menu::Item* item) override {
    if (throwing) throw std::runtime_error("the owner is broken");
    heard.push_back(item->text());
  }
};

// Header cells above a splitter of two panes, a progress bar and a big
// button below.
struct ControlsDialog {
  ControlsDialog() {
    dialog = mui::MuDialog::create("controls", "Custom controls", {420, 380},
                                   mui::MuDialog::kFixedSize, nullptr, nullptr);
    page = mui::MuLayout::create(dialog.get(), "page", mui::MuLayout::kVertical);
    auto* header = mui::MuLayout::create(page, "header", mui::MuLayout::kHorizontal);
    name = TableHeaderCell::create(header, "name", "Name", true, &sorts, nullptr);
    TableHeaderCell::create(header, "host", "Host", true, &sorts, name);
    name->setSortOrder(false);
    split = mui::MuSplitter::create(page, "split", mui::MuSplitter::kSideBySide, 2, false);
    mui::MuStatic::create(split, "left", "Left pane", 0);
    mui::MuStatic::create(split, "right", "Right pane", 0);
    // The first pane starts 150 wide. The drag test moves the divider 40 to the right and waits
    // for 190.
    split->setPaneSizes(0, 80, 150);
    bar = ProgressBar::create(page, "progress");
    bar->setValue(40000);
    big = std::make_unique<BigButton>(page, "signInBtn", "Sign in", mui::Size{200, 40},
                                      plat::Markup::Style(0, 140, plat::Markup::Style::kBold));
    menu = CustomMenu::create(page, "menu", &chosen);
    menu->insertItem("Open", nullptr, nullptr, nullptr, 0);
    // An item without text is a separator. The arrow keys step over it once something is
    // highlighted, so two presses of Down from no highlight go to Open and then to Rename.
    menu->insertItem(nullptr, nullptr, nullptr, nullptr, 0);
    menu->insertItem("Rename", nullptr, nullptr, nullptr, 0);
    menu->insertItem("Delete", nullptr, nullptr, nullptr, 0);
    dialog->layout();
  }
  // Members are destroyed in reverse order, so the two callbacks, declared before the dialog,
  // outlive the controls that were given their addresses. The big button, declared after the
  // dialog, is destroyed before the dialog whose page it sits on.
  NoSort sorts;
  Chosen chosen;
  std::unique_ptr<mui::MuDialog> dialog;
  mui::MuLayout* page = nullptr;
  TableHeaderCell* name = nullptr;
  mui::MuSplitter* split = nullptr;
  ProgressBar* bar = nullptr;
  std::unique_ptr<BigButton> big;
  CustomMenu* menu = nullptr;
};

// Records that GTK asked the widget for its tooltip.
int onQueryTooltip(GtkWidget*, int, int, gboolean, GtkTooltip*, int* asked) {
  // The counter belongs to the test, which passes its address as the signal's user data.
  ++*asked;
  return FALSE;  // GTK's own handler shows the widget's text
}

class CustomControlsUi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no dialog is built without a
    // display.
    ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
    muitest::dialogLoop();
    // The factories have to be in place before a test builds its ControlsDialog, because the tests
    // then ask its controls for their GTK widgets.
    installGtkFactories();
  }
};

}  // namespace

TEST_F(CustomControlsUi, ASplitterDividerDraggedWithTheMouseResizesTheFirstPane) {
  ControlsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  GtkWidget* w = mui::MuCommonGtk::widgetOf(d.split, true);
  // One pixel into the divider rather than on its edge. The dividerAt check below confirms that
  // the press will land on divider 0 before the real pointer is moved.
  int at = d.split->dividerPos(0) + 1;
  int y = d.split->size().height / 2;
  ASSERT_EQ(d.split->dividerAt(at), 0);
  ASSERT_TRUE(xdotool("mousemove --sync " + onScreen(w, at, y) + " mousedown 1"));
  ASSERT_TRUE(xdotool("mousemove --sync " + onScreen(w, at + 40, y)));
  ASSERT_TRUE(xdotool("mouseup 1"));
  // The events travel through the X server and are handled when the GTK loop runs, so the result
  // is polled for instead of read at once.
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.split->paneSizes()[0] == 190; }, 10000))
      << "the drag never resized the first pane (it is " << d.split->paneSizes()[0] << ")";
  // The pane is resized while the button is still down, so reaching 190 does not prove that the
  // release has arrived. The end of the drag is waited for separately.
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.split->dragging(); }, 10000))
      << "the release never ended the drag";
  // The second pane begins past the divider, which takes 3 pixels: 190 + 3 = 193.
  EXPECT_EQ(d.split->childAt(1)->position().x, 190 + 3);
}

TEST_F(CustomControlsUi, AHeaderCellShowsItsTooltipWhenGtkAsks) {
  ControlsDialog d;
  d.name->setToolTip("Sort by name");
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  GtkWidget* w = mui::MuCommonGtk::widgetOf(d.name, true);
  int asked = 0;
  g_signal_connect(w, "query-tooltip", G_CALLBACK(onQueryTooltip), &asked);
  // GTK emits query-tooltip just for widgets that have this property set, so setToolTip must have
  // set it on the widget itself.
  EXPECT_TRUE(gtk_widget_get_has_tooltip(w));
  ASSERT_TRUE(xdotool("mousemove --sync " + onScreen(w, 10, 8)));
  // A second, small move gives GTK a motion that both starts and ends inside the cell.
  ASSERT_TRUE(xdotool("mousemove --sync " + onScreen(w, 12, 9)));
  ASSERT_TRUE(uitest::iterateUntil([&] { return asked > 0; }, 10000))
      << "GTK never asked the header cell for its tooltip";
  char* text = gtk_widget_get_tooltip_text(w);
  EXPECT_STREQ(text, "Sort by name");
  // GTK returns a newly allocated copy of the text, which the caller has to free.
  g_free(text);
}

TEST_F(CustomControlsUi, ACustomMenuIsChosenByKeys) {
  ControlsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  // The keys go to whichever widget has the focus, so the menu takes it first and the loop gets
  // time to act on it.
  d.menu->setFocus();
  settle(100);
  ASSERT_TRUE(xdotool("key Down Down Return"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.chosen.heard.empty(); }, 10000))
      << "Down, Down and Return chose nothing (highlighted "
      << (d.menu->highlighted() ? d.menu->highlighted()->text() : "none") << ")";
  EXPECT_EQ(d.chosen.heard, std::vector<std::string>{"Rename"});
  // Choosing an item also drops the highlight, so the next arrow key starts afresh.
  EXPECT_EQ(d.menu->highlighted(), nullptr);
}

// A C++ exception must not unwind through GTK's C frames. The test shows that the dialog survives
// one thrown from a key press and that the menu still works afterwards.
TEST_F(CustomControlsUi, ACallbackThatThrowsIsStoppedAtTheGtkBoundary) {
  ControlsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  d.menu->setFocus();
  settle(100);
  d.chosen.throwing = true;
  // Down highlights Open and Return chooses it, which makes the callback throw. Nothing is
  // recorded for it.
  ASSERT_TRUE(xdotool("key Down Return"));
  settle(300);
  d.chosen.throwing = false;
  EXPECT_TRUE(d.dialog->isShown());
  // The menu goes on taking keys.
  ASSERT_TRUE(xdotool("key Up Return"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.chosen.heard.empty(); }, 10000))
      << "the menu took no keys after its callback threw";
  // Delete is the result whether or not the throw left Open highlighted: Up with no highlight
  // takes the last item, and Up from the first selectable item wraps to the last.
  EXPECT_EQ(d.chosen.heard, std::vector<std::string>{"Delete"});
}

TEST_F(CustomControlsUi, TheControlsInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // This setting belongs to the whole process, not to one dialog. It is changed before the
    // dialog is built, and put back after the loop so that later tests do not inherit the dark
    // theme.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    ControlsDialog d;
    d.dialog->setShown(true);
    ASSERT_TRUE(showActive(d.dialog.get()));
    d.menu->setFocus();
    // The Down keysym is handed straight to the menu, with no trip through the X server, so the
    // highlight is set before the loop draws.
    d.menu->handleKey(0xFF54);  // "Open" highlighted
    settle(300);
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d.dialog.get())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(displayName(), xidOf(d.dialog.get()),
                                      std::string(QTM_SCREENSHOT_DIR) + "/muimisc-controls-" +
                                          (dark ? "dark" : "light") + ".png"));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}
