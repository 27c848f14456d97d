#pragma once

#include <memory>

#include "plat/Point.h"
#include "plat/SharedPtr.h"

namespace rfb {
class PixelBuffer;
}

namespace qvutil {
class NamedImagePixelBuffer;
}

namespace ui {

// One cached named image at one size: its pixels at the display's scale,
// shared by every ui::Image that shows it and by the cache, which keeps it
// until the process ends. The platform layer hangs its own form of the
// pixels on it once (a cairo surface on GTK).
class ImageRep {
 public:
  class Native {
   public:
    virtual ~Native();
  };

  // pixels may be null or empty: the image could not be loaded.
  ImageRep(plat::SharedPtr<qvutil::NamedImagePixelBuffer> pixels, plat::Point requested, int scale);
  ~ImageRep();
  ImageRep(const ImageRep&) = delete;
  ImageRep& operator=(const ImageRep&) = delete;

  // Null for an image that could not be loaded.
  const rfb::PixelBuffer* pixels() const;
  // In points: the pixel size over the scale, 0 x 0 when not loaded.
  plat::Point size() const;
  int scale() const { return scale_; }
  // Made for the image's own size (0 x 0 asked).
  bool naturalSize() const { return requested_.x == 0 && requested_.y == 0; }
  plat::Point requestedSize() const { return requested_; }

  Native* native() const { return native_.get(); }
  void setNative(std::unique_ptr<Native> native) const;

 private:
  plat::SharedPtr<qvutil::NamedImagePixelBuffer> pixels_;
  plat::Point requested_;
  int scale_;
  mutable std::unique_ptr<Native> native_;
};

// A built-in named image at a size in points, or nothing. Copies share the
// cached record. Interface thread only.
class Image {
 public:
  // The image's "%s_darkbg" variant while the appearance is dark, when there
  // is one; else the plain image. 0 x 0 asks for the image's own size.
  void loadNamed(const char* name, int width, int height);
  // The cached record for the name and size, made on first request; a
  // missing image is logged when reportFailures is set.
  void load(const char* name, int width, int height, bool reportFailures);
  void clear() { rep_.reset(); }

  // In points; 0 x 0 for an empty image.
  plat::Point size() const;
  // Nothing to show: no record, or one whose image could not be loaded.
  bool empty() const { return !rep_ || !rep_->pixels(); }
  const ImageRep* rep() const { return rep_.get(); }
  bool sameRep(const Image& other) const { return rep_.get() == other.rep_.get(); }

  // Records in the cache under the name (for tests and diagnostics).
  static size_t cachedCount(const char* name);

 private:
  plat::SharedPtr<ImageRep> rep_;
};

}  // namespace ui
