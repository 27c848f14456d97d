/*
 * Builds a heading band at the top of a dialog and keeps its image in step with the dialog's
 * appearance. The elements are held by plain pointers and hang under the band, which the
 * destructor removes from the dialog, so the header must go before the dialog does.
 */
#include "mui/MuDialogHeader.h"

#include "mui/MuDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuLayout.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"

namespace mui {

MuDialogHeader::MuDialogHeader(MuDialog* dialog, const char* name, bool header)
    : dialog_(dialog),
      observing_(dialog, this),
      band_(MuFrame::create(dialog, name, nullptr, header ? MuFrame::kHeader : MuFrame::kPlain)) {
  band_->setMargins({unitsToPixels(18), unitsToPixels(10)});
  band_->setBackgroundColour("contentBg");
  row_ = MuLayout::create(band_, nullptr, MuLayout::kHorizontal);
  column_ = MuFrame::create(row_, nullptr, nullptr, MuFrame::kPlain);
  column_->setMargins({0, 0});
  row_->setChildMode(column_, MuLayout::kStretch | MuLayout::kCentre, 1);
  text_ = MuStatic::create(column_, "text", nullptr, MuStatic::kHeading);
  image_ = MuImage::create(row_, "image", nullptr, {0, 0});
  row_->setChildMode(image_, MuLayout::kNatural | MuLayout::kCentre, 1);
  // setDock asserts that the band is already among the dialog's panels, so this follows its
  // creation.
  dialog_->setDock(band_, MuDialog::kTop);
}

MuDialogHeader::~MuDialogHeader() { dialog_->removeElement(band_); }

void MuDialogHeader::setContent(const char* text, const char* imageName, Size imageSize) {
  text_->setText(text, false, false);
  // Kept apart from the string so that an empty name still differs from no name.
  hasImageName_ = imageName != nullptr;
  imageName_ = imageName ? imageName : "";
  imageSize_ = imageSize;
  if (hasImageName_) image_->setImage(imageName_.c_str(), imageSize_);
  image_->setShown(hasImageName_);
  // New text or a hidden image can change the band's height, which moves the body below it.
  dialog_->layout();
}

void MuDialogHeader::notify(MuElement* source, uint32_t kind) {
  // Named images differ between the light and dark appearance.
  if (source == dialog_ && kind == kEventAppearanceChanged && hasImageName_)
    image_->setImage(imageName_.c_str(), imageSize_);
}

}  // namespace mui
