/*
 * Records what an element tells its peer and measures a single space where a text size is asked
 * for. Geometry goes through place_, which holds the insets, and measuring takes its style from
 * the element's chain of parents.
 */
#include "mui/MuCommonHeadless.h"

#include "mui/MuContainer.h"
#include "ui/pango/AttrString.h"

namespace mui {

const plat::Markup::Style& textStyleOf(MuElement* element) {
  // Static because the function returns a reference, which has to outlive the call.
  static const plat::Markup::Style defaults;
  for (MuElement* e = element; e; e = e->parent())
    if (e->hasOwnStyle()) return e->ownStyle();
  return defaults;
}

MuCommonHeadless::MuCommonHeadless(MuElement* element, Rect insets) : element_(element) {
  place_.insets = insets;
}

void MuCommonHeadless::setToolTip(const char* text) { toolTip_ = text ? text : ""; }

void MuCommonHeadless::setSize(Size size) { place_.setSize(size); }

Size MuCommonHeadless::size() const { return place_.size(); }

void MuCommonHeadless::setPosition(Point pos) { place_.setPosition(pos); }

Point MuCommonHeadless::position() const {
  // The parent's content offset is added on reading only. An own position of (10, 5) under an
  // offset of (3, 4) reads as (13, 9).
  Point offset = element_->parent() ? element_->parent()->contentOffset() : Point{};
  Point own = place_.position();
  return {own.x + offset.x, own.y + offset.y};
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
