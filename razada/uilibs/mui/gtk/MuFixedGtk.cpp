#include "mui/gtk/MuFixedGtk.h"

#include <algorithm>

struct _MuiFixed {
  GtkFixed parent;
};

G_DEFINE_TYPE(MuiFixed, mui_fixed, GTK_TYPE_FIXED)

namespace {

GQuark floatingQuark() {
  static GQuark q = g_quark_from_static_string("mui-floating");
  return q;
}

GQuark frameQuark() {
  static GQuark q = g_quark_from_static_string("mui-frame");
  return q;
}

// Each shown child with the rectangle it is to have: its frame, or its
// natural size at the origin. GTK wants each child measured before it is
// placed, so every child is.
template <class F>
void forEachPlaced(GtkWidget* widget, F&& f) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* c = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(c)) continue;
    GtkRequisition minimum, natural;
    gtk_widget_get_preferred_size(c, &minimum, &natural);
    const mui::Rect* frame = mui::fixedFrame(c);
    f(c, frame ? *frame : mui::Rect{0, 0, natural.width, natural.height}, minimum);
  }
  g_list_free(children);
}

// The bounding box of the children's frames.
void extent(GtkWidget* widget, int* width, int* height) {
  *width = 0;
  *height = 0;
  forEachPlaced(widget, [&](GtkWidget* c, const mui::Rect& r, const GtkRequisition&) {
    if (g_object_get_qdata(G_OBJECT(c), floatingQuark())) return;
    *width = std::max(*width, r.right);
    *height = std::max(*height, r.bottom);
  });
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
  forEachPlaced(widget, [&](GtkWidget* c, const mui::Rect& r, const GtkRequisition& minimum) {
    // GTK's controls cannot draw in less than their minimum: a frame smaller
    // than that (a layout not yet sized) lets them overhang it. A wrapping
    // text's minimum height is that of its narrowest width, so it is asked
    // again for the width it gets.
    const int width = std::max(minimum.width, r.right - r.left);
    int minHeight = minimum.height;
    if (gtk_widget_get_request_mode(c) == GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH)
      gtk_widget_get_preferred_height_for_width(c, width, &minHeight, nullptr);
    GtkAllocation a{dx + r.left, dy + r.top, width, std::max(minHeight, r.bottom - r.top)};
    gtk_widget_size_allocate(c, &a);
  });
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

void setFixedFloating(GtkWidget* child, bool floating) {
  g_object_set_qdata(G_OBJECT(child), floatingQuark(), floating ? child : nullptr);
}

const Rect* fixedFrame(GtkWidget* child) {
  return static_cast<const Rect*>(g_object_get_qdata(G_OBJECT(child), frameQuark()));
}

}  // namespace mui
