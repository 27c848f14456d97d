#include "ui/gtk/Window.h"

#include <gtk/gtk.h>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc windowLog("Window");

void watchGone(GtkWindow* window, GWeakNotify gone, void* data) {
  if (window) g_object_weak_ref(G_OBJECT(window), gone, data);
}

void unwatchGone(GtkWindow* window, GWeakNotify gone, void* data) {
  if (window) g_object_weak_unref(G_OBJECT(window), gone, data);
}

}  // namespace

WindowDelegateCxx::WindowDelegateCxx(WindowDelegate* delegate, GtkWindow* window)
    : cxx_(delegate), window_(window) {
  if (!window_) return;
  watchGone(window_, reinterpret_cast<GWeakNotify>(onGone), this);
  GtkWidget* w = GTK_WIDGET(window_);
  gtk_widget_add_events(w, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(w, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(onState), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(onFocusIn), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(onFocusOut), this);
  g_signal_connect(w, "event", G_CALLBACK(onEvent), this);
  gtk_window_set_accept_focus(window_, delegate && delegate->canBecomeKeyWindow(window_));
}

WindowDelegateCxx::~WindowDelegateCxx() {
  cxx_ = nullptr;
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  unwatchGone(window_, reinterpret_cast<GWeakNotify>(onGone), this);
}

void WindowDelegateCxx::onGone(void* data, void*) {
  static_cast<WindowDelegateCxx*>(data)->window_ = nullptr;
}

int WindowDelegateCxx::onDelete(GtkWidget*, GdkEvent*, WindowDelegateCxx* self) {
  if (!self->cxx_) return FALSE;
  GtkWindow* w = self->window_;
  bool close =
      guardedOr(windowLog, "shouldClose", false, [&] { return self->cxx_->shouldClose(w); });
  if (close && self->cxx_) {
    guarded(windowLog, "willClose", [&] { self->cxx_->willClose(w); });
    if (self->window_) gtk_widget_hide(GTK_WIDGET(self->window_));
  }
  return TRUE;
}

int WindowDelegateCxx::onConfigure(GtkWidget*, GdkEvent* e, WindowDelegateCxx* self) {
  if (!self->cxx_) return FALSE;
  const GdkEventConfigure& c = e->configure;
  bool moved = !self->placed_ || c.x != self->x_ || c.y != self->y_;
  bool resized = !self->placed_ || c.width != self->width_ || c.height != self->height_;
  self->placed_ = true;
  self->x_ = c.x;
  self->y_ = c.y;
  self->width_ = c.width;
  self->height_ = c.height;
  GtkWindow* w = self->window_;
  if (resized) guarded(windowLog, "didResize", [&] { self->cxx_->didResize(w); });
  if (moved && self->cxx_) guarded(windowLog, "didMove", [&] { self->cxx_->didMove(w); });
  return FALSE;
}

int WindowDelegateCxx::onState(GtkWidget*, GdkEvent* e, WindowDelegateCxx* self) {
  const GdkEventWindowState& s = e->window_state;
  GtkWindow* w = self->window_;
  guarded(windowLog, "window state", [&] {
    if (self->cxx_ && (s.changed_mask & GDK_WINDOW_STATE_ICONIFIED)) {
      if (s.new_window_state & GDK_WINDOW_STATE_ICONIFIED)
        self->cxx_->didMiniaturize(w);
      else
        self->cxx_->didDeminiaturize(w);
    }
    if (self->cxx_ && (s.changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) {
      if (s.new_window_state & GDK_WINDOW_STATE_FULLSCREEN)
        self->cxx_->didEnterFullScreen(w);
      else
        self->cxx_->didExitFullScreen(w);
    }
  });
  return FALSE;
}

int WindowDelegateCxx::onFocusIn(GtkWidget*, GdkEvent*, WindowDelegateCxx* self) {
  GtkWindow* w = self->window_;
  if (self->cxx_) guarded(windowLog, "didBecomeKey", [&] { self->cxx_->didBecomeKey(w); });
  return FALSE;
}

int WindowDelegateCxx::onFocusOut(GtkWidget*, GdkEvent*, WindowDelegateCxx* self) {
  GtkWindow* w = self->window_;
  if (self->cxx_) guarded(windowLog, "didResignKey", [&] { self->cxx_->didResignKey(w); });
  return FALSE;
}

int WindowDelegateCxx::onEvent(GtkWidget*, GdkEvent* e, WindowDelegateCxx* self) {
  if (!self->cxx_) return FALSE;
  GtkWindow* w = self->window_;
  return guardedOr(windowLog, "sendEvent", false, [&] { return self->cxx_->sendEvent(w, e); });
}

WindowCxx::WindowCxx(WindowDelegate* delegate, double x, double y, double width, double height)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  // The toplevel list holds the window; this binding is its owner.
  g_object_ref(window_);
  gtk_window_move(window_, int(x), int(y));
  gtk_window_set_default_size(window_, int(width), int(height));
  bind(delegate);
}

WindowCxx::WindowCxx(WindowDelegate* delegate, GtkWindow* window) : window_(window) {
  g_object_ref_sink(window_);
  bind(delegate);
}

void WindowCxx::bind(WindowDelegate* delegate) {
  // A window the window manager destroys is let go at once.
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroyed), this);
  if (delegate)
    delegate_ = std::make_unique<WindowDelegateCxx>(delegate, window_);
  else
    gtk_window_set_accept_focus(window_, FALSE);
}

WindowCxx::~WindowCxx() {
  delegate_.reset();
  if (GtkWindow* w = release()) {
    gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(w);
  }
}

GtkWindow* WindowCxx::release() {
  GtkWindow* w = window_;
  window_ = nullptr;
  if (w) g_signal_handlers_disconnect_by_func(w, reinterpret_cast<void*>(onDestroyed), this);
  return w;
}

void WindowCxx::onDestroyed(GtkWidget*, WindowCxx* self) {
  self->delegate_.reset();
  if (GtkWindow* w = self->release()) g_object_unref(w);
}

void WindowCxx::detach() {
  delegate_.reset();
  if (GtkWindow* w = release()) g_object_unref(w);
}

WindowCloser::WindowCloser(GtkWindow* window) : window_(window) {
  watchGone(window_, reinterpret_cast<GWeakNotify>(onGone), this);
}

WindowCloser::~WindowCloser() {
  if (!window_) return;
  unwatchGone(window_, reinterpret_cast<GWeakNotify>(onGone), this);
  gtk_widget_hide(GTK_WIDGET(window_));
}

void WindowCloser::onGone(void* data, void*) {
  static_cast<WindowCloser*>(data)->window_ = nullptr;
}

}  // namespace ui
