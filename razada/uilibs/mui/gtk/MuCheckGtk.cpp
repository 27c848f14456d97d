#include "mui/gtk/MuCheckGtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "mui/Mui.h"
#include "mui/gtk/MuCommonGtk.h"
#include "ui/gtk/NamedImageGtk.h"
#include "ui/gtk/ViewText.h"

namespace mui {

MuCheckGtk::MuCheckGtk(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                       MuCheck* partner, const char* imageBase)
    : MuCheck(parent, name, label, kind, partner, imageBase) {
  if (kind == kRadio) {
    button_ = gtk_radio_button_new(nullptr);
    off_ =
        GTK_WIDGET(g_object_ref_sink(gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(button_))));
  } else {
    button_ = gtk_check_button_new();
  }
  setPeer(std::make_unique<MuCommonGtk>(this, button_,
                                        kind == kRadio ? Rect{1, 0, 2, 0} : Rect{2, 0, 2, 0}));
  if (imageBase) {
    const char* prefixes[] = {"ind-", "off-", "on-"};
    for (int i = 0; i < 3; ++i)
      images_[i].loadNamed((prefixes[i] + std::string(imageBase)).c_str(), 0, 0);
    gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(button_), FALSE);
    gtk_button_set_relief(GTK_BUTTON(button_), GTK_RELIEF_NONE);
    gtk_button_set_always_show_image(GTK_BUTTON(button_), TRUE);
  }
  setLabel(label);
  setValue(false);
  g_signal_connect(button_, "clicked", G_CALLBACK(onClicked), this);
}

MuCheckGtk::~MuCheckGtk() {
  if (GtkWidget* w = MuCommonGtk::widgetOf(this, false))
    g_signal_handlers_disconnect_by_data(w, this);
  if (off_) {
    gtk_widget_destroy(off_);
    g_object_unref(off_);
  }
}

void MuCheckGtk::setValue(bool on) {
  if (!MuCommonGtk::widgetOf(this, false)) return;
  setting_ = true;
  gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(button_), FALSE);
  if (off_ && !on)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(off_), TRUE);
  else
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button_), on);
  setting_ = false;
  showStateImage();
}

bool MuCheckGtk::value() {
  if (!MuCommonGtk::widgetOf(this, false)) return false;
  auto* b = GTK_TOGGLE_BUTTON(button_);
  return !gtk_toggle_button_get_inconsistent(b) && gtk_toggle_button_get_active(b);
}

void MuCheckGtk::setIndeterminate() {
  if (!MuCommonGtk::widgetOf(this, false)) return;
  gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(button_), TRUE);
  showStateImage();
}

bool MuCheckGtk::isIndeterminate() {
  return MuCommonGtk::widgetOf(this, false) &&
         gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(button_));
}

void MuCheckGtk::setLabel(const char* label) {
  MuCheck::setLabel(label);
  if (!MuCommonGtk::widgetOf(this, false)) return;
  if (!label || !*label) {
    gtk_button_set_label(GTK_BUTTON(button_), "");
    return;
  }
  plat::String text = ui::gtkMnemonicLabel(label);
  gtk_button_set_use_underline(GTK_BUTTON(button_), TRUE);
  gtk_button_set_label(GTK_BUTTON(button_), text.get());
}

void MuCheckGtk::showStateImage() {
  if (!imageBase()) return;
  const ui::Image& image = images_[isIndeterminate() ? 0 : value() ? 2 : 1];
  // An image that did not load leaves the one shown.
  if (image.empty()) return;
  gtk_button_set_image(GTK_BUTTON(button_), ui::imageWidget(image));
}

int32_t MuCheckGtk::textWidth(int32_t height) {
  int natural = 0;
  if (MuCommonGtk::widgetOf(this, false))
    gtk_widget_get_preferred_width(button_, nullptr, &natural);
  return natural;
}

int32_t MuCheckGtk::textHeight(int32_t width) {
  int natural = 0;
  if (MuCommonGtk::widgetOf(this, false))
    gtk_widget_get_preferred_height_for_width(button_, std::max(width, 1), nullptr, &natural);
  return std::max(natural, Mui::metricPixels(kMetricIndent));
}

void MuCheckGtk::onClicked(GtkButton*, MuCheckGtk* self) {
  if (self->setting_) return;
  // A click leaves the mixed state for good.
  if (gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(self->button_))) {
    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(self->button_), FALSE);
    if (!self->off_) {
      self->setting_ = true;
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(self->button_), TRUE);
      self->setting_ = false;
    }
  }
  self->showStateImage();
  self->notify(self, 0);
}

}  // namespace mui
