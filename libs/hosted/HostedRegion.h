#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosted/HostedBackoff.h"
#include "hosted/HostedRequest.h"
#include "plat/AbsoluteTimer.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
class StringParameter;
}  // namespace plat

namespace hosted {

class HostedConfig;
class HostedHttp;

// _HostedRegion, _HostedRegionServers and _HostedRegionRefreshIntervalSecs.
plat::StringParameter& hostedRegionParam();
plat::StringParameter& hostedRegionServersParam();
plat::IntParameter& hostedRegionRefreshIntervalParam();

// Chooses the cloud region closest to this computer: one small request per
// region server, the fastest answer within a second of the first wins. The
// choice is kept in "RegionCache.bed" and searched again once a day on the
// wall clock, so a computer that slept still searches. No region is a valid
// outcome: the cloud service then chooses.
class HostedRegion : private HostedRequestCallback,
                     private plat::AbsoluteTimer::Callback,
                     private plat::Timer::Callback {
 public:
  static constexpr const char* kCacheFile = "RegionCache.bed";
  static constexpr int32_t kCollectMs = 1000;

  struct Answer {
    std::string name;
    int32_t ms;
  };

  HostedRegion(const plat::SharedPtr<HostedConfig>& config,
               const plat::SharedPtr<HostedHttp>& http);
  ~HostedRegion() override;
  HostedRegion(const HostedRegion&) = delete;
  HostedRegion& operator=(const HostedRegion&) = delete;

  // Null for the default region.
  const char* region() const { return region_.empty() ? nullptr : region_.c_str(); }
  int64_t lastRefreshTime() const { return lastRefreshTime_; }
  // The wall-clock deadline of the next search; 0 when none is scheduled.
  int64_t nextSearchAt() const {
    return nextSearchTimer_.isRunning() ? nextSearchTimer_.deadline() : 0;
  }
  bool retryScheduled() const { return retryTimer_.isRunning(); }
  int32_t retryIntervalMs() const { return retryTimer_.intervalMs(); }
  size_t openPings() const { return pings_.size(); }

  // The ping URLs of a search: the servers setting's https parts, or else
  // "https://HOST/bootstrap/NAME/region" of each bootstrap URI whose path
  // begins "bootstrap/NAME".
  static std::vector<std::string> pingUrls(const char* servers,
                                           const std::vector<std::string>& bootstrapUris);
  // The index of the fastest answer, the earliest among equals; -1 for none.
  static int winner(const std::vector<Answer>& answers);

 private:
  void requestComplete(HostedRequest* request, plat::MBuf&& body,
                       const char* contentType) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  void absoluteTimerFired(plat::AbsoluteTimer* timer) override;
  bool timerExpired(plat::Timer* timer) override;

  void loadCache();
  void saveCache();
  void setRegion(const char* name, int64_t time);
  void scheduleSearch();
  void search();
  void chooseRegion();
  void dropPing(HostedRequest* request);
  void clearPings();
  int64_t wallNow() const;

  plat::SharedPtr<HostedConfig> config_;
  plat::SharedPtr<HostedHttp> http_;
  HostedBackoff backoff_;
  std::vector<std::unique_ptr<HostedRequest>> pings_;
  std::vector<Answer> results_;
  plat::Timer collectTimer_;
  plat::Timer retryTimer_;
  plat::AbsoluteTimer nextSearchTimer_;
  std::string region_;
  int64_t lastRefreshTime_ = -1;
  uint32_t maxBackoffSecs_;
};

}  // namespace hosted
