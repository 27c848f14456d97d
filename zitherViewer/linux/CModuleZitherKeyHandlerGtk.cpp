/*
 * Routes GDK events of the interface windows to the session's keyboard. Focus changes move its
 * grab but are never reported as handled, while a key event becomes records whose handling decides
 * the filter's result. Events of other windows, such as dialogs, pass untouched.
 */
#include "CModuleZitherKeyHandlerGtk.h"

#include <gtk/gtk.h>

#include "CKeyboardGtk.h"
#include "EngineWindow.h"

namespace entVwr {

namespace {

// The interface window's top-level GDK window, or null for any other.
GdkWindow* interfaceToplevel(GdkWindow* window) {
  if (!window) return nullptr;
  GdkWindow* top = gdk_window_get_toplevel(window);
  gpointer widget = nullptr;
  // GTK stores the owning widget as a GDK window's user data; without a GtkWindow there, the event
  // is not for the interface.
  gdk_window_get_user_data(top, &widget);
  if (!widget || !GTK_IS_WINDOW(widget)) return nullptr;
  return host::EngineWindow::idOf(GTK_WIDGET(widget)) >= 0 ? top : nullptr;
}

}  // namespace

CModuleZitherKeyHandlerGtk::CModuleZitherKeyHandlerGtk(vwr::CSession* session)
    : CModuleZitherKeyHandlerBase(session) {
  ui::AppEventFilter::install(true);
}

CModuleZitherKeyHandlerGtk::~CModuleZitherKeyHandlerGtk() { ui::AppEventFilter::install(false); }

std::unique_ptr<SessionKeyboard> CModuleZitherKeyHandlerGtk::makeKeyboard() {
  auto keyboard = std::make_unique<vwr::CKeyboardGtk>(session_);
  // The window may have had the focus since before the session started.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    // An unrealized window has no GDK window to hand over.
    if (host::EngineWindow::idOf(w) >= 0 && gtk_window_has_toplevel_focus(GTK_WINDOW(w)) &&
        gtk_widget_get_window(w))
      keyboard->windowFocus(gtk_widget_get_window(w), true);
  }
  // The list is ours to free, but its widgets are not.
  g_list_free(toplevels);
  // Ownership goes to the caller; filterEvent uses this pointer only after checking keyboard().
  gtkKeyboard_ = keyboard.get();
  return keyboard;
}

bool CModuleZitherKeyHandlerGtk::filterEvent(GdkEvent* event) {
  switch (event->type) {
    case GDK_FOCUS_CHANGE: {
      GdkWindow* top = interfaceToplevel(event->focus_change.window);
      if (!top) return false;
      // Keys held now may be released in another window, so no half-made shortcut is kept.
      if (shortcuts()) shortcuts()->reset();
      if (keyboard()) gtkKeyboard_->windowFocus(top, event->focus_change.in != 0);
      return false;
    }
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      if (!keyboard() || !interfaceToplevel(event->key.window)) return false;
      return handleRecords(gtkKeyboard_->translate(&event->key));
    default:
      return false;
  }
}

}  // namespace entVwr
