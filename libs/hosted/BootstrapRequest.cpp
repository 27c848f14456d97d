#include "hosted/BootstrapRequest.h"

#include <cstring>

#include "hosted/Bed.h"
#include "hosted/BootstrapCache.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedException.h"
#include "hosted/HostedHttp.h"
#include "hosted/VendorConfig.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "ssl/MbedTlsTrustManager.h"

namespace hosted {

namespace {

plat::LogSrc vlog("BootstrapRequest");

constexpr int64_t kDayTicks = INT64_C(864000000000);

// The clock of the loop's timers, so that tests that move one move both.
const plat::Clock* loopClock() {
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  return timers ? timers->clock() : nullptr;
}

int64_t addSaturating(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN : INT64_MAX;
  return r;
}

}  // namespace

BootstrapRequestCallback::~BootstrapRequestCallback() = default;

BootstrapRequest::BootstrapRequest(HostedConfig& config, HostedHttp& http,
                                   BootstrapRequestCallback* owner, const char* uri)
    : config_(config), http_(http), owner_(owner), uri_(uri), timer_(this) {}

BootstrapRequest::~BootstrapRequest() {
  http_.bootstrapClient().remove(this);
  timer_.cancel();
}

void BootstrapRequest::start() { timer_.start(0); }

bool BootstrapRequest::timerExpired(plat::Timer*) {
  const plat::SharedPtr<BootstrapCache>& cache = config_.bootstrapCache();
  if (cache && cache->isFresh() && cache->sourceUrl() && uri_ == cache->sourceUrl()) {
    vlog.debug("Serving Bootstrap response from cache");
    plat::SharedPtr<BootstrapConfig> cached = cache->config();
    owner_->bootstrapResponse(this, cached);
    return false;
  }
  sent_ = true;
  http_.bootstrapClient().fetch(uri_.c_str(), this);
  return false;
}

BootstrapClient::BootstrapClient(HostedHttp* http, HostedConfig* config)
    : http_(http), config_(config) {}

BootstrapClient::~BootstrapClient() = default;

void BootstrapClient::fetch(const char* uri, BootstrapRequest* request) {
  Entry* entry = nullptr;
  for (Entry& e : requests_)
    if (strcmp(e.request->uri(), uri) == 0) entry = &e;
  if (entry) {
    vlog.debug("Reusing open Bootstrap request");
  } else {
    const char* colon = strchr(uri, ':');
    vlog.debug("Sending Bootstrap request via %.*s",
               colon ? static_cast<int>(colon - uri) : static_cast<int>(strlen(uri)), uri);
    std::unique_ptr<HostedRequest> hr(new HostedRequest(*http_, uri, this, *config_, false, "GET",
                                                        plat::MBuf(), kBedContentType));
    hr->addHeader("Connection", "close");
    HostedRequest* raw = hr.get();
    requests_.push_back(Entry{std::move(hr), {}});
    entry = &requests_.back();
    raw->send();
    // send() never calls back from inside itself, so the entry still stands.
  }
  for (BootstrapRequest* w : entry->waiters)
    if (w == request) return;
  entry->waiters.push_back(request);
}

void BootstrapClient::remove(BootstrapRequest* request) {
  for (Entry& e : requests_) std::erase(e.waiters, request);
}

BootstrapClient::Entry BootstrapClient::take(HostedRequest* request) {
  auto i = requests_.begin();
  while (i != requests_.end() && i->request.get() != request) ++i;
  PLAT_ASSERTF(i != requests_.end(), "i != requests.end()");
  Entry entry = std::move(*i);
  requests_.erase(i);
  return entry;
}

void BootstrapClient::requestComplete(HostedRequest* request, plat::MBuf&& body, const char*) {
  Entry entry = take(request);
  const std::string uri = request->uri();
  plat::SharedPtr<BootstrapConfig> config;
  try {
    const bool requireSignature = uriScheme(uri.c_str()) != "https";
    const plat::Clock* clock = loopClock();
    config.reset(new BootstrapConfig(body.data(), static_cast<size_t>(body.size()),
                                     &config_->vendorConfig()->trustManager(), uri.c_str(),
                                     requireSignature, clock));
    if (!config->isValidNow(clock)) {
      plat::DString from;
      struct tm fields = {};
      plat::timeToUtc(fields, config->validFrom());
      plat::formatTime(from, "%Y-%m-%dT%H:%M:%SZ", fields);
      vlog.error("Bootstrap configuration is not yet valid (valid from %s)", from.c_str());
    }
    if (const plat::SharedPtr<BootstrapCache>& cache = config_->bootstrapCache()) {
      const int64_t now = plat::Clock::wall(clock);
      cache->update(config, body.data(), static_cast<size_t>(body.size()), uri.c_str(),
                    addSaturating(now, config->maxAge()), addSaturating(now, kDayTicks));
    }
  } catch (const HostedException& e) {
    for (auto w = entry.waiters.rbegin(); w != entry.waiters.rend(); ++w)
      (*w)->owner()->bootstrapFailed(*w, e);
    return;
  } catch (const plat::Exception& e) {
    HostedException error(HostedException::Bootstrap, nullptr, e.msg());
    for (auto w = entry.waiters.rbegin(); w != entry.waiters.rend(); ++w)
      (*w)->owner()->bootstrapFailed(*w, error);
    return;
  }
  for (auto w = entry.waiters.rbegin(); w != entry.waiters.rend(); ++w)
    (*w)->owner()->bootstrapResponse(*w, config);
}

void BootstrapClient::requestFailed(HostedRequest* request, const plat::Exception& error) {
  HostedBootstrapException failure(error);
  Entry entry = take(request);
  for (auto w = entry.waiters.rbegin(); w != entry.waiters.rend(); ++w)
    (*w)->owner()->bootstrapFailed(*w, failure);
}

}  // namespace hosted
