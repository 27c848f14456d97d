#pragma once

#include <memory>

#include "mui/MuSuperbox.h"
#include "ui/gtk/AppEventFilter.h"
#include "ui/gtk/TextField.h"

typedef struct _GtkWidget GtkWidget;

namespace mui {

class LabelledControl;

// The superbox on GTK: an entry behind its label, whose keys reach the
// superbox first, and a process event filter that hides the pop-up on
// clicks outside it, on menus and when the toplevel stops being active.
class MuSuperboxGtk : public MuSuperbox, private ui::TextFieldDelegate, private ui::AppEventFilter {
 public:
  MuSuperboxGtk(MuContainer* parent, const char* name, const char* label, Callback* callback,
                int32_t popupHeight);
  ~MuSuperboxGtk() override;

  void showPopup(bool shown) override;
  std::string text() override;
  void setText(const char* text) override;
  void setPlaceholder(const char* text) override;
  Rect textFieldRect() override;
  void setSize(Size size) override;
  void setFocus() override;
  bool hasFocus() override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void setLabelWidths(int32_t labelWidth, int32_t controlWidth) override;
  int32_t labelWidth() override;
  void stateChanged() override;

 private:
  void textChanged(GtkWidget* control) override;
  void editingEnded(GtkWidget* control) override {}
  bool filterEvent(GdkEvent* event) override;
  uint64_t globalEventMask() override;
  void onGlobalEvent(GdkEvent* event) override;
  void menuDidBeginTracking() override;
  void watchToplevel();
  static int onKey(GtkWidget* widget, GdkEvent* event, MuSuperboxGtk* self);
  static void onHierarchy(GtkWidget* widget, GtkWidget* previous, MuSuperboxGtk* self);
  static void onActive(GtkWidget* window, void* spec, MuSuperboxGtk* self);

  std::unique_ptr<ui::TextField> entry_;
  std::unique_ptr<LabelledControl> labelled_;
  std::unique_ptr<ui::TextFieldDelegateCxx> delegate_;
  GtkWidget* toplevel_ = nullptr;  // watched for is-active
  bool settingText_ = false;
};

}  // namespace mui
