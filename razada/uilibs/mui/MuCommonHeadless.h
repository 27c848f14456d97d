#pragma once

#include <string>

#include "mui/MuCommon.h"
#include "ui/pango/TextMeasure.h"

namespace mui {

class MuElement;

// The peer of an element without a display: it keeps what it is told, as a
// native view would, and measures text with the same Pango measurer as the
// GTK peers, so a tree lays out the same with and without one. Insets grow
// the recorded frame beyond the element's rectangle, as a bezel would.
class MuCommonHeadless : public MuCommon {
 public:
  explicit MuCommonHeadless(MuElement* element, Rect insets = {});

  void setShown(bool shown) override { shown_ = shown; }
  bool isShown() const override { return shown_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void setFocus() override { focus_ = true; }
  bool hasFocus() const override { return focus_; }
  void setToolTip(const char* text) override;
  void setSize(Size size) override;
  Size size() const override;
  void setPosition(Point pos) override;
  Point position() const override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void refresh() override { ++refreshes_; }
  void scrollToVisible(Rect rect) override { scrolledTo_ = rect; }
  void invalidate(Rect rect) override { invalid_ = rect; }

  bool enabled() const { return enabled_; }
  void loseFocus() { focus_ = false; }
  const char* toolTip() const { return toolTip_.c_str(); }
  // The frame as a native view would hold it (insets included).
  Rect frame() const { return place_.frame; }
  int refreshes() const { return refreshes_; }
  Rect scrolledTo() const { return scrolledTo_; }
  Rect invalidated() const { return invalid_; }

 private:
  MuElement* element_;
  PeerFrame place_;
  ui::TextMeasure measurer_{1};
  std::string toolTip_;
  bool shown_ = true;
  bool enabled_ = true;
  bool focus_ = false;
  int refreshes_ = 0;
  Rect scrolledTo_;
  Rect invalid_;
};

// The style an element's text is drawn in: its own, its nearest ancestor's,
// or the defaults.
const plat::Markup::Style& textStyleOf(MuElement* element);
// The size of one space in the element's style: what a peer answers for an
// element without text of its own.
int32_t spaceWidth(ui::TextMeasure& measurer, MuElement* element, int32_t height);
int32_t spaceHeight(ui::TextMeasure& measurer, MuElement* element, int32_t width);

}  // namespace mui
