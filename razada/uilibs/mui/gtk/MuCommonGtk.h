#pragma once

#include "mui/MuCommon.h"
#include "ui/pango/TextMeasure.h"

typedef struct _GtkWidget GtkWidget;

namespace mui {

class MuElement;

// The peer of an element over a GtkWidget, which it owns. The element's
// rectangle is recorded as the widget's frame (grown by the insets, for
// controls whose drawing reaches beyond it) and a toolkit container
// (MuiFixed) allocates exactly that. A widget destroyed first (its window
// closed by the window manager) is let go and never touched again.
class MuCommonGtk : public MuCommon {
 public:
  MuCommonGtk(MuElement* element, GtkWidget* widget, Rect insets = {});
  ~MuCommonGtk() override;
  MuCommonGtk(const MuCommonGtk&) = delete;
  MuCommonGtk& operator=(const MuCommonGtk&) = delete;

  void setShown(bool shown) override;
  bool isShown() const override;
  void setEnabled(bool enabled) override;
  void setFocus() override;
  bool hasFocus() const override;
  void setToolTip(const char* text) override;
  void setSize(Size size) override;
  Size size() const override;
  void setPosition(Point pos) override;
  Point position() const override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void scrollToVisible(Rect rect) override;
  void invalidate(Rect rect) override;

  void setInsets(Rect insets) { place_.insets = insets; }
  Rect insets() const { return place_.insets; }
  GtkWidget* widget() const { return widget_; }
  Rect frame() const { return place_.frame; }

  // The widget of an element's peer: null without one, or the assertion
  // "!assertCommon || c" when it must have one.
  static GtkWidget* widgetOf(MuElement* element, bool must);
  // The element below root (root included) whose peer's widget it is;
  // elements without a GTK peer are skipped.
  static MuElement* elementForWidget(MuElement* root, GtkWidget* widget);

 private:
  void placed();
  static void onDestroy(GtkWidget* widget, MuCommonGtk* self);

  MuElement* element_;
  GtkWidget* widget_;  // owned; null once destroyed
  ui::TextMeasure measurer_{1};
  PeerFrame place_;
};

}  // namespace mui
