/*
 * themePixel looks a colour up by name; pixelOf rounds its channels, 0.5 giving 128, under alpha
 * 0xff.
 */
#include "ThemePixels.h"

#include "muimisc/ControlDrawing.h"

namespace muimisctest {

uint32_t pixelOf(const ui::Rgba& c) {
  auto byte = [](double v) { return uint32_t(v * 255 + 0.5); };
  return 0xff000000u | byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

uint32_t themePixel(const char* name) { return pixelOf(muimisc::themeColour(name)); }

}  // namespace muimisctest
