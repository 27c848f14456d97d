#include <gtest/gtest.h>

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
