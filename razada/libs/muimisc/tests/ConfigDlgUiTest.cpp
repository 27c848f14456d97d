// A configuration dialog of two pages on GTK, in this process, on an X
// server of its own with openbox: driven by scripted commands and by
// xdotool with the mouse and the keyboard, and shot in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "ScreenPoint.h"
#include "ShownWindow.h"
#include "TestDialog.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuEdit.h"
#include "mui/MuFrame.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/MuPager.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuListGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "muimisc/ExpertSection.h"
#include "plat/Configuration.h"

using namespace muimisc;
using muimisc::ExpertSection;
using muimisctest::onScreen;
using muimisctest::TestDlg;
using muimisctest::TestPage;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xdotool;
using muitest::xidOf;

namespace {

// The null at the end stops the loop that fills the choice, so a new name goes before it.
const char* const kScaling[] = {"None", "Fit", "Fill", nullptr};

// Gives the GTK widget behind an element, for pointing the mouse at it or asking GTK about its
// state.
GtkWidget* widgetOf(mui::MuElement* e) { return mui::MuCommonGtk::widgetOf(e, true); }

// The row's first cell in a list on the screen.
std::string rowOnScreen(mui::MuList* list, int row) {
  // The static_cast holds only for lists made by the GTK factories, which SetUp() installs.
  GtkTreeView* table = static_cast<mui::MuListGtk*>(list)->table();
  GdkRectangle cell;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  // The cell area is in the coordinates of the table's inner window, which starts below the column
  // headers when these are shown; the conversion below adds that offset.
  gtk_tree_view_get_cell_area(table, path, gtk_tree_view_get_column(table, 0), &cell);
  gtk_tree_path_free(path);
  int wx = 0, wy = 0;
  // Aims 10 pixels into the cell and at half its height: a cell at y 24 that is 24 high is hit at
  // y 36.
  gtk_tree_view_convert_bin_window_to_widget_coords(table, cell.x + 10, cell.y + cell.height / 2,
                                                    &wx, &wy);
  return onScreen(GTK_WIDGET(table), wx, wy);
}

// The connection options of the screenshots: a display page with a policy
// lock and a titled group, and the expert page.
struct Options {
  // Comes first so that it is destroyed last: the dialog and the controls below work on it.
  plat::Configuration cfg{"ConfigDlgUi"};
  std::unique_ptr<TestDlg> dlg;
  // The sections are plain pointers that nothing here deletes, while the objects tying controls to
  // parameters belong to this struct.
  TestPage* display = nullptr;
  ExpertSection* expert = nullptr;
  std::unique_ptr<SyncCheck> viewOnly, shared, fullScreen;
  std::unique_ptr<SyncChoice> scaling;
  std::unique_ptr<SyncEdit> user;
  mui::MuEdit* userEdit = nullptr;

  Options() {
    muimisctest::addTestParams(cfg);
    cfg.newBoolParam("FullScreen", "Start in full screen", false);
    cfg.newEnumParam("Scaling", "How the picture fits the window", "Fit", kScaling);
    // Set before the dialog gets the configuration, so the check box is locked and the notice is
    // up at the first show.
    cfg.set("FullScreen", "0", plat::kPriorityPolicy);
    dlg = std::make_unique<TestDlg>(ConfigDlg::kTitleList);
    display = new TestPage(dlg.get(), "display", "Display");
    viewOnly = std::make_unique<SyncCheck>(display, "ViewOnly", "&View only", nullptr, nullptr);
    shared = std::make_unique<SyncCheck>(display, "Shared", "Leave other viewers &connected",
                                         nullptr, nullptr);
    fullScreen = std::make_unique<SyncCheck>(display, "FullScreen", "Start in &full screen",
                                             nullptr, nullptr);
    scaling = std::make_unique<SyncChoice>(display, "Scaling", "Scaling:", nullptr, nullptr);
    // Each item's id is its index in kScaling, so "None" is 0 and "Fill" is 2.
    for (int i = 0; kScaling[i]; ++i) scaling->choice()->addItem(i, kScaling[i]);
    // Nested in the display page, not in the dialog, so it shows as a titled group and adds no row
    // to the list; the expert page is therefore row 1.
    auto* signIn = new TestPage(display, "signin", "Sign-in");
    userEdit = mui::MuEdit::create(signIn->layout(), "UserName", "User name:", 0, 0);
    user = std::make_unique<SyncEdit>(signIn, userEdit, "UserName");
    expert = new ExpertSection(dlg.get(), "expert", nullptr);
    dlg->setConfiguration(&cfg);
  }
};

class ConfigDlgUi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a display.
    ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
    muitest::dialogLoop();
    mui::installGtkFactories();
  }
};

}  // namespace

TEST_F(ConfigDlgUi, ScriptedCommandsAndTheMouseAndKeyboardEditTheConfiguration) {
  Options o;
  o.dlg->show(nullptr);
  // The window has to be active before xdotool types, as the key events go to whatever holds the
  // focus.
  ASSERT_TRUE(showActive(o.dlg->dialog()));
  EXPECT_TRUE(o.dlg->policy()->frame()->isVisible()) << "FullScreen is locked by a policy";
  EXPECT_TRUE(o.fullScreen->element()->isLocked());
  // The lock is checked on the GTK widget too, not just on the portable element.
  EXPECT_FALSE(gtk_widget_is_sensitive(widgetOf(o.fullScreen->element())));

  // Scripted: the check box and the edit write at once, at priority 20.
  ASSERT_TRUE(o.viewOnly->element()->runCommand("click", "1"));
  EXPECT_STREQ(o.cfg.get("ViewOnly")->getValueStr().c_str(), "1");
  EXPECT_TRUE(gtk_widget_is_sensitive(widgetOf(o.dlg->button(mui::MuButtonBar::kApply))));
  ASSERT_TRUE(o.userEdit->runCommand("settext", "alice"));
  EXPECT_EQ(o.cfg.get("UserName")->getPriority(), 20);

  // The mouse: a click on the check box turns Shared off.
  ASSERT_TRUE(
      xdotool("mousemove --sync " + onScreen(widgetOf(o.shared->element()), 8) + " click 1"));
  // xdotool returns before the click has been handled. The dialog lives in this process, so its
  // events have to be run until the value changes, for at most ten seconds.
  ASSERT_TRUE(uitest::iterateUntil(
      [&] { return std::string(o.cfg.get("Shared")->getValueStr().c_str()) == "0"; }, 10000))
      << "the click on the check box never reached Shared";

  // The list's second row opens the expert page; the notice goes with the
  // first page.
  ASSERT_TRUE(xdotool("mousemove --sync " + rowOnScreen(o.dlg->list(), 1) + " click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return o.dlg->pager()->currentPage() == 1; }, 10000))
      << "the expert page never became current";
  // Gives the page switch time to finish before the next check, which is for something that must
  // be absent and so has no event to wait for.
  settle(300);
  EXPECT_FALSE(o.dlg->policy()->frame()->isVisible());

  // Typed into the filter: the list narrows; a setting and Return set it
  // without running OK.
  ASSERT_TRUE(xdotool("mousemove --sync " + onScreen(widgetOf(o.expert->filter())) + " click 1"));
  // Typing starts only once the filter has the focus, or the first letters would go elsewhere.
  ASSERT_TRUE(uitest::iterateUntil([&] { return o.expert->filter()->hasFocus(); }, 5000))
      << "the filter never took the focus";
  // Capitals on purpose: "QUAL" has to find "Quality", so the filter must ignore case.
  ASSERT_TRUE(xdotool("type --delay 40 QUAL"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return o.expert->list()->rowCount() == 1; }, 10000))
      << "the filter never narrowed the list to Quality";
  EXPECT_EQ(o.expert->visibleNames().front(), "Quality");
  // Selects the old text so that the next typing replaces it; otherwise the field would read
  // "QUALQuality=3".
  ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
  ASSERT_TRUE(xdotool("type --delay 40 Quality=3"));
  // The button shows once the text has the form of a name and a value, and Return is pressed only
  // after that.
  ASSERT_TRUE(uitest::iterateUntil([&] { return o.expert->setButton()->isVisible(); }, 10000))
      << "the set button never showed";
  ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
  // This is the first commit: the earlier changes to ViewOnly, UserName and Shared were written to
  // the configuration but not committed.
  ASSERT_TRUE(uitest::iterateUntil([&] { return o.dlg->commits == 1; }, 10000))
      << "Return in the filter never set and committed";
  EXPECT_STREQ(o.cfg.get("Quality")->getValueStr().c_str(), "3");
  EXPECT_TRUE(o.dlg->dialog()->isShown()) << "Return in the filter is not OK";

  // OK by the mouse closes the dialog.
  ASSERT_TRUE(xdotool("mousemove --sync " +
                      onScreen(widgetOf(o.dlg->button(mui::MuButtonBar::kOk))) + " click 1"));
  // The dialog closing is the only sign waited for here, as the commit was already counted above.
  ASSERT_TRUE(uitest::iterateUntil([&] { return !o.dlg->dialog()->isShown(); }, 10000))
      << "OK never closed the dialog";
}

TEST_F(ConfigDlgUi, TheDialogInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The theme is a setting of the whole process, so it is changed before the dialog is built and
    // given time to take effect.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    // Built anew in each round, so the second theme starts from default values and the first page.
    Options o;
    o.cfg.set("UserName", "alice", 20);
    o.dlg->show(nullptr);
    ASSERT_TRUE(showActive(o.dlg->dialog()));
    // Waits until something has been drawn, so that the picture saved next is not of a blank
    // window.
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(o.dlg->dialog())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(displayName(), xidOf(o.dlg->dialog()),
                                      std::string(QTM_SCREENSHOT_DIR) + "/muimisc-configdlg-" +
                                          (dark ? "dark" : "light") + ".png"));
    // Changed while the dialog is open and before the expert page is shown, so that page has a
    // value of its own to display.
    o.cfg.set("Quality", "8", 20);
    o.dlg->showSection("expert/quality");
    settle(300);
    // Showing another page draws the window again, so the wait is repeated before the second
    // picture, for example muimisc-expert-dark.png.
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(o.dlg->dialog())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(o.dlg->dialog()),
        std::string(QTM_SCREENSHOT_DIR) + "/muimisc-expert-" + (dark ? "dark" : "light") + ".png"));
  }
  // Tests that run later in this process get the light theme back.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}
