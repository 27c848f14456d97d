#pragma once

#include <memory>

#include "plat/Point.h"
#include "plat/SharedPtr.h"
#include "qvutil/NamedImageFinder.h"
#include "rfb/ImageLoader.h"
#include "rfb/ManagedPixelBuffer.h"

namespace qvutil {

class PngFile;
class NamedImagePixelBuffer;

// A built-in picture found by name ("<name>.png" among the resources) in the
// variant that suits the wanted size and the screen's pixel scale; an image
// without an exact variant is scaled when loaded.
class NamedImageLoader : public rfb::ImageLoader, private NamedImageFinder {
 public:
  // Finds the image at once; size 0 x 0 asks for its natural size. Throws
  // NamedImageBadSize, NamedImageNotFound and PngException.
  NamedImageLoader(const char* name, plat::Point size, bool premultiply);
  ~NamedImageLoader() override;

  plat::Point getSize() override { return size_; }
  rfb::PixelFormat getPf() override;
  void load(rfb::WritablePixelBuffer& pb, plat::Point pos) override;

  // The interface's entry: the cached image, its "_darkbg" variant first
  // while the appearance is dark. Never throws for a missing image: the
  // buffer is then empty.
  static plat::SharedPtr<NamedImagePixelBuffer> loadForTheme(const char* name, plat::Point size);

 private:
  bool tryName(const char* name) override;
  plat::Point foundSize() override;
  bool hasFound() override;

  plat::Point size_;
  std::unique_ptr<PngFile> candidate_;
  bool premultiply_;
};

// Loads a named image (premultiplied) into pb, which takes its format and size.
void loadNamedImage(rfb::ManagedPixelBuffer& pb, const char* name, plat::Point size);

// A managed buffer holding a named image; a failed load leaves it as far as
// the load got (empty when nothing was found) and is only logged.
class NamedImagePixelBuffer : public rfb::ManagedPixelBuffer {
 public:
  NamedImagePixelBuffer(const char* name, plat::Point size, bool logMissing);
  // Whether it was asked for at the image's natural size.
  bool naturalSize() const { return naturalSize_; }
  plat::Point requestedSize() const { return requested_; }

 private:
  bool naturalSize_;
  plat::Point requested_;
};

// The image of that name and size from the process-wide cache (interface
// thread only); created and kept on first request. Failures are cached too.
plat::SharedPtr<NamedImagePixelBuffer> getNamedImage(const char* name, plat::Point size,
                                                     bool logMissing);

}  // namespace qvutil
