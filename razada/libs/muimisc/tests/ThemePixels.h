#pragma once

#include <cstdint>

#include "ui/pango/AttrString.h"

namespace muimisctest {

// A colour as the opaque 0xAARRGGBB pixel a control image holds for it.
uint32_t pixelOf(const ui::Rgba& colour);
// The same for a theme colour by name ("contentBg", "selectedBg", ...).
uint32_t themePixel(const char* name);

}  // namespace muimisctest
