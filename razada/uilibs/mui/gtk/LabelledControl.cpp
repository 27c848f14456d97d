#include "mui/gtk/LabelledControl.h"

#include <gtk/gtk.h>

#include <cmath>

#include "mui/LabelledLayout.h"
#include "mui/Mui.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"
#include "plat/Assert.h"
#include "ui/pango/AttrString.h"

namespace mui {

namespace {

ui::AttrString labelText(GtkWidget* label) {
  return ui::AttrString(gtk_label_get_text(GTK_LABEL(label)), plat::Markup::Style(), nullptr);
}

struct WrapContext {
  ui::TextMeasure* measurer;
  const ui::AttrString* text;
};

int32_t wrappedHeight(const void* c, int32_t width) {
  auto* w = static_cast<const WrapContext*>(c);
  return w->measurer->heightForWidth(*w->text, width, 0);
}

}  // namespace

LabelledControl::LabelledControl(const char* label, GtkWidget* control)
    : container_(mui_fixed_new()), notify_(this, nullptr) {
  g_object_ref_sink(container_);
  notify_.watch(container_);
  if (label) {
    // Held until this goes: the container may be destroyed first.
    label_ = GTK_WIDGET(g_object_ref_sink(gtk_label_new(label)));
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_widget_show(label_);
    setFixedFrame(label_, &labelFrame_);
    gtk_fixed_put(GTK_FIXED(container_), label_, 0, 0);
  }
  if (control) setControl(control);
}

LabelledControl::~LabelledControl() {
  for (GtkWidget* w : {label_, control_}) {
    if (!w) continue;
    setFixedFrame(w, nullptr);
    g_object_unref(w);
  }
  g_object_unref(container_);
}

void LabelledControl::setControl(GtkWidget* control) {
  PLAT_ASSERT(!control_);
  control_ = GTK_WIDGET(g_object_ref_sink(control));
  gtk_widget_show(control_);
  setFixedFrame(control_, &controlFrame_);
  gtk_fixed_put(GTK_FIXED(container_), control_, 0, 0);
}

void LabelledControl::setInsets(MuCommonGtk* peer, Rect insets) {
  insets_ = insets;
  Rect onPeer = insets;
  if (label_) onPeer.left = 0;
  peer->setInsets(onPeer);
}

void LabelledControl::setEnabled(bool enabled) {
  if (label_) gtk_widget_set_sensitive(label_, enabled);
  if (control_) gtk_widget_set_sensitive(control_, enabled);
}

void LabelledControl::setWidths(int32_t labelWidth, int32_t controlWidth) {
  labelSetting_ = labelWidth;
  controlSetting_ = controlWidth;
  layout();
}

int32_t LabelledControl::labelWidth() {
  return label_ ? measurer_.lineWidth(labelText(label_), 0) : 0;
}

static int32_t fittedWidth(GtkWidget* control) {
  int natural = 0;
  if (control) gtk_widget_get_preferred_width(control, nullptr, &natural);
  return natural;
}

int32_t LabelledControl::textWidth() {
  int32_t w = fittedWidth(control_) - insets_.left - insets_.right;
  if (label_) w += labelWidth() + Mui::metricPixels(kMetricLabelGap);
  return w;
}

void LabelledControl::compute(int32_t width, int32_t height, Rect* label, Rect* control) {
  LabelledInput in;
  in.area = {width, height};
  in.insets = insets_;
  in.hasLabel = label_ != nullptr;
  in.labelSetting = labelSetting_;
  in.controlSetting = controlSetting_;
  in.gap = Mui::metricPixels(kMetricLabelGap);
  in.controlFitted = fittedWidth(control_);
  ui::AttrString text = label_ ? labelText(label_) : ui::AttrString();
  WrapContext wrap{&measurer_, &text};
  if (label_) {
    in.labelNatural = measurer_.sizeForHeight(text, float(std::max(height, 1)), 0).width;
    in.labelLineHeight = measurer_.measure(text, 0, 1e9, 1).height;
    in.wrappedHeight = wrappedHeight;
    in.context = &wrap;
  }
  LabelledRects r = layoutLabelled(in);
  *label = r.label;
  *control = r.control;
}

int32_t LabelledControl::labelHeight(int32_t width) {
  Rect label, control;
  compute(width, 0, &label, &control);
  return label.bottom - label.top;
}

void LabelledControl::layout() {
  if (!label_ && !control_) return;
  const Rect* f = fixedFrame(container_);
  int32_t fw, fh;
  if (f) {
    fw = f->right - f->left;
    fh = f->bottom - f->top;
  } else {
    GtkAllocation a;
    gtk_widget_get_allocation(container_, &a);
    fw = a.width;
    fh = a.height;
  }
  int32_t w = fw - insets_.right - (label_ ? 0 : insets_.left);
  int32_t h = fh - insets_.top - insets_.bottom;
  Rect label = labelFrame_, control = controlFrame_;
  compute(w, h, &labelFrame_, &controlFrame_);
  if (label != labelFrame_ || control != controlFrame_) gtk_widget_queue_resize(container_);
}

void LabelledControl::frameChanged(GtkWidget*) { layout(); }

}  // namespace mui
