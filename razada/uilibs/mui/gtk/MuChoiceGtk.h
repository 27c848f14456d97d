#pragma once

#include <memory>
#include <string>

#include "mui/MuChoice.h"
#include "mui/gtk/LabelledControl.h"

typedef struct _GtkComboBox GtkComboBox;
typedef struct _GtkEntry GtkEntry;

namespace mui {

// A choice on GtkComboBoxText: a pop-up list, or with an entry a combo box
// (completing typed text from its items with the completes flag), behind an
// optional label.
class MuChoiceGtk : public MuChoice {
 public:
  MuChoiceGtk(MuContainer* parent, const char* name, const char* label, uint32_t flags);
  ~MuChoiceGtk() override;

  void setText(const char* text) override;
  std::string text() override;
  void setSize(Size size) override;
  void setFocus() override;
  bool hasFocus() override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void setLabelWidths(int32_t labelWidth, int32_t controlWidth) override;
  int32_t labelWidth() override;
  void stateChanged() override;

  GtkWidget* control() const { return labelled_->control(); }
  GtkEntry* entry() const;

 protected:
  void appendTitle(const char* text) override;
  void removeTitle(int64_t index) override;
  void removeAllTitles() override;
  std::string titleAt(int64_t index) override;
  void selectIndex(int64_t index) override;
  int64_t selectedIndex() override;
  int64_t titleCount() override;

 private:
  static void onChanged(GtkComboBox* combo, MuChoiceGtk* self);
  static void onActivate(GtkEntry* entry, MuChoiceGtk* self);

  std::unique_ptr<LabelledControl> labelled_;
  bool setting_ = false;
};

}  // namespace mui
