/*
 * Draws a frame's background, rules or border with cairo and hosts its child widgets in a
 * MuiFixed. Adding or removing an element updates both the GTK container and the base class's own
 * list. A titled frame also has a label, whose rectangle is stored in titleFrame_ by
 * layoutChildren() and read by the container when it allocates. boxInsets() and draw() share the
 * same measurement of that label, so the border and the content stay in step.
 */
#include "mui/gtk/MuFrameGtk.h"

#include <gtk/gtk.h>

#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"
#include "ui/Colour.h"

namespace mui {

namespace {

// The gap between a titled frame's label and its border.
constexpr int kTitleGap = 4;

void setColour(cairo_t* cr, const char* name, const char* fallback) {
  plat::Rgb c = ui::colour(name, fallback).value_or(plat::Rgb{128, 128, 128});
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

}  // namespace

MuFrameGtk::MuFrameGtk(MuContainer* parent, const char* name, const char* label, uint32_t type)
    : MuFrame(parent, name, label, type) {
  GtkWidget* fixed = mui_fixed_new();
  setPeer(std::make_unique<MuCommonGtk>(this, fixed));
  if (type == kTitled && label && *label) {
    title_ = gtk_label_new(label);
    gtk_widget_set_halign(title_, GTK_ALIGN_START);
    // The container keeps this pointer rather than a copy, so later changes to titleFrame_ take
    // effect at the next allocation.
    setFixedFrame(title_, &titleFrame_);
    gtk_fixed_put(GTK_FIXED(fixed), title_, 0, 0);
    gtk_widget_show(title_);
  }
  g_signal_connect(fixed, "draw", G_CALLBACK(onDraw), this);
  mouse_ = std::make_unique<ui::MouseHandlerGtk>(static_cast<MuElement*>(this), fixed);
  notify_ = std::make_unique<ui::ViewNotifyCxx>(static_cast<ui::ViewNotify*>(this), fixed);
}

MuFrameGtk::~MuFrameGtk() {
  // Children go while the container's peer is still in place.
  deleteChildren();
  mouse_.reset();
  notify_.reset();
  if (GtkWidget* w = widget()) {
    g_signal_handlers_disconnect_by_data(w, this);
    // The label may outlive this object if something else holds it, so its pointer into
    // titleFrame_ is cleared.
    if (title_) setFixedFrame(title_, nullptr);
  }
  setPeer(nullptr);
}

GtkWidget* MuFrameGtk::widget() const {
  auto* c = static_cast<MuCommonGtk*>(peer());
  return c ? c->widget() : nullptr;
}

Rect MuFrameGtk::boxInsets() {
  if (frameType() != kTitled) return {};
  int h = 0;
  if (title_) gtk_widget_get_preferred_height(title_, nullptr, &h);
  // A label 17 high gives a top inset of 22: the label, the gap of 4 and the border's 1. Without a
  // label it is 5.
  return {1, h + kTitleGap + 1, 1, 1};
}

void MuFrameGtk::layoutChildren() {
  if (title_) {
    int h = 0, w = 0;
    gtk_widget_get_preferred_height(title_, nullptr, &h);
    gtk_widget_get_preferred_width(title_, nullptr, &w);
    titleFrame_ = {0, 0, w, h};
  }
  MuFrame::layoutChildren();
}

void MuFrameGtk::addChild(std::unique_ptr<MuElement> element) {
  // In the container before the first layout places it.
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element.get(), false) : nullptr;
  if (child && widget()) gtk_fixed_put(GTK_FIXED(widget()), child, 0, 0);
  MuFrame::addChild(std::move(element));
}

void MuFrameGtk::removeChild(MuElement* element) {
  GtkWidget* child = element ? MuCommonGtk::widgetOf(element, false) : nullptr;
  // GTK only removes a widget from its actual parent, so one that has been moved or detached is
  // left alone.
  if (child && widget() && gtk_widget_get_parent(child) == widget())
    gtk_container_remove(GTK_CONTAINER(widget()), child);
  MuFrame::removeChild(element);
}

void MuFrameGtk::refresh() {
  MuFrame::refresh();
  if (GtkWidget* w = widget()) gtk_widget_queue_draw(w);
}

void MuFrameGtk::draw(cairo_t* cr, int width, int height) {
  if (const char* bg = style().background.get()) {
    // Only the frame's own rectangle: the clip can reach over its siblings.
    setColour(cr, bg, "#808080");
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
  }
  setColour(cr, "disabledText", "#808080");
  switch (frameType()) {
    case kHeader:
      cairo_rectangle(cr, 0, height - 1, width, 1);
      break;
    case kFooter:
      cairo_rectangle(cr, 0, 0, width, 1);
      break;
    case kBordered:
      cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      return;
    case kTitled: {
      int top = boxInsets().top - 1;
      // With a top inset of 22, top is 21: in a frame 100 high the border runs from 21.5 to 99.5,
      // below the title.
      cairo_rectangle(cr, 0.5, top + 0.5, width - 1, height - top - 1);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      return;
    }
    default:
      return;
  }
  cairo_fill(cr);
}

int MuFrameGtk::onDraw(GtkWidget* widget, cairo_t* cr, MuFrameGtk* self) {
  self->draw(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  // FALSE lets GTK go on to draw the children over the frame.
  return FALSE;
}

}  // namespace mui
