#include "OptionsDialog.h"

#include <climits>

#include "chat/ChatParams.h"
#include "chat/ChatStrings.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuFrame.h"
#include "mui/MuLayout.h"
#include "muimisc/Sync.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"

namespace tolmarchat {

namespace {

plat::LogSrc vlog("OptionsDialog");

chat::RegisterStrings gRegister;

enum Unit : int32_t { kDays = 0, kMessages = 1 };

mui::MuEdit::NumericFilter gCount(0, INT32_MAX);

}  // namespace

OptionsDialog::OptionsDialog(Callback* callback, void* nativeParent)
    : ConfigSection(kPriority), callback_(callback) {
  // As wide as a path wants, as high as the controls need.
  dialog_ = mui::MuDialog::create("chatoptions", LOC_TEXT("chat_optionsdlg_title"), {600, 0},
                                  mui::MuDialog::kFitHeight, nullptr, nativeParent);
  auto* main = mui::MuLayout::create(dialog_.get(), "main", mui::MuLayout::kVertical);
  history_ = mui::MuFrame::create(main, "history", LOC_TEXT("chat_optionsdlg_history"),
                                  mui::MuFrame::kTitled);
  layout_ = mui::MuLayout::create(history_, "v", mui::MuLayout::kVertical);
  page_ = dialog_.get();

  keep_ = std::make_unique<muimisc::SyncCheck>(
      this, "KeepChatHistory", LOC_TEXT("chat_optionsdlg_log_history"), nullptr, layout_);
  auto* fileRow = mui::MuLayout::create(layout_, nullptr, mui::MuLayout::kHorizontal);
  fEdit_ = mui::MuEdit::create(fileRow, "fEdit", LOC_TEXT("chat_optionsdlg_log_file"), 0, 0);
  file_ = std::make_unique<muimisc::SyncEdit>(this, fEdit_, "ChatLogFile");
  fBrowse_ = mui::MuButton::create(fileRow, "fBrowse", LOC_TEXT("chat_optionsdlg_log_browse"),
                                   mui::MuButton::kNormal, 0, 1);
  fileRow->setChildMode(fEdit_, mui::MuLayout::kStretch, 1);
  auto* keepRow = mui::MuLayout::create(layout_, nullptr, mui::MuLayout::kHorizontal);
  kEdit_ = mui::MuEdit::create(keepRow, "kEdit", LOC_TEXT("chat_optionsdlg_keep_history"), 0, 0);
  kEdit_->setFilter(&gCount);
  kUnit_ = mui::MuChoice::create(keepRow, "kUnit", nullptr, 0);
  kUnit_->addItem(kDays, LOC_TEXT("chat_optionsdlg_days"));
  kUnit_->addItem(kMessages, LOC_TEXT("chat_optionsdlg_messages"));
  // A count needs a few digits; what is left stays empty.
  keepRow->setChildMode(mui::MuSpacer::create(keepRow, 0, 0), mui::MuLayout::kStretch, 1);

  buttons_ = std::make_unique<mui::MuButtonBar>(
      main, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel, false);
  dialog_->setSpecial(mui::MuDialog::kDefaultButton,
                      buttons_->button(mui::MuButtonBar::kOk, nullptr));
  dialog_->setSpecial(mui::MuDialog::kCancelButton,
                      buttons_->button(mui::MuButtonBar::kCancel, nullptr));
  dialog_->setObserver(this, true);
}

OptionsDialog::~OptionsDialog() {
  dialog_->setObserver(this, false);
  files_.reset();
  keep_.reset();
  file_.reset();
  buttons_.reset();
  // The elements go with the dialog.
  layout_ = nullptr;
  page_ = nullptr;
  dialog_.reset();
}

void OptionsDialog::show(const plat::Configuration& received) {
  edited_.copyParams(received, true, true);
  before_.copyParams(received, true, true);
  setConfiguration(&edited_);
  refresh(nullptr);
  dialog_->layout();
  dialog_->setShown(true);
}

mui::MuElement* OptionsDialog::keepCheck() const { return keep_->element(); }

bool OptionsDialog::lockedByPolicy(const char* name) const {
  const plat::ConfigParameter* p = edited_.find(name);
  return p && p->getPriority() > static_cast<int>(kPriority);
}

void OptionsDialog::refresh(mui::MuElement* except) {
  if (!configuration()) return;
  refreshing_ = true;
  ConfigSection::refresh(except);
  const plat::ConfigParameter* keepParam = edited_.find("KeepChatHistory");
  const bool keep = keepParam && keepParam->getInt() != 0;
  const bool limitLocked = lockedByPolicy("ChatExpiryLimit");
  fBrowse_->setEnabled(keep && !lockedByPolicy("ChatLogFile"));
  kEdit_->setEnabled(keep && !limitLocked);
  kUnit_->setEnabled(keep && !limitLocked);
  chat::ExpiryLimit limit;
  if (const plat::ConfigParameter* p = edited_.find("ChatExpiryLimit"))
    chat::parseExpiryLimit(p->getValueStr().c_str(), limit);
  if (except != kUnit_)
    kUnit_->setValue(limit.unit == chat::ExpiryLimit::kDays ? kDays : kMessages);
  if (except != kEdit_) kEdit_->setText(plat::DString("%d", limit.count).c_str());
  refreshing_ = false;
}

void OptionsDialog::onChanged(mui::MuElement* element) {
  if (element == kEdit_ || element == kUnit_) {
    const char* count = kEdit_->text();
    const plat::DString value("%s%s", count && *count ? count : "0",
                              kUnit_->value() == kMessages ? "messages" : "days");
    edited_.set("ChatExpiryLimit", value.c_str(), kPriority);
    return;
  }
  ConfigSection::onChanged(element);
}

void OptionsDialog::onChange(mui::MuElement* source) {
  if (refreshing_) return;
  onChanged(source);
  refresh(source);
}

void OptionsDialog::onActivate(mui::MuElement* source) {
  if (source == fBrowse_) {
    if (!files_) files_ = mui::MuFileDialog::create(this, dialog_.get(), nullptr);
    files_->saveFile(LOC_TEXT("chat_optionsdlg_log_browse_title"), fEdit_->text(), "xml",
                     LOC_TEXT("chat_optionsdlg_file_filter"), true);
    return;
  }
  const uint32_t id = buttons_->buttonId(source);
  if (id == mui::MuButtonBar::kOk) {
    dialog_->setShown(false);
    if (callback_) callback_->optionsAccepted(edited_, before_);
    before_.copyParams(edited_, false, true);
  } else if (id == mui::MuButtonBar::kCancel) {
    dialog_->setShown(false);
    edited_.copyParams(before_, false, true);
  }
}

void OptionsDialog::fileChosen(const char* path) {
  if (!path) return;
  edited_.set("ChatLogFile", path, kPriority);
  refresh(nullptr);
}

void OptionsDialog::fileDialogError(const char* message) { vlog.error("Save log to: %s", message); }

}  // namespace tolmarchat
