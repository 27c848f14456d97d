// The print progress window on GTK, on an X server of its own with openbox:
// its look in both themes, centred on the screen at the first report, the
// bar following the reports, and Escape cancelling as its Cancel button
// does.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "ShownWindow.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "print/gtk/ProgressDlg.h"

using muitest::displayName;
using muitest::settle;
using muitest::windowOf;
using muitest::xidOf;

namespace {

TEST(PrintProgressDlgUi, CentredWithTheBarInBothThemesAndEscapeCancels) {
  ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
  muitest::dialogLoop();
  mui::installGtkFactories();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    print::ProgressDlg dlg;
    EXPECT_STREQ(gtk_window_get_title(windowOf(dlg.dialog())), "Print Progress");
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(dlg.setProgress(40));
    ASSERT_TRUE(uitest::iterateUntil([&] { return muitest::viewable(dlg.dialog()); }, 10000))
        << "the window never showed";
    GtkWidget* bar =
        mui::MuCommonGtk::widgetOf(dlg.dialog()->findElement("progressIndicator"), false);
    ASSERT_TRUE(bar && GTK_IS_PROGRESS_BAR(bar));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.4);
    // Centred on the screen (the frame may shift it by its border). The
    // window manager frames the window, then moves the frame: until it has,
    // GTK may see the window where the frame holds it.
    int x = 0, y = 0, w = 0, h = 0;
    const mui::Size screen = dlg.dialog()->screenSize();
    EXPECT_TRUE(uitest::iterateUntil(
        [&] {
          gtk_window_get_position(windowOf(dlg.dialog()), &x, &y);
          gtk_window_get_size(windowOf(dlg.dialog()), &w, &h);
          return std::abs(x + w / 2 - screen.width / 2) <= 20 &&
                 std::abs(y + h / 2 - screen.height / 2) <= 40;
        },
        10000))
        << "the window was never centred: at " << x << "," << y << ", " << w << "x" << h << " on "
        << screen.width << "x" << screen.height;
    EXPECT_TRUE(dlg.setProgress(65));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.65);
    // The window draws in this process's loop: let it turn before looking.
    settle(500);
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(dlg.dialog()), 0), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(dlg.dialog()),
        std::string(QTM_SCREENSHOT_DIR) + "/print-progress-" + (dark ? "dark" : "light") + ".png"));
    // Escape presses Cancel: hidden, and the next report drops its job.
    muitest::xdotool("windowactivate --sync " + std::to_string(xidOf(dlg.dialog())));
    ASSERT_TRUE(muitest::xdotool("key Escape"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return !dlg.isVisible(); }, 10000))
        << "Escape never hid the window";
    EXPECT_FALSE(dlg.setProgress(70));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.setProgress(0));
    EXPECT_TRUE(dlg.isVisible());
    dlg.hide();
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

}  // namespace
