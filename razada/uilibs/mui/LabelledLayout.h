#pragma once

#include <cstdint>

#include "mui/Geometry.h"

namespace mui {

// How a label in front of a control and the control share a width.
struct LabelledInput {
  Size area;    // inside the control's insets
  Rect insets;  // of the control: left, top, right, bottom
  bool hasLabel = false;
  int32_t labelSetting = 0;  // 0 natural, > 0 fixed pixels, < 0 a weight
  int32_t controlSetting = -1;
  int32_t gap = 0;             // between the label and the control
  double labelNatural = 0;     // the label on one line
  double labelLineHeight = 0;  // one line of the label
  double controlFitted = 0;    // the control's own width, insets included
  // The label's height wrapped at a width.
  int32_t (*wrappedHeight)(const void* context, int32_t width) = nullptr;
  const void* context = nullptr;
};

struct LabelledRects {
  Rect label;
  Rect control;
};

// Places the label and the control in the area: the label vertically centred
// on the control, wrapping when its natural width does not fit.
LabelledRects layoutLabelled(const LabelledInput& in);

}  // namespace mui
