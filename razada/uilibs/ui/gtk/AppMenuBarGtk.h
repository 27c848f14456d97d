#pragma once

#include <memory>

#include "ui/AppMenuBar.h"
#include "ui/gtk/MenuGtk.h"

typedef struct _GtkWindow GtkWindow;

namespace ui {

// The application menu bar's GTK side. Linux has no menu bar of the whole
// application: the bar is a GtkMenuBar that a window asks for and packs at
// its top, and the bar's shortcuts work in that window. Hide, Hide Others
// and Show All have no meaning here and are left out; the other commands
// act on the window that has the focus (its focused widget for the edit
// commands).
class AppMenuBarGtk : public AppMenuBar::Native {
 public:
  explicit AppMenuBarGtk(Menu::ActionCallback* callback);
  ~AppMenuBarGtk() override;

  Menu& mainMenu() override { return *menu_; }
  bool hasAction(AppMenuBar::Action action) const override;
  void perform(AppMenuBar::Action action) override;

  // The bar for the window, which packs it: the window takes the bar's
  // shortcuts (from the window it was in before, if any).
  GtkWidget* showIn(GtkWindow* window);
  GtkWindow* window() const { return window_; }
  MenuGtk& menu() { return *menu_; }

  // The GTK side of a menu bar made by AppMenuBar::create; null for another.
  static AppMenuBarGtk* of(AppMenuBar* bar);
  // Makes AppMenuBar::create build its bars on GTK.
  static void install();

 private:
  void leaveWindow();
  GtkWindow* target() const;

  std::unique_ptr<MenuGtk> menu_;
  GtkWindow* window_ = nullptr;
};

}  // namespace ui
