#include "mui/gtk/MuCommonGtk.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"
#include "mui/gtk/MuFixedGtk.h"
#include "plat/Assert.h"
#include "ui/gtk/Controls.h"

namespace mui {

MuCommonGtk::MuCommonGtk(MuElement* element, GtkWidget* widget, Rect insets)
    : element_(element), widget_(widget) {
  place_.insets = insets;
  g_object_ref_sink(widget_);
  // Elements start shown; a window's show_all must not show hidden ones.
  gtk_widget_show(widget_);
  gtk_widget_set_no_show_all(widget_, TRUE);
  setFixedFrame(widget_, &place_.frame);
  g_signal_connect(widget_, "destroy", G_CALLBACK(onDestroy), this);
}

MuCommonGtk::~MuCommonGtk() {
  GtkWidget* w = widget_;
  if (!w) return;
  widget_ = nullptr;
  g_signal_handlers_disconnect_by_func(w, reinterpret_cast<void*>(onDestroy), this);
  setFixedFrame(w, nullptr);
  gtk_widget_destroy(w);
  g_object_unref(w);
}

void MuCommonGtk::onDestroy(GtkWidget* w, MuCommonGtk* self) {
  self->widget_ = nullptr;
  g_signal_handlers_disconnect_by_func(w, reinterpret_cast<void*>(onDestroy), self);
  setFixedFrame(w, nullptr);
  g_object_unref(w);
}

void MuCommonGtk::setShown(bool shown) {
  if (widget_) gtk_widget_set_visible(widget_, shown);
}

bool MuCommonGtk::isShown() const { return widget_ && gtk_widget_get_visible(widget_); }

void MuCommonGtk::setEnabled(bool enabled) {
  // Only controls: GTK would disable a container's children with it.
  if (widget_ && !MUI_IS_FIXED(widget_)) gtk_widget_set_sensitive(widget_, enabled);
}

void MuCommonGtk::setFocus() {
  if (widget_ && gtk_widget_get_can_focus(widget_)) gtk_widget_grab_focus(widget_);
}

bool MuCommonGtk::hasFocus() const { return widget_ && ui::hasFocus(widget_); }

void MuCommonGtk::setToolTip(const char* text) {
  if (widget_) gtk_widget_set_tooltip_text(widget_, text);
}

void MuCommonGtk::placed() {
  if (!widget_) return;
  GtkWidget* parent = gtk_widget_get_parent(widget_);
  if (parent && MUI_IS_FIXED(parent)) {
    gtk_widget_queue_resize(widget_);
  } else {
    // Outside the toolkit's containers GTK places it: ask for the size.
    const Rect& f = place_.frame;
    gtk_widget_set_size_request(widget_, f.right - f.left, f.bottom - f.top);
  }
}

void MuCommonGtk::setSize(Size size) {
  Rect was = place_.frame;
  place_.setSize(size);
  // Layouts set every child's size on each pass: only changes cost GTK work.
  if (place_.frame != was) placed();
}

Size MuCommonGtk::size() const {
  const Rect& i = place_.insets;
  if (!widget_) return {-(i.left + i.right), -(i.top + i.bottom)};
  return place_.size();
}

void MuCommonGtk::setPosition(Point pos) {
  Rect was = place_.frame;
  place_.setPosition(pos);
  if (widget_) {
    GtkWidget* parent = gtk_widget_get_parent(widget_);
    PLAT_ASSERT_WARN(!parent || MUI_IS_FIXED(parent));
  }
  if (place_.frame != was) placed();
}

Point MuCommonGtk::position() const {
  Point offset = element_->parent() ? element_->parent()->contentOffset() : Point{};
  Point own = widget_ ? place_.position() : Point{place_.insets.left, place_.insets.top};
  return {own.x + offset.x, own.y + offset.y};
}

int32_t MuCommonGtk::textWidth(int32_t height) { return spaceWidth(measurer_, element_, height); }

int32_t MuCommonGtk::textHeight(int32_t width) { return spaceHeight(measurer_, element_, width); }

void MuCommonGtk::scrollToVisible(Rect rect) {
  if (!widget_) return;
  // The nearest scrolled window: bring the rectangle into its view.
  GtkWidget* sw = gtk_widget_get_ancestor(widget_, GTK_TYPE_SCROLLED_WINDOW);
  if (!sw) return;
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(sw));
  if (GTK_IS_VIEWPORT(content)) content = gtk_bin_get_child(GTK_BIN(content));
  int x = 0, y = 0;
  if (!content ||
      !gtk_widget_translate_coordinates(widget_, content, rect.left + place_.insets.left,
                                        rect.top + place_.insets.top, &x, &y))
    return;
  auto bring = [](GtkAdjustment* a, double start, double end) {
    double value = gtk_adjustment_get_value(a), page = gtk_adjustment_get_page_size(a);
    if (end > value + page) value = end - page;
    if (start < value) value = start;
    gtk_adjustment_set_value(a, value);
  };
  GtkScrolledWindow* s = GTK_SCROLLED_WINDOW(sw);
  bring(gtk_scrolled_window_get_hadjustment(s), x, x + rect.right - rect.left);
  bring(gtk_scrolled_window_get_vadjustment(s), y, y + rect.bottom - rect.top);
}

void MuCommonGtk::invalidate(Rect rect) {
  if (widget_)
    gtk_widget_queue_draw_area(widget_, rect.left + place_.insets.left,
                               rect.top + place_.insets.top, rect.right - rect.left,
                               rect.bottom - rect.top);
}

GtkWidget* MuCommonGtk::widgetOf(MuElement* element, bool must) {
  PLAT_ASSERT(element);
  auto* c = dynamic_cast<MuCommonGtk*>(element->peer());
  bool assertCommon = must;
  PLAT_ASSERT(!assertCommon || c);
  return c ? c->widget() : nullptr;
}

MuElement* MuCommonGtk::elementForWidget(MuElement* root, GtkWidget* widget) {
  if (widgetOf(root, false) == widget && widget) return root;
  auto* container = dynamic_cast<MuContainer*>(root);
  if (!container) return nullptr;
  int32_t n = container->childCount();
  for (int32_t i = 0; i < n; ++i) {
    MuElement* c = container->childAt(i);
    if (MuElement* found = c ? elementForWidget(c, widget) : nullptr) return found;
  }
  return nullptr;
}

}  // namespace mui
