/*
 * Takes a snapshot of the session's information and shows it in a new dialog; later changes appear
 * only after another show.
 */
#include "cmisc/CModuleInfoDlgEnt.h"

#include <optional>
#include <string>
#include <vector>

#include "cmisc/CSessionInfo.h"
#include "cmisc/InfoDlgMui.h"
#include "mui/MuDialog.h"
#include "plat/DeferredDeleter.h"
#include "vwr/DialogParent.h"

namespace cmisc {

CModuleInfoDlgEnt::CModuleInfoDlgEnt(vwr::CSession* session) : CModule(session) {}

CModuleInfoDlgEnt::~CModuleInfoDlgEnt() {
  if (dialog_) dialog_->dialog()->setShown(false);
  plat::DeferredDeleter<InfoDlgMui>::schedule(dialog_);
}

void CModuleInfoDlgEnt::show() {
  if (dialog_) {
    dialog_->dialog()->setShown(false);
    plat::DeferredDeleter<InfoDlgMui>::schedule(dialog_);
  }
  // Keys and values are matched by index, so each row must add one entry to both lists.
  std::vector<const char*> keys;
  std::vector<std::optional<std::string>> values;
  for (SessionInfoRow& row : sessionInfo(*session_)) {
    // Only the pointer is kept, so the key's text must outlive the row.
    keys.push_back(row.key);
    values.push_back(std::move(row.value));
  }
  dialog_ = std::make_unique<InfoDlgMui>(vwr::getDialogParent(session_), keys);
  dialog_->showValues(values);
}

}  // namespace cmisc
