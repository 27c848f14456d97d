/*
 * Puts the panes' widgets into one MuiFixed and paints the dividers itself in the gaps between
 * them. The base class keeps the panes and computes the divider positions; this code mirrors each
 * added or removed pane in the GTK container and asks for a redraw when the layout or a pane's
 * visibility changes. The cursor follows from hover and drag calls, with resizeCursor_ remembering
 * the last one set.
 */
#include "mui/gtk/MuSplitterGtk.h"

#include <gtk/gtk.h>

#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"
#include "plat/LogSrc.h"
#include "ui/Colour.h"
#include "ui/Guarded.h"

namespace mui {

namespace {

plat::LogSrc vlog("MuSplitter");

void setColour(cairo_t* cr, const char* name) {
  // An unknown colour name gives mid grey.
  plat::Rgb c = ui::colour(name, "#808080").value_or(plat::Rgb{128, 128, 128});
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

}  // namespace

MuSplitterGtk::MuSplitterGtk(MuContainer* parent, const char* name, uint32_t orientation,
                             uint32_t dividerStyle, bool keepPaneSizes)
    : MuSplitter(parent, name, orientation, dividerStyle, keepPaneSizes) {
  GtkWidget* fixed = mui_fixed_new();
  setPeer(std::make_unique<MuCommonGtk>(this, fixed));
  mouse_ = std::make_unique<ui::MouseHandlerGtk>(static_cast<MuElement*>(this), fixed);
  notify_ = std::make_unique<ui::ViewNotifyCxx>(static_cast<ui::ViewNotify*>(this), fixed);
  g_signal_connect(fixed, "draw", G_CALLBACK(onDraw), this);
}

MuSplitterGtk::~MuSplitterGtk() {
  // The panes' widgets leave the container while it exists.
  deleteChildren();
  if (GtkWidget* w = widget()) g_signal_handlers_disconnect_by_data(w, this);
  mouse_.reset();
  notify_.reset();
  setPeer(nullptr);
}

GtkWidget* MuSplitterGtk::widget() const { return static_cast<MuCommonGtk*>(peer())->widget(); }

void MuSplitterGtk::addChild(std::unique_ptr<MuElement> element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element.get(), false) : nullptr;
  // The place 0, 0 is provisional until the panes are laid out. The widget is fetched before the
  // element's ownership moves to the base class.
  if (child && widget()) gtk_fixed_put(GTK_FIXED(widget()), child, 0, 0);
  MuSplitter::addChild(std::move(element));
}

void MuSplitterGtk::removeChild(MuElement* element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element, false) : nullptr;
  // Checks the parent because GTK complains when asked to remove a widget that is not in the
  // container.
  if (child && widget() && gtk_widget_get_parent(child) == widget())
    gtk_container_remove(GTK_CONTAINER(widget()), child);
  MuSplitter::removeChild(element);
}

void MuSplitterGtk::setPaneShown(bool shown, int32_t index) {
  MuSplitter::setPaneShown(shown, index);
  // The dividers are paint and not widgets, so GTK does not redraw them by itself when a pane
  // comes or goes.
  if (GtkWidget* w = widget()) gtk_widget_queue_draw(w);
}

void MuSplitterGtk::layoutChildren() {
  MuSplitter::layoutChildren();
  if (GtkWidget* w = widget()) gtk_widget_queue_draw(w);
}

void MuSplitterGtk::showCursor(bool resize) {
  if (resize == resizeCursor_) return;
  GtkWidget* w = widget();
  GdkWindow* window = w ? gtk_widget_get_window(w) : nullptr;
  // Before the widget is realized there is no window; resizeCursor_ stays unchanged, so a later
  // call tries again.
  if (!window) return;
  resizeCursor_ = resize;
  GdkCursor* cursor =
      resize ? gdk_cursor_new_from_name(gdk_window_get_display(window),
                                        orientation() == kSideBySide ? "ew-resize" : "ns-resize")
             : nullptr;
  // A null cursor brings back the parent window's. The window keeps its own reference, so ours is
  // dropped below.
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
}

void MuSplitterGtk::beginDrag() { showCursor(true); }

void MuSplitterGtk::endDrag() { showCursor(false); }

void MuSplitterGtk::hover(Point point) {
  // Only the coordinate along the split matters; a negative index means no divider is there.
  showCursor(dividerAt(orientation() == kSideBySide ? point.x : point.y) >= 0);
}

void MuSplitterGtk::drawDividers(cairo_t* cr, int extent) {
  // A divider follows each pane but the last: three panes have dividers 0 and 1.
  for (int32_t i = 0; i + 1 < childCount(); ++i) {
    int32_t at = dividerPos(i), w = dividerWidth(i);
    if (!w) continue;
    auto fill = [&](double from, double width) {
      if (orientation() == kSideBySide)
        cairo_rectangle(cr, from, 0, width, extent);
      else
        cairo_rectangle(cr, 0, from, extent, width);
      cairo_fill(cr);
    };
    setColour(cr, "disabledText");
    if (dividerStyle() != 2) {
      fill(at, w);
      continue;
    }
    // Style 2 has a light line on both sides. For a divider at 100 with width 6, the middle covers
    // 101 to 104 and the edges lie at 100 and 105.
    fill(at + 1, w - 2);
    setColour(cr, "contentBg");
    fill(at, 1);
    fill(at + w - 1, 1);
  }
}

int MuSplitterGtk::onDraw(GtkWidget* widget, cairo_t* cr, MuSplitterGtk* self) {
  // The dividers' length, measured across the direction of the split.
  int extent = self->orientation() == kSideBySide ? gtk_widget_get_allocated_height(widget)
                                                  : gtk_widget_get_allocated_width(widget);
  ui::guarded(vlog, "splitter draw", [&] { self->drawDividers(cr, extent); });
  // Lets the container's own drawing go on, which paints the panes; TRUE would leave them out.
  return FALSE;
}

}  // namespace mui
