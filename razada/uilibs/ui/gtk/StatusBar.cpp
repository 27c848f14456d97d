#include "ui/gtk/StatusBar.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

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

StatusItem::StatusItem(GtkMenu* menu) : id_(nextId()) {
  indicator_ = app_indicator_new(id_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (menu) app_indicator_set_menu(indicator_, menu);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

StatusItem::~StatusItem() {
  // Hosts hide a passive item; the bus object goes with the indicator.
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator_);
  if (!imageFile_.empty()) g_unlink(imageFile_.c_str());
  if (!folder_.empty()) g_rmdir(folder_.c_str());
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
  app_indicator_set_icon_full(indicator_, name.c_str(), app_indicator_get_title(indicator_));
  if (!imageFile_.empty()) g_unlink(imageFile_.c_str());
  imageFile_ = file;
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
