/*
 * Paints image surfaces and filled rounded rectangles on a cairo context. drawImageAt and the
 * integer fillRoundedRect only turn their arguments into a DRect and pass on to the general
 * functions. Those draw between a save and a restore, so the caller's transform, clip and source
 * come back as they were.
 */
#include "ui/gtk/Drawing.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The surface's size in its own user space: pixels over its device scale.
DSize logicalSize(cairo_surface_t* s) {
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return DSize();
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(s, &sx, &sy);
  return DSize{cairo_image_surface_get_width(s) / sx, cairo_image_surface_get_height(s) / sy};
}

}  // namespace

void drawImageInRect(cairo_t* cr, const SurfaceImage& image, DRect rect, double opacity) {
  if (!cr || image.empty()) return;
  const DSize source = logicalSize(image.surface());
  if (source.width <= 0 || source.height <= 0 || rect.width <= 0 || rect.height <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
  // The pad extend below colours the plane beyond the image too, so this clip is what keeps the
  // paint inside the rectangle.
  cairo_clip(cr);
  cairo_translate(cr, rect.x, rect.y);
  // A 200 pixel wide surface of device scale 2 is 100 units wide here; into a rectangle 50 wide it
  // is scaled by 0.5.
  cairo_scale(cr, rect.width / source.width, rect.height / source.height);
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  // Scaled edges keep their colour rather than fading into the outside.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0, 1.0));
  cairo_restore(cr);
}

void drawImageAt(cairo_t* cr, const SurfaceImage& image, DPoint at, double opacity) {
  const plat::Point size = image.size();
  drawImageInRect(cr, image,
                  DRect{at.x, at.y, static_cast<double>(size.x), static_cast<double>(size.y)},
                  opacity);
}

void fillRoundedRect(cairo_t* cr, DRect rect, const GdkRGBA& colour, double radius) {
  if (!cr || rect.width <= 0 || rect.height <= 0) return;
  // At most half the shorter side, so that the corners never overlap: a 40 by 10 rectangle asked
  // for radius 8 gets 5. A negative radius gives square corners.
  const double r = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
  const double x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
  cairo_save(cr);
  cairo_new_sub_path(cr);
  // The arcs run top right, bottom right, bottom left, top left; cairo joins each to the one
  // before with a straight edge.
  cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void fillRoundedRect(cairo_t* cr, const rfb::Rect& rect, const GdkRGBA& colour, double radius) {
  fillRoundedRect(cr,
                  DRect{static_cast<double>(rect.tl.x), static_cast<double>(rect.tl.y),
                        static_cast<double>(rect.width()), static_cast<double>(rect.height())},
                  colour, radius);
}

}  // namespace ui
