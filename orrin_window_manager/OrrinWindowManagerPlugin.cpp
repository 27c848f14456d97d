#include "OrrinWindowManagerPlugin.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "Screens.h"
#include "WindowGeometry.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "zitherWrapper/CallableChannelImpl.h"
#include "zitherWrapper/CallbackChannelImpl.h"

namespace orrin {

static plat::LogSrc vlog("OrrinWindowManager");

namespace {

using ztw::DataTypesVariant;

// X11 frames count from the top left, as the interface does.
constexpr FrameOrigin kOrigin = FrameOrigin::kTopLeft;
constexpr const char* kHiddenKey = "orrin-window-manager-hidden-at-launch";

// The reference of the coordinate flip, read again at every conversion.
double screenHeight(GtkWindow* w) {
  return firstScreenHeight(monitorBounds(gtk_widget_get_display(GTK_WIDGET(w))));
}

// The frame as the window manager places it (top-left corner of its
// decorations) with the size of the window's content, as move and resize take them.
Rect frameOf(GtkWindow* w) {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  return {double(x), double(y), double(width), double(height)};
}

void presentNow(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  // A present with the server's time is not refused as focus stealing.
  if (g && GDK_IS_X11_WINDOW(g))
    gtk_window_present_with_time(w, gdk_x11_get_server_time(g));
  else
    gtk_window_present(w);
  vlog.debug("The window was brought forward");
}

bool hasState(GtkWindow* w, GdkWindowState state) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g && (gdk_window_get_state(g) & state) != 0;
}

// What the window manager's frame adds to the content, as it says in
// _NET_FRAME_EXTENTS (the frame's own size lags behind a resize); (0, 0)
// before it has framed the window.
std::pair<int, int> decorationOf(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  if (!g || !GDK_IS_X11_WINDOW(g)) return {0, 0};
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  std::pair<int, int> extra{0, 0};
  if (gdk_property_get(g, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format,
                       &length, &data) &&
      format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
    // left, right, top, bottom; GDK hands 32-bit items over as longs.
    const long* e = reinterpret_cast<const long*>(data);
    extra = {static_cast<int>(std::clamp(e[0] + e[1], 0L, 1000L)),
             static_cast<int>(std::clamp(e[2] + e[3], 0L, 1000L))};
  }
  g_free(data);
  return extra;
}

}  // namespace

void OrrinWindowManagerPlugin::registerWith(ztw::PluginRegistrar& registrar) {
  std::unique_ptr<OrrinWindowManagerPlugin> plugin(new OrrinWindowManagerPlugin(registrar));
  registrar.keepPlugin(std::move(plugin));
}

OrrinWindowManagerPlugin::OrrinWindowManagerPlugin(ztw::PluginRegistrar& registrar)
    : registrar_(registrar) {
  auto link = std::make_shared<ztw::EngineLink>(
      ztw::EngineLink{&registrar.messenger(), &registrar.textures()});
  calls_ = std::make_unique<ztw::CallbackChannelImpl>(plat::String(kChannel), link);
  events_ = std::make_unique<ztw::CallableChannelImpl>(plat::String(kChannel), link);
  addMethods();

  GtkWindow* w = window();
  if (!w) {
    vlog.error("The engine's view is in no window: its events are not reported");
    return;
  }
  active_ = gtk_window_is_active(w);
  watched_ = host::GRef<GtkWidget>::ref(GTK_WIDGET(w));
  // `this` owns each connection, which goes before the plug-in does.
  event_ = host::SignalConnection(
      w, g_signal_connect(w, "event", G_CALLBACK(&OrrinWindowManagerPlugin::onEvent), this));
  configure_ = host::SignalConnection(
      w, g_signal_connect(w, "configure-event", G_CALLBACK(&OrrinWindowManagerPlugin::onConfigure),
                          this));
  activeNotify_ = host::SignalConnection(
      w, g_signal_connect(w, "notify::is-active", G_CALLBACK(&OrrinWindowManagerPlugin::onActive),
                          this));
  windowState_ = host::SignalConnection(
      w, g_signal_connect(w, "window-state-event",
                          G_CALLBACK(&OrrinWindowManagerPlugin::onWindowState), this));
}

OrrinWindowManagerPlugin::~OrrinWindowManagerPlugin() {
  windowState_.disconnect();
  activeNotify_.disconnect();
  configure_.disconnect();
  event_.disconnect();
  showIdle_.remove();
  resizeSettle_.remove();
}

GtkWindow* OrrinWindowManagerPlugin::window() const {
  auto* view = static_cast<GtkWidget*>(registrar_.nativeView());
  if (!view || !GTK_IS_WIDGET(view)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(view);
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void OrrinWindowManagerPlugin::sendEvent(const char* method) {
  events_->invoke(method, DataTypesVariant());
}

void OrrinWindowManagerPlugin::addMethods() {
  // Each setter answers true whatever it found to do; without a window
  // there is nothing to act on and the answer is the same.
  auto setter = [this](auto action) {
    return [this, action](const DataTypesVariant& args) -> DataTypesVariant {
      if (GtkWindow* w = window()) action(w, args);
      return true;
    };
  };

  calls_->addHandler("getGeometry", [this](const DataTypesVariant&) -> DataTypesVariant {
    Rect r;
    if (GtkWindow* w = window()) r = toInterface(frameOf(w), screenHeight(w), kOrigin);
    DataTypesVariant::Map m;
    m.emplace("posX", r.x);
    m.emplace("posY", r.y);
    m.emplace("width", r.width);
    m.emplace("height", r.height);
    return DataTypesVariant(std::move(m));
  });
  // [ratio, a, b] with a and b a place (min -kMaxPixels) or a size (min 0).
  // A place or size out of range is refused with the error answer, window
  // or not; an argument of another form is ignored and answered true.
  auto placer = [this](double min, auto action) {
    return [this, min, action](const DataTypesVariant& args) -> DataTypesVariant {
      auto n = numbers(args, 3);
      if (!n) return true;
      checkPixels((*n)[1], min);
      checkPixels((*n)[2], min);
      if (GtkWindow* w = window()) action(w, (*n)[1], (*n)[2]);
      return true;
    };
  };

  calls_->addHandler(
      "setPosition", placer(-kMaxPixels, [this](GtkWindow* w, double x, double y) {
        Rect now = frameOf(w);
        Rect to = toFrame({x, y, now.width, now.height}, screenHeight(w), kOrigin);
        // A place saved on a larger screen, or one beyond the monitors of a
        // desktop larger than they are, puts the frame on the nearest
        // monitor's work area (a size set by hand later is left alone).
        Rect area =
            workareaAt(gtk_widget_get_display(GTK_WIDGET(w)), toPixels(to.x), toPixels(to.y));
        if (area.width > 0 && area.height > 0) {
          auto [dw, dh] = decorationOf(w);
          auto [width, height] = contentSize(w);
          to = keptInside(area, {to.x, to.y, double(width + dw), double(height + dh)});
        }
        gtk_window_move(w, toPixels(to.x), toPixels(to.y));
      }));
  calls_->addHandler("setSize", placer(0, [this](GtkWindow* w, double width, double height) {
                       Rect to = resizedKeepingTop(frameOf(w), width, height, kOrigin);
                       // The window's gravity keeps its top-left corner.
                       resize(w, to.width, to.height);
                       keepOnScreen(w);
                     }));
  calls_->addHandler("setFullScreen", setter([this](GtkWindow* w, const DataTypesVariant& args) {
                       bool on = args.getBool();
                       if (on == hasState(w, GDK_WINDOW_STATE_FULLSCREEN)) return;
                       if (on) {
                         // GTK moves the window to the monitor's corner first,
                         // and the window manager brings it back there.
                         int x = 0, y = 0;
                         gtk_window_get_position(w, &x, &y);
                         beforeFullScreen_ = std::make_pair(x, y);
                         gtk_window_fullscreen_on_monitor(w, gtk_widget_get_screen(GTK_WIDGET(w)),
                                                          monitorIndexOf(w));
                       } else {
                         gtk_window_unfullscreen(w);
                       }
                     }));
  calls_->addHandler("setTitle", setter([](GtkWindow* w, const DataTypesVariant& args) {
                       gtk_window_set_title(w, args.getString().c_str());
                     }));
  calls_->addHandler("setAlignment", setter([this](GtkWindow* w, const DataTypesVariant& args) {
                       // Only the centre alignment is known.
                       auto n = numbers(args, 2);
                       if (n && (*n)[0] == 0.0 && (*n)[1] == 0.0) centre(w);
                     }));
  calls_->addHandler("setMinSize", placer(0, [](GtkWindow* w, double width, double height) {
                       GdkGeometry hints{};
                       hints.min_width = toPixels(static_cast<float>(width));
                       hints.min_height = toPixels(static_cast<float>(height));
                       gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
                     }));
  calls_->addHandler("maximise", setter([](GtkWindow* w, const DataTypesVariant&) {
                       if (!gtk_window_is_maximized(w)) gtk_window_maximize(w);
                     }));
  calls_->addHandler("minimise",
                     setter([](GtkWindow* w, const DataTypesVariant&) { gtk_window_iconify(w); }));
  calls_->addHandler(
      "restore", setter([](GtkWindow* w, const DataTypesVariant&) { gtk_window_deiconify(w); }));
  calls_->addHandler("focus", setter([](GtkWindow* w, const DataTypesVariant&) { presentNow(w); }));
  calls_->addHandler("show", setter([this](GtkWindow* w, const DataTypesVariant&) {
                       vlog.debug("Showing the window");
                       gtk_widget_show(GTK_WIDGET(w));
                       // Raised and focused on the next turn of the loop,
                       // after the answer.
                       showIdle_ =
                           host::SourceId(g_idle_add(&OrrinWindowManagerPlugin::onShowIdle, this));
                     }));
}

int OrrinWindowManagerPlugin::onShowIdle(void* self) {
  auto* p = static_cast<OrrinWindowManagerPlugin*>(self);
  p->showIdle_.forget();
  ui::guarded(vlog, "Showing the window", [p] {
    if (GtkWindow* w = p->window()) {
      presentNow(w);
      // The frame's size is known once the window manager has framed it.
      p->keepOnScreen(w);
    }
  });
  return G_SOURCE_REMOVE;
}

std::pair<int, int> OrrinWindowManagerPlugin::contentSize(GtkWindow* w) const {
  if (pendingWidth_ > 0) return {pendingWidth_, pendingHeight_};
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return {width, height};
}

void OrrinWindowManagerPlugin::resize(GtkWindow* w, double width, double height) {
  // X11 puts no limit on a window's size: one larger than its monitor's
  // work area would hide its own title bar and edges.
  Rect area = workareaOf(w);
  auto [dw, dh] = decorationOf(w);
  Rect size = area.width > 0 && area.height > 0
                  ? fittedSize(area, width, height, dw, dh)
                  : Rect{0, 0, std::max(width, 1.0), std::max(height, 1.0)};
  pendingWidth_ = std::max(1, toPixels(size.width));
  pendingHeight_ = std::max(1, toPixels(size.height));
  gtk_window_resize(w, pendingWidth_, pendingHeight_);
  placeChecks_ = kPlaceChecks;
}

void OrrinWindowManagerPlugin::keepOnScreen(GtkWindow* w) {
  if (hasState(w, GdkWindowState(GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED))) return;
  Rect area = workareaOf(w);
  if (area.width <= 0 || area.height <= 0) return;
  auto [dw, dh] = decorationOf(w);
  auto [width, height] = contentSize(w);
  if (width + dw > area.width || height + dh > area.height) {
    resize(w, width, height);
    std::tie(width, height) = contentSize(w);
  }
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  Rect to = keptInside(area, {double(x), double(y), double(width + dw), double(height + dh)});
  if (toPixels(to.x) != x || toPixels(to.y) != y)
    gtk_window_move(w, toPixels(to.x), toPixels(to.y));
}

void OrrinWindowManagerPlugin::centre(GtkWindow* w) {
  Rect area = workareaOf(w);
  if (area.width <= 0 || area.height <= 0) return;
  // The decorated size, so that the whole frame is centred; a size asked
  // for and not yet taken counts already.
  auto [dw, dh] = decorationOf(w);
  auto [width, height] = contentSize(w);
  Rect at = centredOn(area, width + dw, height + dh);
  gtk_window_move(w, toPixels(at.x), toPixels(at.y));
  placeChecks_ = kPlaceChecks;
}

int OrrinWindowManagerPlugin::onEvent(GtkWidget*, GdkEvent* event, void* self) {
  // Ahead of the host's own close handling: the window closes whatever the
  // interface does with "close".
  if (event->type == GDK_DELETE) {
    auto* p = static_cast<OrrinWindowManagerPlugin*>(self);
    ui::guarded(vlog, "Reporting a close", [p] { p->sendEvent("close"); });
  }
  return FALSE;
}

int OrrinWindowManagerPlugin::onConfigure(GtkWidget*, GdkEventConfigure* event, void* self) {
  auto* p = static_cast<OrrinWindowManagerPlugin*>(self);
  ui::guarded(vlog, "Reporting a move or resize", [p, event] {
    bool first = !p->placed_;
    bool moved = event->x != p->x_ || event->y != p->y_;
    bool resized = event->width != p->width_ || event->height != p->height_;
    p->placed_ = true;
    p->x_ = event->x;
    p->y_ = event->y;
    p->width_ = event->width;
    p->height_ = event->height;
    if (event->width == p->pendingWidth_ && event->height == p->pendingHeight_)
      p->pendingWidth_ = p->pendingHeight_ = 0;
    // After a size or place of ours, once the window manager has framed it
    // (a user's own moves are left alone).
    GtkWindow* w = p->window();
    if (p->placeChecks_ > 0 && w && gtk_widget_get_mapped(GTK_WIDGET(w))) {
      p->placeChecks_--;
      p->keepOnScreen(w);
    }
    if (first) return;
    if (moved) p->sendEvent("moved");
    if (resized)
      p->resizeSettle_ = host::SourceId(
          g_timeout_add(kResizeSettleMs, &OrrinWindowManagerPlugin::onResizeSettled, p));
  });
  return FALSE;
}

int OrrinWindowManagerPlugin::onResizeSettled(void* self) {
  auto* p = static_cast<OrrinWindowManagerPlugin*>(self);
  p->resizeSettle_.forget();
  ui::guarded(vlog, "Reporting a resize", [p] { p->sendEvent("resized"); });
  return G_SOURCE_REMOVE;
}

void OrrinWindowManagerPlugin::onActive(GtkWidget* widget, GParamSpec*, void* self) {
  auto* p = static_cast<OrrinWindowManagerPlugin*>(self);
  ui::guarded(vlog, "Reporting focus", [p, widget] {
    bool active = gtk_window_is_active(GTK_WINDOW(widget));
    if (active == p->active_) return;
    p->active_ = active;
    p->sendEvent(active ? "focus" : "blur");
  });
}

int OrrinWindowManagerPlugin::onWindowState(GtkWidget*, GdkEventWindowState* event, void* self) {
  auto* p = static_cast<OrrinWindowManagerPlugin*>(self);
  ui::guarded(vlog, "Reporting full screen", [p, event] {
    if (!(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return;
    const bool on = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    GtkWindow* w = p->window();
    if (!on && p->beforeFullScreen_ && w) {
      // Back where it was before full screen. (Its size here is still the
      // full screen's: no check against the work area yet.)
      gtk_window_move(w, p->beforeFullScreen_->first, p->beforeFullScreen_->second);
    }
    if (!on) p->beforeFullScreen_.reset();
    p->sendEvent(on ? "enterFullScreen" : "leaveFullScreen");
  });
  return FALSE;
}

bool isHidden(GtkWindow* window) {
  return window && g_object_get_data(G_OBJECT(window), kHiddenKey) != nullptr;
}

void hiddenWindowAtLaunch(GtkWindow* window) {
  if (!window || isHidden(window)) return;
  gtk_widget_hide(GTK_WIDGET(window));
  g_object_set_data(G_OBJECT(window), kHiddenKey, GINT_TO_POINTER(1));
}

}  // namespace orrin
