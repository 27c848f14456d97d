#pragma once

#include <memory>

#include "mui/MuAutoHider.h"
#include "mui/MuPopupMenu.h"
#include "mui/MuSlider.h"
#include "ui/gtk/MenuGtk.h"
#include "ui/gtk/ViewNotify.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkRange GtkRange;
typedef union _GdkEvent GdkEvent;

namespace mui {

class MuFrameGtk;

// The slider on a GtkScale with a mark at each whole value and values
// rounded to whole ones. A drag sends one event 0 when it ends (if the
// value moved); keys and the wheel send one per step.
class MuSliderGtk : public MuSlider {
 public:
  MuSliderGtk(MuContainer* parent, const char* name, uint32_t flags);
  ~MuSliderGtk() override;

  // The scale's own cross size with its marks; the layout gives the length.
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void setValue(int32_t value) override;
  int32_t value() override;
  void setRange(int32_t minimum, int32_t maximum) override;
  int32_t minimum() override;
  int32_t maximum() override;

  GtkRange* range() const;

 private:
  static void onValueChanged(GtkRange* range, MuSliderGtk* self);
  static int onButton(GtkWidget* widget, GdkEvent* event, MuSliderGtk* self);
  static int onDragEnded(void* self);

  bool quiet_ = false;     // code sets the value
  bool dragging_ = false;  // a button is down on the scale
  int32_t pressValue_ = 0;
  unsigned endSource_ = 0;
};

// The pop-up menu on a ui::MenuGtk. Below an element it pops up against the
// element's window, which every GDK backend can place.
class MuPopupMenuGtk : public MuPopupMenu {
 public:
  MuPopupMenuGtk(const char* name, ui::Menu::ActionCallback* callback);
  ~MuPopupMenuGtk() override;

  ui::Menu& menu() override { return menu_; }
  void popUp() override { menu_.popUp(); }
  // The point's origin is the primary monitor's top left.
  void popUpAt(Point point) override;
  void popUpBelow(MuElement* element, int32_t alignment) override;

  ui::MenuGtk& menuGtk() { return menu_; }

 protected:
  int32_t menuWidth() override { return menu_.width(); }

 private:
  ui::MenuGtk menu_;
};

// The auto-hidden panel: a bordered MuFrameGtk slid by a ui::NSViewAutoHider
// in the window's content (the first GtkFixed or GtkLayout under the
// window; a dialog's MuiFixed). It floats over the content, which does not
// grow for it, and is placed again when the content's size changes.
class MuAutoHiderGtk : public MuAutoHider, private ui::ViewNotify {
 public:
  MuAutoHiderGtk(const char* name, Size size, int edge, int visiblePart,
                 ui::AutoHider::Callback* callback);
  ~MuAutoHiderGtk() override;

  MuContainer* container() override;
  // A GtkWindow, or null.
  void setParentWindow(void* window) override;
  void setMargins(int32_t horizontal, int32_t vertical) override;

  GtkWidget* panel() const;

 protected:
  void* attachedWindow() override;
  void setWindowDefault(void* window, MuElement* button) override;

 private:
  class Mover;
  void frameChanged(GtkWidget* widget) override;

  std::unique_ptr<MuFrameGtk> frame_;
  std::unique_ptr<Mover> mover_;
  std::unique_ptr<DialogRegistration> registration_;
  std::unique_ptr<ui::ViewNotifyCxx> notify_;
  void* window_ = nullptr;
};

}  // namespace mui
