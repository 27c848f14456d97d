#include "entVwr/AbModuleZitherBeckon.h"

#include <utility>

#include "entVwr/AbApp.h"
#include "entVwr/CModuleZitherAbBeckon.h"
#include "entVwr/FabModuleHosted.h"
#include "feature/FeatureManager.h"
#include "hostedremoteaccess/DirBrowser.h"
#include "hostedremoteaccess/DirBrowserTeam.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {
plat::LogSrc vlog("AbBeckon");
plat::IntParameter gBkLogLevel("_BkLogLevel", "", 100, true, nullptr, 0, 2147483647);
using V = ztw::DataTypesVariant;
}  // namespace

plat::IntParameter& AbBeckon::logLevelParam() { return gBkLogLevel; }

AbBeckon::Callback::~Callback() = default;

AbBeckon::AbBeckon(Callback* callback, AbApp* app, hostedremoteaccess::AbHosted* account)
    : callback_(callback),
      app_(app),
      account_(account),
      deleter_(account->capsClient(), &account->credentials(), this) {
  if (feature::FeatureManager* features = app_->features())
    feature_ = features->findFeature("AbBeckon");
  if (feature_) feature_->registerObserver(this, true);
  // Every connection process, present and later, may say its session closed.
  app_->childMgr().addReader("closeTempSession", this);
  account_->addRemTeamsChangedListener(this, true);
  account_->addRemSignInChangedListener(this, true);
}

AbBeckon::~AbBeckon() {
  app_->childMgr().removeReader(this);
  account_->addRemTeamsChangedListener(this, false);
  account_->addRemSignInChangedListener(this, false);
  if (feature_) feature_->registerObserver(this, false);
  tempRecord_.reset();
}

bool AbBeckon::hasTeamData() const {
  const hostedremoteaccess::DirBrowser* dir = account_->getDirBrowser();
  return dir && !dir->teams().empty();
}

bool AbBeckon::available() const {
  return feature_ && feature_->isEnabled() && signedIn_ && hasTeamData() &&
         !account_->getDirBrowser()->teams().technicianTeamIds().empty();
}

std::map<std::string, std::string> AbBeckon::technicianTeams() const {
  std::map<std::string, std::string> out;
  if (!hasTeamData()) return out;
  const hostedremoteaccess::DirBrowserTeams& teams = account_->getDirBrowser()->teams();
  for (const std::string& id : teams.technicianTeamIds())
    if (const hostedremoteaccess::DirBrowserTeam* t = teams.findTeam(id.c_str()))
      out[id] = t->team.name.c_str();
  return out;
}

void AbBeckon::connectToTeam(const std::string& teamId) {
  // The id becomes a record's host and a request path: only the user's own
  // technician teams are taken.
  const std::map<std::string, std::string> teams = technicianTeams();
  if (!teams.count(teamId))
    throw plat::Exception("Not one of your teams for Beckon Assist sessions");
  const hostedremoteaccess::DirBrowserTeam* team =
      account_->getDirBrowser()->teams().findTeam(teamId.c_str());
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->ensureUuid();
  const std::string host = "[beckon:" + teamId + "]";
  rec->setField("FriendlyName", "Beckon Assist");
  rec->setField("TeamId", teamId.c_str());
  rec->setHost(host.c_str());
  // Never saved: the session ends with its connection process.
  rec->setField("NoPersist", "1");
  rec->props[plat::String("LogLevel")] = plat::strFormat("%d", gBkLogLevel.value());
  std::string roles;
  for (const auto& r : team->team.roles)
    roles += (roles.empty() ? "" : ",") + std::string(r.c_str());
  rec->props[plat::String("TeamRoles")] = plat::String(roles.c_str());
  tempRecord_ = std::move(rec);
  vlog.info("Starting a Beckon Assist session");
  app_->connectRec(*tempRecord_);
}

void AbBeckon::teamsChanged() {
  if (callback_) callback_->changed();
}

void AbBeckon::signInChanged(bool signedIn) {
  signedIn_ = signedIn;
  if (callback_) callback_->changed();
}

void AbBeckon::featureChanged(feature::Feature*) {
  if (callback_) callback_->changed();
}

bool AbBeckon::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  handleCloseTempSession(in);
  return true;
}

void AbBeckon::handleCloseTempSession(rdr::InStream& in) {
  // Refused whole: a payload that is not three complete texts deletes
  // nothing (the error ends the message as a protocol error).
  const CloseTempSession m = readCloseTempSession(in);
  vlog.info("Deleting the Beckon session of a closed connection (%s)", m.reason.c_str());
  deleter_.deleteSession(m.teamId.c_str(), m.sessionId.c_str(), m.reason.c_str());
}

void AbBeckon::deletionFinished(bool) {}

AbModuleZitherBeckon::AbModuleZitherBeckon(AbApp* app, FabModuleHosted* hosted)
    : AbModule(app), beckon_(this, app, &hosted->cloud()) {
  ztw::ZitherWrapper& zw = ztw::ZitherWrapper::inst();
  channel_ = zw.makeCallableChannel(plat::String(kChannel), 0);
  callback_ = zw.makeCallbackChannel(plat::String(kChannel), 0);
  callback_->addHandler("connect", [this](const V& args) {
    beckon_.connectToTeam(args.getString().c_str());
    return V();
  });
}

AbModuleZitherBeckon::~AbModuleZitherBeckon() {
  callback_.reset();
  channel_.reset();
}

void AbModuleZitherBeckon::sendTeams() {
  const bool available = beckon_.available();
  if (!beckon_.hasTeamData()) return;
  V::Map teams;
  for (const auto& [id, name] : beckon_.technicianTeams()) teams[V(id.c_str())] = V(name.c_str());
  channel_->invoke("setBkTeams", V(V::List{V(available), V(std::move(teams))}));
}

}  // namespace entVwr
