#include "mui/MuCommonHeadless.h"

#include "mui/MuContainer.h"
#include "ui/gtk/AttrString.h"

namespace mui {

const plat::Markup::Style& textStyleOf(MuElement* element) {
  static const plat::Markup::Style defaults;
  for (MuElement* e = element; e; e = e->parent())
    if (e->hasOwnStyle()) return e->ownStyle();
  return defaults;
}

MuCommonHeadless::MuCommonHeadless(MuElement* element, Rect insets)
    : element_(element), insets_(insets) {}

void MuCommonHeadless::setToolTip(const char* text) { toolTip_ = text ? text : ""; }

void MuCommonHeadless::setSize(Size size) {
  frame_.right = frame_.left + size.width + insets_.left + insets_.right;
  frame_.bottom = frame_.top + size.height + insets_.top + insets_.bottom;
}

Size MuCommonHeadless::size() const {
  return {frame_.right - frame_.left - insets_.left - insets_.right,
          frame_.bottom - frame_.top - insets_.top - insets_.bottom};
}

void MuCommonHeadless::setPosition(Point pos) {
  int32_t w = frame_.right - frame_.left, h = frame_.bottom - frame_.top;
  frame_.left = pos.x - insets_.left;
  frame_.top = pos.y - insets_.top;
  frame_.right = frame_.left + w;
  frame_.bottom = frame_.top + h;
}

Point MuCommonHeadless::position() const {
  Point offset = element_->parent() ? element_->parent()->contentOffset() : Point{};
  return {frame_.left + offset.x + insets_.left, frame_.top + offset.y + insets_.top};
}

int32_t spaceWidth(ui::TextMeasure& measurer, MuElement* element, int32_t height) {
  ui::AttrString space(" ", textStyleOf(element), nullptr);
  return measurer.widthForHeight(space, height, -1);
}

int32_t spaceHeight(ui::TextMeasure& measurer, MuElement* element, int32_t width) {
  ui::AttrString space(" ", textStyleOf(element), nullptr);
  return measurer.heightForWidth(space, width, -1);
}

int32_t MuCommonHeadless::textWidth(int32_t height) {
  return spaceWidth(measurer_, element_, height);
}

int32_t MuCommonHeadless::textHeight(int32_t width) {
  return spaceHeight(measurer_, element_, width);
}

}  // namespace mui
