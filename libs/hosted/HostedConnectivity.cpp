#include "hosted/HostedConnectivity.h"

#include <string>

#include "hosted/Bed.h"
#include "hosted/BrokerAnswers.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedRequest.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"

namespace hosted {
namespace {

plat::LogSrc vlog("HostedConnectivity");
plat::LogSrc tlog("HostedConnType");

const char* const kTypeNames[] = {"PeerToPeer", "UdpRelay", "TcpRelay"};

std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace

const char* const kPeerToPeerOption = "connection-broker/peer-to-peer/connectivity-peer-to-peer";
const char* const kDataRelayOption = "connection-broker/data-relay/connectivity-data-relay";

uint32_t parseConnTypes(const char* text) {
  if (!text || !*text) return 0;
  std::string all(text);
  uint32_t bits = 0;
  size_t from = 0;
  while (true) {
    size_t comma = all.find(',', from);
    std::string item =
        trimmed(all.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    bool known = false;
    for (int i = 0; i < 3; i++) {
      if (item == kTypeNames[i]) {
        bits |= 1u << i;
        known = true;
      }
    }
    if (!known) tlog.error("Unknown connection type: %s", item.c_str());
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return bits;
}

plat::String connTypesText(uint32_t types) {
  plat::DString s;
  for (int i = 0; i < 3; i++) {
    if (!(types & (1u << i))) continue;
    if (s.length()) s.append(",");
    s.append(kTypeNames[i]);
  }
  return s.take();
}

HostedConnectivityCallback::~HostedConnectivityCallback() = default;

HostedConnectivity::HostedConnectivity(const char* target,
                                       const plat::SharedPtr<HostedConfig>& config,
                                       HostedConnectivityCallback* callback,
                                       const plat::SharedPtr<HostedHttp>& http,
                                       const plat::SharedPtr<HostedDiscovery>& discovery,
                                       int32_t timeoutMs)
    : target_(target ? target : ""),
      config_(config),
      callback_(callback),
      http_(http),
      discovery_(discovery),
      timeoutMs_(timeoutMs > kMaxTimeoutMs ? kMaxTimeoutMs
                 : timeoutMs < 0           ? 0
                                           : timeoutMs),
      pollTimer_(this),
      deadlineTimer_(this) {}

HostedConnectivity::~HostedConnectivity() {
  pollTimer_.cancel();
  deadlineTimer_.cancel();
  request_.reset();
}

void HostedConnectivity::start() {
  deadlineTimer_.start(timeoutMs_);
  poll();
}

void HostedConnectivity::poll() {
  if (!deadlineTimer_.isRunning()) {
    pollTimer_.cancel();
    callback_->connectivityFailed(HostedConnectionBrokerException("CBPrincipalWaitTimeout"));
    return;
  }
  HostedUri uri(nullptr, "connectivity");
  plat::String segment = encodePrincipal(target_.c_str());
  uri.appendPath(segment.c_str());
  uri.addQuery("wait", kPollMs / 1000);
  request_.reset();
  request_ = std::make_unique<ConnectionBrokerRequest>(
      config_.get(), discovery_.get(), http_.get(),
      static_cast<ConnectionBrokerRequestCallback*>(this), uri.str(), "GET", plat::MBuf());
  request_->setLongPollMs(uint32_t(kPollMs));
  vlog.debug("Checking connectivity of %s", target_.c_str());
  request_->start();
  pollTimer_.start(kPollMs);
}

void HostedConnectivity::brokerResponse(ConnectionBrokerRequest*, plat::MBuf&& body,
                                        const char* contentType) {
  request_.reset();
  pollTimer_.cancel();
  deadlineTimer_.cancel();
  BedPtr top;
  const BedSeq* options = nullptr;
  try {
    top = decodeBrokerAnswer(body.data(), size_t(body.size()), contentType);
    options = &connectivityOptionsOf(top->asMap());
  } catch (const plat::Exception& e) {
    callback_->connectivityFailed(
        HostedException(HostedException::ConnectionBroker, "BED", e.msg()));
    return;
  }
  callback_->connectivityReady(*options);
}

void HostedConnectivity::brokerFailed(ConnectionBrokerRequest*, const HostedException& error) {
  request_.reset();
  if (std::string(error.getErrorCode()) == "CBNoOffer") {
    if (!pollTimer_.isRunning()) poll();
    return;
  }
  pollTimer_.cancel();
  deadlineTimer_.cancel();
  callback_->connectivityFailed(error);
}

bool HostedConnectivity::timerExpired(plat::Timer* timer) {
  if (timer == &pollTimer_ && !request_) poll();
  return false;
}

HostedDirectOfferAlias::HostedDirectOfferAlias(plat::ConfigParameter* target,
                                               plat::Configuration* configuration)
    : plat::ParameterAlias(kName, target, configuration),
      configuration_(configuration ? configuration : plat::Configuration::global()) {}

HostedDirectOfferAlias::~HostedDirectOfferAlias() {
  configuration_->addCanonicalizer(kName, nullptr);
}

bool HostedDirectOfferAlias::canonicalize(const char*, const char* value,
                                          plat::AliasResult& result) {
  bool allow;
  if (!value || !plat::BoolParameter::parseBool(value, allow)) return false;
  const char* types = allow ? "PeerToPeer,UdpRelay,TcpRelay" : "TcpRelay";
  for (const plat::String& t : targets()) result[t] = plat::String(types);
  return true;
}

}  // namespace hosted
