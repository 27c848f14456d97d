#include "mui/gtk/MuFixedGtk.h"

#include <algorithm>

struct _MuiFixed {
  GtkFixed parent;
};

G_DEFINE_TYPE(MuiFixed, mui_fixed, GTK_TYPE_FIXED)

namespace {

GQuark frameQuark() {
  static GQuark q = g_quark_from_static_string("mui-frame");
  return q;
}

// The bounding box of the children's frames.
void extent(GtkWidget* widget, int* width, int* height) {
  *width = 0;
  *height = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* c = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(c)) continue;
    GtkRequisition natural;
    gtk_widget_get_preferred_size(c, nullptr, &natural);
    const mui::Rect* f = mui::fixedFrame(c);
    *width = std::max(*width, f ? f->right : natural.width);
    *height = std::max(*height, f ? f->bottom : natural.height);
  }
  g_list_free(children);
}

void preferredWidth(GtkWidget* widget, int* minimum, int* natural) {
  int h;
  extent(widget, minimum, &h);
  *natural = *minimum;
}

void preferredHeight(GtkWidget* widget, int* minimum, int* natural) {
  int w;
  extent(widget, &w, minimum);
  *natural = *minimum;
}

void sizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  bool own = gtk_widget_get_has_window(widget);
  if (own && gtk_widget_get_realized(widget))
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                           allocation->width, allocation->height);
  int dx = own ? 0 : allocation->x, dy = own ? 0 : allocation->y;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* c = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(c)) continue;
    // GTK wants each child measured before it is placed.
    GtkRequisition natural;
    gtk_widget_get_preferred_size(c, nullptr, &natural);
    GtkAllocation a{dx, dy, natural.width, natural.height};
    if (const mui::Rect* f = mui::fixedFrame(c))
      a = {dx + f->left, dy + f->top, std::max(0, f->right - f->left),
           std::max(0, f->bottom - f->top)};
    gtk_widget_size_allocate(c, &a);
  }
  g_list_free(children);
}

}  // namespace

static void mui_fixed_class_init(MuiFixedClass* klass) {
  GtkWidgetClass* w = GTK_WIDGET_CLASS(klass);
  w->get_preferred_width = preferredWidth;
  w->get_preferred_height = preferredHeight;
  w->size_allocate = sizeAllocate;
}

static void mui_fixed_init(MuiFixed* self) {
  // A window of its own: it receives the pointer events of its area.
  gtk_widget_set_has_window(GTK_WIDGET(self), TRUE);
}

GtkWidget* mui_fixed_new(void) { return GTK_WIDGET(g_object_new(MUI_TYPE_FIXED, nullptr)); }

namespace mui {

void setFixedFrame(GtkWidget* child, const Rect* frame) {
  g_object_set_qdata(G_OBJECT(child), frameQuark(), const_cast<Rect*>(frame));
}

const Rect* fixedFrame(GtkWidget* child) {
  return static_cast<const Rect*>(g_object_get_qdata(G_OBJECT(child), frameQuark()));
}

}  // namespace mui
