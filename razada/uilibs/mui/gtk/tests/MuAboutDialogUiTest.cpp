// The About dialog on GTK, on an X server of its own with openbox: its look
// in both themes, and a click on its link reaching the desktop's handler for
// https links, registered in this test's own XDG folders.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ShownWindow.h"
#include "TestFonts.h"
#include "UiSession.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuAboutDialog.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuImage.h"
#include "mui/MuText.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "os/AppInfo.h"
#include "plat/Colours.h"
#include "product/Init.h"
#include "ui/gtk/SysColorsGtk.h"
#include "ui/pango/AttrString.h"

using namespace mui;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::windowOf;
using muitest::xdotool;
using muitest::xidOf;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// The desktop of this file: the only https handler is a recorder that writes
// its arguments to a file; xdg-open on PATH records too, so nothing outside
// the folder is ever started. GIO reads the XDG variables once, so they are
// set before the display (and GTK) come up.
struct Desktop {
  uitest::TempDir dir;
  std::string record = dir.path() + "/record.txt";

  Desktop() {
    const std::string& d = dir.path();
    for (const char* sub : {"/bin", "/data", "/data/applications", "/config"})
      mkdir((d + sub).c_str(), 0700);
    const std::string recorder =
        "#!/bin/sh\n"
        "{ echo \"$(basename \"$0\") $#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
        ">> \"" +
        record + "\"\n";
    writeFile(d + "/bin/xdg-open", recorder, 0755);
    writeFile(d + "/bin/link-handler", recorder, 0755);
    writeFile(d + "/data/applications/link-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Link recorder\nExec=" + d +
                  "/bin/link-handler %u\nMimeType=x-scheme-handler/https;\n");
    writeFile(d + "/config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=link-recorder.desktop\n");
    setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
    std::string path = d + "/bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // Whether GIO took these folders (it keeps what it read first).
  bool taken() const { return g_get_user_data_dir() == dir.path() + "/data"; }
};

Desktop& desktop() {
  static Desktop d;  // the folders stay until exit, and go with it
  return d;
}

bool display() {
  static bool ok = [] {
    desktop();
    if (!muitest::dialogDisplay()) return false;
    os::setAppInfo("qtmconnect", "Tessaly", "qtmconnect", nullptr, "Rezuroz");
    product::initVersion(nullptr);
    return true;
  }();
  return ok;
}

io::IoRunLoopManager& loop() { return muitest::dialogLoop(); }

struct Box {
  int x, y, w, h;
};

// The widget's allocation in the top-level window's coordinates.
Box boxIn(GtkWidget* widget, GtkWidget* top) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  return {x, y, a.width, a.height};
}

// The screen point of the middle of the text's first link.
bool linkPoint(MuText* text, int& x, int& y) {
  GtkWidget* w = MuCommonGtk::widgetOf(text, true);
  if (!GTK_IS_TEXT_VIEW(w)) return false;
  GtkTextView* view = GTK_TEXT_VIEW(w);
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &it);
  do {
    GSList* tags = gtk_text_iter_get_tags(&it);
    bool link = false;
    for (GSList* t = tags; t; t = t->next)
      if (g_object_get_data(G_OBJECT(t->data), "ui-link-url")) link = true;
    g_slist_free(tags);
    if (!link) continue;
    GdkRectangle r;
    gtk_text_view_get_iter_location(view, &it, &r);
    int wx = 0, wy = 0;
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, r.x + 3, r.y + r.height / 2,
                                          &wx, &wy);
    GtkWidget* top = gtk_widget_get_toplevel(w);
    int tx = 0, ty = 0, ox = 0, oy = 0;
    if (!gtk_widget_translate_coordinates(w, top, wx, wy, &tx, &ty)) return false;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    x = ox + tx;
    y = oy + ty;
    return true;
  } while (gtk_text_iter_forward_char(&it));
  return false;
}

}  // namespace

TEST(MuAboutDialogUi, ShowsTheProductImageAndTextInBothThemes) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    MuAboutDialog about(nullptr, nullptr, nullptr);
    MuDialog* d = about.dialog();
    EXPECT_STREQ(gtk_window_get_title(windowOf(d)), "Rezuroz - About");
    EXPECT_EQ(about.image()->imageSize().width, unitsToPixels(96));
    ASSERT_TRUE(showActive(d));
    // The whole text fits: the wrapped paragraphs are not cut at the bottom.
    MuText* text = about.text();
    GtkWidget* top = GTK_WIDGET(windowOf(d));
    const Box t = boxIn(MuCommonGtk::widgetOf(text, true), top);
    EXPECT_GE(t.h, text->textHeight(t.w));
    const Box ok = boxIn(
        MuCommonGtk::widgetOf(about.buttonBar()->button(MuButtonBar::kOk, nullptr), true), top);
    EXPECT_GE(ok.y, t.y + t.h) << "the button bar overlaps the text";
    int w = 0, h = 0;
    gtk_window_get_size(windowOf(d), &w, &h);
    EXPECT_GE(h, ok.y + ok.h) << "the OK button is cut off";
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d)), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d),
        std::string(QTM_SCREENSHOT_DIR) + "/mui-about-" + (dark ? "dark" : "light") + ".png"));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(MuAboutDialogUi, ALinkClickedOpensWithTheDesktopsHandlerAndEscapeHides) {
  ASSERT_TRUE(display()) << "no X server for the test";
  ASSERT_TRUE(desktop().taken()) << "GIO read the XDG folders before this file set them: "
                                    "run this file's tests on their own (--ui_file)";
  loop();
  installGtkFactories();
  MuAboutDialog about(nullptr, nullptr, nullptr);
  MuDialog* d = about.dialog();
  ASSERT_FALSE(about.text()->links().empty());
  const std::string url = about.text()->links().front();
  ASSERT_TRUE(showActive(d));
  int x = 0, y = 0;
  ASSERT_TRUE(linkPoint(about.text(), x, y));
  unlink(desktop().record.c_str());
  ASSERT_TRUE(
      xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
  EXPECT_TRUE(uitest::iterateUntil(
      [&] { return readAll(desktop().record).find('\n' + url + '\n') != std::string::npos; },
      10000))
      << "waited for the handler to be given " << url << "; it recorded:\n"
      << readAll(desktop().record);
  EXPECT_EQ(readAll(desktop().record), "link-handler 1\n" + url + "\n");
  // The dialog stays up after the link; Escape (its OK button) hides it.
  EXPECT_TRUE(d->isShown());
  ASSERT_TRUE(xdotool("key Escape"));
  EXPECT_TRUE(uitest::iterateUntil([&] { return !d->isShown(); }, 5000))
      << "waited for Escape to hide the About dialog";
}
