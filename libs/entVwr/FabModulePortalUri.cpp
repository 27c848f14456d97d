#include "entVwr/FabModulePortalUri.h"

#include <strings.h>

#include <string>

#include "entVwr/FabModuleHosted.h"
#include "hostedremoteaccess/DirBrowserTeams.h"
#include "http/UserAgent.h"
#include "os/Url.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("FabModulePortalUri");

std::string portalUri() {
  const plat::ConfigParameter* p = plat::Configuration::global()->find("_PortalUri");
  return p ? std::string(p->getValueStr().c_str()) : std::string();
}

}  // namespace

FabModulePortalUri::FabModulePortalUri(AbApp* app, FabModuleHosted* hosted,
                                       std::function<bool(const char*)> openUrl)
    : AbModule(app), cloud_(hosted->cloud()), openUrl_(std::move(openUrl)) {
  cloud_.addRemSignInChangedListener(this, true);
  cloud_.addRemTeamsChangedListener(this, true);
  ztw::ZitherWrapper& zw = ztw::ZitherWrapper::inst();
  callback_ = zw.makeCallbackChannel(plat::String(kChannel), 0);
  channel_ = zw.makeCallableChannel(plat::String(kChannel), 0);
  auto page = [this](const char* method, std::function<std::string()> url) {
    callback_->addHandler(method, [this, url](const ztw::DataTypesVariant&) {
      const std::string u = url();
      return ztw::DataTypesVariant(!u.empty() && open(u.c_str()));
    });
  };
  page("openPortal", [] { return portalUri(); });
  page("openProfile", [] { return portalUri().empty() ? "" : portalUri() + "/profile"; });
  page("openSecurity", [] { return portalUri().empty() ? "" : portalUri() + "/security"; });
  page("openStatus", [] { return std::string(http::productUri("/status").c_str()); });
  page("signUp", [] { return std::string(http::productUri("/sign-up").c_str()); });
  page("openHelpConnecting",
       [] { return std::string(http::productUri(kHelpCentrePath).c_str()) + kHelpConnectingPath; });
  page("openTechSupport", [] { return std::string(http::productUri(kHelpCentrePath).c_str()); });
  callback_->addHandler("openAudit", [this](const ztw::DataTypesVariant&) {
    return ztw::DataTypesVariant(openTeamPage(true, "audit_logs"));
  });
  callback_->addHandler("openPeople", [this](const ztw::DataTypesVariant&) {
    return ztw::DataTypesVariant(openTeamPage(false, "people"));
  });
}

FabModulePortalUri::~FabModulePortalUri() {
  channel_.reset();
  callback_.reset();
  cloud_.addRemTeamsChangedListener(this, false);
  cloud_.addRemSignInChangedListener(this, false);
}

bool FabModulePortalUri::open(const char* url) {
  // The portal's address comes from the cloud's configuration: nothing but
  // a web page is opened from it.
  if (strncasecmp(url, "https://", 8) != 0 && strncasecmp(url, "http://", 7) != 0) {
    vlog.error("Not a web page: not opened");
    return false;
  }
  const bool ok = openUrl_ ? openUrl_(url) : os::openUrl(url);
  if (!ok) vlog.error("The browser could not be started");
  return ok;
}

bool FabModulePortalUri::openTeamPage(bool audit, const char* page) {
  const hostedremoteaccess::DirBrowser* browser = cloud_.getDirBrowser();
  if (!browser) {
    vlog.error("DirBrowser not available from AbHosted.");
    return false;
  }
  const auto teams = audit ? browser->teams().auditTeams() : browser->teams().adminTeams();
  const std::string portal = portalUri();
  if (teams.empty() || portal.empty()) return false;
  return open((portal + "/teams/" + teams.front()->id.c_str() + "/" + page).c_str());
}

void FabModulePortalUri::sendTeams() {
  const hostedremoteaccess::DirBrowser* browser = cloud_.getDirBrowser();
  if (!browser) vlog.error("DirBrowser not available from AbHosted.");
  ztw::DataTypesVariant::List flags;
  flags.emplace_back(browser && browser->teams().hasAdminTeam());
  flags.emplace_back(browser && browser->teams().hasAuditTeam());
  channel_->invoke("teamsChanged", ztw::DataTypesVariant(std::move(flags)));
}

}  // namespace entVwr
