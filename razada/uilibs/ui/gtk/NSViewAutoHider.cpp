/*
 * Follows the pointer through the application's event filter and slides a widget in or out when
 * the pointer crosses into the widget or onto its parent. The base class does the sliding and
 * reaches the GTK side through the size and position methods here. setParent ties widget, parent
 * and filter together, and events count only while there is a realised parent. The latest region
 * is remembered, so a slide is considered only when it changes.
 */
#include "ui/gtk/NSViewAutoHider.h"

#include <gtk/gtk.h>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/Screens.h"

namespace ui {

namespace {

plat::LogSrc vlog("NSViewAutoHider");

constexpr GdkEventMask kPointerEvents = static_cast<GdkEventMask>(
    GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);

plat::Point allocatedSize(GtkWidget* w) {
  if (!w) return plat::Point();
  return plat::Point(gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
}

DRect screenRectOf(GtkWidget* w) {
  const plat::Point s = allocatedSize(w);
  return viewRectToScreen(w, DRect{0, 0, static_cast<double>(s.x), static_cast<double>(s.y)});
}

// The parent's top-level window reports pointer motion, so that moving
// between widgets without windows of their own is seen.
void watchPointer(GtkWidget* parent) {
  // Returns the topmost ancestor even if that is no window, hence the test. Nothing is set up for
  // a parent not yet inside a window.
  GtkWidget* top = gtk_widget_get_toplevel(parent);
  if (!gtk_widget_is_toplevel(top)) return;
  if (GdkWindow* w = gtk_widget_get_window(top))
    gdk_window_set_events(w, static_cast<GdkEventMask>(gdk_window_get_events(w) | kPointerEvents));
  else
    gtk_widget_add_events(top, kPointerEvents);
}

}  // namespace

NSViewAutoHider::NSViewAutoHider(GtkWidget* view, int edge, int visiblePart,
                                 AutoHider::Callback* callback)
    : AutoHider(edge, visiblePart, callback), view_(view) {
  PLAT_ASSERT(view_);
  // Takes over a floating reference or adds one, so the widget survives being removed from a
  // container.
  g_object_ref_sink(view_);
  setWidget(this);
}

NSViewAutoHider::~NSViewAutoHider() {
  // The filter goes first, so no event reaches an object half taken down.
  install(false);
  if (GtkWidget* p = gtk_widget_get_parent(view_)) gtk_container_remove(GTK_CONTAINER(p), view_);
  if (parent_)
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  g_object_unref(view_);
}

void NSViewAutoHider::setParent(GtkWidget* parent) {
  PLAT_ASSERT(!parent || GTK_IS_FIXED(parent) || GTK_IS_LAYOUT(parent));
  // The old parent is let go completely before the new one is stored: filter, containment, then
  // the weak pointer, which is registered on the address of parent_.
  install(false);
  if (GtkWidget* p = gtk_widget_get_parent(view_)) gtk_container_remove(GTK_CONTAINER(p), view_);
  if (parent_)
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  parent_ = parent;
  // Starts as outside, so the first event over the new parent or the widget counts as a crossing.
  region_ = 0;
  if (!parent_) return;
  g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  if (GTK_IS_LAYOUT(parent_))
    gtk_layout_put(GTK_LAYOUT(parent_), view_, 0, 0);
  else
    gtk_fixed_put(GTK_FIXED(parent_), view_, 0, 0);
  watchPointer(parent_);
  install(true);
  updatePosition();
}

void NSViewAutoHider::update() {
  if (parent_) updatePosition();
}

bool NSViewAutoHider::isAttached() const { return gtk_widget_get_parent(view_) != nullptr; }

void NSViewAutoHider::setPosition(plat::Point position) {
  // The widget may have been moved to another container meanwhile, and GTK can move only a
  // container's own child.
  if (!parent_ || gtk_widget_get_parent(view_) != parent_) return;
  if (GTK_IS_LAYOUT(parent_))
    gtk_layout_move(GTK_LAYOUT(parent_), view_, position.x, position.y);
  else
    gtk_fixed_move(GTK_FIXED(parent_), view_, position.x, position.y);
}

plat::Point NSViewAutoHider::size() const {
  // Before it is realised, the size it asks for.
  if (gtk_widget_get_realized(view_)) return allocatedSize(view_);
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(view_, &minimum, &natural);
  return plat::Point(natural.width, natural.height);
}

plat::Point NSViewAutoHider::parentSize() const { return allocatedSize(parent_); }

int NSViewAutoHider::regionOf(double x, double y) const {
  const DPoint p{x, y};
  // Tested first because the widget lies over the parent, and a point in both must count as the
  // widget.
  if (screenRectOf(view_).contains(p)) return 2;
  return screenRectOf(parent_).contains(p) ? 1 : 0;
}

bool NSViewAutoHider::filterEvent(GdkEvent* event) {
  if (!parent_ || !gtk_widget_get_realized(parent_)) return false;
  if (event->type != GDK_MOTION_NOTIFY && event->type != GDK_ENTER_NOTIFY &&
      event->type != GDK_LEAVE_NOTIFY)
    return false;
  gdouble x = 0, y = 0;
  // Root coordinates, since the event may belong to any window and both areas are compared on the
  // screen.
  if (!gdk_event_get_root_coords(event, &x, &y)) return false;
  // Only crossings into the widget or the parent count, as the edges of
  // the two areas would report them.
  const int region = regionOf(x, y);
  if (region == region_) return false;
  region_ = region;
  // Leaving is recorded but slides nothing. With the widget showing, 2 to 0 and back to 2 changes
  // nothing, while 2 to 1 slides it out.
  if (region == 0) return false;
  const bool inside = region == 2;
  if (inside != showing()) guarded(vlog, "Sliding", [&] { slide(inside, -1); });
  return false;
}

}  // namespace ui
