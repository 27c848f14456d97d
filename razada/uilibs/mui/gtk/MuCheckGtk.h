#pragma once

#include "mui/MuCheck.h"
#include "ui/Image.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkButton GtkButton;

namespace mui {

// A check box (GtkCheckButton) or a radio button (GtkRadioButton). Each radio
// button is alone in its GTK group with a hidden partner that takes the "on"
// when it is turned off: the toolkit's group, not GTK's, decides which member
// is on. With an image base name the button shows the state's image in place
// of the indicator.
class MuCheckGtk : public MuCheck {
 public:
  MuCheckGtk(MuContainer* parent, const char* name, const char* label, uint32_t kind,
             MuCheck* partner, const char* imageBase);
  ~MuCheckGtk() override;

  void setValue(bool on) override;
  bool value() override;
  void setIndeterminate() override;
  bool isIndeterminate() override;
  void setLabel(const char* label) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;

  GtkWidget* button() const { return button_; }

 private:
  void showStateImage();
  static void onClicked(GtkButton* button, MuCheckGtk* self);

  GtkWidget* button_;         // the peer's widget
  GtkWidget* off_ = nullptr;  // radio buttons: the hidden partner, owned
  ui::Image images_[3];       // indeterminate, off, on
  bool setting_ = false;      // code, not the user, changes the state
};

}  // namespace mui
