#include "cmisc/InfoDlgMui.h"

#include <algorithm>

#include "cmisc/CmiscStrings.h"
#include "loc/Localize.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuMessageBox.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Markup.h"
#include "product/Init.h"
#include "rdr/FileOutStream.h"
#include "rdr/TextWriter.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;
plat::LogSrc vlog("InfoDlgMui");

constexpr uint32_t kNoticeInfo = 64;
constexpr uint32_t kNoticeError = 16;

}  // namespace

InfoDlgMui::InfoDlgMui(void* nativeParent, const std::vector<const char*>& labelKeys) {
  dialog_ = mui::MuDialog::create("infodlg", LOC_TEXT("cmisc_infodlg_title"), {0, 0},
                                  mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                                      mui::MuDialog::kSheet | mui::MuDialog::kFitHeight,
                                  nullptr, nativeParent);
  column_ = mui::MuLayout::create(dialog_.get(), "vlay", mui::MuLayout::kVertical);
  files_ = mui::MuFileDialog::create(static_cast<mui::MuFileDialog::Callback*>(this), dialog_.get(),
                                     nullptr);
  column_->spacing = 2 * mui::Mui::metricPixels(mui::kMetricSpacing);
  for (size_t i = 0; i < labelKeys.size(); ++i) {
    const std::string name = std::to_string(i);
    Row r;
    r.row = mui::MuLayout::create(column_, name.c_str(), mui::MuLayout::kHorizontal);
    r.labelText = LOC_TEXT(labelKeys[i]);
    r.label = mui::MuText::create(r.row, "label", r.labelText.c_str(), nullptr, true);
    // Values come from the server: text, never markup.
    r.value = mui::MuText::create(r.row, "value", "", nullptr, true);
    r.row->setChildMode(r.value, mui::MuLayout::kStretch, 1);
    rows_.push_back(std::move(r));
  }
  buttons_ = std::make_unique<mui::MuButtonBar>(column_, mui::MuButtonBar::kOk, true);
  buttons_->addButton(mui::MuButtonBar::Custom, "save", LOC_TEXT("cmisc_infodlg_save"));
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
}

InfoDlgMui::~InfoDlgMui() {
  notice_.reset();
  observing_.reset();
  files_.reset();
  buttons_.reset();
  dialog_.reset();
}

void InfoDlgMui::showValues(const std::vector<std::optional<std::string>>& values) {
  for (size_t i = 0; i < rows_.size(); ++i)
    setRowValue(i, i < values.size() ? values[i] : std::nullopt);
  alignLabels();
  dialog_->setShown(true);
}

void InfoDlgMui::setRowValue(size_t index, const std::optional<std::string>& value) {
  if (index >= rows_.size()) return;
  Row& r = rows_[index];
  r.valueText = value ? *value : std::string();
  plat::DString markup;
  plat::Markup::escape(markup, r.valueText.c_str());
  r.value->setText(markup.c_str());
  r.row->setShown(value.has_value());
}

void InfoDlgMui::alignLabels() {
  int32_t widest = 0;
  for (Row& r : rows_) widest = std::max(widest, r.label->labelWidth());
  const int32_t width = widest + mui::Mui::metricPixels(mui::kMetricLabelGap);
  dialog_->setSize({mui::unitsToPixels(600) + width, 0});
  for (Row& r : rows_) r.row->setChildMode(r.label, mui::MuLayout::kFixed, width);
  dialog_->layout();
}

void InfoDlgMui::onActivate(mui::MuElement* element) {
  switch (buttons_->buttonId(element)) {
    case mui::MuButtonBar::kOk:
      dialog_->setShown(false);
      break;
    case kSaveId:
      files_->saveFile(LOC_TEXT("cmisc_infodlg_save"), kFileName, "txt",
                       LOC_TEXT("cmisc_infodlg_save_filedesc"), true);
      break;
    default:
      break;
  }
}

void InfoDlgMui::fileChosen(const char* path) {
  if (!path) return;
  // The old file stays until the new one is complete: a full disk loses
  // nothing, and success is told only once the file is closed.
  try {
    rdr::TransactedFileOutStream out(path);
    rdr::TextWriter text(out);
    text.appendf("%s\n", product::versionLine() ? product::versionLine() : "");
    text.appendf("%s\n\n", product::osLine() ? product::osLine() : "");
    for (const Row& r : rows_) text.appendf("%s %s\n\n", r.labelText.c_str(), r.valueText.c_str());
    out.flush();
    out.commit();
  } catch (const plat::Exception& e) {
    vlog.error("Saving the session information failed: %s", e.msg());
    showNotice(e.msg(), kNoticeError);
    return;
  }
  showNotice(LOC_TEXT("cmisc_infodlg_saved_file"), kNoticeInfo);
}

void InfoDlgMui::fileDialogError(const char* message) { showNotice(message, kNoticeError); }

void InfoDlgMui::showNotice(const char* message, uint32_t kind) {
  // Not modal: the save's answer may come from inside the panel's own
  // handler, and a nested run there would hold it up.
  notice_.reset();
  notice_ = std::make_unique<mui::MuMessageBox>(mui::MuMessageBox::PlainText{}, dialog_.get(),
                                                message, kind, nullptr, nullptr, false, nullptr);
  notice_->show(true);
}

}  // namespace cmisc
