/*
 * Builds a menu from GTK widgets and turns their activation into choices of menu items. MenuGtk
 * holds the shell and the accelerator group; each Item holds one widget, and a submenu is a
 * further MenuGtk sharing the group. Item::build makes the widget and is run again when an item is
 * first checked, because a plain GTK item cannot become a check item. Checks belong to the
 * program: checked_ is the truth, and the widget is set to follow it.
 */
#include "ui/gtk/MenuGtk.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/Image.h"
#include "ui/MenuLabel.h"
#include "ui/gtk/NamedImageGtk.h"

namespace ui {

namespace {

plat::LogSrc vlog("MenuGtk");

constexpr uint32_t kUnicodeKeysym = 0x1000000;

}  // namespace

// The outputs are written only when the answer is true. Keysyms from 0x1000000 up carry a Unicode
// code point: 0x1000041 gives 0x41, "A", which is lowered to the keyval 0x61, since an accelerator
// states Shift by its modifier.
bool gtkAccelerator(uint32_t keyCode, unsigned* keyval, unsigned* modifiers) {
  const uint32_t keysym = keyCode & Menu::kKeysymMask;
  if (!keysym) return false;
  guint value = keysym;
  if (keysym >= kUnicodeKeysym) value = gdk_unicode_to_keyval(keysym - kUnicodeKeysym);
  // GDK answers the code point with this bit for characters it has no keyval for.
  if (value == 0 || (value & kUnicodeKeysym)) return false;
  *keyval = gdk_keyval_to_lower(value);
  unsigned mods = 0;
  if (keyCode & Menu::kShift) mods |= GDK_SHIFT_MASK;
  if (keyCode & Menu::kCommand) mods |= GDK_CONTROL_MASK;
  if (keyCode & Menu::kOption) mods |= GDK_MOD1_MASK;
  *modifiers = mods;
  return true;
}

MenuGtk::MenuGtk(ActionCallback* callback, bool mnemonicShortcuts, GtkMenuShell* shell,
                 GtkAccelGroup* accelGroup)
    : Menu(this, callback),
      shell_(shell ? shell : GTK_MENU_SHELL(gtk_menu_new())),
      accelGroup_(accelGroup ? accelGroup : gtk_accel_group_new()),
      mnemonicShortcuts_(mnemonicShortcuts),
      ownsShell_(!shell) {
  // A new menu's floating reference becomes ours; a shell that already has an owner gets one
  // reference more. Either way the destructor drops one.
  g_object_ref_sink(shell_);
  // A group made here already comes with a reference of ours.
  if (accelGroup) g_object_ref(accelGroup_);
  if (GTK_IS_MENU(shell_)) gtk_menu_set_accel_group(GTK_MENU(shell_), accelGroup_);
}

MenuGtk::~MenuGtk() {
  // The items go before the shell and the accelerator group, which their widgets still use.
  deleteItems();
  // A shell given to us stays its owner's.
  if (ownsShell_) gtk_widget_destroy(GTK_WIDGET(shell_));
  g_object_unref(shell_);
  g_object_unref(accelGroup_);
}

Menu::Item* MenuGtk::createItem(const char* text, const char* icon, Menu::Item* before,
                                ActionCallback* callback, uint32_t flags) {
  auto* item = new Item(this, text, icon, callback, flags);
  // GTK appends at -1. Otherwise the new widget takes the place of the one it goes before: before
  // the third of three items, the index is 2 and that item moves to 3.
  int index = -1;
  if (before) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell_));
    index = g_list_index(children, static_cast<Item*>(before)->widget());
    g_list_free(children);
    PLAT_ASSERT(index >= 0);
  }
  gtk_menu_shell_insert(shell_, item->widget(), index);
  return item;
}

void MenuGtk::removeItem(Menu::Item* item) {
  GtkWidget* widget = static_cast<Item*>(item)->widget();
  // GTK may have taken the widget out of the shell already, and removing a widget from a container
  // that does not hold it is an error.
  if (gtk_widget_get_parent(widget) == GTK_WIDGET(shell_))
    gtk_container_remove(GTK_CONTAINER(shell_), widget);
}

void MenuGtk::popUp() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  // Without a pointer device the menu opens at 0, 0.
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  popUpAt(x, y);
}

void MenuGtk::popUpAt(double x, double y) {
  // A menu bar cannot be popped up, so the call does nothing for one.
  if (!GTK_IS_MENU(shell_)) return;
  GdkRectangle at = {static_cast<int>(x), static_cast<int>(y), 1, 1};
  GdkWindow* relativeTo = nullptr;
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    relativeTo = gdk_get_default_root_window();
  } else {
    // No screen coordinates: a window's origin is its own top left.
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l && !relativeTo; l = l->next)
      if (gtk_window_is_active(GTK_WINDOW(l->data)))
        relativeTo = gtk_widget_get_window(GTK_WIDGET(l->data));
    g_list_free(windows);
  }
  gtk_widget_show_all(GTK_WIDGET(shell_));
  // Without an active window there is nothing to place the point in, so the pointer's position is
  // used instead.
  if (!relativeTo) {
    gtk_menu_popup_at_pointer(GTK_MENU(shell_), nullptr);
    return;
  }
  gtk_menu_popup_at_rect(GTK_MENU(shell_), relativeTo, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

void MenuGtk::popUpAtWidget(GtkWidget* widget, int x, int y) {
  if (!GTK_IS_MENU(shell_) || !widget || !gtk_widget_get_realized(widget)) return;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  // A widget without a window of its own draws in its parent's.
  if (!gtk_widget_get_has_window(widget)) {
    // The rectangle below is relative to the GDK window: point 2, 20 in a widget allocated at 30,
    // 5 becomes 32, 25.
    x += a.x;
    y += a.y;
  }
  GdkRectangle at = {x, y, 1, 1};
  gtk_widget_show_all(GTK_WIDGET(shell_));
  gtk_menu_popup_at_rect(GTK_MENU(shell_), gtk_widget_get_window(widget), &at,
                         GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

int MenuGtk::width() const {
  int minimum = 0, natural = 0;
  // Asks GTK for the width the menu would like, so it need not be showing.
  gtk_widget_get_preferred_width(GTK_WIDGET(shell_), &minimum, &natural);
  return natural;
}

GtkWidget* MenuGtk::nativeItem(Menu::Item* item) const {
  return item ? static_cast<Item*>(item)->widget() : nullptr;
}

MenuGtk::Item::Item(MenuGtk* owner, const char* text, const char* icon, ActionCallback* callback,
                    uint32_t flags)
    : Menu::Item(owner, text, icon, callback) {
  // The submenu must exist before build(), which hangs it on the widget. It makes a shell of its
  // own but shares the accelerator group, so a window that takes the group once has the shortcuts
  // of every level.
  if (text && (flags & Menu::kSubmenu)) {
    submenu_ = std::make_unique<MenuGtk>(callback, owner->mnemonicShortcuts(), nullptr,
                                         owner->accelGroup());
    submenu_->setParent(owner);
  }
  build(false);
}

MenuGtk::Item::~Item() {
  // Destroying the bar's window has taken the handlers with the widgets.
  if (handler_ && g_signal_handler_is_connected(widget_, handler_))
    g_signal_handler_disconnect(widget_, handler_);
  // Detached first, because destroying a GTK menu item destroys the submenu hanging on it, and
  // that shell is submenu_'s to destroy.
  if (submenu_ && GTK_IS_MENU_ITEM(widget_))
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget_), nullptr);
  submenu_.reset();
  gtk_widget_destroy(widget_);
  g_object_unref(widget_);
}

void MenuGtk::Item::build(bool checkable) {
  GtkWidget* old = widget_;
  // The old place is noted while the old widget is still in its shell; it stays -1 for a first
  // build, where createItem does the inserting.
  int index = -1;
  if (old) {
    GtkWidget* parent = gtk_widget_get_parent(old);
    if (parent) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
      index = g_list_index(children, old);
      g_list_free(children);
    }
    if (handler_) g_signal_handler_disconnect(old, handler_);
    handler_ = 0;
    // A GTK menu can hang on only one item at a time, so it must leave the old widget before the
    // new one takes it.
    if (submenu_) gtk_menu_item_set_submenu(GTK_MENU_ITEM(old), nullptr);
  }
  if (isSeparator()) {
    widget_ = gtk_separator_menu_item_new();
  } else {
    widget_ = checkable ? gtk_check_menu_item_new() : gtk_menu_item_new();
    label_ = gtk_accel_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label_), widget_);
    GtkWidget* content = label_;
    // An icon is shown only beside a text; an image that does not load leaves the label alone in
    // the box.
    if (text() && icon()) {
      Image image;
      image.loadNamed(icon(), 16, 16);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      if (!image.empty()) gtk_box_pack_start(GTK_BOX(box), imageWidget(image), FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), label_, TRUE, TRUE, 0);
      content = box;
    }
    gtk_container_add(GTK_CONTAINER(widget_), content);
    // Set before the handler is connected, so that restoring the check is not taken for a choice.
    if (checkable) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), checked_);
    handler_ = g_signal_connect(widget_, "activate", G_CALLBACK(onActivate), this);
    if (submenu_) gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget_), GTK_WIDGET(submenu_->shell()));
  }
  // The item keeps a reference of its own, so widget_ stays valid even when its shell lets go of
  // it.
  g_object_ref_sink(widget_);
  gtk_widget_show_all(widget_);
  // The new label starts empty, so the text and the accelerator have to be put on again.
  setText(text());
  applyShortcut();
  if (old) {
    gtk_widget_set_sensitive(widget_, gtk_widget_get_sensitive(old));
    // Read before the old widget is destroyed, which takes it out of its parent. With the second
    // of three items gone, inserting at its index 1 puts the new widget between the same
    // neighbours.
    GtkWidget* parent = gtk_widget_get_parent(old);
    gtk_widget_destroy(old);
    g_object_unref(old);
    if (parent && GTK_IS_MENU_SHELL(parent))
      gtk_menu_shell_insert(GTK_MENU_SHELL(parent), widget_, index);
  }
}

void MenuGtk::Item::setText(const char* text) {
  Menu::Item::setText(text);
  // A separator has no label: the base class keeps the text and nothing is shown.
  if (!label_) return;
  const MenuLabel label = menuLabel(text);
  if (menu()->mnemonicShortcuts() && label.mnemonic) {
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label_), label.underlined.c_str());
    gtk_label_set_mnemonic_widget(GTK_LABEL(label_), widget_);
  } else {
    gtk_label_set_text(GTK_LABEL(label_), label.plain.c_str());
  }
}

void MenuGtk::Item::setShortcut(uint32_t keyCode) {
  if (keyCode == keyCode_) return;
  unsigned keyval = 0, mods = 0;
  // GTK finds an accelerator by its keyval and modifiers, so the old pair is worked out again from
  // the old code before that is replaced.
  if (keyCode_ && gtkAccelerator(keyCode_, &keyval, &mods))
    gtk_widget_remove_accelerator(widget_, menu()->accelGroup(), keyval,
                                  static_cast<GdkModifierType>(mods));
  keyCode_ = keyCode;
  applyShortcut();
}

void MenuGtk::Item::applyShortcut() {
  unsigned keyval = 0, mods = 0;
  // A separator, a code of 0 or a key GDK does not know gets no accelerator, though shortcut()
  // still reports the code.
  if (!label_ || !gtkAccelerator(keyCode_, &keyval, &mods)) return;
  gtk_widget_add_accelerator(widget_, "activate", menu()->accelGroup(), keyval,
                             static_cast<GdkModifierType>(mods), GTK_ACCEL_VISIBLE);
}

void MenuGtk::Item::setEnabled(bool enabled) { gtk_widget_set_sensitive(widget_, enabled); }

bool MenuGtk::Item::isEnabled() const { return gtk_widget_get_sensitive(widget_); }

void MenuGtk::Item::setChecked(bool checked) {
  // Stored first, as build() reads it to set the new widget's check.
  checked_ = checked;
  if (!label_) return;
  if (!GTK_IS_CHECK_MENU_ITEM(widget_)) {
    // An item never checked stays a plain one and shows no empty box. Once rebuilt it remains a
    // check item, and unchecking only clears the mark.
    if (!checked) return;
    build(true);
    return;
  }
  setActiveQuietly(checked);
}

void MenuGtk::Item::setActiveQuietly(bool active) {
  // Setting the check activates the GTK item again: that is no choice.
  if (handler_) g_signal_handler_block(widget_, handler_);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), active);
  if (handler_) g_signal_handler_unblock(widget_, handler_);
}

void MenuGtk::Item::onActivate(GtkWidget* widget, void* self) {
  // Choosing an unchecked check item makes GTK tick it while checked_ is still false, so the tick
  // is taken back first. It shows again only if the program calls setChecked(true).
  auto* item = static_cast<Item*>(self);
  // Opening a submenu is no choice.
  if (item->submenu_) return;
  // GTK turned the check over; the program decides what it shows.
  if (GTK_IS_CHECK_MENU_ITEM(widget) &&
      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != item->checked_)
    item->setActiveQuietly(item->checked_);
  // The callback may delete the item: nothing of it is touched afterwards.
  guarded(vlog, "A menu item chosen", [item] { item->choose(); });
}

}  // namespace ui
