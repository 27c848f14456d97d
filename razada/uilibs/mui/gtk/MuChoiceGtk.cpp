#include "mui/gtk/MuChoiceGtk.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "mui/gtk/MuCommonGtk.h"
#include "ui/gtk/Controls.h"
#include "ui/gtk/ViewText.h"

namespace mui {

MuChoiceGtk::MuChoiceGtk(MuContainer* parent, const char* name, const char* label, uint32_t flags)
    : MuChoice(parent, name, label, flags) {
  GtkWidget* combo = isCombo() ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
  labelled_ = std::make_unique<LabelledControl>(label, combo);
  auto peer = std::make_unique<MuCommonGtk>(this, labelled_->container());
  labelled_->setInsets(peer.get(), isCombo() ? Rect{0, 1, 3, 3} : Rect{2, 2, 2, 2});
  setPeer(std::move(peer));
  if (GtkEntry* e = entry()) {
    gtk_editable_set_editable(GTK_EDITABLE(e), (choiceFlags() & kEditable) != 0);
    if (choiceFlags() & kCompletes) {
      GtkEntryCompletion* completion = gtk_entry_completion_new();
      gtk_entry_completion_set_model(completion, gtk_combo_box_get_model(GTK_COMBO_BOX(combo)));
      gtk_entry_completion_set_text_column(completion, 0);
      gtk_entry_completion_set_inline_completion(completion, TRUE);
      gtk_entry_set_completion(e, completion);
      g_object_unref(completion);
    }
    g_signal_connect(e, "activate", G_CALLBACK(onActivate), this);
  }
  g_signal_connect(combo, "changed", G_CALLBACK(onChanged), this);
}

MuChoiceGtk::~MuChoiceGtk() {
  if (GtkEntry* e = entry()) g_signal_handlers_disconnect_by_data(e, this);
  g_signal_handlers_disconnect_by_data(control(), this);
  setPeer(nullptr);
  labelled_.reset();
}

GtkEntry* MuChoiceGtk::entry() const {
  if (!isCombo()) return nullptr;
  return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(labelled_->control())));
}

void MuChoiceGtk::onChanged(GtkComboBox* combo, MuChoiceGtk* self) {
  if (self->setting_) return;
  // Typing in a combo box's entry is no pick: its end (Return) is.
  if (self->isCombo() && gtk_combo_box_get_active(combo) < 0) return;
  self->notify(self, 0);
}

void MuChoiceGtk::onActivate(GtkEntry*, MuChoiceGtk* self) { self->notify(self, 0); }

void MuChoiceGtk::setText(const char* text) {
  setting_ = true;
  if (GtkEntry* e = entry()) {
    ui::setViewText(GTK_WIDGET(e), text);
  } else {
    // A pop-up list shows an item's title: the item of that title, if any.
    int64_t found = -1;
    for (int64_t i = 0; i < titleCount() && found < 0; ++i)
      if (titleAt(i) == (text ? text : "")) found = i;
    gtk_combo_box_set_active(GTK_COMBO_BOX(control()), int(found));
  }
  setting_ = false;
}

std::string MuChoiceGtk::text() {
  if (GtkEntry* e = entry()) return gtk_entry_get_text(e);
  gchar* t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(control()));
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void MuChoiceGtk::appendTitle(const char* text) {
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(control()), text ? text : "");
}

void MuChoiceGtk::removeTitle(int64_t index) {
  setting_ = true;
  gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(control()), int(index));
  setting_ = false;
}

void MuChoiceGtk::removeAllTitles() {
  setting_ = true;
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(control()));
  setting_ = false;
}

std::string MuChoiceGtk::titleAt(int64_t index) {
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(control()));
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, int(index))) return std::string();
  gchar* t = nullptr;
  gtk_tree_model_get(model, &iter, 0, &t, -1);
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void MuChoiceGtk::selectIndex(int64_t index) {
  setting_ = true;
  gtk_combo_box_set_active(GTK_COMBO_BOX(control()), int(index));
  setting_ = false;
}

int64_t MuChoiceGtk::selectedIndex() { return gtk_combo_box_get_active(GTK_COMBO_BOX(control())); }

int64_t MuChoiceGtk::titleCount() {
  return gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(control())), nullptr);
}

void MuChoiceGtk::setSize(Size size) {
  MuElement::setSize(size);
  labelled_->layout();
}

void MuChoiceGtk::setFocus() {
  GtkWidget* target = entry() ? GTK_WIDGET(entry()) : control();
  gtk_widget_grab_focus(target);
}

bool MuChoiceGtk::hasFocus() { return ui::hasFocus(control()); }

int32_t MuChoiceGtk::textWidth(int32_t) { return labelled_->textWidth(); }

int32_t MuChoiceGtk::textHeight(int32_t width) {
  int natural = 0;
  gtk_widget_get_preferred_height(control(), nullptr, &natural);
  return std::max(labelled_->labelHeight(width), natural);
}

void MuChoiceGtk::setLabelWidths(int32_t labelWidth, int32_t controlWidth) {
  labelled_->setWidths(labelWidth, controlWidth);
}

int32_t MuChoiceGtk::labelWidth() { return labelled_->labelWidth(); }

void MuChoiceGtk::stateChanged() { labelled_->setEnabled(flags() == 0); }

}  // namespace mui
