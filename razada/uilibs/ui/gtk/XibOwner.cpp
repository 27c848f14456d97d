#include "ui/gtk/XibOwner.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Resources.h"

namespace ui {

namespace {

plat::LogSrc vlog("XibOwner");

void connectHandler(GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler,
                    GObject*, GConnectFlags, gpointer data) {
  auto* target = static_cast<ActionTarget*>(data);
  if (!std::strcmp(handler, "action"))
    target->bind(object, signal, false);
  else if (!std::strcmp(handler, "doubleAction"))
    target->bind(object, signal, true);
  else
    vlog.error("Unknown handler %s for %s", handler, signal);
}

}  // namespace

GtkBuilder* loadXib(const char* name, ActionTarget& owner) {
  const std::string file = std::string(name ? name : "") + ".ui";
  const plat::Resources::Entry e = plat::Resources::get(file.c_str());
  GtkBuilder* builder = gtk_builder_new();
  GError* error = nullptr;
  if (!e.data || !gtk_builder_add_from_string(builder, reinterpret_cast<const char*>(e.data),
                                              e.size, &error)) {
    if (error) {
      vlog.error("%s: %s", file.c_str(), error->message);
      g_error_free(error);
    }
    g_object_unref(builder);
    throw plat::ExceptionFmt("Could not load %s XIB resource", name ? name : "");
  }
  gtk_builder_connect_signals_full(builder, connectHandler, &owner);
  return builder;
}

XibOwner::XibOwner(ActionCallback* callback, const char* name) : target_(callback) {
  if (name) builder_ = loadXib(name, target_);
}

XibOwner::~XibOwner() {
  if (!builder_) return;
  // The builder holds every object but the top-level windows, which GTK
  // keeps until they are destroyed.
  GSList* objects = gtk_builder_get_objects(builder_);
  for (GSList* o = objects; o; o = o->next)
    if (GTK_IS_WINDOW(o->data) && gtk_widget_is_toplevel(GTK_WIDGET(o->data)))
      gtk_widget_destroy(GTK_WIDGET(o->data));
  g_slist_free(objects);
  g_object_unref(builder_);
}

GObject* XibOwner::object(const char* id) const {
  return builder_ && id ? gtk_builder_get_object(builder_, id) : nullptr;
}

}  // namespace ui
