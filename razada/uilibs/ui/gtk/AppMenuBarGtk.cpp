#include "ui/gtk/AppMenuBarGtk.h"

#include <gtk/gtk.h>

#include "os/AppLoop.h"
#include "ui/gtk/AppLoop.h"

namespace ui {

namespace {

using Action = AppMenuBar::Action;

// The signal of a text widget that does the command, if it has it.
bool emitIfKnown(GtkWidget* widget, const char* signal) {
  if (!g_signal_lookup(signal, G_OBJECT_TYPE(widget))) return false;
  g_signal_emit_by_name(widget, signal);
  return true;
}

bool editCommand(GtkWidget* focus, Action action) {
  switch (action) {
    case Action::kCut:
      return emitIfKnown(focus, "cut-clipboard");
    case Action::kCopy:
      return emitIfKnown(focus, "copy-clipboard");
    case Action::kPaste:
      return emitIfKnown(focus, "paste-clipboard");
    case Action::kSelectAll:
      if (GTK_IS_EDITABLE(focus)) {
        gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
        return true;
      }
      if (GTK_IS_TEXT_VIEW(focus)) {
        g_signal_emit_by_name(focus, "select-all", TRUE);
        return true;
      }
      return false;
    case Action::kDelete:
      if (GTK_IS_EDITABLE(focus)) {
        gtk_editable_delete_selection(GTK_EDITABLE(focus));
        return true;
      }
      if (GTK_IS_TEXT_VIEW(focus)) {
        GtkTextView* view = GTK_TEXT_VIEW(focus);
        gtk_text_buffer_delete_selection(gtk_text_view_get_buffer(view), TRUE,
                                         gtk_text_view_get_editable(view));
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

AppMenuBarGtk::AppMenuBarGtk(Menu::ActionCallback* callback)
    : menu_(std::make_unique<MenuGtk>(callback, false, GTK_MENU_SHELL(gtk_menu_bar_new()))) {
  gtk_widget_show(GTK_WIDGET(menu_->shell()));
}

AppMenuBarGtk::~AppMenuBarGtk() {
  leaveWindow();
  // The items go first; then the bar leaves the window that shows it.
  GtkWidget* bar = GTK_WIDGET(g_object_ref(menu_->shell()));
  menu_.reset();
  gtk_widget_destroy(bar);
  g_object_unref(bar);
}

bool AppMenuBarGtk::hasAction(Action action) const {
  return action != Action::kHide && action != Action::kHideOthers && action != Action::kShowAll;
}

GtkWidget* AppMenuBarGtk::showIn(GtkWindow* window) {
  if (window != window_) {
    leaveWindow();
    window_ = window;
    if (window_) {
      g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
      gtk_window_add_accel_group(window_, menu_->accelGroup());
    }
  }
  return GTK_WIDGET(menu_->shell());
}

void AppMenuBarGtk::leaveWindow() {
  if (!window_) return;
  gtk_window_remove_accel_group(window_, menu_->accelGroup());
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  window_ = nullptr;
}

GtkWindow* AppMenuBarGtk::target() const {
  GtkWindow* active = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !active; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) active = GTK_WINDOW(l->data);
  g_list_free(toplevels);
  return active ? active : window_;
}

void AppMenuBarGtk::perform(Action action) {
  if (action == Action::kQuit) {
    if (os::AppLoop::instance()) AppLoop::terminate();
    return;
  }
  if (action == Action::kBringAllToFront) {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      if (gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL &&
          gtk_widget_get_visible(GTK_WIDGET(w)))
        gtk_window_present(w);
    }
    g_list_free(toplevels);
    return;
  }
  GtkWindow* window = target();
  if (!window) return;
  switch (action) {
    case Action::kClose:
      gtk_window_close(window);
      return;
    case Action::kMinimize:
      gtk_window_iconify(window);
      return;
    case Action::kZoom:
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      return;
    default:
      break;
  }
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || editCommand(focus, action)) return;
  // A widget that edits in its own way (a web view) gets the key that the
  // shortcut took from it.
  GdkEvent* event = gtk_get_current_event();
  if (event && event->type == GDK_KEY_PRESS) gtk_widget_event(focus, event);
  if (event) gdk_event_free(event);
}

AppMenuBarGtk* AppMenuBarGtk::of(AppMenuBar* bar) {
  return bar ? dynamic_cast<AppMenuBarGtk*>(&bar->native()) : nullptr;
}

void AppMenuBarGtk::install() {
  AppMenuBar::setNativeFactory(
      [](Menu::ActionCallback* callback) { return std::make_unique<AppMenuBarGtk>(callback); });
}

}  // namespace ui
