#pragma once

#include "rfb/Rect.h"
#include "ui/Geometry.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

typedef struct _cairo cairo_t;
typedef struct _GdkRGBA GdkRGBA;

namespace ui {

// Draws the whole image scaled into a rectangle of the context (top-left
// origin), source over, at an opacity from 0 to 1. An empty image draws
// nothing.
void drawImageInRect(cairo_t* cr, const SurfaceImage& image, DRect rect, double opacity);
// The same at a point, in the image's own (logical) size.
void drawImageAt(cairo_t* cr, const SurfaceImage& image, DPoint at, double opacity);

// Fills a rectangle with rounded corners of a radius.
void fillRoundedRect(cairo_t* cr, DRect rect, const GdkRGBA& colour, double radius);
// The same for a rectangle given as its left, top, right and bottom.
void fillRoundedRect(cairo_t* cr, const rfb::Rect& rect, const GdkRGBA& colour, double radius);

}  // namespace ui
