#include "native/HostedStun.h"

#include <algorithm>

#include "hosted/Bed.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedStun");

// The "(s)" of the first text is how the setting has always been described;
// the value is in milliseconds.
plat::IntParameter retransmitTimeParam("_HostedStunRetransmitTime",
                                       "Initial STUN retransmit time (s)", 500, true, nullptr, 1,
                                       2147483647);
plat::IntParameter maxTimeParam("_HostedStunMaxTime", "Maximum time to try STUN for (ms)", 5000,
                                true, nullptr, 1, 2147483647);
plat::IntParameter maxAddrsParam(
    "_HostedStunMaxAddrs", "Maximum number of addresses of each type to use for direct connections",
    25, true, nullptr, 1, 2147483647);

const char* const kService = "stun";

}  // namespace

HostedStunCallback::~HostedStunCallback() = default;

plat::IntParameter& hostedStunRetransmitTimeParam() { return retransmitTimeParam; }
plat::IntParameter& hostedStunMaxTimeParam() { return maxTimeParam; }
plat::IntParameter& hostedStunMaxAddrsParam() { return maxAddrsParam; }

plat::LogSrc& HostedStun::logSrc() { return vlog; }

HostedStun::HostedStun(const plat::SharedPtr<HostedDiscovery>& discovery)
    : discovery_(discovery), serviceDownTimer_(this), cacheTimer_(this) {}

HostedStun::~HostedStun() {
  if (lookupPending_) discovery_->cancel(kService, this);
  if (resolver_) resolver_->cancel(this);
  attempts_.clear();
}

void HostedStun::startAttempt(HostedStunCallback* requester) {
  for (auto& a : attempts_)
    if (a->requester() == requester) return;
  attempts_.push_back(std::make_unique<Attempt>(requester, this));
  Attempt& attempt = *attempts_.back();
  if (lookupPending_) return;
  if (serviceDownTimer_.isRunning()) {
    vlog.debug("Skipping STUN while service down");
    attempt.finish();
  } else if (serverAddress_.get()) {
    attempt.start(serverAddress_.get(), userName_.c_str(), password_.c_str());
  } else if (!resolver_) {
    lookup();
  }
}

void HostedStun::cancelAttempt(HostedStunCallback* requester) {
  auto it = std::find_if(attempts_.begin(), attempts_.end(),
                         [requester](const auto& a) { return a->requester() == requester; });
  if (it == attempts_.end()) return;
  attempts_.erase(it);
  if (!attempts_.empty()) return;
  if (lookupPending_) {
    discovery_->cancel(kService, this);
    lookupPending_ = false;
  }
  if (resolver_) {
    resolver_->cancel(this);
    resolver_ = nullptr;
  }
}

void HostedStun::lookup() {
  lookupPending_ = true;
  discovery_->lookup(kService, this);
}

void HostedStun::serviceFound(const char*, const char* uri, const BedMap& response) {
  lookupPending_ = false;
  try {
    const BedMap& params = response.get("dsy/status").asMap().get("stn/stun-params").asMap();
    const int64_t validSecs = params.get("any/valid-for-secs").asInt().value();
    const char* user = params.get("stn/att-username").asString().c_str();
    if (!userName_.get() || strcmp(userName_.get(), user) != 0) userName_ = plat::String(user);
    const char* password = params.get("stn/password").asString().c_str();
    if (!password_.get() || strcmp(password_.get(), password) != 0)
      password_ = plat::SecureString(plat::String(password));
    const int64_t port = params.get("any/port").asInt().value();
    if (port < 0 || port > 65535) throw plat::Exception("Invalid any/port");
    auto dns = params.find("any/dns-name");
    if (dns != params.end()) {
      PLAT_ASSERT(!resolver_);
      const char* name = dns->value->asString().c_str();
      resolver_ = io::IpResolver::inst();
      resolver_->resolve(this, name, static_cast<int>(port), AF_INET);
      vlog.debug("Looking up STUN server at %s", name);
    } else {
      const plat::MBuf& bytes = params.get("any/ip-address").asOpaque().bytes();
      if (bytes.size() != 4 && bytes.size() != 16) throw plat::Exception("Invalid any/ip-address");
      io::IpInfo server(bytes.data(), bytes.size(), static_cast<int>(port));
      serverAddress_ = plat::String(server.toString());
      vlog.debug("Using STUN server at %s", serverAddress_.get());
    }
    cacheTimer_.start(validSecs >= 2147484 ? 2147483647
                      : validSecs <= 0     ? 0
                                           : static_cast<int32_t>(validSecs * 1000));
    if (serverAddress_.get()) startAll();
  } catch (const plat::Exception& e) {
    vlog.error("Invalid STUN service data: %s", e.msg());
    discovery_->blacklist(uri);
    forgetServer();
    finishAll();
  }
}

void HostedStun::serviceFailed(const char*, const HostedException& error) {
  lookupPending_ = false;
  vlog.error("Could not find STUN service: %s", error.msg());
  finishAll();
}

void HostedStun::resolved(io::IpResolver*, const std::vector<io::IpInfo>& addresses) {
  resolver_ = nullptr;
  if (addresses.empty()) {
    vlog.info("Could not resolve STUN server name: %s", "no addresses");
    forgetServer();
    finishAll();
    return;
  }
  serverAddress_ = plat::String(addresses.front().toString());
  vlog.debug("Using STUN server at %s", serverAddress_.get());
  startAll();
}

void HostedStun::resolveFailed(io::IpResolver*, const plat::Exception& e) {
  resolver_ = nullptr;
  vlog.info("Could not resolve STUN server name: %s", e.msg());
  forgetServer();
  finishAll();
}

void HostedStun::resolverDestroyed(io::IpResolver*) { resolver_ = nullptr; }

bool HostedStun::timerExpired(plat::Timer* timer) {
  if (timer == &cacheTimer_ && !lookupPending_) {
    vlog.debug("Cached STUN details have expired");
    forgetServer();
    if (!attempts_.empty()) lookup();
  }
  return false;
}

void HostedStun::startAll() {
  // A start may end an attempt (a failed send): walk a copy.
  std::vector<Attempt*> list;
  for (auto& a : attempts_) list.push_back(a.get());
  for (Attempt* a : list) a->start(serverAddress_.get(), userName_.c_str(), password_.c_str());
}

void HostedStun::finishAll() {
  for (auto& a : attempts_) a->finish();
}

void HostedStun::forgetServer() {
  cacheTimer_.cancel();
  serverAddress_ = plat::String();
  password_.reset();
  userName_ = plat::String();
  if (resolver_) {
    resolver_->cancel(this);
    resolver_ = nullptr;
  }
  discovery_->invalidate(kService);
}

void HostedStun::markServiceDown() { serviceDownTimer_.start(kServiceDownMs); }

void HostedStun::removeAttempt(Attempt* attempt) {
  auto it = std::find_if(attempts_.begin(), attempts_.end(),
                         [attempt](const auto& a) { return a.get() == attempt; });
  if (it != attempts_.end()) attempts_.erase(it);
}

}  // namespace hosted
