#include "muimisc/ConfigSection.h"

#include <algorithm>
#include <cstring>

#include "mui/MuFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuPager.h"
#include "muimisc/MuimiscStrings.h"

namespace muimisc {

namespace {
[[maybe_unused]] const bool gRegistered = (registerMessages(), true);
}  // namespace

ConfigSection::ConfigSection(uint32_t priority) : SyncMgr(nullptr, priority) {}

ConfigSection::ConfigSection(ConfigSection* parent, const char* name, const char* title)
    : SyncMgr(parent->configuration(), parent->priority()), parent_(parent), title_(title) {
  mui::MuContainer* holder;
  if (mui::MuPager* pager = parent->pager()) {
    uint32_t style = mui::MuScroll::kVertical | (parent->usesTabs() ? 0 : mui::MuScroll::kBezel);
    mui::MuScroll* scroll = mui::MuScroll::create(pager, name, style);
    holder = mui::MuFrame::create(scroll, nullptr, nullptr, mui::MuFrame::kPlain);
    pager->setPageTitle(scroll, title);
    page_ = scroll;
  } else if (title) {
    mui::MuFrame* frame =
        mui::MuFrame::create(parent->layout(), name, title, mui::MuFrame::kTitled);
    holder = frame;
    page_ = frame;
  } else {
    holder = parent->layout();
  }
  layout_ = mui::MuLayout::create(holder, name, mui::MuLayout::kVertical);
  layout_->setObserver(this, true);
  if (!page_) page_ = layout_;
  parent->addSection(this);
}

ConfigSection::~ConfigSection() {
  if (layout_) layout_->setObserver(this, false);
  deleteSections();
  if (parent_) parent_->removeSection(this);
}

void ConfigSection::deleteSections() {
  // Each one's removal from this list finds nothing once it is cleared.
  std::vector<ConfigSection*> doomed;
  doomed.swap(sections_);
  for (ConfigSection* s : doomed) delete s;
}

ConfigSection* ConfigSection::top() {
  ConfigSection* s = this;
  while (s->parent_) s = s->parent_;
  return s;
}

void ConfigSection::setConfiguration(plat::Configuration* configuration) {
  SyncMgr::setConfiguration(configuration);
  for (ConfigSection* s : sections_) s->setConfiguration(configuration);
}

void ConfigSection::refresh(mui::MuElement* except) {
  if (!except && parent_ && layout_) page_->setShown(layout_->childCount() > 0);
  SyncMgr::refresh(except);
  for (ConfigSection* s : sections_) s->refresh(except);
}

void ConfigSection::onChanged(mui::MuElement* element) {
  SyncMgr::onChanged(element);
  for (ConfigSection* s : sections_) s->onChanged(element);
}

bool ConfigSection::anyLocked() {
  if (layout_ && layout_->isLocked()) return true;
  return SyncMgr::anyLocked();
}

ConfigSection* ConfigSection::findSection(const char* name) {
  if (!name) return nullptr;
  if (page_ && page_->name() && std::strcmp(page_->name(), name) == 0) return this;
  for (ConfigSection* s : sections_)
    if (ConfigSection* found = s->findSection(name)) return found;
  return nullptr;
}

void ConfigSection::showSection(const char* name) {
  if (parent_) parent_->showSection(name);
}

bool ConfigSection::validate() {
  for (ConfigSection* s : sections_)
    if (!s->validate()) return false;
  return true;
}

bool ConfigSection::apply() { return parent_ ? parent_->apply() : false; }

void ConfigSection::setChanged() {
  if (parent_) parent_->setChanged();
}

void ConfigSection::enableOk(bool enabled) {
  if (parent_) parent_->enableOk(enabled);
}

bool ConfigSection::onActionKey(int32_t action, mui::MuDialog* dialog) {
  for (ConfigSection* s : sections_)
    if (s->onActionKey(action, dialog)) return true;
  return false;
}

void ConfigSection::addSection(ConfigSection* section) { sections_.push_back(section); }

void ConfigSection::removeSection(ConfigSection* section) {
  auto it = std::find(sections_.begin(), sections_.end(), section);
  if (it != sections_.end()) sections_.erase(it);
}

mui::MuLayout* ConfigSection::indentedRow(mui::MuContainer* parent) {
  mui::MuLayout* row =
      mui::MuLayout::create(parent ? parent : layout_, nullptr, mui::MuLayout::kHorizontal);
  row->addIndent(true);
  return row;
}

}  // namespace muimisc
