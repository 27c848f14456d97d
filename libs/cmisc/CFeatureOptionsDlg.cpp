#include "cmisc/CFeatureOptionsDlg.h"

#include "cmisc/CmiscStrings.h"
#include "cmisc/Toolbar.h"
#include "loc/Localize.h"
#include "plat/DeferredDeleter.h"
#include "vwr/CSession.h"
#include "vwr/CSessionCallback.h"
#include "vwr/DialogParent.h"

namespace cmisc {

namespace {
RegisterMessages gRegister;
}  // namespace

CModuleOptionsDlg::CModuleOptionsDlg(vwr::CSession* session) : CModule(session) {
  Toolbar& toolbar = Toolbar::forSession(session_);
  toolbarItem_ = toolbar.section().addItem(kToolbarPosition, LOC_TEXT("cmisc_optionsdlg_tb"),
                                           nullptr, this, 0);
  if (Toolbar::Item* i = toolbar.item(toolbarItem_)) i->setAction(kAction);
  toolbar.itemsChanged();
  F8Menu& menu = F8Menu::forSession(session_);
  menuItem_ =
      menu.section().addItem(kMenuPosition, LOC_TEXT("cmisc_optionsdlg_f8menu"), nullptr, this, 0);
  menu.itemsChanged();
}

CModuleOptionsDlg::~CModuleOptionsDlg() {
  // The items go with the session's toolbar and menu.
  plat::DeferredDeleter<ConOptDlg>::schedule(dialog_);
}

void CModuleOptionsDlg::openDialog() {
  session_->desktop().prepareForDialog();
  // Each opening shows the session as it is now, never a stale dialog.
  plat::DeferredDeleter<ConOptDlg>::schedule(dialog_);
  vwr::Syncable::updateFromConfiguration(*session_->serverRec(), session_->config(),
                                         vwr::CSession::kSettingsPriority);
  plat::SharedPtr<vwr::ServerRec> record = session_->serverRec();
  // Over the session's own configuration: it holds the connection
  // parameters that the pages bind.
  auto dialog = std::make_unique<ConOptDlg>(
      record, session_->config(), nullptr, static_cast<ConOptDlgCallback*>(this),
      vwr::getDialogParent(session_), session_->desktopSize(), session_->currentMonitor(), 8);
  plat::DeferredDeleter<ConOptDlg>::schedule(dialog_);
  dialog_ = std::move(dialog);
  dialog_->show("settings");
}

void CModuleOptionsDlg::settingsApplied(ConOptDlg* dialog, bool, bool) {
  session_->config() = dialog->workingConfiguration();
  // The owner keeps the record where it came from (a connection process
  // tells the address book), so the next connection starts with the change.
  if (vwr::CSessionCallback* owner = session_->callback()) owner->serverRecChanged(session_);
  session_->settingsChanged();
}

void CModuleOptionsDlg::dialogClosed(ConOptDlg* dialog) {
  // Never deleted inside its own handlers.
  if (dialog == dialog_.get()) plat::DeferredDeleter<ConOptDlg>::schedule(dialog_);
}

bool CModuleOptionsDlg::isIncoming() { return session_->incoming(); }

void CFeatureOptionsDlg::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleOptionsDlg>(session));
}

}  // namespace cmisc
