#pragma once

#include "mui/MuImage.h"

namespace mui {

// An image in a GtkImage: a named image's surface, or a pixel buffer's
// pixels at the display scale.
class MuImageGtk : public MuImage {
 public:
  MuImageGtk(MuContainer* parent, const char* name, const char* imageName, Size size);

 protected:
  int displayScale() override;
  void showImage() override;
};

}  // namespace mui
