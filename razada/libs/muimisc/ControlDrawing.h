#pragma once

#include "mui/Geometry.h"
#include "ui/pango/AttrString.h"

typedef struct _cairo cairo_t;

namespace muimisc {

// A theme colour ("contentBg", "selectedBg", ...) with its fallback.
ui::Rgba themeColour(const char* name, const char* fallback = "#808080");
void setSource(cairo_t* cr, const ui::Rgba& colour);
void fillRect(cairo_t* cr, const mui::Rect& r, const ui::Rgba& colour);
void fillRoundedRect(cairo_t* cr, const mui::Rect& r, double radius, const ui::Rgba& colour);
bool intersects(const mui::Rect& a, const mui::Rect& b);
bool contains(const mui::Rect& r, mui::Point p);

}  // namespace muimisc
