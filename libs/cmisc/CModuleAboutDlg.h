#pragma once

#include <memory>

#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace mui {
class MuAboutDialog;
}

namespace cmisc {

// A session's About dialog, over the session's window. Showing it again
// replaces the one that is open.
class CModuleAboutDlg : public vwr::CModule {
 public:
  explicit CModuleAboutDlg(vwr::CSession* session);
  ~CModuleAboutDlg() override;

  void show();
  // Null before the first show.
  mui::MuAboutDialog* dialog() const { return dialog_.get(); }

 private:
  std::unique_ptr<mui::MuAboutDialog> dialog_;
};

// "AboutDlg": an About module in every session, which the application
// menu's About item shows.
class CFeatureAboutDlg : public vwr::CFeature {
 public:
  explicit CFeatureAboutDlg(vwr::CFeatureMgr* manager);

  // The session's module, null when the manager has no such feature or
  // the session no module.
  static CModuleAboutDlg* moduleFor(vwr::CFeatureMgr* manager, vwr::CSession* session);

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace cmisc
