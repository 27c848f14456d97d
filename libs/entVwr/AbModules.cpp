#include "entVwr/AbModules.h"

#include <memory>

#include "cmisc/FabModuleAboutDlg.h"
#include "entVwr/AbApp.h"
#include "entVwr/AbModuleOfflineTeams.h"
#include "entVwr/AbModuleZeroconf.h"
#include "entVwr/AbModuleZither.h"
#include "entVwr/AbModuleZitherBeckon.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/FabModuleAutoSignIn.h"
#include "entVwr/FabModuleHosted.h"
#include "entVwr/FabModuleOutboundSettings.h"
#include "entVwr/FabModulePassjoin.h"
#include "entVwr/FabModulePortalUri.h"
#include "entVwr/FabModuleServerBridge.h"
#include "entVwr/FabModuleSignInAndConnect.h"
#include "entVwr/ZitherDirectorySync.h"
#include "entVwr/ZitherLabelView.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "plat/Timer.h"
#include "qvutil/TestFeatures.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("AbModules");

plat::BoolParameter gTestScopes(
    "_TestScopesFromOfflineTeams",
    "Test builds with test features: send the offline teams to the main window as its "
    "scopes once they are read, as the cloud module does after a sign-in",
    false, true);

// Stands in for the cloud module's pushes while there is no account: once
// the offline teams are read, the view takes their scopes and they go to the
// main window as a teams-changed report would send them.
class AbModuleTestScopes : public AbModule, private plat::Timer::Callback {
 public:
  static constexpr int kPollMs = 100;
  explicit AbModuleTestScopes(AbApp* app) : AbModule(app), sync_(app), timer_(this) {}

  void started() override { timer_.start(kPollMs); }

 private:
  bool timerExpired(plat::Timer*) override {
    for (const auto& m : app_->modules())
      if (auto* offline = dynamic_cast<AbModuleOfflineTeams*>(m.get()))
        if (!offline->browser() || offline->browser()->reading()) return true;
    app_->view().refreshScopes();
    sync_.teamsChanged();
    return false;
  }

  ZitherDirectorySync sync_;
  plat::Timer timer_;
};

// Slot 4 when the cloud module cannot be made: the favourites alone, so
// that they work without an account.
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
  // 2: the settings of the viewer and of saved devices.
  std::make_unique<FabModuleOutboundSettings>(app).release();
  // 3: servers announced on the local network, with _ZeroconfEnable.
  if (zeroconf::AbModuleZeroconf::enabled())
    std::make_unique<zeroconf::AbModuleZeroconf>(app).release();
  // 4: with cloud support: FabModuleHosted (it holds the favourites'
  //    ZitherLabelView), FabModuleAutoSignIn, AbModuleZitherBeckon,
  //    FabModuleSignInAndConnect, FabModulePortalUri.
  FabModuleHosted* hosted = nullptr;
  try {
    hosted = std::make_unique<FabModuleHosted>(app).release();
    std::make_unique<FabModuleAutoSignIn>(app, hosted).release();
    std::make_unique<AbModuleZitherBeckon>(app, hosted).release();
    std::make_unique<FabModuleSignInAndConnect>(app, hosted).release();
    std::make_unique<FabModulePortalUri>(app, hosted).release();
  } catch (const plat::Exception& e) {
    vlog.error("No cloud account: %s", e.msg());
    std::make_unique<AbModuleFavorites>(app).release();
  }
  // 5: the main window's About text.
  std::make_unique<cmisc::FabModuleAboutDlg>(app).release();
  // 6: with cloud support: FabModuleFirstSignIn.
  if (hosted) std::make_unique<FabModuleFirstSignIn>(app, hosted).release();
  // 7 and 8: whether outbound and inbound connections are allowed.
  std::make_unique<FabModuleObConns>(app).release();
  std::make_unique<FabModuleIbConns>(app).release();
  // 9: the offline teams.
  std::make_unique<AbModuleOfflineTeams>(app).release();
  // 10: the device list; slot 4's FabModuleHosted makes it its listener.
  std::make_unique<AbModuleZitherServerRecList>(app).release();
  // 11: the local server's bridge.
  std::make_unique<FabModuleServerBridge>(app).release();
  // 12: a typed Passjoin code.
  std::make_unique<FabModulePassjoin>(app).release();
  if (gTestScopes.value()) {
    if (qvutil::testFeaturesEnabled())
      std::make_unique<AbModuleTestScopes>(app).release();
    else
      vlog.error("_TestScopesFromOfflineTeams is ignored: test features are not enabled");
  }
}

}  // namespace entVwr
