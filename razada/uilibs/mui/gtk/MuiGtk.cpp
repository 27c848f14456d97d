#include "mui/gtk/MuiGtk.h"

namespace mui {

MuiGtk::MuiGtk() {
  int32_t units[kMetricCount];
  for (int i = 0; i < kMetricCount; ++i) units[i] = metricUnits(i);
  // Pixels at 4 per millimetre: 6 between elements and between a label and
  // its control, 18 around a dialog, 12 inside a frame, buttons at least
  // 34 high, and the indent and check box height of 24.
  units[kMetricSpacing] = 12;
  units[kMetricLabelGap] = 12;
  units[kMetricDialogMargin] = 36;
  units[kMetricFrameMargin] = 24;
  units[kMetricButtonHeight] = 68;
  units[kMetricIndent] = 48;
  setMetrics(units);
}

void installGtkFactories() {
  static MuiGtk toolkit;
  Mui::setInstance(&toolkit);
  // Each element kind sets its GTK maker here.
}

}  // namespace mui
