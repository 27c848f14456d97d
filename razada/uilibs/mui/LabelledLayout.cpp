#include "mui/LabelledLayout.h"

#include <algorithm>
#include <cmath>

namespace mui {

LabelledRects layoutLabelled(const LabelledInput& in) {
  LabelledRects out;
  const Rect& ins = in.insets;
  int32_t w = in.area.width, h = in.area.height;
  if (!in.hasLabel) {
    out.control = {0, 0, ins.left + w + ins.right, ins.top + h + ins.bottom};
    return out;
  }
  double natural = in.labelNatural;
  if (in.labelSetting <= 0) natural += in.gap;
  int32_t fixed = 0, weights = 0, labelW = 0, controlW = 0;
  if (in.labelSetting < 0)
    weights -= in.labelSetting;
  else
    labelW = in.labelSetting > 0 ? in.labelSetting : int32_t(std::ceil(natural));
  if (in.labelSetting >= 0) fixed += labelW;
  if (in.controlSetting < 0)
    weights -= in.controlSetting;
  else
    controlW = in.controlSetting > 0 ? in.controlSetting
                                     : int32_t(std::ceil(in.controlFitted)) - ins.left - ins.right;
  if (in.controlSetting >= 0) fixed += controlW;
  int32_t free = std::max(0, w - fixed);
  if (in.labelSetting < 0) labelW = int32_t(int64_t(-in.labelSetting) * free / weights);
  if (in.controlSetting < 0) controlW = int32_t(int64_t(-in.controlSetting) * free / weights);
  // Too narrow for both at their natural widths: the label gives way.
  if (w < fixed && in.labelSetting == 0 && in.controlSetting == 0) labelW = w - controlW;

  int32_t textW = std::max(0, labelW - in.gap);
  int32_t labelH;
  if (int32_t(std::floor(in.labelNatural)) <= textW || !in.wrappedHeight)
    labelH = int32_t(std::ceil(in.labelLineHeight));
  else
    labelH = in.wrappedHeight(in.context, textW);
  out.control = {labelW - ins.left, 0, labelW + controlW + ins.right, ins.top + h + ins.bottom};
  int32_t y = int32_t(std::floor(ins.top + (h - labelH) / 2.0 + 0.5));
  out.label = {0, y, textW, y + labelH};
  return out;
}

}  // namespace mui
