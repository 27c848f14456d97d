/*
 * Holds a picture from one of two sources, a named image or a pixel buffer, and reports its size
 * for layout. setImage and setImageSource each clear the other's state before setting their own,
 * then call showImage so that a subclass can react. imageSize looks at the buffer first.
 */
#include "mui/MuImage.h"

#include <algorithm>

#include "mui/MuContainer.h"
#include "plat/Assert.h"
#include "rfb/PixelBuffer.h"

namespace mui {

MuImageFactory muImageFactory = nullptr;
int MuImageHeadless::scale = 1;

MuImage* MuImage::create(MuContainer* parent, const char* name, const char* imageName, Size size) {
  PLAT_ASSERT(muImageFactory);
  std::unique_ptr<MuImage> made = muImageFactory(parent, name, imageName, size);
  MuImage* e = made.get();
  if (parent) parent->addChild(std::move(made));
  return e;
}

MuImage::MuImage(MuContainer* parent, const char* name, const char* imageName, Size size)
    : MuElement(parent, name, nullptr) {
  if (imageName) {
    name_ = imageName;
    image_.loadNamed(imageName, size.width, size.height);
  }
}

MuImage::~MuImage() = default;

bool MuImage::setImage(const char* name, Size size) {
  name_ = name ? name : "";
  source_ = nullptr;
  owned_.reset();
  image_.clear();
  if (name) image_.loadNamed(name, size.width, size.height);
  showImage();
  return !image_.empty();
}

void MuImage::setImageSource(const rfb::PixelBuffer* image, bool owned) {
  name_.clear();
  image_.clear();
  // Passing the already owned image again must not delete it, so the pointer is reset only for a
  // different one.
  if (image != owned_.get()) owned_.reset(owned ? image : nullptr);
  source_ = image;
  showImage();
}

Size MuImage::imageSize() {
  if (source_) {
    // At scale 2 a buffer of 65 x 48 measures 32 x 24, rounded down. A scale below 1 counts as 1,
    // which keeps the division from hitting zero.
    int scale = std::max(displayScale(), 1);
    return {source_->width() / scale, source_->height() / scale};
  }
  if (!image_.empty()) {
    plat::Point p = image_.size();
    return {p.x, p.y};
  }
  return {};
}

plat::DString MuImage::describe() {
  plat::DString s = MuElement::describe();
  Size sz = size();
  s.appendf("element Image\nvalue %s\nimSize %d%s%d\n", imageName() ? imageName() : "<unknown>",
            sz.width, ",", sz.height);
  return s;
}

}  // namespace mui
