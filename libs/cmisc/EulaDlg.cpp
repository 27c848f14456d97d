#include "cmisc/EulaDlg.h"

#include <string_view>

#include "cmisc/CmiscStrings.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuDialogHeader.h"
#include "mui/MuFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuPager.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"
#include "os/AppInfo.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Resources.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;
plat::LogSrc vlog("EulaDlg");

std::string resourceText(const char* name) {
  plat::Resources::Entry e = plat::Resources::get(name);
  return e.data ? std::string(reinterpret_cast<const char*>(e.data), e.size) : std::string();
}

// Pieces of text between the separator, empty ones skipped.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    if (!piece.empty()) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

// The agreement of the language, else the English one.
std::string agreementText(const std::string& code) {
  for (const std::string& c : {code, std::string("en")}) {
    if (c.empty()) continue;
    const std::string name = "LICENSE_" + c + ".txt";
    plat::Resources::Entry e = plat::Resources::get(name.c_str());
    if (e.data && e.size) {
      if (c != code)
        vlog.error("No agreement text for \"%s\": showing the English one", code.c_str());
      // Up to a NUL, as the text is shown as a C string.
      std::string text(reinterpret_cast<const char*>(e.data), e.size);
      return text.substr(0, text.find('\0'));
    }
  }
  throw plat::Exception("Failed to find EULA");
}

}  // namespace

EulaDlg::EulaDlg() {
  dialog_ = mui::MuDialog::create(
      "EulaDlg", os::getAppDisplayNameRegistered(false),
      {mui::unitsToPixels(1200), mui::unitsToPixels(1000)},
      mui::MuDialog::kAppModal | mui::MuDialog::kNoHide | mui::MuDialog::kFixedSize, nullptr,
      nullptr);
  header_ = std::make_unique<mui::MuDialogHeader>(dialog_.get(), "header", true);
  main_ = mui::MuLayout::create(dialog_.get(), "main", mui::MuLayout::kVertical);
  explanation_ = mui::MuStatic::create(main_, "explanation", LOC_TEXT("cmisc_euladlg_explanation"),
                                       mui::MuStatic::kText);
  langsRow_ = mui::MuLayout::create(main_, "langsalign", mui::MuLayout::kHorizontal);
  filler_ = mui::MuStatic::create(langsRow_, "sp", "", mui::MuStatic::kText);
  langs_ = mui::MuChoice::create(langsRow_, "langs", LOC_TEXT("cmisc_euladlg_langlabel"), 0);
  scroll_ =
      mui::MuScroll::create(main_, "scroll", mui::MuScroll::kVertical | mui::MuScroll::kBezel);
  frame_ = mui::MuFrame::create(scroll_, "frame", nullptr, mui::MuFrame::kPlain);
  eula_ = mui::MuStatic::create(frame_, "eula", "", mui::MuStatic::kSelectable);
  accept_ = mui::MuCheck::create(main_, "accept", LOC_TEXT("cmisc_euladlg_accept"),
                                 mui::MuCheck::kNormal, nullptr, nullptr);
  buttons_ = std::make_unique<mui::MuButtonBar>(
      main_, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel, false);
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
  dialog_->setSpecial(mui::MuDialog::kCancelButton,
                      buttons_->button(mui::MuButtonBar::kCancel, nullptr));
  main_->setChildMode(scroll_, mui::MuLayout::kStretch, 1);
  langsRow_->setChildMode(filler_, mui::MuLayout::kStretch, 1);
  scroll_->setBackgroundColour("contentBg");
  const int32_t side = mui::unitsToPixels(96);
  header_->setContent(os::getAppDisplayName(false), "tolmarviewer", {side, side});

  for (std::string& code : split(resourceText("langs.txt"), ' ')) {
    if (!code.empty() && code.back() == '\n') code.pop_back();
    if (!code.empty()) locales_.push_back(code);
  }
  int32_t id = 0;
  for (const std::string& line : split(resourceText("langDescs.txt"), '\n'))
    langs_->addItem(id++, line.c_str());

  // "de_DE", "pt-BR", "fr_FR.UTF-8" and "sr@latin" give their language.
  std::vector<plat::String> store = loc::Localize::instance().locales();
  std::string user = store.empty() ? std::string() : std::string(store.front().c_str());
  user = user.substr(0, user.find_first_of("_-.@"));
  int64_t index = -1;
  for (const std::string& want : {user, std::string("en")}) {
    for (size_t i = 0; i < locales_.size() && index < 0; ++i)
      if (locales_[i] == want) index = int64_t(i);
    if (index >= 0) break;
  }
  if (index >= 0) {
    langs_->setValue(int32_t(index));
    loadText(index);
  } else {
    // Neither listed: the English text all the same, no language chosen.
    vlog.error("Neither \"%s\" nor \"en\" is among the agreement's languages", user.c_str());
    eula_->setText(agreementText("en").c_str(), false, false);
  }
  langs_->setShown(locales_.size() != 1);
  langsRow_->setShown(locales_.size() != 1);
}

EulaDlg::~EulaDlg() {
  observing_.reset();
  buttons_.reset();
  header_.reset();
  dialog_.reset();
}

bool EulaDlg::run() {
  accepted_ = false;
  accept_->setValue(false);
  if (mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr)) ok->setEnabled(false);
  dialog_->layout();
  dialog_->setShown(true);
  return accepted_;
}

void EulaDlg::onActivate(mui::MuElement* element) {
  const uint32_t id = buttons_->buttonId(element);
  if (id == 0) return;
  accepted_ = id == mui::MuButtonBar::kOk && accept_->value();
  dialog_->setShown(false);
}

void EulaDlg::onChange(mui::MuElement* element) {
  if (element == accept_) {
    if (mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr))
      ok->setEnabled(accept_->value());
  } else if (element == langs_) {
    loadText(langs_->value());
  }
}

void EulaDlg::loadText(int64_t index) {
  if (locales_.empty()) {
    eula_->setText(agreementText("en").c_str(), false, false);
  } else {
    if (index < 0) index = 0;
    if (index >= int64_t(locales_.size())) index = int64_t(locales_.size()) - 1;
    eula_->setText(agreementText(locales_[size_t(index)]).c_str(), false, false);
  }
  scroll_->layout();
}

}  // namespace cmisc
