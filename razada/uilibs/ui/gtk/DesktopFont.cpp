/*
 * Supplies the portable text code with the desktop's font name and screen resolution, read from
 * GTK.
 */
#include "ui/gtk/DesktopFont.h"

#include <gtk/gtk.h>

#include <string>

#include "ui/pango/AttrString.h"

namespace ui {

namespace {

// False leaves name as it was; true can come with an empty name.
bool gtkFontName(std::string& name) {
  // Before a display is open GTK has no settings.
  GtkSettings* settings = gdk_screen_get_default() ? gtk_settings_get_default() : nullptr;
  if (!settings) return false;
  gchar* font = nullptr;
  g_object_get(settings, "gtk-font-name", &font, nullptr);
  name = font ? font : "";
  g_free(font);
  return true;
}

double gtkScreenDpi() {
  // GDK itself also gives -1 when no resolution is set.
  GdkScreen* screen = gdk_screen_get_default();
  return screen ? gdk_screen_get_resolution(screen) : -1;
}

}  // namespace

void useGtkDesktopFont() { setDesktopFontSource({gtkFontName, gtkScreenDpi}); }

}  // namespace ui
