#include "hostedremoteaccess/ServerIdConnector.h"

#include <utility>

#include "hosted/HostedException.h"
#include "hosted/HostedStrings.h"
#include "hostedremoteaccess/CCredentials.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace hostedremoteaccess {

namespace {
plat::LogSrc vlog("ServerIdConnector");

hosted::RegisterStrings strings;
}  // namespace

ServerIdConnector::Callback::~Callback() = default;

ServerIdConnector::ServerIdConnector(CapsClient& client,
                                     const plat::SharedPtr<CCredentials>& credentials,
                                     const char* serverId, Callback* owner)
    : client_(client),
      credentials_(credentials),
      serverId_(serverId ? serverId : ""),
      owner_(owner) {}

ServerIdConnector::~ServerIdConnector() {
  inner_.reset();
  request_.reset();
}

plat::String ServerIdConnector::displayName(bool localised) {
  if (inner_) return inner_->displayName(localised);
  return plat::String(localised ? loc::findTranslation("hosted_iounknown", false) : "Hosted");
}

void ServerIdConnector::cancel() {
  request_.reset();
  inner_.reset();
  startTimer_.cancel();
}

void ServerIdConnector::start() {
  if (const SvrConnInfo* cached = owner_->cachedPrincipal()) {
    vlog.info("Using cached Viewer credentials %s", cached->viewerId.c_str());
    // The owner may replace its cache while building: work on a copy.
    SvrConnInfo info = *cached;
    connectInner(info);
    return;
  }
  vlog.info("Fetching principals for server ID %s", serverId_.c_str());
  request_.reset();
  request_ =
      std::make_unique<DirSvrConn>(client_, credentials_.get(), this, serverId_.c_str(), true);
}

void ServerIdConnector::connectInner(const SvrConnInfo& info) {
  try {
    std::unique_ptr<io::IoConnector> inner = owner_->createConnector(info);
    if (!inner) throw plat::Exception("No connector for the server");
    inner_ = std::move(inner);
    inner_->connect(static_cast<io::IoConnected*>(this));
  } catch (const plat::Exception& e) {
    notifyFailed(
        hosted::HostedException(hosted::HostedException::Application, "GeneralError", e.msg()));
  }
}

void ServerIdConnector::serverConnResult(const SvrConnInfo& info) { connectInner(info); }

void ServerIdConnector::serverConnFailed(const hosted::HostedException& error) {
  notifyFailed(error);
}

void ServerIdConnector::ioConnected(io::IoConnector*, io::Io* io) { notifyConnected(io); }

void ServerIdConnector::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  // The reason may belong to the inner connector: it goes after the report.
  std::unique_ptr<io::IoConnector> failed = std::move(inner_);
  notifyFailed(reason);
}

}  // namespace hostedremoteaccess
