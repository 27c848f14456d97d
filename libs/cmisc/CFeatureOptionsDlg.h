#pragma once

#include <memory>

#include "cmisc/ConOptDlg.h"
#include "ui/Menu.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace cmisc {

// A session's "Properties": an item on its toolbar and one in its F8 menu,
// either of which opens the connection options dialog over the session's
// record and settings; what the dialog commits reaches the session.
class CModuleOptionsDlg : public vwr::CModule,
                          private ui::Menu::ActionCallback,
                          private ConOptDlgCallback {
 public:
  // The toolbar item's action identifier and its group in the section.
  static constexpr const char* kAction = "options";
  static constexpr int kToolbarPosition = 2;
  static constexpr int kMenuPosition = 4;

  explicit CModuleOptionsDlg(vwr::CSession* session);
  ~CModuleOptionsDlg() override;

  // Builds a fresh dialog from the session as it is now and shows its
  // options page; an open one is replaced (deleted on a later turn).
  void openDialog();
  ConOptDlg* dialog() const { return dialog_.get(); }
  ui::Menu::Item* toolbarItem() const { return toolbarItem_; }
  ui::Menu::Item* menuItem() const { return menuItem_; }

 private:
  void menuItemChosen(ui::Menu::Item* item) override { openDialog(); }
  void settingsApplied(ConOptDlg* dialog, bool addressChanged, bool labelsChanged) override;
  void dialogClosed(ConOptDlg* dialog) override;
  bool isIncoming() override;
  bool allowsRecordEditing() override { return false; }
  bool isPasswordStored(const plat::Uuid&) override { return false; }
  void forgetSensitiveData(const plat::Uuid&) override {}
  void thumbnailRemoved(const plat::Uuid&) override {}

  ui::Menu::Item* toolbarItem_ = nullptr;
  ui::Menu::Item* menuItem_ = nullptr;
  std::unique_ptr<ConOptDlg> dialog_;
};

// "OptionsDlg": the properties module in every session.
class CFeatureOptionsDlg : public vwr::CFeature {
 public:
  explicit CFeatureOptionsDlg(vwr::CFeatureMgr* manager) : CFeature("OptionsDlg", manager) {}

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace cmisc
