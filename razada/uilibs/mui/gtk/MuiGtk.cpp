#include "mui/gtk/MuiGtk.h"

namespace mui {

MuiGtk::MuiGtk() {
  // Pixels at 4 per millimetre: 6 between elements and between a label and
  // its control, 18 around a dialog, 12 inside a frame, buttons at least
  // 34 high, and the indent and check box height of 24.
  replaceUnits({{kMetricSpacing, 12},
                {kMetricLabelGap, 12},
                {kMetricDialogMargin, 36},
                {kMetricFrameMargin, 24},
                {kMetricButtonHeight, 68},
                {kMetricIndent, 48}});
}

void installGtkFactories() {
  static MuiGtk toolkit;
  Mui::setInstance(&toolkit);
  // Each element kind sets its GTK maker here.
}

}  // namespace mui
