#include "ui/gtk/Controls.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>

#include "ui/gtk/Drawing.h"
#include "ui/gtk/Screens.h"

namespace ui {

namespace {

// The room a scroll bar takes beside the content.
int barRoom(GtkScrolledWindow* view, bool vertical) {
  if (gtk_scrolled_window_get_overlay_scrolling(view)) return 0;
  GtkWidget* bar = vertical ? gtk_scrolled_window_get_vscrollbar(view)
                            : gtk_scrolled_window_get_hscrollbar(view);
  if (!bar) return 0;
  int minimum = 0, natural = 0;
  if (vertical)
    gtk_widget_get_preferred_width(bar, &minimum, &natural);
  else
    gtk_widget_get_preferred_height(bar, &minimum, &natural);
  return natural;
}

// The frame around the content: border and padding of the window's node.
GtkBorder frameOf(GtkScrolledWindow* view) {
  GtkBorder total{0, 0, 0, 0};
  if (gtk_scrolled_window_get_shadow_type(view) == GTK_SHADOW_NONE) return total;
  GtkStyleContext* context = gtk_widget_get_style_context(GTK_WIDGET(view));
  const GtkStateFlags state = gtk_style_context_get_state(context);
  GtkBorder border, padding;
  gtk_style_context_get_border(context, state, &border);
  gtk_style_context_get_padding(context, state, &padding);
  total.left = static_cast<gint16>(border.left + padding.left);
  total.right = static_cast<gint16>(border.right + padding.right);
  total.top = static_cast<gint16>(border.top + padding.top);
  total.bottom = static_cast<gint16>(border.bottom + padding.bottom);
  return total;
}

DSize extra(GtkScrolledWindow* view, bool horizontal, bool vertical) {
  const GtkBorder f = frameOf(view);
  return DSize{static_cast<double>(f.left + f.right + (vertical ? barRoom(view, true) : 0)),
               static_cast<double>(f.top + f.bottom + (horizontal ? barRoom(view, false) : 0))};
}

// GTK measures hidden widgets as 0 by 0: a hidden one is shown for the
// measure, and hidden again before the loop turns.
DSize naturalSize(GtkWidget* widget) {
  const bool hidden = !gtk_widget_get_visible(widget);
  if (hidden) gtk_widget_set_visible(widget, TRUE);
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(widget, &minimum, &natural);
  if (hidden) gtk_widget_set_visible(widget, FALSE);
  return DSize{static_cast<double>(natural.width), static_cast<double>(natural.height)};
}

// The natural size of a widget made only to be measured.
DSize measureOnce(GtkWidget* widget) {
  g_object_ref_sink(widget);
  const DSize size = naturalSize(widget);
  gtk_widget_destroy(widget);
  g_object_unref(widget);
  return size;
}

struct ImageButtonImages {
  SurfaceImage image;
  SurfaceImage alternate;
};

gboolean drawImageButton(GtkWidget* area, cairo_t* cr, gpointer data) {
  const auto* images = static_cast<const ImageButtonImages*>(data);
  GtkWidget* button = gtk_widget_get_parent(area);
  const bool pressed = button && (gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_ACTIVE);
  const SurfaceImage& shown =
      pressed && !images->alternate.empty() ? images->alternate : images->image;
  const DRect all{0, 0, static_cast<double>(gtk_widget_get_allocated_width(area)),
                  static_cast<double>(gtk_widget_get_allocated_height(area))};
  drawImageInRect(cr, shown, all, 1.0);
  return FALSE;
}

bool visibleFrame(GtkWindow* w, GdkRectangle& frame) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  if (!g || !gtk_widget_get_visible(GTK_WIDGET(w)) || !gtk_widget_get_mapped(GTK_WIDGET(w)))
    return false;
  gdk_window_get_frame_extents(g, &frame);
  return true;
}

}  // namespace

DSize scrollContentSize(GtkScrolledWindow* view, bool horizontal, bool vertical, DSize frame) {
  if (!view) return DSize();
  const DSize e = extra(view, horizontal, vertical);
  return DSize{frame.width - e.width, frame.height - e.height};
}

DSize scrollFrameSize(GtkScrolledWindow* view, bool horizontal, bool vertical, DSize content) {
  if (!view) return DSize();
  const DSize e = extra(view, horizontal, vertical);
  return DSize{content.width + e.width, content.height + e.height};
}

void disableElasticScrolling(GtkScrolledWindow* view) {
  if (view) gtk_scrolled_window_set_kinetic_scrolling(view, FALSE);
}

DSize sizeToFit(GtkWidget* widget, bool restore) {
  if (!widget) return DSize();
  gint width = -1, height = -1;
  gtk_widget_get_size_request(widget, &width, &height);
  gtk_widget_set_size_request(widget, -1, -1);
  const DSize fitted = naturalSize(widget);
  if (restore)
    gtk_widget_set_size_request(widget, width, height);
  else
    gtk_widget_set_size_request(widget, static_cast<gint>(fitted.width),
                                static_cast<gint>(fitted.height));
  return fitted;
}

DSize defaultTextFieldSize() { return measureOnce(gtk_entry_new()); }

DSize defaultButtonSize(int buttonType, int) {
  if (buttonType == kButtonTypeSwitch) return measureOnce(gtk_check_button_new_with_label(""));
  if (buttonType == kButtonTypeRadio)
    return measureOnce(gtk_radio_button_new_with_label(nullptr, ""));
  return measureOnce(gtk_button_new_with_label(""));
}

GtkWidget* makeImageButton(const SurfaceImage& image, const SurfaceImage& alternate,
                           const char* tooltip) {
  GtkWidget* button = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // The button is the image's size: no padding, border or minimum.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "button { padding: 0; border-width: 0; min-width: 0; min-height: 0; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, image.size().x, image.size().y);
  auto* images = new ImageButtonImages{image, alternate};
  g_object_set_data_full(G_OBJECT(area), "ui-images", images,
                         [](gpointer p) { delete static_cast<ImageButtonImages*>(p); });
  g_signal_connect(area, "draw", G_CALLBACK(drawImageButton), images);
  gtk_container_add(GTK_CONTAINER(button), area);
  gtk_widget_show(area);
  if (tooltip) gtk_widget_set_tooltip_text(button, tooltip);
  return button;
}

bool hasFocus(GtkWidget* widget) {
  if (!widget) return false;
  if (gtk_widget_is_focus(widget)) return true;
  if (!GTK_IS_COMBO_BOX(widget)) return false;
  if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) {
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget));
    return entry && gtk_widget_is_focus(entry);
  }
  // A drop-down without an entry takes the focus on a button of its own.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  return focus && gtk_widget_is_ancestor(focus, widget);
}

void endFieldEditing(GtkWindow* window) {
  if (!window) return;
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus && GTK_IS_ENTRY(focus)) gtk_window_set_focus(window, nullptr);
}

bool isFullKeyboardAccess() { return true; }

bool isMouseInChildWindow(const GdkEvent* event, GtkWindow* window, GType type) {
  gdouble x = 0, y = 0;
  if (!event || !window || !gdk_event_get_root_coords(event, &x, &y)) return false;
  bool found = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !found; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    GdkRectangle frame;
    if (gtk_window_get_transient_for(w) != window || !G_TYPE_CHECK_INSTANCE_TYPE(w, type) ||
        !visibleFrame(w, frame))
      continue;
    found = x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
  }
  g_list_free(toplevels);
  return found;
}

bool hasDialogUp(GtkWindow* window) {
  if (!window) return false;
  bool found = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !found; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    found = gtk_window_get_transient_for(w) == window && gtk_widget_get_visible(GTK_WIDGET(w));
  }
  g_list_free(toplevels);
  return found;
}

GdkEvent* mouseEventForWindow(const GdkEvent* event, GtkWindow* window) {
  gdouble rx = 0, ry = 0;
  if (!event || !window || !gdk_event_get_root_coords(event, &rx, &ry)) return nullptr;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
  if (!target) return nullptr;
  gint ox = 0, oy = 0;
  gdk_window_get_origin(target, &ox, &oy);
  const double x = rx - ox, y = ry - oy;
  GdkEvent* copy = gdk_event_copy(event);
  switch (copy->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      copy->button.x = x;
      copy->button.y = y;
      break;
    case GDK_MOTION_NOTIFY:
      copy->motion.x = x;
      copy->motion.y = y;
      break;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
      copy->crossing.x = x;
      copy->crossing.y = y;
      break;
    case GDK_SCROLL:
      copy->scroll.x = x;
      copy->scroll.y = y;
      break;
    default:
      gdk_event_free(copy);
      return nullptr;
  }
  if (copy->any.window) g_object_unref(copy->any.window);
  copy->any.window = GDK_WINDOW(g_object_ref(target));
  return copy;
}

int eventSubtype(const GdkEvent* event) {
  GdkDevice* device = event ? gdk_event_get_source_device(event) : nullptr;
  return device ? static_cast<int>(gdk_device_get_source(device)) : -1;
}

SurfaceImage iconForFile(const char* path, int size) {
  if (!path || size <= 0) return SurfaceImage();
  GtkIconTheme* theme = gdk_screen_get_default() ? gtk_icon_theme_get_default() : nullptr;
  if (!theme) return SurfaceImage();
  GIcon* icon = nullptr;
  GFile* file = g_file_new_for_path(path);
  if (GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON,
                                          G_FILE_QUERY_INFO_NONE, nullptr, nullptr)) {
    if (GIcon* own = g_file_info_get_icon(info)) icon = G_ICON(g_object_ref(own));
    g_object_unref(info);
  }
  g_object_unref(file);
  if (!icon) {
    // No such file: the icon of what its name says it holds.
    gchar* type = g_content_type_guess(path, nullptr, 0, nullptr);
    icon = g_content_type_get_icon(type);
    g_free(type);
  }
  SurfaceImage out;
  GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon_for_scale(theme, icon, size, backingScale(),
                                                               GTK_ICON_LOOKUP_FORCE_SIZE);
  g_object_unref(icon);
  if (!info) return out;
  if (cairo_surface_t* s = gtk_icon_info_load_surface(info, nullptr, nullptr)) {
    out = SurfaceImage(s, plat::Point(size, size));
    cairo_surface_destroy(s);
  }
  g_object_unref(info);
  return out;
}

void activateApp() {
  GtkWindow* chosen = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !chosen; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) chosen = GTK_WINDOW(l->data);
  for (GList* l = toplevels; l && !chosen; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL && !gtk_window_get_transient_for(w) &&
        gtk_widget_get_visible(GTK_WIDGET(w)))
      chosen = w;
  }
  g_list_free(toplevels);
  if (chosen) activateWindow(chosen);
}

void activateWindow(GtkWindow* window) {
  if (!window) return;
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
  // A present with the server's time is not refused as focus stealing.
  if (g && GDK_IS_X11_WINDOW(g))
    gtk_window_present_with_time(window, gdk_x11_get_server_time(g));
  else
    gtk_window_present(window);
}

}  // namespace ui
