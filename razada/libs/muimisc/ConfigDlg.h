#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "mui/Geometry.h"
#include "muimisc/ConfigSection.h"

namespace mui {
class MuButtonBar;
class MuInfoFrame;
class MuList;
}  // namespace mui
namespace plat {
class ConfigParameter;
class Configuration;
}  // namespace plat

namespace muimisc {

// A dialog that edits a working configuration at one write priority through
// pages chosen by a list on the left or by tabs. Edits go into the working
// configuration at once; OK and Apply validate every page and commit; the
// snapshot of the last commit tells whether anything is pending.
class ConfigDlg : public ConfigSection {
 public:
  // List styles: 0 tabs, 1 a list of titles, 2 a list of images and titles.
  static constexpr uint32_t kTabs = 0;
  static constexpr uint32_t kTitleList = 1;
  static constexpr uint32_t kImageList = 2;

  ConfigDlg(const char* name, const char* title, mui::Size size, uint32_t listStyle,
            uint32_t dialogStyle, mui::MuDialog* parentDialog, void* nativeParent,
            uint32_t priority);
  ~ConfigDlg() override;

  void refresh(mui::MuElement* except) override;
  void onChanged(mui::MuElement* element) override;
  void showSection(const char* name) override;
  mui::MuPager* pager() override { return pager_; }
  bool usesTabs() override { return list_ == nullptr; }
  bool apply() override;
  bool appliesAtOnce() override;
  void setChanged() override;
  void enableOk(bool enabled) override;
  bool onActionKey(int32_t action, mui::MuDialog* dialog) override;
  void addSection(ConfigSection* section) override;
  virtual bool onButton(mui::MuElement* element);
  virtual void changed(mui::MuElement* element);
  // Writes the working configuration to its destination.
  virtual void commit() = 0;

  // Sets the working configuration of every page and takes the snapshot.
  void setConfiguration(plat::Configuration* configuration) override;
  void takeSnapshot();
  void updateChanged();
  void setChangedFlag(bool changed);
  void show(const char* name);
  void showPage(int32_t index);

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuList* list() const { return list_; }
  mui::MuInfoFrame* policy() const { return policy_.get(); }
  mui::MuButtonBar* buttons() const { return buttons_.get(); }
  bool isChanged() const { return changed_; }
  // The page shown now, or null.
  ConfigSection* currentSection();

 protected:
  void onActivate(mui::MuElement* source) override { onButton(source); }
  void onChange(mui::MuElement* source) override { changed(source); }

 private:
  void select(int32_t index);
  static std::string lowerName(const char* name);
  // The working configuration's values equal the snapshot's.
  bool sameAsSnapshot();

  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuLayout* column_ = nullptr;
  mui::MuLayout* row_ = nullptr;
  mui::MuList* list_ = nullptr;
  mui::MuPager* pager_ = nullptr;
  std::unique_ptr<mui::MuInfoFrame> policy_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  std::unique_ptr<plat::Configuration> snapshot_;
  std::unordered_map<std::string, plat::ConfigParameter*> snapshotIndex_;
  bool changed_ = false;
};

}  // namespace muimisc
