/*
 * Shows the accessibility prompt as a sheet and turns its one answer into a saved setting and a
 * callback. The constructor builds the dialog, its text, check box and two buttons, and observes
 * the dialog; show() puts it up, and onActivate() does the rest when a button is pressed. The
 * check box and the parameter from CFeatureMacPrivacy are opposites, a ticked box standing for a 0
 * in the parameter. The setting is stored before the dialog is hidden, and the callback is told
 * last.
 */
#include "entVwr/AccPrivacyDlg.h"

#include "entVwr/CModuleMacPrivacy.h"
#include "entVwr/EntVwrStrings.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvutil/ConfigStore.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("AccPrivacyDlg");
RegisterStrings gStrings;

// Fixed size, no hide, no close box, a sheet of its parent, fitted height.
constexpr uint32_t kStyle = mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                            mui::MuDialog::kDisableClose | mui::MuDialog::kSheet |
                            mui::MuDialog::kFitHeight;

}  // namespace

AccPrivacyDlg::AccPrivacyDlg(void* parentWindow, Callback* callback) : callback_(callback) {
  dialog_ = mui::MuDialog::create("accPrivacyDlg", LOC_TEXT("entVwr_mac_privacy_dialog_title"),
                                  {400, 1}, kStyle, nullptr, parentWindow);
  mui::MuLayout* column = mui::MuLayout::create(dialog_.get(), nullptr, mui::MuLayout::kVertical);
  text_ = mui::MuText::create(column, "dlgText", LOC_TEXT("entVwr_mac_privacy_dialog_text"),
                              nullptr, true);
  mui::MuSpacer::create(column, 0, mui::unitsToPixels(8));
  check_ = mui::MuCheck::create(column, "check", LOC_TEXT("entVwr_mac_privacy_checkbox"),
                                mui::MuCheck::kNormal, nullptr, nullptr);
  bar_ = std::make_unique<mui::MuButtonBar>(
      column, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel, true);
  dialog_->setObserver(this, true);
  // The box is the parameter reversed: with the checks enabled (1) it starts clear, with them
  // disabled (0) it starts ticked.
  check_->setValue(!CFeatureMacPrivacy::enabledParam().getInt());
  dialog_->setSize({400, 1});
  mui::MuButton* cancel = bar_->button(mui::MuButtonBar::kCancel, nullptr);
  mui::MuButton* ok = bar_->button(mui::MuButtonBar::kOk, nullptr);
  if (cancel) cancel->setLabel(LOC_TEXT("entVwr_mac_privacy_button_cancel"));
  if (ok) {
    ok->setLabel(LOC_TEXT("entVwr_mac_privacy_button_ok"));
    ok->setFocus();
  }
}

AccPrivacyDlg::~AccPrivacyDlg() {
  // The button bar goes while the dialog that holds its column still exists, and the observer is
  // taken off before the dialog itself goes.
  bar_.reset();
  if (dialog_) dialog_->setObserver(this, false);
  dialog_.reset();
}

void AccPrivacyDlg::show() {
  // Shown again, it comes to the front.
  dialog_->setShown(true);
}

bool AccPrivacyDlg::isShown() const { return dialog_->isShown(); }

void AccPrivacyDlg::onActivate(mui::MuElement* source) {
  // Without a bar the id is 0, which is neither button, so an activation from the check box or
  // during destruction changes nothing.
  const uint32_t id = bar_ ? bar_->buttonId(source) : 0;
  if (id != mui::MuButtonBar::kOk && id != mui::MuButtonBar::kCancel) return;
  plat::BoolParameter& enabled = CFeatureMacPrivacy::enabledParam();
  // A setting that cannot be kept does not keep the dialog open.
  try {
    // Both buttons store the box, not only the refusal. A ticked box stores "0", so the parameter
    // reads 0 from then on.
    enabled.setParam(check_->value() ? "0" : "1", plat::kPriorityPreference);
    // Without a configuration store the new value holds for this process only.
    if (qvutil::ConfigStoreFile* store = qvutil::ConfigStoreFile::instance())
      store->saveParam(&enabled);
  } catch (const plat::Exception& e) {
    vlog.error("Cannot save %s: %s", enabled.getName(), e.msg());
  }
  dialog_->setShown(false);
  if (id == mui::MuButtonBar::kOk) {
    // The answer of the check is not used: accepted tells the callback which button was pressed,
    // not that the permission was granted.
    os::checkAccessibilityTrusted(true);
    if (callback_) callback_->dialogClosed(true, false);
  } else if (callback_) {
    // Read back from the parameter, not from the box, so the callback hears the setting in force
    // even when storing it failed above.
    callback_->dialogClosed(false, !enabled.getInt());
  }
}

}  // namespace entVwr
