/*
 * Builds a message dialog from a kind value and reduces the way it ends to one bool. The msgbox
 * helpers choose title, style, icon and buttons; the constructor arranges them as a column holding
 * the framed text and the button bar. The box observes its own dialog: a button press or a close
 * writes result_, which show clears beforehand and returns afterwards.
 */
#include "mui/MuMessageBox.h"

#include "mui/MessageBoxRules.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuLayout.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "ui/StatusImages.h"

namespace mui {

MuMessageBox::MuMessageBox(MuDialog* parentDialog, const char* messageMarkup, uint32_t kind,
                           const char* title, const char* detail, bool modal, void* nativeParent)
    : MuMessageBox(parentDialog, messageMarkup, false, kind, title, detail, modal, nativeParent) {}

MuMessageBox::MuMessageBox(PlainText, MuDialog* parentDialog, const char* message, uint32_t kind,
                           const char* title, const char* detail, bool modal, void* nativeParent)
    : MuMessageBox(parentDialog, message, true, kind, title, detail, modal, nativeParent) {}

// Both public constructors end here; plainText tells messageMarkup whether the message is plain
// text or already markup.
MuMessageBox::MuMessageBox(MuDialog* parentDialog, const char* message, bool plainText,
                           uint32_t kind, const char* title, const char* detail, bool modal,
                           void* nativeParent) {
  // Fails "buttonSet" for a set other than 0, 1 and 4.
  const uint32_t mask = msgbox::buttonMask(kind);
  const int32_t width = unitsToPixels(960);
  const bool hasParent = parentDialog || nativeParent;
  dialog_ =
      MuDialog::create("messagebox", msgbox::title(title).c_str(), {width, 0},
                       msgbox::dialogStyle(kind, modal, hasParent), parentDialog, nativeParent);
  dialog_->setObserver(this, true);

  MuLayout* main = MuLayout::create(dialog_.get(), "main", MuLayout::kVertical);
  MuFrame* frame = MuFrame::create(main, "frame", nullptr, MuFrame::kPlain);
  frame->setMargins({unitsToPixels(16), unitsToPixels(16)});
  MuLayout* info = nullptr;
  if (const char* icon = msgbox::iconName(kind)) {
    MuLayout* split = MuLayout::create(frame, "split", MuLayout::kHorizontal);
    split->spacing = unitsToPixels(32);
    const int32_t side = unitsToPixels(64);
    ui::registerStatusImages();
    MuImage* image = MuImage::create(split, "icon", icon, {side, side});
    split->setChildMode(image, MuLayout::kNatural | MuLayout::kStart, 0);
    info = MuLayout::create(split, "info", MuLayout::kVertical);
    // The text column takes the width the icon leaves and is centred against it, while the icon
    // keeps its natural size at the top.
    split->setChildMode(info, MuLayout::kStretch | MuLayout::kCentre, 1);
  } else {
    info = MuLayout::create(frame, "info", MuLayout::kVertical);
    // Without an icon the dialog is narrower, 810 units instead of 960. Height 0 is passed as at
    // creation.
    dialog_->setSize({width - unitsToPixels(150), 0});
  }

  message_ = MuText::create(info, "msg", "", nullptr, true);
  message_->setText(msgbox::messageMarkup(message, detail, plainText).c_str());
  if (msgbox::hasDetail(detail)) MuText::create(info, "detail", detail, nullptr, true);

  bar_ = std::make_unique<MuButtonBar>(main, mask, false);
  MuButton* def = bar_->button(uint32_t(msgbox::defaultButton(kind)), nullptr);
  dialog_->setSpecial(MuDialog::kDefaultButton, def);
  // The bar may lack the default button, so def can be null.
  if (def) def->setFocus();
}

MuMessageBox::~MuMessageBox() {
  // The bar goes first: onActivate and onDialogClosed both test bar_ and do nothing once it is
  // null, should the dialog still report during teardown.
  bar_.reset();
  if (dialog_) dialog_->setObserver(this, false);
  dialog_.reset();
}

bool MuMessageBox::show(bool shown) {
  // Cleared on each call, so an answer from an earlier showing cannot be returned again.
  result_ = false;
  dialog_->setShown(shown);
  return result_;
}

void MuMessageBox::setMessage(const char* markup) { message_->setText(markup); }

void MuMessageBox::setMessageText(const char* text) {
  // Takes the constructor's plain text path, without a detail; setMessage hands its markup on
  // unchanged.
  message_->setText(msgbox::messageMarkup(text, nullptr, true).c_str());
}

void MuMessageBox::setLinkCallback(plat::Markup::LinkCallback* callback) {
  message_->setLinkCallback(callback);
}

const char* MuMessageBox::iconName(uint32_t kind) { return msgbox::iconName(kind); }

void MuMessageBox::onActivate(MuElement* source) {
  const uint32_t id = bar_ ? bar_->buttonId(source) : 0;
  // Id 0 means the source is not one of the bar's buttons, so the dialog stays open.
  if (id == 0) return;
  result_ = msgbox::resultOfButton(int32_t(id));
  dialog_->setShown(false);
}

void MuMessageBox::onDialogClosed(MuElement* dialog) {
  if (dialog != dialog_.get() || !bar_) return;
  // Collects the buttons the bar really has, since the meaning of a close depends on the set
  // offered.
  uint32_t mask = 0;
  for (uint32_t id : {MuButtonBar::kOk, MuButtonBar::kCancel, MuButtonBar::kYes, MuButtonBar::kNo})
    if (bar_->button(id, nullptr)) mask |= id;
  // Without an answer for this set, result_ keeps its value.
  if (std::optional<bool> answer = msgbox::resultOfClose(mask)) result_ = *answer;
}

}  // namespace mui
