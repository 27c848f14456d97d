#include "hosted/HostedPresences.h"

#include <vector>

#include "hosted/Bed.h"
#include "hosted/ConnectionBrokerRequest.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "plat/LogSrc.h"

namespace hosted {
namespace {

plat::LogSrc vlog("HostedPresences");

}  // namespace

HostedPresencesCallback::~HostedPresencesCallback() = default;

HostedPresences::HostedPresences(const plat::SharedPtr<HostedConfig>& config,
                                 HostedPresencesCallback* listener,
                                 const plat::SharedPtr<HostedHttp>& http,
                                 const plat::SharedPtr<HostedDiscovery>& discovery)
    : config_(config),
      listener_(listener),
      http_(http),
      discovery_(discovery),
      requestTimer_(this),
      retryTimer_(this) {}

HostedPresences::~HostedPresences() {
  cancelLookup();
  principals_.clear();
  requestTimer_.cancel();
  retryTimer_.cancel();
  request_.reset();
}

PrincipalPresence HostedPresences::state(const char* principal) const {
  auto it = principals_.find(principal);
  return it == principals_.end() ? PrincipalPresence::Indeterminate : it->second.state;
}

void HostedPresences::cancelLookup() {
  if (!lookingUp_) return;
  lookingUp_ = false;
  discovery_->cancel(ConnectionBrokerRequest::kService, this);
}

void HostedPresences::dropRequest() { request_.reset(); }

void HostedPresences::monitor(const char* principal, bool add) {
  if (!principal) return;
  if (add) {
    if (principals_.count(principal)) return;
    principals_.emplace(principal, Entry());
    dropRequest();
    requestTimer_.start(0);
    return;
  }
  principals_.erase(principal);
  if (principals_.empty()) dropRequest();
}

const BedSeq* HostedPresences::getConnectivityOptions(const char* principal) const {
  if (!principal) return nullptr;
  auto it = principals_.find(principal);
  if (it == principals_.end() || !it->second.options) return nullptr;
  return &it->second.options->asSeq();
}

void HostedPresences::clear() {
  cancel();
  principals_.clear();
}

void HostedPresences::cancel() {
  dropRequest();
  requestTimer_.cancel();
  retryTimer_.cancel();
  cancelLookup();
}

bool HostedPresences::timerExpired(plat::Timer*) {
  sendRequest();
  return false;
}

void HostedPresences::sendRequest() {
  if (request_ || principals_.empty()) return;
  if (serviceAddress_.empty()) {
    if (lookingUp_) return;
    lookingUp_ = true;
    discovery_->lookup(ConnectionBrokerRequest::kService, this);
    return;
  }
  try {
    BedMap map;
    map.setInt("any/wait", kWaitSecs);
    auto* tests = new BedSeq;
    BedPtr testsPtr(tests);
    for (const auto& [name, entry] : principals_) {
      auto* test = new BedMap;
      BedPtr testPtr(test);
      test->setString("any/name", name);
      if (entry.state != PrincipalPresence::Indeterminate)
        test->setBool("cnn/present", entry.state == PrincipalPresence::Present);
      tests->append(testPtr);
    }
    map.set("cnn/presence-tests", testsPtr);
    std::vector<uint8_t> bytes = bedEncode(map);
    plat::MBuf body;
    body.assign(int32_t(bytes.size()), bytes.data());
    HostedUri uri(serviceAddress_.c_str(), "connectivity");
    request_.reset();
    request_ = std::make_unique<HostedRequest>(*http_, uri.str(),
                                               static_cast<HostedRequestCallback*>(this), *config_,
                                               true, "POST", body, kBedContentType);
    request_->setLongPollTimeout(kWaitSecs * 1000);
    request_->send();
  } catch (const plat::Exception& e) {
    vlog.error("Could not send request: %s", e.msg());
    stop();
  }
}

void HostedPresences::serviceFound(const char*, const char* uri, const BedMap&) {
  lookingUp_ = false;
  vlog.debug("Using Connection-Broker service at %s", uri);
  if (serviceAddress_ != uri) serviceAddress_ = uri;
  sendRequest();
}

void HostedPresences::serviceFailed(const char*, const HostedException& error) {
  lookingUp_ = false;
  vlog.info("Could not find Connection-Broker service: %s", error.msg());
  stop();
}

void HostedPresences::requestComplete(HostedRequest*, plat::MBuf&& body, const char* contentType) {
  std::unique_ptr<HostedRequest> done = std::move(request_);
  try {
    readAnswer(body, contentType);
  } catch (const plat::Exception& e) {
    vlog.error("Illegal Connection-Broker service data: %s", e.msg());
    stop();
  }
}

void HostedPresences::readAnswer(const plat::MBuf& body, const char* contentType) {
  BedReader reader(body.data(), size_t(body.size()));
  BedPtr top = bedDecode(reader, contentType, true);
  const BedSeq& presences = top->asMap().get("cnn/presences").asSeq();
  // Reports wait until the answer has been read whole: a listener may
  // change the monitored set inside one.
  std::vector<std::pair<std::string, PrincipalPresence>> changes;
  bool anyPresence = false;
  for (size_t i = 0; i < presences.size(); i++) {
    const BedMap& element = presences.at(i)->asMap();
    const std::string& name = element.get("any/name").asString().str();
    auto it = principals_.find(name);
    if (it == principals_.end()) continue;
    Entry& entry = it->second;
    PrincipalPresence old = entry.state;
    PrincipalPresence now = PrincipalPresence::Indeterminate;
    auto present = element.find("cnn/present");
    if (present != element.end()) {
      now =
          present->value->asBool().value() ? PrincipalPresence::Present : PrincipalPresence::Absent;
      anyPresence = true;
    }
    auto connectivity = element.find("cnn/principal-connectivity");
    if (connectivity != element.end())
      entry.options = connectivity->value->asMap().get("cnn/connectivity-options").clone();
    else if (now != PrincipalPresence::Present)
      entry.options = plat::SharedPtr<BedValue>();
    entry.state = now;
    if (now != old) changes.emplace_back(name, now);
  }
  bool retry = presences.size() == 0 || !anyPresence;
  if (!retry) {
    for (auto it = principals_.begin(); it != principals_.end();) {
      if (it->second.state == PrincipalPresence::Indeterminate) {
        vlog.debug("Removing principal \"%s\" from monitored list; suspected invalid principal",
                   it->first.c_str());
        it = principals_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& [name, now] : changes)
    if (listener_) listener_->presenceChanged(name.c_str(), now);
  if (retry) {
    vlog.info("Presence information not available; retrying in %dms", kRetryMs);
    retryTimer_.start(kRetryMs);
    return;
  }
  sendRequest();
}

void HostedPresences::requestFailed(HostedRequest*, const plat::Exception& error) {
  std::unique_ptr<HostedRequest> done = std::move(request_);
  PresencesException e(error);
  vlog.info("Could not determine Presence information: %s", e.msg());
  discovery_->invalidate(ConnectionBrokerRequest::kService);
  stop();
}

void HostedPresences::stop() {
  vlog.debug("Stopping Presences updates");
  serviceAddress_.clear();
  dropRequest();
  requestTimer_.cancel();
  retryTimer_.cancel();
  cancelLookup();
  std::vector<std::string> changed;
  for (auto& [name, entry] : principals_) {
    if (entry.state == PrincipalPresence::Indeterminate) continue;
    entry.state = PrincipalPresence::Indeterminate;
    changed.push_back(name);
  }
  for (const std::string& name : changed)
    if (listener_) listener_->presenceChanged(name.c_str(), PrincipalPresence::Indeterminate);
}

}  // namespace hosted
