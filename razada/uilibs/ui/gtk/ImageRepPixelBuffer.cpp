/*
 * Keeps a pixel buffer's memory in a cairo image surface, so that the same pixels can be written
 * by pixel code and drawn by cairo. setSize makes the surface and points the base class's data,
 * stride and rectangle at it. Since two sides write to one memory, getPixelsRW flushes cairo
 * before pixel code writes and toImage marks the surface dirty afterwards.
 */
#include "ui/gtk/ImageRepPixelBuffer.h"

#include <cairo.h>

#include <utility>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rfb/PixelCopy.h"
#include "ui/gtk/AppLoop.h"

namespace ui {

SurfaceImage::SurfaceImage(cairo_surface_t* surface, plat::Point size)
    : surface_(surface ? cairo_surface_reference(surface) : nullptr), size_(size) {}

SurfaceImage::~SurfaceImage() {
  if (surface_) cairo_surface_destroy(surface_);
}

SurfaceImage::SurfaceImage(const SurfaceImage& other) : SurfaceImage(other.surface_, other.size_) {}

SurfaceImage& SurfaceImage::operator=(const SurfaceImage& other) {
  // The copy takes its reference before the old surface is let go, so assigning an image to itself
  // works; the old reference goes with the copy.
  SurfaceImage copy(other);
  std::swap(surface_, copy.surface_);
  std::swap(size_, copy.size_);
  return *this;
}

const rfb::PixelFormat& ImageRepPixelBuffer::format() { return rfb::PixelFormat::byteBGRA(); }

ImageRepPixelBuffer::ImageRepPixelBuffer(const rfb::Rect& rect)
    : ConfigurablePixelBuffer(format(), rfb::Rect(rect.tl, rect.tl), nullptr) {
  // The base starts with an empty rectangle at the origin wanted, so setSize sees a change and
  // makes the first surface. For an empty rectangle it returns at once and there is none.
  setSize(rect.size());
}

ImageRepPixelBuffer::~ImageRepPixelBuffer() {
  if (surface_) cairo_surface_destroy(surface_);
}

uint8_t* ImageRepPixelBuffer::getPixelsRW(const rfb::Rect& r, int32_t* stride) {
  // Whatever cairo drew is in memory before the pixel code writes there.
  if (surface_) cairo_surface_flush(surface_);
  return FullFramePixelBuffer::getPixelsRW(r, stride);
}

void ImageRepPixelBuffer::setPF(const rfb::PixelFormat& pf) {
  [[maybe_unused]] const rfb::PixelFormat& pf_ = format_;
  PLAT_ASSERT(pf.equal(pf_));
}

void ImageRepPixelBuffer::setSize(plat::Point size) {
  size = plat::Point(size.x > 0 ? size.x : 0, size.y > 0 ? size.y : 0);
  if (size == rect_.size()) return;
  cairo_surface_t* fresh = nullptr;
  if (size.x > 0 && size.y > 0) {
    fresh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.x, size.y);
    // On failure cairo returns a surface in an error state, not null. Throwing here, before any
    // member changes, leaves the buffer with its old surface and size.
    if (cairo_surface_status(fresh) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(fresh);
      throw plat::Exception(1, "Cannot make an image of %dx%d pixels", size.x, size.y);
    }
    // cairo's rows of 32-bit pixels need no padding.
    PLAT_ASSERT(cairo_image_surface_get_stride(fresh) == size.x * 4);
  }
  cairo_surface_t* old = surface_;
  const rfb::Rect oldRect = rect_;
  const uint8_t* oldData = data_;
  surface_ = fresh;
  rect_ = rfb::Rect(oldRect.tl, plat::Point(oldRect.tl.x + size.x, oldRect.tl.y + size.y));
  // Counted in pixels, not bytes, unlike cairo's stride.
  stride_ = size.x;
  data_ = fresh ? cairo_image_surface_get_data(fresh) : nullptr;
  if (fresh && keepContents_ && old) {
    cairo_surface_flush(old);
    // Copies into the new surface, so the members above must be set already. The old surface is
    // destroyed only afterwards, as oldData points into it.
    imageRect(oldRect, oldData, oldRect.width());
  }
  if (fresh) cairo_surface_mark_dirty(fresh);
  if (old) cairo_surface_destroy(old);
}

SurfaceImage ImageRepPixelBuffer::toImage(plat::Point size) const {
  if (size == plat::Point()) {
    const int scale = displayScale();
    // A buffer of 200 by 100 pixels at display scale 2 is shown at 100 by 50; an odd size rounds
    // down.
    size = plat::Point(width() / scale, height() / scale);
  }
  // What the pixel code wrote went past cairo.
  if (surface_) cairo_surface_mark_dirty(surface_);
  return SurfaceImage(surface_, size);
}

SurfaceImage ImageRepPixelBuffer::makeImage(const rfb::PixelBuffer& source, plat::Point size) {
  ImageRepPixelBuffer copy(source.getRect());
  source.copyRectTo(source.getRect().tl, copy, source.getRect(), rfb::pixelOpCopy);
  // The local buffer ends here, but the image's own reference keeps the surface alive.
  return copy.toImage(size);
}

}  // namespace ui
