#include "hosted/HostedRegion.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "hosted/Bed.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedException.h"
#include "hosted/HostedHttp.h"
#include "hosted/VendorConfig.h"
#include "io/Endpoint.h"
#include "os/PersistentStore.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedRegion");

plat::StringParameter regionParam("_HostedRegion",
                                  "Set the region and skip pinging region services.", "", true);
plat::StringParameter serversParam(
    "_HostedRegionServers",
    "Comma-separated list of servers to ping for Region detection, or empty to use the "
    "Bootstrap servers",
    "", true);
plat::IntParameter refreshParam(
    "_HostedRegionRefreshIntervalSecs",
    "The interval (in seconds) between region searches, or 0 to disable region searches", 86400,
    true, nullptr, 0, INT32_MAX);

constexpr const char* kName = "any/name";
constexpr const char* kRefreshTime = "any/last-refresh-time";

const plat::Clock* loopClock() {
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  return timers ? timers->clock() : nullptr;
}

BedPtr decodeMap(const uint8_t* data, size_t length) {
  BedReader reader(data, length);
  BedPtr value = bedDecode(reader, kBedContentType, true);
  value->asMap();
  return value;
}

}  // namespace

plat::StringParameter& hostedRegionParam() { return regionParam; }
plat::StringParameter& hostedRegionServersParam() { return serversParam; }
plat::IntParameter& hostedRegionRefreshIntervalParam() { return refreshParam; }

HostedRegion::HostedRegion(const plat::SharedPtr<HostedConfig>& config,
                           const plat::SharedPtr<HostedHttp>& http)
    : config_(config),
      http_(http),
      backoff_(loopClock()),
      collectTimer_(this),
      retryTimer_(this),
      nextSearchTimer_(this),
      maxBackoffSecs_(static_cast<uint32_t>(
          std::max(0, config->vendorConfig()->bootstrapConfig().maxBackoffSecs()))) {
  plat::String fixed = regionParam.value();
  if (*fixed.get()) {
    region_ = fixed.get();
    vlog.info("Set region override: %s", region_.c_str());
    return;
  }
  loadCache();
  scheduleSearch();
}

HostedRegion::~HostedRegion() {
  collectTimer_.cancel();
  retryTimer_.cancel();
  nextSearchTimer_.cancel();
  pings_.clear();
}

int64_t HostedRegion::wallNow() const { return plat::Clock::wall(loopClock()); }

void HostedRegion::loadCache() {
  os::PersistentStore* store = config_->store();
  if (!store) return;
  try {
    plat::MBuf data;
    if (!store->load(kCacheFile, data)) return;
    BedPtr value = decodeMap(data.data(), static_cast<size_t>(data.size()));
    const BedMap& map = value->asMap();
    std::string name = map.get(kName).asString().str();
    int64_t time = map.get(kRefreshTime).asTime().value();
    setRegion(name.c_str(), time);
  } catch (const plat::Exception& e) {
    vlog.debug("Failed to load from region cache: [%s] %s", e.type(), e.msg());
  }
}

void HostedRegion::saveCache() {
  os::PersistentStore* store = config_->store();
  if (!store) return;
  try {
    if (region_.empty()) {
      store->remove(kCacheFile);
      return;
    }
    BedMap map;
    map.setString(kName, region_);
    map.set(kRefreshTime, BedPtr(new BedTime(lastRefreshTime_)));
    std::vector<uint8_t> bytes = bedEncode(map);
    plat::MBuf data;
    data.assign(static_cast<int32_t>(bytes.size()), bytes.data());
    store->save(kCacheFile, data);
  } catch (const plat::Exception& e) {
    vlog.debug("Failed to save to region cache: [%s] %s", e.type(), e.msg());
  }
}

void HostedRegion::setRegion(const char* name, int64_t time) {
  region_ = name ? name : "";
  lastRefreshTime_ = time;
  if (region_.empty())
    vlog.info("Using default region");
  else
    vlog.info("Using region %s", region_.c_str());
}

void HostedRegion::scheduleSearch() {
  int64_t interval = refreshParam;
  if (interval <= 0) return;
  if (lastRefreshTime_ == -1) {
    search();
    return;
  }
  int64_t step = interval * plat::kTicksPerSecond;
  int64_t now = wallNow();
  int64_t deadline =
      std::min(lastRefreshTime_ > INT64_MAX - step ? INT64_MAX : lastRefreshTime_ + step,
               now > INT64_MAX - step ? INT64_MAX : now + step);
  plat::DString text;
  plat::formatIsoUtc(text, deadline, false);
  vlog.debug("Next region search at %sZ", text.c_str());
  nextSearchTimer_.start(deadline);
}

std::vector<std::string> HostedRegion::pingUrls(const char* servers,
                                                const std::vector<std::string>& bootstrapUris) {
  std::vector<std::string> urls;
  if (servers && *servers) {
    const char* p = servers;
    while (true) {
      const char* end = std::strchr(p, ',');
      std::string part(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
      if (uriScheme(part.c_str()) == "https") urls.push_back(part);
      if (!end) break;
      p = end + 1;
    }
    return urls;
  }
  for (const std::string& base : bootstrapUris) {
    try {
      io::EndpointUri uri(base.c_str());
      if (!uri.host || !*uri.host.get() || !uri.path) continue;
      const char* path = uri.path.get();
      if (*path == '/') path++;
      const char* slash = std::strchr(path, '/');
      if (!slash || std::string(path, static_cast<size_t>(slash - path)) != "bootstrap") continue;
      const char* second = slash + 1;
      const char* secondEnd = std::strchr(second, '/');
      std::string segment(
          second, secondEnd ? static_cast<size_t>(secondEnd - second) : std::strlen(second));
      if (segment.empty()) continue;
      urls.push_back("https://" + std::string(uri.host.get()) + "/bootstrap/" + segment +
                     "/region");
    } catch (const plat::Exception&) {
    }
  }
  return urls;
}

int HostedRegion::winner(const std::vector<Answer>& answers) {
  int best = -1;
  for (size_t i = 0; i < answers.size(); i++)
    if (best < 0 || answers[i].ms < answers[static_cast<size_t>(best)].ms)
      best = static_cast<int>(i);
  return best;
}

void HostedRegion::search() {
  vlog.info("Performing closest region search");
  plat::String servers = serversParam.value();
  std::vector<std::string> urls =
      pingUrls(servers.get(), config_->vendorConfig()->bootstrapConfig().bootstrapUris());
  if (urls.size() < 2) {
    region_.clear();
    lastRefreshTime_ = wallNow();
    vlog.info("Using default region");
    saveCache();
    scheduleSearch();
    return;
  }
  plat::MBuf empty;
  HostedRequestCallback* callback = this;
  for (const std::string& url : urls) {
    vlog.debug("Pinging %s", url.c_str());
    auto request = std::make_unique<HostedRequest>(*http_, url.c_str(), callback, *config_, false,
                                                   "GET", empty, kBedContentType);
    HostedRequest* sent = request.get();
    pings_.push_back(std::move(request));
    sent->send();
  }
}

void HostedRegion::dropPing(HostedRequest* request) {
  auto it =
      std::find_if(pings_.begin(), pings_.end(),
                   [&](const std::unique_ptr<HostedRequest>& p) { return p.get() == request; });
  if (it != pings_.end()) pings_.erase(it);
}

void HostedRegion::clearPings() { pings_.clear(); }

void HostedRegion::requestComplete(HostedRequest* request, plat::MBuf&& body, const char*) {
  auto it =
      std::find_if(pings_.begin(), pings_.end(),
                   [&](const std::unique_ptr<HostedRequest>& p) { return p.get() == request; });
  if (it == pings_.end()) return;
  int64_t elapsed = request->elapsedMs();
  int32_t ms = static_cast<int32_t>(std::clamp<int64_t>(elapsed, 0, INT32_MAX));
  try {
    BedPtr value = decodeMap(body.data(), static_cast<size_t>(body.size()));
    std::string name = value->asMap().get(kName).asString().str();
    vlog.debug("Ping for %s is %dms (via %s)", name.c_str(), ms, request->uri());
    results_.push_back({name, ms});
  } catch (const plat::Exception& e) {
    vlog.error("Region server returned invalid data: %s", e.msg());
  }
  dropPing(request);
  if (!pings_.empty()) {
    if (!collectTimer_.isRunning()) collectTimer_.start(kCollectMs);
  } else {
    chooseRegion();
  }
}

void HostedRegion::requestFailed(HostedRequest* request, const plat::Exception& error) {
  HostedException failure(HostedException::Bootstrap, error);
  vlog.debug("Region server unavailable: %s", failure.msg());
  dropPing(request);
  if (pings_.empty()) chooseRegion();
}

void HostedRegion::chooseRegion() {
  int best = winner(results_);
  if (best < 0) {
    clearPings();
    results_.clear();
    collectTimer_.cancel();
    int64_t delayMs = static_cast<int64_t>(backoff_.next(
                          static_cast<int32_t>(std::min<uint32_t>(maxBackoffSecs_, INT32_MAX)))) *
                      1000;
    retryTimer_.start(delayMs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(delayMs));
    vlog.info("Region search failed, retrying in %d seconds...", retryTimer_.intervalMs() / 1000);
    return;
  }
  std::string name = results_[static_cast<size_t>(best)].name;
  setRegion(name.c_str(), wallNow());
  saveCache();
  clearPings();
  results_.clear();
  collectTimer_.cancel();
  backoff_.scheduleReset();
  scheduleSearch();
}

void HostedRegion::absoluteTimerFired(plat::AbsoluteTimer*) { search(); }

bool HostedRegion::timerExpired(plat::Timer* timer) {
  if (timer == &collectTimer_)
    chooseRegion();
  else if (timer == &retryTimer_)
    search();
  return false;
}

}  // namespace hosted
