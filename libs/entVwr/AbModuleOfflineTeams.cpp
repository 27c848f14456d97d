#include "entVwr/AbModuleOfflineTeams.h"

#include "entVwr/AbApp.h"

namespace entVwr {

AbModuleOfflineTeams::AbModuleOfflineTeams(AbApp* app) : AbModule(app) {}

// The browser goes first: it must not call back into a module half gone.
AbModuleOfflineTeams::~AbModuleOfflineTeams() { browser_.reset(); }

void AbModuleOfflineTeams::start() {
  browser_.reset();
  ab::OfflineTeams::Callback* callback = this;
  browser_ = std::make_unique<ab::OfflineTeams>(&app_->view(), callback);
}

void AbModuleOfflineTeams::refreshUi() {
  if (browser_) browser_->refresh();
}

void AbModuleOfflineTeams::changed() { app_->browsedRecsChanged(); }

}  // namespace entVwr
