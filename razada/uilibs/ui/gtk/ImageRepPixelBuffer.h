#pragma once

#include "plat/Point.h"
#include "rfb/FullFramePixelBuffer.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

// An image for the toolkit: a cairo image surface (shared, reference
// counted) shown at a size in logical pixels, which may differ from the
// surface's pixel size (a scale of 2 shows it at half).
class SurfaceImage {
 public:
  SurfaceImage() = default;
  // Takes a reference of its own.
  SurfaceImage(cairo_surface_t* surface, plat::Point size);
  ~SurfaceImage();
  SurfaceImage(const SurfaceImage& other);
  SurfaceImage& operator=(const SurfaceImage& other);

  cairo_surface_t* surface() const { return surface_; }
  plat::Point size() const { return size_; }
  bool empty() const { return !surface_; }

 private:
  cairo_surface_t* surface_ = nullptr;
  plat::Point size_;
};

// A pixel buffer whose pixels live in a cairo image surface: premultiplied
// ARGB32 in native byte order (rfb::PixelFormat::byteBGRA on this
// hardware), rows width pixels apart. What the pixel-buffer operations draw
// can be shown as an image without a copy; images made from it keep its
// surface alive. Its format never changes.
class ImageRepPixelBuffer : public rfb::ConfigurablePixelBuffer {
 public:
  explicit ImageRepPixelBuffer(const rfb::Rect& rect);
  ~ImageRepPixelBuffer() override;
  ImageRepPixelBuffer(const ImageRepPixelBuffer&) = delete;
  ImageRepPixelBuffer& operator=(const ImageRepPixelBuffer&) = delete;

  static const rfb::PixelFormat& format();

  uint8_t* getPixelsRW(const rfb::Rect& r, int32_t* stride) override;
  // Another format ends the process.
  void setPF(const rfb::PixelFormat& pf) override;
  // A new surface for a new size, the origin kept; the old pixels are
  // carried over only with keep-contents on (off at first).
  void setSize(plat::Point size) override;

  void setKeepContents(bool keep) { keepContents_ = keep; }
  bool keepContents() const { return keepContents_; }

  // The surface that holds the pixels; null while the buffer is empty.
  cairo_surface_t* surface() const { return surface_; }
  // The buffer as an image of the given logical size; 0 by 0 is the pixel
  // size divided by the display scale.
  SurfaceImage toImage(plat::Point size = plat::Point()) const;
  // Any pixel buffer as an image: its pixels converted into a fresh surface.
  static SurfaceImage makeImage(const rfb::PixelBuffer& source, plat::Point size = plat::Point());

 private:
  cairo_surface_t* surface_ = nullptr;
  bool keepContents_ = false;
};

}  // namespace ui
