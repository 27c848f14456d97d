#include "hosted/HostedDiscovery.h"

#include <algorithm>
#include <cstring>

#include "hosted/Bed.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "http/HttpError.h"
#include "io/Endpoint.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedDiscovery");

plat::IntParameter blacklistTimeParam("_HostedDiscoveryBlacklistTime",
                                      "Blacklist duration for discovery attempts (s)", 3600, true,
                                      nullptr, 1, 86400);

constexpr const char* kServiceUri = "dsy/service-uri";
constexpr const char* kExclude = "dsy/exclude-service-uris";

int64_t monotonicNow() {
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  return timers ? timers->monotonicNow() : plat::monotonicNow();
}

// "scheme://host/" of a URI; empty when it has no scheme or host.
std::string serverOf(const char* uri) {
  io::EndpointUri parsed(uri);
  if (!parsed.scheme || !parsed.host || !*parsed.scheme.c_str() || !*parsed.host.c_str())
    return std::string();
  return std::string(parsed.scheme.c_str()) + "://" + parsed.host.c_str() + "/";
}

BedPtr decodeMap(const plat::MBuf& body) {
  BedReader reader(body.data(), static_cast<size_t>(body.size()));
  BedPtr value = bedDecode(reader, kBedContentType, true);
  value->asMap();
  return value;
}

}  // namespace

HostedDiscoveryCallback::~HostedDiscoveryCallback() = default;

plat::IntParameter& hostedDiscoveryBlacklistTimeParam() { return blacklistTimeParam; }

void ServerBlacklist::add(const char* uri, int64_t durationMs) {
  std::string server;
  try {
    server = serverOf(uri);
  } catch (const plat::Exception&) {
  }
  if (server.empty()) throw plat::ExceptionFmt("Bad uri: \"%s\"", uri);
  servers_.insert(server);
  until_ = monotonicNow() + durationMs * plat::kTicksPerMs;
}

bool ServerBlacklist::contains(const char* uri) const {
  try {
    std::string server = serverOf(uri);
    return !server.empty() && servers_.count(server) != 0;
  } catch (const plat::Exception&) {
    return false;
  }
}

bool ServerBlacklist::isActive() {
  if (!servers_.empty() && until_ != 0 && monotonicNow() <= until_) return true;
  servers_.clear();
  until_ = 0;
  return false;
}

std::vector<uint8_t> ServerBlacklist::exclusionBody(const char* service) const {
  BedMap body;
  plat::SharedPtr<BedValue> seq(new BedSeq);
  for (const std::string& s : servers_) seq->asSeq().append(BedPtr(new BedString(s + service)));
  body.set(kExclude, seq);
  return bedEncode(body);
}

// One lookup of one service name and the clients waiting for it.
class HostedDiscovery::Task : public HostedRequestCallback, public plat::Timer::Callback {
 public:
  Task(HostedDiscovery* parent, const char* service)
      : parent_(parent), service_(service), error_(noError()), timer_(this) {}
  ~Task() override = default;

  static HostedException noError() { return HostedException(HostedException::NoError, nullptr); }

  void reset() {
    timer_.cancel();
    error_ = noError();
    request_.reset();
  }
  void send(const char* discoveryUri) {
    HostedUri uri(discoveryUri, "service");
    uri.appendPath(service_.c_str());
    plat::MBuf body;
    const char* method = "GET";
    if (parent_->blacklist_.isActive()) {
      std::vector<uint8_t> bytes = parent_->blacklist_.exclusionBody(service_.c_str());
      body.assign(static_cast<int32_t>(bytes.size()), bytes.data());
      method = "PUT";
    }
    request_ = std::make_unique<HostedRequest>(*parent_->http_, uri.str(), this, *parent_->config_,
                                               true, method, body, kBedContentType);
    request_->send();
  }
  void fail(const HostedException& error) {
    reset();
    error_ = error;
    timer_.start(0);
  }
  void deliverLater() { timer_.start(0); }
  bool pending() const { return request_ || timer_.isRunning(); }
  bool hasRequest() const { return request_ != nullptr; }

  std::vector<HostedDiscoveryCallback*> waiters;

 private:
  void requestComplete(HostedRequest*, plat::MBuf&& body, const char*) override {
    request_.reset();
    try {
      BedPtr map = decodeMap(body);
      const std::string& uri = map->asMap().get(kServiceUri).asString().str();
      BootstrapConfig::checkUri(uri.c_str(), false);
      Result& r = parent_->resultsCache_[service_];
      r.uri = uri;
      r.body = std::move(body);
    } catch (const plat::Exception& e) {
      vlog.error("Illegal Discovery service data: %s", e.msg());
      // Forgotten; the task itself is delivered below, so nothing to restart.
      parent_->resultsCache_.erase(service_);
      error_ = HostedException(HostedException::Discovery, "BED", e.msg());
    }
    deliver();
  }

  void requestFailed(HostedRequest* request, const plat::Exception& failure) override {
    const std::string uri = request->uri();
    request_.reset();
    const auto* status = dynamic_cast<const http::HttpError*>(&failure);
    if (status && status->status() >= 0 && status->status() != 500 && status->status() != 503) {
      error_ = HostedDiscoveryException(failure);
      if (status->status() == 204) error_.appendf(": %s", service_.c_str());
      deliver();
      return;
    }
    HostedDiscovery* parent = parent_;
    parent->blacklist(uri.c_str());
    parent->invalidate(kDiscovery);
    parent->lookup(kDiscovery, parent);
  }

  bool timerExpired(plat::Timer*) override {
    deliver();
    return false;
  }

  void deliver() {
    HostedDiscovery* parent = parent_;
    auto it = parent->tasks_.find(service_);
    plat::SharedPtr<Task> self;
    if (it != parent->tasks_.end() && it->second.get() == this) self = it->second;
    PLAT_ASSERTF(self.get(), "this_.get()");
    parent->tasks_.erase(it);
    // What the waiters get is copied first: any of them may delete the
    // discovery object from inside its callback.
    const std::vector<HostedDiscoveryCallback*> callbacks = waiters;
    const std::string service = service_;
    if (error_.getKind() != HostedException::NoError) {
      const HostedException error = error_;
      for (HostedDiscoveryCallback* w : callbacks) w->serviceFailed(service.c_str(), error);
      return;
    }
    auto r = parent->resultsCache_.find(service_);
    PLAT_ASSERTF(r != parent->resultsCache_.end(), "r != parent->resultsCache.end()");
    const std::string uri = r->second.uri;
    plat::MBuf body;
    body.assign(r->second.body);
    for (HostedDiscoveryCallback* w : callbacks) {
      BedPtr map = decodeMap(body);
      w->serviceFound(service.c_str(), uri.c_str(), map->asMap());
    }
  }

  HostedDiscovery* parent_;
  std::string service_;
  HostedException error_;
  std::unique_ptr<HostedRequest> request_;
  plat::Timer timer_;
};

HostedDiscovery::HostedDiscovery(const plat::SharedPtr<HostedConfig>& config,
                                 const plat::SharedPtr<HostedHttp>& http)
    : config_(config), http_(http), bootstrap_(*config_, *http_, this) {}

HostedDiscovery::~HostedDiscovery() {
  tasks_.clear();
  resultsCache_.clear();
}

void HostedDiscovery::startBootstrap() {
  if (searching_) return;
  searching_ = true;
  bootstrap_.start();
}

void HostedDiscovery::sendTask(Task& task, const char* discoveryUri) { task.send(discoveryUri); }

void HostedDiscovery::lookup(const char* service, HostedDiscoveryCallback* callback) {
  plat::SharedPtr<Task>& slot = tasks_[service];
  if (!slot) slot.reset(new Task(this, service));
  Task& task = *slot;
  if (std::find(task.waiters.begin(), task.waiters.end(), callback) == task.waiters.end())
    task.waiters.push_back(callback);
  if (resultsCache_.count(service)) {
    task.reset();
    task.deliverLater();
  } else if (strcmp(service, kDiscovery) == 0) {
    if (currentDiscovery_.empty())
      startBootstrap();
    else if (!task.pending())
      sendTask(task, currentDiscovery_.c_str());
  } else {
    lookup(kDiscovery, this);
  }
}

void HostedDiscovery::cancel(const char* service, HostedDiscoveryCallback* callback) {
  auto it = tasks_.find(service);
  if (it == tasks_.end()) return;
  std::erase(it->second->waiters, callback);
  if (it->second->waiters.empty() && !it->second->hasRequest()) tasks_.erase(it);
}

void HostedDiscovery::invalidate(const char* service) {
  resultsCache_.erase(service);
  auto it = tasks_.find(service);
  if (it == tasks_.end()) return;
  it->second->reset();
  lookup(kDiscovery, this);
}

int64_t HostedDiscovery::blacklist(const char* uri) {
  const int64_t t = static_cast<int>(blacklistTimeParam);
  const int64_t ms = std::min<int64_t>(t * 1000, 2147483647);
  vlog.debug("Blacklist URI: %s", uri);
  try {
    blacklist_.add(uri, ms);
  } catch (const plat::Exception& e) {
    vlog.error("Unable to add server to blacklist - %s", e.msg());
  }
  if (!currentDiscovery_.empty() && blacklist_.contains(currentDiscovery_.c_str()))
    currentDiscovery_.clear();
  return ms + 5000;
}

void HostedDiscovery::discoveryUriFound(const char* uri) {
  searching_ = false;
  if (blacklist_.contains(uri)) {
    vlog.debug("Skipping blacklisted Discovery URI: %s", uri);
    startBootstrap();
    return;
  }
  for (auto& [name, task] : tasks_) task->reset();
  resultsCache_.clear();
  vlog.debug("Using initial Discovery service at %s", uri);
  currentDiscovery_ = uri;
  auto it = tasks_.find(kDiscovery);
  if (it != tasks_.end()) sendTask(*it->second, currentDiscovery_.c_str());
}

void HostedDiscovery::failAll(const HostedException& error) {
  for (auto& [name, task] : tasks_) task->fail(error);
}

void HostedDiscovery::bootstrapFailed(const HostedException& error) {
  searching_ = false;
  cancel(kDiscovery, this);
  failAll(error);
  resultsCache_.clear();
}

void HostedDiscovery::serviceFound(const char*, const char* uri, const BedMap&) {
  vlog.debug("Using Discovery service at %s", uri);
  std::vector<plat::SharedPtr<Task>> open;
  for (auto& [name, task] : tasks_)
    if (!task->pending()) open.push_back(task);
  for (plat::SharedPtr<Task>& task : open) sendTask(*task, uri);
}

void HostedDiscovery::serviceFailed(const char*, const HostedException& error) {
  vlog.info("Lookup for Discovery service failed: %s", error.msg());
  const char* code = error.getErrorCode();
  if (error.getKind() == HostedException::Discovery &&
      (strcmp(code, "HTTPUnauthorized") == 0 || strcmp(code, "HTTPForbidden") == 0 ||
       strcmp(code, "DSYNoService") == 0)) {
    failAll(error);
    return;
  }
  bootstrap_.setLastError(error);
  currentDiscovery_.clear();
  lookup(kDiscovery, this);
}

}  // namespace hosted
