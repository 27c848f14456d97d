#include "entVwr/AbModuleZeroconf.h"

#include "entVwr/AbApp.h"
#include "plat/ConfigParameter.h"

namespace zeroconf {

namespace {

plat::BoolParameter gEnable("_ZeroconfEnable",
                            "Enable browsing for servers advertised using Bonjour or Avahi", false,
                            true);
plat::StringParameter gDomain(
    "_ZeroconfBrowseDomain",
    "Domain to use to browse for servers advertised using Bonjour or Avahi", "", true);

}  // namespace

bool AbModuleZeroconf::enabled() { return gEnable.value(); }

AbModuleZeroconf::AbModuleZeroconf(entVwr::AbApp* app) : AbModule(app), sync_(app) {}

// The browser goes first: it must not call back into a module half gone.
AbModuleZeroconf::~AbModuleZeroconf() { browser_.reset(); }

void AbModuleZeroconf::start() {
  browser_.reset();
  const plat::String domain = gDomain.getValueStr();
  ZeroconfRecBrowserCallback* owner = this;
  browser_ = std::make_unique<ZeroconfRecBrowser>(&app_->view(), owner, domain.c_str());
}

void AbModuleZeroconf::focusChanged(bool foreground) {
  if (browser_) browser_->setPaused(!foreground);
}

void AbModuleZeroconf::recordsChanged() {
  // The scope list and the device list are read again by the page.
  app_->view().refreshScopes();
  sync_.pushScopes();
  app_->browsedRecsChanged();
}

}  // namespace zeroconf
