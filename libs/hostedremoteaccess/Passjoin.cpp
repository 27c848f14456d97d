#include "hostedremoteaccess/Passjoin.h"

#include <cstring>
#include <utility>

#include "hosted/HostedException.h"
#include "hosted/HostedStrings.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CFeatureHosted.h"
#include "hostedremoteaccess/CHostedConnMgr.h"
#include "hostedremoteaccess/CModuleHosted.h"
#include "hostedremoteaccess/ServerIdConnector.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace hostedremoteaccess {

namespace {
plat::LogSrc vlog("Passjoin");
hosted::RegisterStrings strings;
constexpr const char kPrefix[] = "passjoin:";
}  // namespace

PassjoinConnector::Callback::~Callback() = default;

PassjoinConnector::PassjoinConnector(CapsClient& client,
                                     const plat::SharedPtr<CCredentials>& credentials,
                                     const char* code, Callback* callback)
    : client_(client), credentials_(credentials), code_(code ? code : ""), callback_(callback) {}

PassjoinConnector::~PassjoinConnector() {
  inner_.reset();
  request_.reset();
  std::fill(code_.begin(), code_.end(), '\0');
  startTimer_.cancel();
}

plat::String PassjoinConnector::displayName(bool localised) {
  if (inner_) return inner_->displayName(localised);
  return plat::String(localised ? loc::findTranslation("hosted_iounknown", false) : "Hosted");
}

void PassjoinConnector::cancel() {
  request_.reset();
  inner_.reset();
  startTimer_.cancel();
}

void PassjoinConnector::start() {
  auto request = std::make_unique<DirPassjoin>(client_, credentials_.get(), this, code_.c_str());
  request_ = std::move(request);
}

void PassjoinConnector::passjoinResult(const SvrConnInfo& info) {
  try {
    std::unique_ptr<io::IoConnector> inner = callback_->makeConnector(info);
    if (!inner) throw plat::Exception("No connector for the server");
    inner_ = std::move(inner);
    inner_->connect(static_cast<io::IoConnected*>(this));
  } catch (const plat::Exception& e) {
    inner_.reset();
    notifyFailed(e);
  }
}

void PassjoinConnector::passjoinFailed(const hosted::HostedException& error) {
  notifyFailed(error);
}

void PassjoinConnector::ioConnected(io::IoConnector*, io::Io* io) { notifyConnected(io); }

void PassjoinConnector::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  // The reason may belong to the inner connector: it goes after the report.
  std::unique_ptr<io::IoConnector> failed = std::move(inner_);
  notifyFailed(reason);
}

CModulePassjoin::CModulePassjoin(vwr::CSession* session, CHostedConnMgr* connMgr)
    : CModule(session), connMgr_(connMgr) {}

CModulePassjoin::~CModulePassjoin() = default;

bool CModulePassjoin::parsePassjoin(const char* address, std::string& code) {
  // The address holds the code, a credential.
  const plat::SecureString host = cloudAddressHost(address);
  if (host.isNull() || std::strncmp(host.get(), kPrefix, sizeof kPrefix - 1) != 0) return false;
  code = host.get() + sizeof kPrefix - 1;
  return true;
}

std::unique_ptr<io::IoConnector> CModulePassjoin::makeConnector() {
  const plat::SharedPtr<vwr::ServerRec>& record = session_->serverRec();
  if (!record || !record->host()) return nullptr;
  std::string code;
  if (!parsePassjoin(record->host(), code)) return nullptr;
  record->setField("NoPersist", "");
  auto connector = std::make_unique<PassjoinConnector>(connMgr_->capsClient(),
                                                       connMgr_->credentials(), code.c_str(), this);
  std::fill(code.begin(), code.end(), '\0');
  session_->showStatus("Making Passjoin connection!");
  return connector;
}

std::unique_ptr<io::IoConnector> CModulePassjoin::makeConnector(const SvrConnInfo& info) {
  return connMgr_->createConnector(info);
}

CFeaturePassjoin::CFeaturePassjoin(vwr::CFeatureMgr* manager, CFeatureHosted* hosted)
    : CFeature("Passjoin", manager), hosted_(hosted) {}

CFeaturePassjoin::~CFeaturePassjoin() = default;

void CFeaturePassjoin::createModule(vwr::CSession* session) {
  CModuleHosted* cloud = hosted_ ? hosted_->findModule(session) : nullptr;
  if (!cloud) {
    // The cloud feature said why once for the process.
    vlog.debug("No cloud module for the session: no Passjoin connections");
    return;
  }
  registerModule(std::make_unique<CModulePassjoin>(session, &cloud->connMgr()));
}

}  // namespace hostedremoteaccess
