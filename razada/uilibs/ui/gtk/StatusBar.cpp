#include "ui/gtk/StatusBar.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <vector>

#include "plat/LogSrc.h"

namespace ui {

namespace {

plat::LogSrc vlog("StatusItem");

constexpr const char* kTitleKey = "ui-badge-title";
constexpr const char* kFocusKey = "ui-badge-focus";

std::string nextId() {
  static int count = 0;
  const char* name = g_get_prgname();
  std::string id = name && *name ? name : "qtm";
  if (count++) id += "-" + std::to_string(count);
  return id;
}

gboolean clearUrgency(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  return FALSE;
}

}  // namespace

// The indicator library takes the panel's watcher as soon as its name
// watch sees it, with a session bus it asks for at the same moment; when the
// watch answers first (on a loaded machine), the library has no bus yet, so
// it builds no proxy and never registers while that watcher stays, though
// it does put its object on the bus. Such an item is registered here.
constexpr unsigned kFirstCheckMs = 2000;
constexpr unsigned kLastCheckMs = 32000;
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

StatusItem::StatusItem(GtkMenu* menu) : id_(nextId()) {
  indicator_ = app_indicator_new(id_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (menu) app_indicator_set_menu(indicator_, menu);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  // The library's object path: its id with all but letters and digits as _.
  path_ = "/org/ayatana/NotificationItem/";
  for (char c : id_) path_ += g_ascii_isalnum(c) ? c : '_';
  cancel_ = g_cancellable_new();
  g_signal_connect(indicator_, "connection-changed", G_CALLBACK(onConnectionChanged), this);
  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                            onWatcherAppeared, onWatcherVanished, this, nullptr);
}

StatusItem::~StatusItem() {
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  g_bus_unwatch_name(watch_);
  if (check_) g_source_remove(check_);
  if (bus_) g_object_unref(bus_);
  g_signal_handlers_disconnect_by_data(indicator_, this);
  // Hosts hide a passive item; the bus object goes with the indicator.
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator_);
  if (!imageFile_.empty()) g_unlink(imageFile_.c_str());
  if (!folder_.empty()) g_rmdir(folder_.c_str());
}

void StatusItem::armCheck(unsigned delayMs) {
  if (check_) g_source_remove(check_);
  checkDelayMs_ = delayMs;
  check_ = g_timeout_add(delayMs, onCheck, this);
}

void StatusItem::onWatcherAppeared(GDBusConnection* bus, const char*, const char* owner, void* p) {
  auto* self = static_cast<StatusItem*>(p);
  if (self->bus_) g_object_unref(self->bus_);
  self->bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  self->watcher_ = owner;
  self->armCheck(kFirstCheckMs);
}

void StatusItem::onWatcherVanished(GDBusConnection*, const char*, void* p) {
  auto* self = static_cast<StatusItem*>(p);
  self->watcher_.clear();
  if (self->check_) g_source_remove(self->check_);
  self->check_ = 0;
}

void StatusItem::onConnectionChanged(AppIndicator*, int connected, void* p) {
  auto* self = static_cast<StatusItem*>(p);
  if (!connected || !self->check_) return;
  g_source_remove(self->check_);
  self->check_ = 0;
}

int StatusItem::onCheck(void* p) {
  auto* self = static_cast<StatusItem*>(p);
  self->check_ = 0;
  gboolean connected = FALSE;
  g_object_get(self->indicator_, "connected", &connected, nullptr);
  if (connected || self->watcher_.empty()) return G_SOURCE_REMOVE;
  // Registered only once the library has put the item on the bus.
  g_dbus_connection_call(self->bus_, g_dbus_connection_get_unique_name(self->bus_),
                         self->path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, self->cancel_, onExported, self);
  return G_SOURCE_REMOVE;
}

void StatusItem::onExported(GObject* bus, GAsyncResult* result, void* p) {
  GError* error = nullptr;
  GVariant* id = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<StatusItem*>(p);
  gboolean connected = FALSE;
  g_object_get(self->indicator_, "connected", &connected, nullptr);
  if (connected || self->watcher_.empty()) {
  } else if (!id) {
    self->armCheck(std::min(self->checkDelayMs_ * 2, kLastCheckMs));
  } else {
    vlog.status("The status item had not registered with the panel after %u ms; registering it",
                self->checkDelayMs_);
    g_dbus_connection_call(self->bus_, self->watcher_.c_str(), "/StatusNotifierWatcher", kWatcher,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", self->path_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, self->cancel_, onRegistered,
                           nullptr);
  }
  if (id) g_variant_unref(id);
  if (error) g_error_free(error);
}

void StatusItem::onRegistered(GObject* bus, GAsyncResult* result, void*) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) g_variant_unref(reply);
  if (!error) return;
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    vlog.error("The panel refused the status item: %s", error->message);
  g_error_free(error);
}

void StatusItem::setImage(const SurfaceImage& image) {
  if (image.empty()) return;
  if (folder_.empty()) {
    // Owner-only: the host runs as the same user.
    gchar* dir = g_dir_make_tmp("qtm-status-XXXXXX", nullptr);
    if (!dir) {
      vlog.error("No folder for the status item's image");
      return;
    }
    folder_ = dir;
    g_free(dir);
    app_indicator_set_icon_theme_path(indicator_, folder_.c_str());
  }
  // A new name for each image, so that hosts load it again.
  const std::string name = "icon-" + std::to_string(++images_);
  const std::string file = folder_ + "/" + name + ".png";
  if (cairo_surface_write_to_png(image.surface(), file.c_str()) != CAIRO_STATUS_SUCCESS) {
    vlog.error("Could not write the status item's image");
    return;
  }
  refreshIconTheme();
  app_indicator_set_icon_full(indicator_, name.c_str(), app_indicator_get_title(indicator_));
  if (!imageFile_.empty()) g_unlink(imageFile_.c_str());
  imageFile_ = file;
}

// The tray icon the library falls back to looks the name up in GTK's icon
// theme, which lists a folder once and sees a new file only after a second's
// change of the folder's time: setting the search path again makes it look
// afresh. Our folder is put on that path here too: the library, looking for
// it there, reads past the end of the list when it is missing.
void StatusItem::refreshIconTheme() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** path = nullptr;
  gint n = 0;
  gtk_icon_theme_get_search_path(theme, &path, &n);
  std::vector<const gchar*> entries;
  bool present = false;
  for (gint i = 0; i < n; i++) {
    entries.push_back(path[i]);
    present |= folder_ == path[i];
  }
  if (!present) entries.push_back(folder_.c_str());
  gtk_icon_theme_set_search_path(theme, entries.data(), gint(entries.size()));
  g_strfreev(path);
}

void StatusItem::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  app_indicator_set_status(indicator_,
                           shown ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

void StatusItem::setToolTip(const char* text) {
  app_indicator_set_title(indicator_, text ? text : "");
}

std::unique_ptr<StatusItem> createStatusItem(GtkMenu* menu) {
  return std::make_unique<StatusItem>(menu);
}

void setStatusItemImage(StatusItem* item, const SurfaceImage& image) {
  if (item) item->setImage(image);
}

void setStatusItemToolTip(StatusItem* item, const char* text) {
  if (item) item->setToolTip(text);
}

void removeStatusItem(std::unique_ptr<StatusItem>& item) { item.reset(); }

void setDockBadge(const char* text) {
  const bool on = text && *text;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL || gtk_window_get_transient_for(w))
      continue;
    GObject* o = G_OBJECT(w);
    if (on) {
      if (!g_object_get_data(o, kTitleKey)) {
        const char* title = gtk_window_get_title(w);
        g_object_set_data_full(o, kTitleKey, g_strdup(title ? title : ""), g_free);
      }
      gtk_window_set_title(w, text);
      gtk_window_set_urgency_hint(w, !gtk_window_is_active(w));
      if (!g_object_get_data(o, kFocusKey)) {
        g_object_set_data(o, kFocusKey, GINT_TO_POINTER(1));
        g_signal_connect(w, "focus-in-event", G_CALLBACK(clearUrgency), nullptr);
      }
    } else {
      if (const char* title = static_cast<const char*>(g_object_get_data(o, kTitleKey))) {
        gtk_window_set_title(w, title);
        g_object_set_data(o, kTitleKey, nullptr);
      }
      gtk_window_set_urgency_hint(w, FALSE);
    }
  }
  g_list_free(toplevels);
}

}  // namespace ui
