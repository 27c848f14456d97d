#include "muimisc/ControlDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "muimisc/TokenElem.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "ui/Colour.h"

namespace muimisc {

ui::Rgba themeColour(const char* name, const char* fallback) {
  plat::Rgb c = ui::colour(name, fallback).value_or(plat::Rgb{128, 128, 128});
  return {c.r / 255.0, c.g / 255.0, c.b / 255.0, 1};
}

void setSource(cairo_t* cr, const ui::Rgba& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void fillRect(cairo_t* cr, const mui::Rect& r, const ui::Rgba& colour) {
  setSource(cr, colour);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
}

void fillRoundedRect(cairo_t* cr, const mui::Rect& r, double radius, const ui::Rgba& colour) {
  double w = r.right - r.left, h = r.bottom - r.top;
  radius = std::max(0.0, std::min({radius, w / 2, h / 2}));
  setSource(cr, colour);
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right - radius, r.top + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.left + radius, r.bottom - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.left + radius, r.top + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void frameRect(cairo_t* cr, const mui::Rect& r, const ui::Rgba& colour) {
  setSource(cr, colour);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
  cairo_stroke(cr);
}

namespace {

// Image records live until the process ends, so their surfaces may too.
cairo_surface_t* surfaceOf(const ui::ImageRep& rep) {
  // Never destroyed, so the surfaces stay reachable at exit.
  static auto* made = new std::unordered_map<const ui::ImageRep*, cairo_surface_t*>();
  auto it = made->find(&rep);
  if (it != made->end()) return it->second;
  const rfb::PixelBuffer* pixels = rep.pixels();
  cairo_surface_t* s = nullptr;
  if (pixels && pixels->width() > 0 && pixels->height() > 0) {
    rfb::ManagedPixelBuffer copy(rfb::PixelFormat::byteBGRA(), pixels->getRect());
    pixels->copyRectTo(pixels->getRect().tl, copy, pixels->getRect(), rfb::pixelOpCopy);
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels->width(), pixels->height());
    cairo_surface_flush(s);
    int32_t stride = 0;
    const uint8_t* from = copy.getPixelsR(copy.getRect(), &stride);
    uint8_t* to = cairo_image_surface_get_data(s);
    int toStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < pixels->height(); ++y)
      memcpy(to + y * toStride, from + y * stride * 4, size_t(pixels->width()) * 4);
    cairo_surface_mark_dirty(s);
    cairo_surface_set_device_scale(s, rep.scale(), rep.scale());
  }
  made->emplace(&rep, s);
  return s;
}

}  // namespace

void drawImage(cairo_t* cr, const ui::Image& image, const mui::Rect& r, double opacity) {
  if (image.empty()) return;
  cairo_surface_t* s = surfaceOf(*image.rep());
  if (!s) return;
  plat::Point size = image.size();
  double x = r.left + (r.right - r.left - size.x) / 2.0;
  double y = r.top + (r.bottom - r.top - size.y) / 2.0;
  cairo_save(cr);
  cairo_set_source_surface(cr, s, std::round(x), std::round(y));
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

bool intersects(const mui::Rect& a, const mui::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool contains(const mui::Rect& r, mui::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

ControlImage::ControlImage(cairo_surface_t* surface) : surface_(surface) {}

ControlImage::~ControlImage() {
  if (surface_) cairo_surface_destroy(surface_);
}

ControlImage::ControlImage(ControlImage&& other) noexcept : surface_(other.surface_) {
  other.surface_ = nullptr;
}

ControlImage& ControlImage::operator=(ControlImage&& other) noexcept {
  std::swap(surface_, other.surface_);
  return *this;
}

int ControlImage::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }

int ControlImage::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

uint32_t ControlImage::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
}

cairo_t* beginRender(mui::Size size, cairo_surface_t** surface) {
  *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, size.width),
                                        std::max(1, size.height));
  return cairo_create(*surface);
}

void endRender(cairo_t* cr) {
  cairo_surface_flush(cairo_get_target(cr));
  cairo_destroy(cr);
}

}  // namespace muimisc
