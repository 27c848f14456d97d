#pragma once

#include "mui/Geometry.h"
#include "ui/gtk/ViewNotify.h"
#include "ui/pango/TextMeasure.h"

typedef struct _GtkWidget GtkWidget;

namespace mui {

class MuCommonGtk;

// A text label in front of a native control, both in one toolkit container
// (the widget of the element's peer), laid out whenever the container's
// frame changes. The element kinds that pair a label with a control (choices,
// edits) make one.
class LabelledControl : private ui::ViewNotify {
 public:
  // label or control may be null.
  LabelledControl(const char* label, GtkWidget* control);
  ~LabelledControl() override;
  LabelledControl(const LabelledControl&) = delete;
  LabelledControl& operator=(const LabelledControl&) = delete;

  // The container: the view of the element's peer.
  GtkWidget* container() const { return container_; }
  GtkWidget* label() const { return label_; }
  GtkWidget* control() const { return control_; }
  // Fails "!control" when there is one already.
  void setControl(GtkWidget* control);
  // The control's insets, here and on the peer (whose left inset is 0 with
  // a label: the label, not the bezel, is at the left edge).
  void setInsets(MuCommonGtk* peer, Rect insets);
  void setEnabled(bool enabled);
  // 0 natural, > 0 fixed pixels, < 0 a weight; lays out again.
  void setWidths(int32_t labelWidth, int32_t controlWidth);
  // The label on one line; 0 without one.
  int32_t labelWidth();
  // The control's own width without its insets, plus the label and the gap.
  int32_t textWidth();
  // The label's height when the whole is laid out at the width.
  int32_t labelHeight(int32_t width);
  // Lays the label and the control out in the container's frame.
  void layout();

  Rect labelFrame() const { return labelFrame_; }
  Rect controlFrame() const { return controlFrame_; }

 private:
  void frameChanged(GtkWidget* widget) override;
  void compute(int32_t width, int32_t height, Rect* label, Rect* control);

  GtkWidget* container_;
  GtkWidget* label_ = nullptr;
  GtkWidget* control_ = nullptr;
  int32_t labelSetting_ = 0;
  int32_t controlSetting_ = -1;
  Rect insets_;
  Rect labelFrame_;
  Rect controlFrame_;
  ui::TextMeasure measurer_{1};
  ui::ViewNotifyCxx notify_;
};

}  // namespace mui
