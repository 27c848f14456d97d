/*
 * Keeps at most one current About dialog per session and finds a session's module through the
 * manager's feature list. A dialog is hidden first and deleted later, both on replacement and on
 * destruction.
 */
#include "cmisc/CModuleAboutDlg.h"

#include "mui/MuAboutDialog.h"
#include "mui/MuDialog.h"
#include "plat/DeferredDeleter.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/DialogParent.h"

namespace cmisc {

CModuleAboutDlg::CModuleAboutDlg(vwr::CSession* session) : CModule(session) {}

CModuleAboutDlg::~CModuleAboutDlg() {
  if (dialog_) dialog_->dialog()->setShown(false);
  // The module may go while the dialog's own handler runs.
  plat::DeferredDeleter<mui::MuAboutDialog>::schedule(dialog_);
}

void CModuleAboutDlg::show() {
  if (dialog_) {
    // Deletion comes later, so without this the old dialog could stay visible beside the new one.
    dialog_->dialog()->setShown(false);
    plat::DeferredDeleter<mui::MuAboutDialog>::schedule(dialog_);
  }
  dialog_ = std::make_unique<mui::MuAboutDialog>(nullptr, vwr::getDialogParent(session_), nullptr);
  dialog_->dialog()->setShown(true);
}

CFeatureAboutDlg::CFeatureAboutDlg(vwr::CFeatureMgr* manager) : CFeature("AboutDlg", manager) {}

CModuleAboutDlg* CFeatureAboutDlg::moduleFor(vwr::CFeatureMgr* manager, vwr::CSession* session) {
  if (!manager || !session) return nullptr;
  // The feature is found by its type, not its name. The search ends at the first match, even if
  // that one has no module for the session.
  for (vwr::CFeature* feature : manager->vwrFeatures())
    if (auto* about = dynamic_cast<CFeatureAboutDlg*>(feature))
      return static_cast<CModuleAboutDlg*>(about->findModule(session));
  return nullptr;
}

void CFeatureAboutDlg::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleAboutDlg>(session));
}

}  // namespace cmisc
