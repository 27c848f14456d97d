#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mui/MuElement.h"
#include "ui/Image.h"

namespace rfb {
class PixelBuffer;
}

namespace mui {

// A named built-in image, or a pixel-buffer image shown at the display
// scale (its pixels over the scale are its size in points).
class MuImage : public MuElement {
 public:
  // Made through muImageFactory and added to the parent; a size of 0 x 0
  // asks for the image's own size.
  static MuImage* create(MuContainer* parent, const char* name, const char* imageName, Size size);

  MuImage(MuContainer* parent, const char* name, const char* imageName, Size size);
  ~MuImage() override;

  const char* typeName() const override { return "image"; }
  plat::DString describe() override;
  int32_t textWidth(int32_t height) override { return imageSize().width; }
  int32_t textHeight(int32_t width) override { return imageSize().height; }
  // Whether it loaded; a name that does not load shows nothing.
  bool setImage(const char* name, Size size);
  // Forgets the name; owned says whether the image is this element's to
  // delete. Null shows nothing.
  void setImageSource(const rfb::PixelBuffer* image, bool owned);
  // In points.
  Size imageSize();

  const char* imageName() const { return name_.empty() ? nullptr : name_.c_str(); }
  const rfb::PixelBuffer* source() const { return source_; }
  const ui::Image& image() const { return image_; }

 protected:
  // The integer scale of the display.
  virtual int displayScale() { return 1; }
  // The shown picture changed.
  virtual void showImage() {}

 private:
  std::string name_;
  ui::Image image_;
  const rfb::PixelBuffer* source_ = nullptr;
  std::unique_ptr<const rfb::PixelBuffer> owned_;
};

// The image without a display, at a scale the tests choose.
class MuImageHeadless : public MuImage {
 public:
  using MuImage::MuImage;
  static int scale;

 protected:
  int displayScale() override { return scale; }
};

using MuImageFactory = std::unique_ptr<MuImage> (*)(MuContainer* parent, const char* name,
                                                    const char* imageName, Size size);
extern MuImageFactory muImageFactory;

}  // namespace mui
