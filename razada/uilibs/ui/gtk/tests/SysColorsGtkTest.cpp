#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "ui/gtk/SysColorsGtk.h"

namespace {

TEST(SysColorsGtk, ComponentsAreTruncatedAndClampedAndComeBackWhole) {
  const struct {
    GdkRGBA in;
    plat::Rgb out;
  } cases[] = {
      {{1.0, 128.0 / 255, 0.0, 1.0}, {255, 128, 0}},
      {{0.999, 0.5, 0.0039, 1.0}, {254, 127, 0}},
      {{1.5, -0.2, 1.0, 0.5}, {255, 0, 255}},
  };
  for (const auto& c : cases) {
    plat::Rgb got = ui::rgbFromColour(c.in);
    EXPECT_EQ(got, c.out) << c.in.red << " " << c.in.green << " " << c.in.blue;
  }
  for (int v = 0; v <= 255; ++v) {
    GdkRGBA colour;
    ui::colourFromRgb(plat::Rgb{v, 255 - v, v / 2}, &colour);
    EXPECT_EQ(colour.alpha, 1.0);
    EXPECT_EQ(ui::rgbFromColour(colour), (plat::Rgb{v, 255 - v, v / 2})) << v;
  }
}

}  // namespace
