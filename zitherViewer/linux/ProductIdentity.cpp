#include "ProductIdentity.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <string>

#include "os/AppInfo.h"
#include "plat/LogSrc.h"
#include "plat/Resources.h"

namespace host {

static plat::LogSrc vlog("ProductIdentity");

// The sizes built into the program; the icon theme gets more
// (scripts/install-desktop).
static const int kWindowIconSizes[] = {16, 32, 48, 64, 128};

const char* productTitle() {
  const char* name = os::getAppDisplayNameRegistered(true);
  return name && name[0] ? name : "qtmconnect";
}

void applyProductIdentity() {
  gdk_set_program_class(kWindowClass);
  GList* icons = nullptr;
  for (int size : kWindowIconSizes) {
    const std::string name = std::string(kIconName) + "-" + std::to_string(size) + ".png";
    const plat::Resources::Entry e = plat::Resources::get(name.c_str());
    if (!e.data) {
      vlog.error("No built-in icon %s", name.c_str());
      continue;
    }
    GInputStream* in = g_memory_input_stream_new_from_data(e.data, e.size, nullptr);
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, &error);
    g_object_unref(in);
    if (!icon) {
      vlog.error("The built-in icon %s: %s", name.c_str(), error ? error->message : "unreadable");
      if (error) g_error_free(error);
      continue;
    }
    icons = g_list_append(icons, icon);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace host
