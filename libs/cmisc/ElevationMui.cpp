#include "cmisc/ElevationMui.h"

#include <algorithm>

#include "cmisc/CmiscStrings.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuCheck.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuLayout.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/DString.h"
#include "plat/DeferredDeleter.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/Markup.h"
#include "vwr/CDesktop.h"
#include "vwr/CSession.h"
#include "vwr/DialogParent.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;
plat::LogSrc vlog("ElevationMui");

}  // namespace

ElevateDlgMui::ElevateDlgMui(vwr::CSession* session, Callback* callback)
    : session_(session),
      callback_(callback),
      dialog_(mui::MuDialog::create("elevateDlg", "", {mui::unitsToPixels(900), 0},
                                    mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                                        mui::MuDialog::kSheet | mui::MuDialog::kFitHeight,
                                    nullptr, nullptr)),
      column_(mui::MuLayout::create(dialog_.get(), nullptr, mui::MuLayout::kVertical)),
      blurb_(mui::MuText::create(column_, "blurb", "", nullptr, true)),
      prompt_(mui::MuCheck::create(column_, "prompt", LOC_TEXT("cmisc_elevatedlg_promptuser"),
                                   mui::MuCheck::kRadio, nullptr, nullptr)),
      useThese_(mui::MuCheck::create(column_, "usethese", LOC_TEXT("cmisc_elevatedlg_usethese"),
                                     mui::MuCheck::kRadio, prompt_, nullptr)),
      user_(mui::MuEdit::create(column_, "user", LOC_TEXT("cmisc_elevatedlg_username"),
                                mui::MuEdit::kText, 0)),
      password_(mui::MuEdit::create(column_, "password", LOC_TEXT("cmisc_elevatedlg_password"),
                                    mui::MuEdit::kPassword, 0)),
      buttons_(std::make_unique<mui::MuButtonBar>(
          column_, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel, true)) {
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
  const int32_t width = std::max({user_->labelWidth(), password_->labelWidth(), 0}) +
                        mui::Mui::metricPixels(mui::kMetricLabelGap);
  user_->setLabelWidths(width, -1);
  password_->setLabelWidths(width, -1);
  prompt_->setValue(true);
  updateControls(true);
}

ElevateDlgMui::~ElevateDlgMui() {
  clearEdits();
  observing_.reset();
  // The bar takes its buttons out of the dialog, so it goes first.
  buttons_.reset();
  dialog_.reset();
}

void ElevateDlgMui::show(bool forReboot) {
  answered_ = false;
  dialog_->setTitle(
      LOC_TEXT(forReboot ? "cmisc_elevatedlg_reboot_title" : "cmisc_elevatedlg_title"));
  plat::DString blurb;
  plat::Markup::escape(
      blurb, LOC_TEXT(forReboot ? "cmisc_elevatedlg_reboot_blurb" : "cmisc_elevatedlg_blurb"));
  blurb_->setText(blurb.c_str());
  if (mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr))
    ok->setLabel(LOC_TEXT(forReboot ? "cmisc_elevate_and_reboot_confirm_button"
                                    : "cmisc_elevate_confirm_button"));
  session_->desktop().prepareForDialog();
  dialog_->setParentWindow(vwr::getDialogParent(session_));
  dialog_->layout();
  dialog_->setShown(true);
}

void ElevateDlgMui::clearEdits() {
  if (user_) user_->setText("");
  if (password_) password_->setText("");
}

void ElevateDlgMui::answer(bool accepted, const char* user, const char* password) {
  answered_ = true;
  callback_->elevateAnswer(accepted, user, password);
}

void ElevateDlgMui::onActivate(mui::MuElement* element) {
  switch (buttons_->buttonId(element)) {
    case mui::MuButtonBar::kOk:
      if (prompt_->value()) {
        clearEdits();
        answer(true, nullptr, nullptr);
      } else {
        // Taken into wiped buffers and out of the edits before they go.
        plat::MBuf user = user_->secureText();
        plat::MBuf password = password_->secureText();
        clearEdits();
        answer(true, reinterpret_cast<const char*>(user.data()),
               reinterpret_cast<const char*>(password.data()));
      }
      break;
    case mui::MuButtonBar::kCancel:
      clearEdits();
      answer(false, nullptr, nullptr);
      break;
    default:
      return;
  }
  dialog_->setShown(false);
}

void ElevateDlgMui::onDialogClosed(mui::MuElement* dialog) {
  if (dialog != dialog_.get() || answered_) return;
  clearEdits();
  answer(false, nullptr, nullptr);
}

void ElevateDlgMui::onChange(mui::MuElement* element) {
  if (element != prompt_ && element != useThese_ && element != user_) return;
  updateControls(element != user_);
}

void ElevateDlgMui::updateControls(bool enableEdits) {
  const bool typed = user_->text() && *user_->text();
  if (mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr))
    ok->setEnabled(prompt_->value() || typed);
  if (!enableEdits) return;
  user_->setEnabled(useThese_->value());
  password_->setEnabled(useThese_->value());
}

ElevationMui::ElevationMui(vwr::CSession* session) : Elevation(session) {}

ElevationMui::~ElevationMui() {
  if (dialog_) dialog_->dialog()->setShown(false);
  plat::DeferredDeleter<ElevateDlgMui>::schedule(dialog_);
}

void ElevationMui::showPrompt(ElevationRequest* request, bool show) {
  // The base has already answered an older request "Aborted".
  if (dialog_) {
    dialog_->dialog()->setShown(false);
    plat::DeferredDeleter<ElevateDlgMui>::schedule(dialog_);
  }
  if (!show) return;
  dialog_ = std::make_unique<ElevateDlgMui>(session_, static_cast<ElevateDlgMui::Callback*>(this));
  dialog_->show(request->forReboot());
}

void ElevationMui::elevateAnswer(bool accepted, const char* user, const char* password) {
  if (!accepted) {
    vlog.info("Elevation cancelled by the user");
    cancel(kCancelled);
    return;
  }
  sendCredentials(user && *user ? user : nullptr,
                  user && *user && password && *password ? password : nullptr);
}

}  // namespace cmisc
