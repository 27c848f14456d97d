/*
 * Checks that installing the GTK factories twice keeps the same Mui object and gives fixed pixel
 * metrics, and that asking for the widget of an element without a GTK peer yields null or ends the
 * process, as the caller chooses.
 */
#include <gtest/gtest.h>

#include "mui/MuLayout.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuiGtk.h"

using namespace mui;

TEST(MuiGtkTest, GtkSpacingAtTheDefaultDensityAndOneObjectWhenInstalledTwice) {
  installGtkFactories();
  Mui* first = &Mui::inst();
  installGtkFactories();
  EXPECT_EQ(&Mui::inst(), first);
  EXPECT_NE(dynamic_cast<MuiGtk*>(first), nullptr);
  std::vector<int32_t> px;
  for (int i = 0; i < kMetricCount; ++i) px.push_back(Mui::metricPixels(i));
  EXPECT_EQ(px, (std::vector<int32_t>{6, 6, 18, 12, 34, 68, 16, 24}));
}

TEST(MuiGtkDeathTest, AnElementWithoutAGtkPeerHasNoWidget) {
  MuSpacer spacer(nullptr, 1, 1);
  EXPECT_EQ(MuCommonGtk::widgetOf(&spacer, false), nullptr);
  EXPECT_EQ(MuCommonGtk::elementForWidget(&spacer, nullptr), nullptr);
  EXPECT_DEATH(MuCommonGtk::widgetOf(&spacer, true), "!assertCommon \\|\\| c");
  EXPECT_DEATH(MuCommonGtk::widgetOf(nullptr, false), "element");
}
