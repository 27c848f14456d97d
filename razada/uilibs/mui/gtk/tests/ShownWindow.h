#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "TestFonts.h"
#include "UiSession.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/gtk/MuDialogGtk.h"
#include "plat/Colours.h"
#include "ui/gtk/SysColorsGtk.h"
#include "ui/pango/AttrString.h"

namespace muitest {

// The in-process X server with openbox for dialogs, with the test fonts,
// the system colours and the catalogues; false without one.
inline bool dialogDisplay() {
  static bool ok = [] {
    uitest::useTestFonts();
    ui::setDefaultFont("DejaVu Sans", 10);
    if (!uitest::inProcessServer(true).ok() || !gdk_display_get_default()) return false;
    loc::Localize::instance().reload();
    static ui::SysColorsGtk colours;
    plat::setSysColors(&colours);
    return true;
  }();
  return ok;
}

// The descriptor loop of the dialogs' timers, made once.
inline io::IoRunLoopManager& dialogLoop() {
  static io::IoRunLoopManager m;
  return m;
}

inline const std::string& displayName() { return uitest::inProcessServer().display(); }

inline bool xdotool(const std::string& args) {
  return uitest::xdotool(uitest::inProcessServer(), args);
}

// Lets the loop run for a while.
inline void settle(int ms = 200) {
  uitest::iterateUntil([] { return false; }, ms);
}

inline GtkWindow* windowOf(mui::MuDialog* d) { return static_cast<mui::MuDialogGtk*>(d)->window(); }

inline unsigned long xidOf(mui::MuDialog* d) { return uitest::xidOfWidget(windowOf(d)); }

inline bool viewable(mui::MuDialog* d) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(windowOf(d)));
  return g && gdk_window_is_viewable(g);
}

// Shows the dialog and waits until it is on the screen with the keyboard.
inline ::testing::AssertionResult showActive(mui::MuDialog* d) {
  d->setShown(true);
  if (!uitest::iterateUntil([&] { return viewable(d); }, 10000))
    return ::testing::AssertionFailure() << d->name() << " never showed";
  if (!uitest::iterateUntil([&] { return gtk_window_is_active(windowOf(d)); }, 3000)) {
    xdotool("windowactivate --sync " + std::to_string(xidOf(d)));
    if (!uitest::iterateUntil([&] { return gtk_window_is_active(windowOf(d)); }, 10000))
      return ::testing::AssertionFailure() << d->name() << " never took the keyboard";
  }
  settle(300);
  return ::testing::AssertionSuccess();
}

// A top-level window at 40,40 holding a toolkit widget, destroyed with
// this object.
struct ShownWindow {
  explicit ShownWindow(GtkWidget* child, int w = 420, int h = 300)
      : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_default_size(GTK_WINDOW(widget), w, h);
    gtk_window_move(GTK_WINDOW(widget), 40, 40);
    gtk_container_add(GTK_CONTAINER(widget), child);
    gtk_widget_show_all(widget);
  }
  ~ShownWindow() {
    if (widget) gtk_widget_destroy(widget);
  }
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;
  // Viewable, and placed where the window manager put it.
  bool waitShown() {
    bool ok = uitest::iterateUntil([&] {
      GdkWindow* g = gtk_widget_get_window(widget);
      return g && gdk_window_is_viewable(g);
    });
    uitest::iterateUntil([] { return false; }, 300);
    return ok;
  }
  GtkWidget* widget;
};

}  // namespace muitest
