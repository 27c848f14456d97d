#include "entVwr/AbModules.h"

#include <memory>

#include "entVwr/AbApp.h"
#include "entVwr/AbModuleZither.h"

namespace entVwr {

// The slots are those of docs/address-book.md; modules of later issues go
// into theirs, so that start, started and the notices keep this order.
void createAbModules(AbApp* app) {
  // 1: the main window's focus and closing.
  std::make_unique<AbModuleZither>(app).release();
  // 2: FabModuleOutboundSettings (the settings).
  // 3: zeroconf::AbModuleZeroconf, with _ZeroconfEnable (discovery).
  // 4: with cloud support: FabModuleHosted (it holds the label view, made
  //    in this slot without an account), FabModuleAutoSignIn,
  //    AbModuleZitherBeckon, FabModuleSignInAndConnect, FabModulePortalUri.
  // 5: cmisc::FabModuleAboutDlg.
  // 6: with cloud support: FabModuleFirstSignIn.
  // 7 and 8: whether outbound and inbound connections are allowed.
  std::make_unique<FabModuleObConns>(app).release();
  std::make_unique<FabModuleIbConns>(app).release();
  // 9: AbModuleOfflineTeams.
  // 10: AbModuleZitherServerRecList, given slot 4's FabModuleHosted or none.
  // 11: FabModuleServerBridge (the local server).
  // 12: FabModulePassjoin.
}

}  // namespace entVwr
