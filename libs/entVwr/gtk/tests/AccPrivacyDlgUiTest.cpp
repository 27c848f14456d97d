// The accessibility prompt on GTK, on an X server of its own with openbox:
// its look in both themes, as a sheet of a session window, and "Give
// access" pressed with the keyboard (its default) closing it. Linux never
// needs to show it; the platforms that gate media keys do.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "ShownWindow.h"
#include "entVwr/AccPrivacyDlg.h"
#include "entVwr/CModuleMacPrivacy.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuDialog.h"
#include "mui/gtk/MuiGtk.h"
#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"

using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::windowOf;
using muitest::xidOf;

namespace {

struct Closed : entVwr::AccPrivacyDlg::Callback {
  void dialogClosed(bool accepted, bool dontAskAgain) override {
    answers++;
    this->accepted = accepted;
    this->dontAskAgain = dontAskAgain;
  }
  int answers = 0;
  bool accepted = false;
  bool dontAskAgain = false;
};

// Counts the system prompts asked for.
struct Trust : os::PlatformServices {
  bool accessibilityTrusted(bool prompt) override {
    prompts += prompt;
    return false;
  }
  int prompts = 0;
};

TEST(AccPrivacyDlgUi, ASheetOfTheSessionWindowInBothThemes) {
  ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
  muitest::dialogLoop();
  mui::installGtkFactories();
  Trust trust;
  os::PlatformServices::setCurrent(&trust);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    GtkWidget* session = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(session), 640, 400);
    gtk_widget_show(session);
    Closed closed;
    entVwr::AccPrivacyDlg dlg(session, &closed);
    EXPECT_STREQ(gtk_window_get_title(windowOf(dlg.dialog())), "Accessibility Access Required");
    EXPECT_FALSE(dlg.check()->value());
    ASSERT_TRUE(showActive(dlg.dialog()));
    EXPECT_EQ(gtk_window_get_transient_for(windowOf(dlg.dialog())), GTK_WINDOW(session));
    EXPECT_TRUE(dlg.isShown());
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(dlg.dialog())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(dlg.dialog()),
        std::string(QTM_SCREENSHOT_DIR) + "/acc-privacy-" + (dark ? "dark" : "light") + ".png"));
    // Return presses "Give access": the system's prompt comes next.
    ASSERT_TRUE(muitest::xdotool("key Return"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return closed.answers == 1; }, 10000))
        << "the dialog never answered";
    EXPECT_TRUE(closed.accepted);
    EXPECT_FALSE(closed.dontAskAgain);
    EXPECT_FALSE(dlg.isShown());
    EXPECT_EQ(trust.prompts, dark ? 2 : 1);
    gtk_widget_destroy(session);
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  os::PlatformServices::setCurrent(nullptr);
  entVwr::CFeatureMacPrivacy::enabledParam().setParam("1", plat::kPriorityPreference);
}

}  // namespace
