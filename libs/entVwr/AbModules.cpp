#include "entVwr/AbModules.h"

#include <memory>

#include "entVwr/AbApp.h"
#include "entVwr/AbModuleOfflineTeams.h"
#include "entVwr/AbModuleZither.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/ZitherLabelView.h"

namespace entVwr {

namespace {

// Slot 4 until the cloud module comes, which owns the favourites' channels:
// the favourites alone, so that they work without an account.
class AbModuleFavorites : public AbModule {
 public:
  explicit AbModuleFavorites(AbApp* app) : AbModule(app), labels_(app) {}

 private:
  ZitherLabelView labels_;
};

}  // namespace

// The slots are those of docs/address-book.md; modules of later issues go
// into theirs, so that start, started and the notices keep this order.
void createAbModules(AbApp* app) {
  // 1: the main window's focus and closing.
  std::make_unique<AbModuleZither>(app).release();
  // 2: FabModuleOutboundSettings (the settings).
  // 3: zeroconf::AbModuleZeroconf, with _ZeroconfEnable (discovery).
  // 4: with cloud support: FabModuleHosted (it holds the favourites'
  //    ZitherLabelView, made in this slot without an account),
  //    FabModuleAutoSignIn, AbModuleZitherBeckon, FabModuleSignInAndConnect,
  //    FabModulePortalUri.
  std::make_unique<AbModuleFavorites>(app).release();
  // 5: cmisc::FabModuleAboutDlg.
  // 6: with cloud support: FabModuleFirstSignIn.
  // 7 and 8: whether outbound and inbound connections are allowed.
  std::make_unique<FabModuleObConns>(app).release();
  std::make_unique<FabModuleIbConns>(app).release();
  // 9: the offline teams.
  std::make_unique<AbModuleOfflineTeams>(app).release();
  // 10: the device list; slot 4's FabModuleHosted makes it its listener.
  std::make_unique<AbModuleZitherServerRecList>(app).release();
  // 11: FabModuleServerBridge (the local server).
  // 12: FabModulePassjoin.
}

}  // namespace entVwr
