#include "mui/MuAboutDialog.h"

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuImage.h"
#include "mui/MuLayout.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "os/AppInfo.h"
#include "plat/DString.h"
#include "plat/DisplayParams.h"
#include "plat/Markup.h"
#include "product/Init.h"

namespace mui {

namespace {

plat::DString aboutTitle() {
  loc::FmtArgs args(os::getAppDisplayNameRegistered());
  return plat::DString(plat::DString::LocFmt{}, LOC_RAW("mui_aboutdlg_title_fmt"), args.head());
}

}  // namespace

plat::DString aboutMarkup() {
  plat::DString markup;
  plat::Markup::divStart(markup, 0, nullptr);
  if (const char* version = product::versionLine()) plat::Markup::escape(markup, version);
  markup.append("</div>");
  if (const char* info = product::markedUpInfo())
    plat::Markup::colourSpan(markup, info, nullptr, 120);
  return markup;
}

MuAboutDialog::MuAboutDialog(MuDialog* parentDialog, void* nativeParent, const char* imageName) {
  int32_t factor = plat::textSizeFactor.getInt();
  Size size{unitsToPixels(factor * 950 / 100), unitsToPixels(factor)};
  dialog_ = MuDialog::create("aboutdlg", aboutTitle().c_str(), size,
                             MuDialog::kFixedSize | MuDialog::kNoHide | MuDialog::kFitHeight,
                             parentDialog, nativeParent);
  column_ = MuLayout::create(dialog_.get(), nullptr, MuLayout::kVertical);
  row_ = MuLayout::create(column_, nullptr, MuLayout::kHorizontal);
  imageName_ = imageName ? imageName : os::getAppName();
  image_ = MuImage::create(row_, "img", nullptr, {0, 0});
  text_ = MuText::create(row_, "text", "", &plat::LinkCbOpenUrl::instance(), false);
  bar_ = std::make_unique<MuButtonBar>(column_, MuButtonBar::kOk, true);
  observing_ = std::make_unique<ScopedObserver>(dialog_.get(), static_cast<MuObserver*>(this));
  setImage();

  text_->setText(aboutMarkup().c_str());

  dialog_->setSpecial(MuDialog::kCancelButton, bar_->button(MuButtonBar::kOk, nullptr));
  row_->setChildMode(image_, MuLayout::kNatural | MuLayout::kStart, 1);
  row_->spacing = Mui::metricPixels(kMetricDialogMargin);
  row_->setChildMode(text_, MuLayout::kStretch, 1);
}

MuAboutDialog::~MuAboutDialog() {
  observing_.reset();
  bar_.reset();
  dialog_.reset();
}

void MuAboutDialog::setImage() {
  int32_t side = unitsToPixels(96);
  image_->setImage(imageName_.c_str(), {side, side});
}

void MuAboutDialog::notify(MuElement* source, uint32_t kind) {
  if (kind == kEventAppearanceChanged && source == dialog_.get()) {
    setImage();
  } else if (kind == kEventActivated && bar_->buttonId(source) != 0) {
    dialog_->setShown(false);
  }
}

}  // namespace mui
