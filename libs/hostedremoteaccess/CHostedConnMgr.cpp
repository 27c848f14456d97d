/*
 * Runs the cloud side of one viewer session, from a server id or ready connection information to a
 * connector. resolveServerId leaves the directory lookup to a ServerIdConnector with this manager
 * as its callback; createConnector keeps the server's information and builds the connector through
 * a factory held for one principal name. The account's config_ stays apart from connConfig_, the
 * copy that carries the server's principal and secrets. While a connector works,
 * connectionProgress shows its stage in the session.
 */
#include "hostedremoteaccess/CHostedConnMgr.h"

#include <strings.h>

#include <cassert>
#include <cstring>

#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedRequest.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudConnTypes.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "loc/Localize.h"
#include "native/HostedIo.h"
#include "os/PersistentStore.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "qvutil/ConfigStore.h"
#include "vwr/CSession.h"

namespace hostedremoteaccess {

namespace {
RegisterMessages registerMessages_;
plat::LogSrc vlog("CHostedConnMgr");

const char* const kVerifyIdNames[] = {"Trust", "Prompt", "DontTrust", nullptr};
plat::EnumParameter cloudVerifyId("_CloudVerifyId", "", "Prompt", kVerifyIdNames, true);

// Indexed by the broker callback's Stage value, so the order of these texts must follow that
// enumeration.
const char* const kStageKeys[] = {
    "hostedremoteaccess_status_discovering",
    "hostedremoteaccess_status_waiting",
    "hostedremoteaccess_status_offering",
    "hostedremoteaccess_status_connecting",
};

// The feature reads the configuration once for the process; a manager
// never reads it on its own.
const plat::SharedPtr<hosted::HostedConfig>& required(
    const plat::SharedPtr<hosted::HostedConfig>& config) {
  PLAT_ASSERT(config.get());
  return config;
}

bool sameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}
}  // namespace

plat::EnumParameter& CHostedConnMgr::cloudVerifyIdParam() { return cloudVerifyId; }

// Member order matters: http_ must exist before capsClient_, which takes a reference to it, and
// both capsClient_ and credFile_ before the credentials made in the body.
CHostedConnMgr::CHostedConnMgr(vwr::CSession* session, crypto::RsaPublicKeyGetter* keys,
                               os::PersistentStore* store, Options options)
    : session_(session),
      offers_(keys),
      clock_(options.clock),
      config_(required(options.config)),
      http_(new hosted::HostedHttp(config_, &hosted::JsonFormatCallback::instance())),
      capsClient_(new CapsClient(config_, *http_)),
      credFile_(store, false) {
  credentials_.reset(new CCredentials(capsClient_.get(), &credFile_, 0, options.vault, clock_));
  // Connection processes and the address book write the same file.
  credFile_.shared = true;
}

// The factory was given connConfig_ and a pointer to offers_, so it goes first; the credentials
// are released while the client and cache file they were given still exist.
CHostedConnMgr::~CHostedConnMgr() {
  factory_.reset();
  connConfig_ = plat::SharedPtr<hosted::HostedConfig>();
  svrConnInfo_.reset();
  credentials_ = plat::SharedPtr<CCredentials>();
}

std::unique_ptr<io::IoConnector> CHostedConnMgr::resolveServerId(const char* serverId) {
  auto connector = std::make_unique<ServerIdConnector>(*capsClient_, credentials_, serverId, this);
  session_->showStatus(LOC_TEXT("hostedremoteaccess_status_resolving"));
  return connector;
}

const SvrConnInfo* CHostedConnMgr::getServerConnInfo() {
  if (!svrConnInfo_) return nullptr;
  // The comparison is strict: with an expiry time of 1000 the information is returned at 1000 and
  // dropped at 1001. Dropping it also ends createConnector's tie to that server.
  if (plat::Clock::wall(clock_) > svrConnInfo_->principalExpiryTime) {
    svrConnInfo_.reset();
    return nullptr;
  }
  return svrConnInfo_.get();
}

std::unique_ptr<io::IoConnector> CHostedConnMgr::createConnector(const SvrConnInfo& info) {
  // The held information, factory and team belong to one server: another
  // one is refused, not silently put in their place.
  if (svrConnInfo_ && !sameText(svrConnInfo_->svr.host.get(), info.svr.host.get()))
    throw plat::Exception("The session's cloud connections serve another server");
  // The caller may pass back the held object from getServerConnInfo; it is then kept, and pointers
  // to it stay valid. Other information replaces it, which ends such pointers.
  if (&info != svrConnInfo_.get()) svrConnInfo_ = std::make_unique<SvrConnInfo>(info);
  const SvrConnInfo& i = *svrConnInfo_;
  if (i.svr.teamId.get() && *i.svr.teamId.get()) session_->teamIds().insert(i.svr.teamId.get());

  // A new principal name needs its own factory. Working on a copy keeps setPrincipal from altering
  // the account's config_, and the old factory goes before the configuration it was made with.
  if (!connConfig_ || !sameText(connConfig_->principalName(), i.principalName.get())) {
    factory_.reset();
    connConfig_.reset(new hosted::HostedConfig(*config_));
    connConfig_->setPrincipal(i.principalName.get(), nullptr, nullptr, nullptr);
    factory_ = std::make_unique<hosted::HostedConnFactory>(connConfig_, &offers_);
  }
  // Runs for a kept factory too, so a reconnection under the same name brings fresh secrets
  // without a new factory.
  connConfig_->setPrincipal(i.principalName.get(), i.password(), i.token(), i.viewerId.get());

  // Only a reconnection with unexpired credentials asks first which ways
  // the computer accepts.
  const int32_t connectivityTimeoutMs =
      session_->reconnecting() && plat::Clock::wall(clock_) < i.principalExpiryTime ? 0 : -1;
  std::unique_ptr<hosted::HostedIoConnector> connector =
      factory_->createConnector(i.svr.serverPrincipal.get(), i.svr.host.get(), this,
                                allowedCloudConnTypes(), connectivityTimeoutMs, -1);
  if (i.svr.name.get() && connector->io()) connector->io()->setDisplayName(i.svr.name.get());
  return connector;
}

// Trust gives level 0 and Prompt 5; DontTrust, or a current connection that is not a cloud one,
// returns false and leaves level alone.
bool CHostedConnMgr::trustPolicy(vwr::CSession* session, const std::vector<uint8_t>&, int& level) {
  vwr::CSession* s = session ? session : session_;
  if (!dynamic_cast<hosted::HostedIo*>(s->currentIo())) return false;
  const plat::String policy = cloudVerifyId.getValueStr();
  if (!strcasecmp(policy.c_str(), "DontTrust")) return false;
  level = !strcasecmp(policy.c_str(), "Trust") ? 0 : 5;
  return true;
}

// Neither argument is used: the answer becomes the value of the one parameter that the managers of
// this process share. Without a configuration store it is set but not saved, and a failure is
// logged rather than passed on.
void CHostedConnMgr::trustAlways(vwr::CSession*, const std::vector<uint8_t>&) {
  try {
    cloudVerifyId.setParam("Trust", plat::kPriorityPreference);
    if (qvutil::ConfigStoreFile* store = qvutil::ConfigStoreFile::instance())
      store->saveParam(&cloudVerifyId);
  } catch (const plat::Exception& e) {
    vlog.error("Cannot save %s: %s", cloudVerifyId.getName(), e.msg());
  }
}

const char* CHostedConnMgr::extraText(vwr::CSession*) {
  return LOC_TEXT("hra_cmodulehosted_online_services");
}

void CHostedConnMgr::connectionProgress(hosted::HostedIoConnector*, Stage stage) {
  assert((unsigned int)stage < 4 && "(unsigned int)status < 4");
  session_->showStatus(LOC_TEXT(kStageKeys[stage]));
}

}  // namespace hostedremoteaccess
