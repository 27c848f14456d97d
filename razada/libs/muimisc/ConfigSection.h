#pragma once

#include <cstdint>
#include <vector>

#include "mui/MuDialog.h"
#include "mui/MuObserver.h"
#include "muimisc/SyncMgr.h"
#include "plat/String.h"

namespace mui {
class MuElement;
class MuLayout;
class MuPager;
}  // namespace mui

namespace muimisc {

// A page of a configuration dialog, or a titled group inside a page: the
// bindings of its controls plus the elements that hold them. Nested sections
// are owned; the elements belong to the dialog's element tree.
class ConfigSection : public SyncMgr, public mui::ActionKeyCallback, protected mui::MuObserver {
 public:
  // A page when parent is the dialog (a scroll area in its pager), a titled
  // frame when a title is given, otherwise a plain layout in parent's.
  ConfigSection(ConfigSection* parent, const char* name, const char* title);
  ~ConfigSection() override;

  void setConfiguration(plat::Configuration* configuration) override;
  void refresh(mui::MuElement* except) override;
  void onChanged(mui::MuElement* element) override;
  bool anyLocked() override;
  virtual ConfigSection* findSection(const char* name);
  virtual void showSection(const char* name);
  virtual mui::MuPager* pager() { return nullptr; }
  virtual bool usesTabs() { return false; }
  virtual bool validate();
  virtual bool apply();
  // Whether a page's own "set" commits at once, as Apply would; a dialog
  // without an Apply button commits only on OK.
  virtual bool appliesAtOnce() { return parent_ ? parent_->appliesAtOnce() : true; }
  virtual void setChanged();
  virtual void enableOk(bool enabled);
  virtual bool showsPolicyNotice() { return anyLocked(); }
  bool onActionKey(int32_t action, mui::MuDialog* dialog) override;
  virtual void addSection(ConfigSection* section);

  void removeSection(ConfigSection* section);
  // A horizontal row, indented, whose later children stretch.
  mui::MuLayout* indentedRow(mui::MuContainer* parent);

  ConfigSection* parent() const { return parent_; }
  const std::vector<ConfigSection*>& sections() const { return sections_; }
  const char* title() const { return title_.get(); }
  mui::MuElement* page() const { return page_; }
  mui::MuLayout* layout() const { return layout_; }
  // The dialog (the section without parent) above this one.
  ConfigSection* top();

 protected:
  // The dialog's own section part: no parent, no elements yet.
  explicit ConfigSection(uint32_t priority);
  void deleteSections();

  ConfigSection* parent_ = nullptr;
  std::vector<ConfigSection*> sections_;
  plat::String title_;
  mui::MuElement* page_ = nullptr;
  mui::MuLayout* layout_ = nullptr;
};

}  // namespace muimisc
