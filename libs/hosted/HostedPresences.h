#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hosted/HostedDiscovery.h"
#include "hosted/HostedRequest.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace hosted {

class BedSeq;
class BedValue;
class HostedConfig;
class HostedHttp;

enum class PrincipalPresence : int32_t { Present = 0, Absent = 1, Indeterminate = 2 };

class HostedPresencesCallback {
 public:
  virtual void presenceChanged(const char* principal, PrincipalPresence state) = 0;
  virtual ~HostedPresencesCallback();
};

// Whether each watched principal is present at the connection broker, and
// the connectivity options the broker last gave for it: one long poll at a
// time names every principal with the state believed, and the broker
// answers when something differs.
class HostedPresences : private HostedDiscoveryCallback,
                        private HostedRequestCallback,
                        private plat::Timer::Callback {
 public:
  static constexpr int32_t kWaitSecs = 30;
  static constexpr int32_t kRetryMs = 5000;

  // listener may be null while nothing is monitored.
  HostedPresences(const plat::SharedPtr<HostedConfig>& config, HostedPresencesCallback* listener,
                  const plat::SharedPtr<HostedHttp>& http,
                  const plat::SharedPtr<HostedDiscovery>& discovery);
  ~HostedPresences() override;
  HostedPresences(const HostedPresences&) = delete;
  HostedPresences& operator=(const HostedPresences&) = delete;

  void monitor(const char* principal, bool add);
  // The options last reported for the principal, or null; owned here.
  // Throws BedBadType when they are not a sequence.
  const BedSeq* getConnectivityOptions(const char* principal) const;
  // Drops the request, the timers and the lookup, and every principal.
  void clear();
  // Drops the request, the timers and the lookup; the principals stay.
  void cancel();

  // For tests and logs.
  bool monitoring(const char* principal) const { return principals_.count(principal) != 0; }
  PrincipalPresence state(const char* principal) const;
  size_t size() const { return principals_.size(); }
  bool polling() const { return request_ != nullptr; }

 private:
  struct Entry {
    PrincipalPresence state = PrincipalPresence::Indeterminate;
    plat::SharedPtr<BedValue> options;
  };

  void serviceFound(const char* service, const char* uri, const BedMap& response) override;
  void serviceFailed(const char* service, const HostedException& error) override;
  void requestComplete(HostedRequest* request, plat::MBuf&& body, const char* contentType) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  bool timerExpired(plat::Timer* timer) override;

  void sendRequest();
  void readAnswer(const plat::MBuf& body, const char* contentType);
  void stop();
  void dropRequest();
  void cancelLookup();

  plat::SharedPtr<HostedConfig> config_;
  HostedPresencesCallback* listener_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  std::string serviceAddress_;
  std::unique_ptr<HostedRequest> request_;
  plat::Timer requestTimer_;
  plat::Timer retryTimer_;
  std::map<std::string, Entry> principals_;
  bool lookingUp_ = false;
};

}  // namespace hosted
