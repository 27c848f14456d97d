// Message boxes on GTK, in this process, on an X server of its own with
// openbox: each shown modally and answered from the keyboard by xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "../../tests/TestTree.h"
#include "ShownWindow.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuMessageBox.h"
#include "mui/MuText.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "os/AppInfo.h"

using namespace mui;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::windowOf;
using muitest::xdotool;
using muitest::xidOf;

namespace {

// The static is filled by the first call and kept for the whole process, so both tests share one
// display and one set of application names. A failed start is remembered too: later calls return
// false without trying again. The last name passed here is what the title check below finds in
// front of the caption.
bool display() {
  static bool ok = [] {
    if (!muitest::dialogDisplay()) return false;
    os::setAppInfo("qtmconnect", "Tessaly", "qtmconnect", nullptr, "Rezuroz");
    return true;
  }();
  return ok;
}

// Passing true asserts that the element has a GTK peer, so this is for elements with a real
// widget.
bool focused(MuElement* e) { return gtk_widget_has_focus(MuCommonGtk::widgetOf(e, true)); }

}  // namespace

// Each case builds a box, queues the keyboard work, then blocks in show until the box is answered.
// The value show returns is compared with the answer the case expects.
TEST(MuMessageBoxUi, AModalBoxIsAnsweredFromTheKeyboard) {
  ASSERT_TRUE(display()) << "no X server for the test";
  muitest::dialogLoop();
  installGtkFactories();
  struct Case {
    const char* what;
    uint32_t kind;
    // Zero leaves the focus where the box put it, so the key tests the box's own default.
    // Otherwise it is the id handed to the button bar to find the target button.
    uint32_t focusFirst;  // a button the Tab key moves the focus to, or 0
    const char* key;
    bool answer;
  };
  const Case cases[] = {
      {"Return answers Yes", 36, 0, "Return", true},
      {"Return answers the negative default", 0x101, 0, "Return", false},
      {"Space on No after Tab", 36, MuButtonBar::kNo, "space", false},
      {"Return on OK alone", 16, 0, "KP_Enter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MuMessageBox box(nullptr, "Do you want to disconnect?", c.kind, "Question", nullptr, true,
                     nullptr);
    MuDialog* d = box.dialog();
    bool driven = false;
    // Queued before show(true), because that call does not return until the box is answered and
    // nothing after it could press a key. The captured locals outlive the callback, as it runs
    // inside show.
    muitest::soon([&] {
      // Inside the modal run.
      EXPECT_TRUE(d->runningModal());
      ::testing::AssertionResult up = showActive(d);
      EXPECT_TRUE(up);
      if (up && c.focusFirst) {
        MuButton* target = box.buttonBar()->button(c.focusFirst, nullptr);
        // The focus is looked at before each Tab, so a target that already has it gets no key. Up
        // to four Tabs are sent, with up to a second for the focus to arrive after each, so that a
        // slow move is not overshot.
        for (int i = 0; i < 4 && !focused(target); ++i) {
          xdotool("key Tab");
          uitest::iterateUntil([&] { return focused(target); }, 1000);
        }
        EXPECT_TRUE(focused(target)) << "Tab never reached " << target->name();
      }
      if (up) xdotool(std::string("key ") + c.key);
      // Set even when the box never became active: it records that the queued work ran at all,
      // which the check after show needs.
      driven = true;
      // A key that does not answer would leave the run going: end it after
      // a while, which the answer check below reports.
      uitest::iterateUntil([&] { return !d->isShown(); }, 5000);
      if (d->isShown()) {
        ADD_FAILURE() << "waited for " << c.key << " to answer the box";
        // Hiding the dialog ends the modal run. Without it show(true) would never return, and the
        // test would hang instead of failing.
        d->setShown(false);
      }
    });
    EXPECT_EQ(box.show(true), c.answer);
    EXPECT_TRUE(driven);
    EXPECT_FALSE(d->isShown());
  }
}

// The text contains markup on purpose: the tags must reach the user as characters, not turn into
// bold type.
TEST(MuMessageBoxUi, OutsideTextShowsLiterallyInBothThemes) {
  ASSERT_TRUE(display()) << "no X server for the test";
  muitest::dialogLoop();
  installGtkFactories();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // This is the process-wide settings object, so the theme must be set before the box is built,
    // and the pause lets the change be handled by the loop.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    // A server's reason, as it came.
    MuMessageBox box(MuMessageBox::PlainText{}, nullptr,
                     "The server closed the connection: <b>maintenance</b> until 14:00", 48,
                     "Connection closed", nullptr, false, nullptr);
    MuDialog* d = box.dialog();
    // Unlike the modal case, this call comes back with the box still up, so the same thread can go
    // on to examine its widgets.
    box.show(true);
    ASSERT_TRUE(showActive(d));
    EXPECT_STREQ(gtk_window_get_title(windowOf(d)), "Rezuroz - Connection closed");
    GtkWidget* msg = MuCommonGtk::widgetOf(box.message(), true);
    // The cast in the next lines needs a text view, hence an assertion that stops here.
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(msg));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(msg));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    // The call returns a newly allocated string, freed below. FALSE leaves out invisible text, so
    // hidden characters would make the comparison fail.
    char* shown = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
    EXPECT_STREQ(shown, "The server closed the connection: <b>maintenance</b> until 14:00");
    g_free(shown);
    // Something must have been drawn before the picture is saved, or the file could show an empty
    // window.
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d)), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d),
        std::string(QTM_SCREENSHOT_DIR) + "/mui-msgbox-" + (dark ? "dark" : "light") + ".png"));
  }
  // The setting outlives this test, and the last pass left it dark.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}
