#pragma once

#include <string>

#include "mui/Geometry.h"
#include "mui/MuObserver.h"

namespace mui {

class MuDialog;
class MuFrame;
class MuImage;
class MuLayout;
class MuStatic;

// The band docked at the top of a dialog: a heading beside an optional image,
// on the "contentBg" background, with a line under it when asked for.
class MuDialogHeader : private MuObserver {
 public:
  MuDialogHeader(MuDialog* dialog, const char* name, bool header);
  ~MuDialogHeader() override;
  MuDialogHeader(const MuDialogHeader&) = delete;
  MuDialogHeader& operator=(const MuDialogHeader&) = delete;

  // Shows the image only when imageName is given; lays the dialog out.
  void setContent(const char* text, const char* imageName, Size imageSize);

  MuFrame* band() const { return band_; }
  MuStatic* text() const { return text_; }
  MuImage* image() const { return image_; }

 private:
  void notify(MuElement* source, uint32_t kind) override;

  MuDialog* dialog_;
  ScopedObserver observing_;
  MuFrame* band_;
  MuLayout* row_;
  MuFrame* column_;
  MuStatic* text_;
  std::string imageName_;
  bool hasImageName_ = false;
  Size imageSize_{};
  MuImage* image_;
};

}  // namespace mui
