#pragma once

#include "mui/Geometry.h"
#include "ui/Image.h"
#include "ui/pango/AttrString.h"

typedef struct _cairo cairo_t;

namespace muimisc {

// A theme colour ("contentBg", "selectedBg", ...) with its fallback.
ui::Rgba themeColour(const char* name, const char* fallback = "#808080");
void setSource(cairo_t* cr, const ui::Rgba& colour);
void fillRect(cairo_t* cr, const mui::Rect& r, const ui::Rgba& colour);
void fillRoundedRect(cairo_t* cr, const mui::Rect& r, double radius, const ui::Rgba& colour);
// A one-pixel frame just inside the rectangle.
void frameRect(cairo_t* cr, const mui::Rect& r, const ui::Rgba& colour);
// A named image centred in the rectangle at its own size, at an opacity
// from 0 to 1. Its pixels are turned into a cairo surface once per cached
// image, not on every draw.
void drawImage(cairo_t* cr, const ui::Image& image, const mui::Rect& r, double opacity);
bool intersects(const mui::Rect& a, const mui::Rect& b);
bool contains(const mui::Rect& r, mui::Point p);

}  // namespace muimisc
