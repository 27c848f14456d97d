#include "ui/gtk/AppLoop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "os/Notifications.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "ui/AppDelegate.h"
#include "ui/Guarded.h"
#include "ui/gtk/AppEventFilter.h"
#include "ui/gtk/Screens.h"

namespace ui {

const char* const kAppWillTerminate = "AppWillTerminate";

namespace {

plat::LogSrc vlog("AppLoop");

bool gAccessory = false;
bool gActive = false;
guint gActivationCheck = 0;

void applyAccessory(GtkWidget* widget) {
  if (!GTK_IS_WINDOW(widget)) return;
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) return;
  gtk_window_set_skip_taskbar_hint(window, gAccessory);
}

void applyAccessoryToAll() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) applyAccessory(GTK_WIDGET(l->data));
  g_list_free(toplevels);
}

// Every widget shown: menus tell the filters that tracking began, and the
// windows of an accessory application stay out of the task bar.
gboolean onShow(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  guarded(vlog, "A widget shown", [object] {
    if (GTK_IS_MENU(object)) AppEventFilter::sendMenuDidBeginTracking();
    if (gAccessory) applyAccessory(GTK_WIDGET(object));
  });
  return TRUE;
}

bool anyWindowActive() {
  bool active = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !active; l = l->next)
    active = gtk_window_is_active(GTK_WINDOW(l->data));
  g_list_free(toplevels);
  return active;
}

// Whether the X server has the input focus in a window of this process.
bool focusInOurWindow() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert);
  if (focus == None || focus == PointerRoot) return false;
  GdkWindow* window = gdk_x11_window_lookup_for_display(display, focus);
  return window && gdk_window_get_window_type(window) != GDK_WINDOW_FOREIGN;
}

// After focus changes settle: the application became active, or another
// application took the activation, which is as near as X11 comes to seeing
// a click elsewhere.
gboolean checkActivation(gpointer) {
  gActivationCheck = 0;
  const bool active = anyWindowActive();
  if (active == gActive) return G_SOURCE_REMOVE;
  // The focus moved from one window of this process to another, and its
  // arrival in the second has not been read yet (a loaded machine can
  // deliver it a turn of the loop later): still active. The arrival checks
  // again.
  if (!active && focusInOurWindow()) return G_SOURCE_REMOVE;
  gActive = active;
  if (active) {
    guarded(vlog, "Activation", [] { AppDelegate::sendDidBecomeActive(); });
    return G_SOURCE_REMOVE;
  }
  GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
  click->button.time = GDK_CURRENT_TIME;
  click->button.button = 1;
  AppEventFilter::sendGlobalEvent(click);
  gdk_event_free(click);
  return G_SOURCE_REMOVE;
}

// GDK's event handler while a loop exists: focus changes are watched after
// the filters and GTK have had the event.
void dispatchEvent(GdkEvent* event) {
  gtk_main_do_event(event);
  if (event->type == GDK_FOCUS_CHANGE && !gActivationCheck)
    gActivationCheck = g_idle_add(checkActivation, nullptr);
}

void watchShownWidgets() {
  static bool done = false;
  if (done) return;
  done = true;
  g_type_class_ref(GTK_TYPE_MENU);
  g_type_class_ref(GTK_TYPE_WINDOW);
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, onShow, nullptr, nullptr);
}

}  // namespace

AppLoopImpl::AppLoopImpl() {
  setDisplayScale(backingScale());
  AppEventFilter::setDispatcher(dispatchEvent);
  AppEventFilter::installHandler();
  watchShownWidgets();
  gActive = anyWindowActive();
  if (gAccessory) applyAccessoryToAll();
}

AppLoopImpl::~AppLoopImpl() {
  if (stopSource_) g_source_remove(stopSource_);
  if (launchSource_) g_source_remove(launchSource_);
  if (gActivationCheck) g_source_remove(gActivationCheck);
  gActivationCheck = 0;
  AppEventFilter::setDispatcher(nullptr);
}

int AppLoopImpl::run() {
  if (stopPending_) {
    // Stopped before it ran: it ends at once.
    finishStop();
    return os::AppLoop::lastExitCode();
  }
  if (!launched_) {
    launched_ = true;
    launchSource_ = g_idle_add_full(G_PRIORITY_HIGH, onLaunched, this, nullptr);
  }
  baseLevel_ = static_cast<int>(gtk_main_level());
  running_ = true;
  gtk_main();
  running_ = false;
  return os::AppLoop::lastExitCode();
}

void AppLoopImpl::stop() {
  stopRequested_ = true;
  stopPending_ = true;
  // Ahead of anything still queued; os::AppLoop holds the exit code.
  if (!stopSource_) stopSource_ = g_idle_add_full(G_PRIORITY_HIGH, onStop, this, nullptr);
}

void AppLoopImpl::finishStop() {
  stopPending_ = false;
  if (stopSource_) g_source_remove(stopSource_);
  stopSource_ = 0;
  guarded(vlog, "Ending the loop",
          [this] { os::NotificationCenter::defaultCenter().post(kAppWillTerminate, this); });
}

int AppLoopImpl::onStop(void* self) {
  auto* me = static_cast<AppLoopImpl*>(self);
  if (!me->running_) {
    // Someone else turned the context: run() ends at once when it comes.
    me->stopSource_ = 0;
    return G_SOURCE_REMOVE;
  }
  // A nested gtk_main (a modal run) ends first; the source then ends the
  // loop that run() started once that one turns again.
  if (static_cast<int>(gtk_main_level()) > me->baseLevel_ + 1) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }
  me->stopSource_ = 0;
  me->finishStop();
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int AppLoopImpl::onLaunched(void* self) {
  static_cast<AppLoopImpl*>(self)->launchSource_ = 0;
  guarded(vlog, "Launch finished", [] { AppDelegate::sendDidFinishLaunching(); });
  return G_SOURCE_REMOVE;
}

AppLoop::AppLoop() : os::AppLoop(std::make_unique<AppLoopImpl>()) {}

AppLoopImpl& AppLoop::impl() {
  os::AppLoop* loop = os::AppLoop::instance();
  PLAT_ASSERT(loop);
  auto* impl = dynamic_cast<AppLoopImpl*>(loop->impl());
  PLAT_ASSERT(impl);
  return *impl;
}

bool AppLoop::terminate() {
  if (!AppDelegate::terminateRequested()) return false;
  os::AppLoop::stop(0);
  return true;
}

void setAccessoryApp(bool accessory) {
  gAccessory = accessory;
  // Before the loop only the flag is kept; the loop applies it.
  if (os::AppLoop::instance()) applyAccessoryToAll();
}

bool isAccessoryApp() { return gAccessory; }

}  // namespace ui
