#include "muimisc/ConfigDlg.h"

#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuFrame.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/MuPager.h"
#include "mui/Mui.h"
#include "muimisc/MuimiscStrings.h"
#include "plat/Assert.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Markup.h"

namespace muimisc {

namespace {
[[maybe_unused]] const bool gRegistered = (registerMessages(), true);
}  // namespace

ConfigDlg::ConfigDlg(const char* name, const char* title, mui::Size size, uint32_t listStyle,
                     uint32_t dialogStyle, mui::MuDialog* parentDialog, void* nativeParent,
                     uint32_t priority)
    : ConfigSection(priority) {
  dialog_ = mui::MuDialog::create(name, title, size, dialogStyle, parentDialog, nativeParent);
  column_ = mui::MuLayout::create(dialog_.get(), nullptr, mui::MuLayout::kVertical);
  row_ = mui::MuLayout::create(column_, nullptr, mui::MuLayout::kHorizontal);
  if (listStyle != kTabs)
    list_ = mui::MuList::create(row_, "list", mui::MuList::kKeepSelection, nullptr);
  pager_ = mui::MuPager::create(row_, "pager", list_ ? 1 : 0);
  policy_ = std::make_unique<mui::MuInfoFrame>(column_, "policy", &plat::LinkCbOpenUrl::instance());
  buttons_ = std::make_unique<mui::MuButtonBar>(
      column_, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel | mui::MuButtonBar::kApply, false);
  page_ = dialog_.get();
  dialog_->setObserver(this, true);
  dialog_->setSpecial(mui::MuDialog::kActionKey, static_cast<mui::ActionKeyCallback*>(this));
  dialog_->setMinSize({mui::unitsToPixels(800), mui::unitsToPixels(566)});
  dialog_->setSpecial(mui::MuDialog::kCancelButton,
                      buttons_->button(mui::MuButtonBar::kCancel, nullptr));
  dialog_->setSpecial(mui::MuDialog::kDefaultButton,
                      buttons_->button(mui::MuButtonBar::kOk, nullptr));
  column_->setChildMode(row_, mui::MuLayout::kStretch, 1);
  row_->setChildMode(pager_, mui::MuLayout::kStretch, 1);
  if (list_) {
    if (listStyle == kImageList) list_->addColumn(0, mui::MuList::kImage, nullptr, -1);
    list_->addColumn(1, mui::MuList::kText, nullptr, -1);
  }
  plat::DString text;
  plat::Markup::escape(text, LOC_TEXT("muimisc_configdlg_help_policy"));
  policy_->setMessage(mui::MuInfoFrame::kLocked, text.c_str(), nullptr);
  policy_->setShown(false);
}

ConfigDlg::~ConfigDlg() {
  dialog_->setObserver(this, false);
  deleteSections();
  snapshot_.reset();
  buttons_.reset();
  policy_.reset();
  dialog_.reset();
}

void ConfigDlg::addSection(ConfigSection* section) {
  ConfigSection::addSection(section);
  if (!list_) return;
  list_->insertBlankRow(-1);
  int32_t row = list_->rowCount() - 1;
  if (list_->columns().size() == 2) list_->setCell(row, 0, section->page()->name());
  list_->setCell(row, 1, section->title());
}

void ConfigDlg::setConfiguration(plat::Configuration* configuration) {
  ConfigSection::setConfiguration(configuration);
  takeSnapshot();
}

void ConfigDlg::takeSnapshot() {
  snapshot_ = std::make_unique<plat::Configuration>(*configuration());
  // Every refresh compares against the snapshot: by name through an index,
  // not a search of the snapshot per parameter.
  snapshotIndex_.clear();
  for (plat::ConfigIterator it(snapshot_.get(), true); it; it.next())
    snapshotIndex_.emplace(lowerName(it->getName()), it.param());
  setChangedFlag(!sameAsSnapshot());
}

std::string ConfigDlg::lowerName(const char* name) {
  std::string s(name ? name : "");
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool ConfigDlg::sameAsSnapshot() {
  for (plat::ConfigIterator it(configuration(), true); it; it.next()) {
    auto theirs = snapshotIndex_.find(lowerName(it->getName()));
    if (theirs == snapshotIndex_.end() || !(it->getValueStr() == theirs->second->getValueStr()))
      return false;
  }
  return true;
}

void ConfigDlg::updateChanged() {
  if (changed_) return;
  setChangedFlag(!snapshot_ || !sameAsSnapshot());
}

void ConfigDlg::setChangedFlag(bool changed) {
  changed_ = changed;
  if (mui::MuButton* apply = buttons_->button(mui::MuButtonBar::kApply, nullptr))
    apply->setEnabled(changed);
}

void ConfigDlg::setChanged() {
  if (!changed_) setChangedFlag(true);
}

void ConfigDlg::enableOk(bool enabled) {
  if (mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr)) ok->setEnabled(enabled);
}

ConfigSection* ConfigDlg::currentSection() {
  mui::MuElement* page = pager_->childAt(pager_->currentPage());
  if (!page) return nullptr;
  for (ConfigSection* s : sections_)
    if (s->page() == page) return s;
  return nullptr;
}

void ConfigDlg::select(int32_t index) {
  if (list_) list_->setValue(index);
  pager_->selectPage(index);
}

void ConfigDlg::refresh(mui::MuElement* except) {
  PLAT_ASSERTF(configuration(), "cfg");
  // The user picked a tab or a row: that page, with everything on it reloaded.
  if (except && (except == pager_ || except == list_)) {
    showPage(except == pager_ ? pager_->currentPage() : list_->value());
    return;
  }
  ConfigSection* s = currentSection();
  if (!s) return;
  s->refresh(except);
  if (!except) s->layout()->relayout();
  bool notice = s->showsPolicyNotice();
  if (notice != policy_->frame()->isShown()) {
    policy_->setShown(notice);
    dialog_->layout();
  }
  updateChanged();
}

void ConfigDlg::onChanged(mui::MuElement* element) {
  SyncMgr::onChanged(element);
  if (ConfigSection* s = currentSection()) s->onChanged(element);
}

void ConfigDlg::changed(mui::MuElement* element) {
  onChanged(element);
  refresh(element);
}

bool ConfigDlg::onActionKey(int32_t action, mui::MuDialog* dialog) {
  ConfigSection* s = currentSection();
  return s && s->onActionKey(action, dialog);
}

bool ConfigDlg::apply() {
  if (!changed_) {
    updateChanged();
    if (!changed_) return true;
  }
  if (!validate()) return false;
  commit();
  takeSnapshot();
  return true;
}

bool ConfigDlg::appliesAtOnce() {
  mui::MuButton* button = buttons_ ? buttons_->button(mui::MuButtonBar::kApply, nullptr) : nullptr;
  return button && button->isShown();
}

bool ConfigDlg::onButton(mui::MuElement* element) {
  uint32_t id = buttons_->buttonId(element);
  if (id == mui::MuButtonBar::kOk || id == mui::MuButtonBar::kApply)
    if (!apply()) return false;
  if (id == mui::MuButtonBar::kOk || id == mui::MuButtonBar::kCancel) dialog_->close();
  return true;
}

void ConfigDlg::showSection(const char* name) {
  ConfigSection* s = findSection(name);
  if (!s) return;
  while (s->parent() && s->parent() != this) s = s->parent();
  if (s == this) return;
  for (size_t i = 0; i < sections_.size(); ++i)
    if (sections_[i] == s) showPage(int32_t(i));
}

void ConfigDlg::showPage(int32_t index) {
  if (index < 0 || index >= int32_t(sections_.size())) return;
  select(index);
  refresh(nullptr);
}

void ConfigDlg::show(const char* name) {
  if (name) {
    showSection(name);
  } else {
    select(pager_->currentPage());
    refresh(nullptr);
  }
  dialog_->setShown(true);
}

}  // namespace muimisc
