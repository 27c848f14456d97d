#include "ui/gtk/SysColorsGtk.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "os/Notifications.h"
#include "plat/LogSrc.h"
#include "ui/Colour.h"
#include "ui/Guarded.h"
#include "ui/pango/AttrString.h"

namespace ui {

namespace {

plat::LogSrc vlog("SysColorsGtk");

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The theme names and the GTK theme colours that stand for them.
const struct {
  const char* name;
  const char* gtk;
} kTheme[] = {
    {"contentBg", "theme_base_color"},
    {"contentText", "theme_text_color"},
    {"disabledText", "insensitive_fg_color"},
    {"buttonBg", "theme_bg_color"},
    {"buttonText", "theme_fg_color"},
    {"selectedBg", "theme_selected_bg_color"},
    {"selectedText", "theme_selected_fg_color"},
    {"inactiveBg", "theme_bg_color"},
    {"linkText", nullptr},
};

// A style context of a plain window on the default screen: the theme's
// colours as they are now.
GtkStyleContext* windowContext() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return nullptr;
  GtkStyleContext* context = gtk_style_context_new();
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_widget_path_iter_set_object_name(path, -1, "window");
  gtk_style_context_set_path(context, path);
  gtk_widget_path_unref(path);
  gtk_style_context_set_screen(context, screen);
  return context;
}

// Whether the session bus can be reached without starting one: GLib would
// otherwise launch a bus of its own for an X11 session.
bool sessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::string socket = std::string(runtime) + "/bus";
  return access(socket.c_str(), F_OK) == 0;
}

// The value inside any number of variant wrappers ("Read" adds one).
GVariant* unwrap(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  return v;
}

bool darkThemeName(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  if (n >= 5 && !g_ascii_strcasecmp(name + n - 5, "-dark")) return true;
  // GTK_THEME's "name:dark" form.
  const char* colon = std::strrchr(name, ':');
  return colon && !g_ascii_strcasecmp(colon + 1, "dark");
}

}  // namespace

plat::Rgb rgbFromColour(const GdkRGBA& colour) {
  auto component = [](double v) {
    if (v < 0) v = 0;
    if (v > 1) v = 1;
    return static_cast<int32_t>(v * 255);
  };
  return plat::Rgb{component(colour.red), component(colour.green), component(colour.blue)};
}

void colourFromRgb(const plat::Rgb& rgb, GdkRGBA* out) {
  out->red = static_cast<float>(rgb.r) / 255.0f;
  out->green = static_cast<float>(rgb.g) / 255.0f;
  out->blue = static_cast<float>(rgb.b) / 255.0f;
  out->alpha = 1.0;
}

SysColorsGtk::SysColorsGtk() {
  settings_ = gtk_settings_get_default();
  if (settings_) {
    g_object_ref(settings_);
    handlers_[0] =
        g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(onSettingChanged), this);
    handlers_[1] = g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme",
                                    G_CALLBACK(onSettingChanged), this);
    // The resolution scales every text drawn.
    handlers_[2] =
        g_signal_connect(settings_, "notify::gtk-xft-dpi", G_CALLBACK(onSettingChanged), this);
    // Texts the toolkit draws itself take the desktop's font.
    handlers_[3] =
        g_signal_connect(settings_, "notify::gtk-font-name", G_CALLBACK(onSettingChanged), this);
  }
  if (sessionBusKnown()) {
    cancel_ = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SESSION, cancel_, reinterpret_cast<GAsyncReadyCallback>(onBus), this);
  }
}

SysColorsGtk::~SysColorsGtk() {
  if (cancel_) {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (bus_) {
    if (signal_) g_dbus_connection_signal_unsubscribe(bus_, signal_);
    g_object_unref(bus_);
  }
  if (idle_) g_source_remove(idle_);
  if (settings_) {
    for (unsigned long h : handlers_)
      if (h) g_signal_handler_disconnect(settings_, h);
    if (ownPreferDark_ >= 0)
      g_object_set(settings_, "gtk-application-prefer-dark-theme", ownPreferDark_ != 0, nullptr);
    g_object_unref(settings_);
  }
}

SysColorsGtk& SysColorsGtk::install() {
  static SysColorsGtk* installed = [] {
    static SysColorsGtk provider;
    plat::setSysColors(&provider);
    return &provider;
  }();
  return *installed;
}

bool SysColorsGtk::getColour(const char* name, plat::Rgb& out) {
  if (!name) return false;
  for (const auto& entry : kTheme) {
    if (std::strcmp(entry.name, name)) continue;
    GtkStyleContext* context = windowContext();
    if (!context) return false;
    GdkRGBA rgba;
    bool found = false;
    if (entry.gtk) {
      found = gtk_style_context_lookup_color(context, entry.gtk, &rgba);
    } else {
      // Links: the colour of a node in the link state.
      gtk_style_context_set_state(context, GTK_STATE_FLAG_LINK);
      gtk_style_context_get_color(context, GTK_STATE_FLAG_LINK, &rgba);
      found = true;
    }
    g_object_unref(context);
    if (found) out = rgbFromColour(rgba);
    return found;
  }
  return false;
}

bool SysColorsGtk::isDarkMode() {
  if (portal_ == 1) return true;
  if (portal_ == 2) return false;
  if (!settings_) return false;
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings_, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
               &theme, nullptr);
  // GTK_THEME takes the place of the setting's theme.
  const char* forced = std::getenv("GTK_THEME");
  const bool dark = preferDark || darkThemeName(forced && *forced ? forced : theme);
  g_free(theme);
  return dark;
}

void SysColorsGtk::onSettingChanged(GObject*, GParamSpec*, void* self) {
  static_cast<SysColorsGtk*>(self)->scheduleChange();
}

void SysColorsGtk::scheduleChange() {
  // After GTK has loaded the new theme, and once for a burst of changes.
  if (!idle_) idle_ = g_idle_add(reinterpret_cast<GSourceFunc>(onIdle), this);
}

int SysColorsGtk::onIdle(void* self) {
  auto* me = static_cast<SysColorsGtk*>(self);
  me->idle_ = 0;
  me->changes_++;
  // Drawn texts hold the old theme's colours, and perhaps the old font.
  ui::desktopFontChanged();
  guarded(vlog, "Appearance changed",
          [me] { os::NotificationCenter::defaultCenter().post(kAppearanceChanged, me); });
  return G_SOURCE_REMOVE;
}

void SysColorsGtk::onBus(GObject*, void* result, void* self) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(static_cast<GAsyncResult*>(result), &error);
  if (!bus) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      vlog.debug("No session bus: %s", error->message);
    g_error_free(error);
    return;
  }
  auto* me = static_cast<SysColorsGtk*>(self);
  me->bus_ = bus;
  me->signal_ = g_dbus_connection_signal_subscribe(
      bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
      reinterpret_cast<GDBusSignalCallback>(onPortalSignal), me, nullptr);
  me->readPortal("ReadOne");
}

namespace {
// One read of the portal; a cancelled one (its provider gone) touches nothing.
struct PortalRead {
  SysColorsGtk* self;
  bool readOne;  // else the older portal's "Read"
};
}  // namespace

void SysColorsGtk::readPortal(const char* method) {
  auto call = std::make_unique<PortalRead>(PortalRead{this, !std::strcmp(method, "ReadOne")});
  g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kAppearance, kColorScheme), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 3000, cancel_,
                         reinterpret_cast<GAsyncReadyCallback>(onRead), call.release());
}

void SysColorsGtk::onRead(GObject* source, void* result, void* data) {
  std::unique_ptr<PortalRead> call(static_cast<PortalRead*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source),
                                                  static_cast<GAsyncResult*>(result), &error);
  if (!reply) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    if (!cancelled && unknown && call->readOne) {
      call->self->readPortal("Read");
    } else if (!cancelled) {
      vlog.debug("No appearance from the desktop portal: %s", error->message);
    }
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  GVariant* scheme = unwrap(value);
  if (g_variant_is_of_type(scheme, G_VARIANT_TYPE_UINT32))
    call->self->setPortal(static_cast<int>(g_variant_get_uint32(scheme)));
  g_variant_unref(scheme);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void SysColorsGtk::onPortalSignal(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, void* parameters, void* self) {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(static_cast<GVariant*>(parameters), "(&s&sv)", &ns, &key, &value);
  if (!std::strcmp(ns, kAppearance) && !std::strcmp(key, kColorScheme)) {
    GVariant* scheme = unwrap(value);
    if (g_variant_is_of_type(scheme, G_VARIANT_TYPE_UINT32))
      static_cast<SysColorsGtk*>(self)->setPortal(static_cast<int>(g_variant_get_uint32(scheme)));
    g_variant_unref(scheme);
  }
  g_variant_unref(value);
}

void SysColorsGtk::setPortal(int scheme) {
  if (scheme < 0 || scheme > 2) scheme = 0;
  if (scheme == portal_) return;
  portal_ = scheme;
  // GTK's own widgets follow the desktop's preference too, so that their
  // colours agree with the appearance; with no preference the process's own
  // setting comes back.
  if (settings_) {
    if (scheme != 0) {
      if (ownPreferDark_ < 0) {
        gboolean own = FALSE;
        g_object_get(settings_, "gtk-application-prefer-dark-theme", &own, nullptr);
        ownPreferDark_ = own ? 1 : 0;
      }
      g_object_set(settings_, "gtk-application-prefer-dark-theme", scheme == 1, nullptr);
    } else if (ownPreferDark_ >= 0) {
      g_object_set(settings_, "gtk-application-prefer-dark-theme", ownPreferDark_ != 0, nullptr);
      ownPreferDark_ = -1;
    }
  }
  scheduleChange();
}

}  // namespace ui
