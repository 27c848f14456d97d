#pragma once

#include <cstdint>
#include <memory>

#include "ui/Menu.h"

typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkMenuShell GtkMenuShell;
typedef struct _GtkWidget GtkWidget;

namespace ui {

// A ui::Menu on GTK: a GtkMenu (or the GtkMenuBar it is given) whose items
// are GtkMenuItem, GtkCheckMenuItem (once checked) and GtkSeparatorMenuItem.
// Shortcuts are accelerators of one GtkAccelGroup that the submenus share
// and a window takes with gtk_window_add_accel_group: keysyms are GDK
// keyvals, and the Command bit is Control.
class MenuGtk : private Menu::ItemManager, public Menu {
 public:
  class Item;

  // Takes a reference of its own to the shell given; without one it makes
  // a GtkMenu. Submenus pass their menu's accelerator group.
  MenuGtk(ActionCallback* callback, bool mnemonicShortcuts, GtkMenuShell* shell = nullptr,
          GtkAccelGroup* accelGroup = nullptr);
  ~MenuGtk() override;

  GtkMenuShell* shell() const { return shell_; }
  GtkAccelGroup* accelGroup() const { return accelGroup_; }
  // With mnemonic shortcuts an item's marked letter is its GTK mnemonic;
  // without, the marks are only taken out.
  bool mnemonicShortcuts() const { return mnemonicShortcuts_; }

  // Pops the menu up at the pointer, or at a point of the screen. Screen
  // points exist only under X11: elsewhere (Wayland) the point is taken in
  // the process's active window, where that backend's screen positions lie.
  void popUp();
  void popUpAt(double x, double y);
  // Pops the menu's top left up at a point of the widget (its allocation's
  // coordinates), relative to its window: right under every backend.
  void popUpAtWidget(GtkWidget* widget, int x, int y);
  int width() const;
  GtkWidget* nativeItem(Menu::Item* item) const;

 private:
  Menu::Item* createItem(const char* text, const char* icon, Menu::Item* before,
                         ActionCallback* callback, uint32_t flags) override;
  void removeItem(Menu::Item* item) override;

  GtkMenuShell* shell_;
  GtkAccelGroup* accelGroup_;
  bool mnemonicShortcuts_;
  bool ownsShell_;
};

class MenuGtk::Item : public Menu::Item {
 public:
  Item(MenuGtk* owner, const char* text, const char* icon, ActionCallback* callback,
       uint32_t flags);
  ~Item() override;

  void setText(const char* text) override;
  void setShortcut(uint32_t keyCode) override;
  void setEnabled(bool enabled) override;
  bool isEnabled() const override;
  void setChecked(bool checked) override;
  bool isChecked() const override { return checked_; }
  Menu* submenu() const override { return submenu_.get(); }

  GtkWidget* widget() const { return widget_; }
  uint32_t shortcut() const { return keyCode_; }

 private:
  MenuGtk* menu() const { return static_cast<MenuGtk*>(owner_); }
  // Makes the widget (again, checkable from the first check on) in the
  // place of the old one, with the item's state.
  void build(bool checkable);
  void applyShortcut();
  void setActiveQuietly(bool active);
  static void onActivate(GtkWidget* widget, void* self);

  GtkWidget* widget_ = nullptr;
  GtkWidget* label_ = nullptr;
  std::unique_ptr<MenuGtk> submenu_;
  uint32_t keyCode_ = 0;
  bool checked_ = false;
  unsigned long handler_ = 0;
};

// A shortcut key code (keysym with the Shift, Command and Option bits) as a
// GTK accelerator; false for 0 or a keysym GDK has no keyval for.
bool gtkAccelerator(uint32_t keyCode, unsigned* keyval, unsigned* modifiers);

}  // namespace ui
