#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudDouble.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedRequest.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "plat/Timer.h"

namespace plat {
class Clock;
}

namespace plattest {
class FakeClock;
}

namespace hosted::test {

// A cloud client's objects over a running double: the configuration record
// from one of its packages, the HTTP context and the thread's loop. With a
// clock the cloud objects' timers run on it.
class CloudClient {
 public:
  struct Options {
    const char* principal = "client-one";
    const char* secret = nullptr;
    const char* token = nullptr;
    bool clientPackage = false;
    std::string package;  // another package file
    os::PersistentStore* store = nullptr;
    const plat::Clock* clock = nullptr;
    HostedFormatCallback* formatter = &BedFormatCallback::instance();
  };

  CloudClient(const CloudDouble& cloud, Options options);
  explicit CloudClient(const CloudDouble& cloud) : CloudClient(cloud, Options()) {}
  ~CloudClient();

  // Turns the loop (and the clock's timers) until done() or 20 s.
  bool runUntil(const std::function<bool()>& done, int limitMs = 20000);
  // Runs the timers that are due on the clock without waiting.
  void runTimers();
  // Moves the (fake) clock in steps of 50 ms, turning the loop at each.
  void advance(plattest::FakeClock& clock, int64_t ms);

  io::FdSelectManager loop;
  std::unique_ptr<plat::TimerManager> timers;
  plat::SharedPtr<HostedConfig> config;
  plat::SharedPtr<HostedHttp> http;
};

// A setting at preference priority for the object's life.
class ParamScope {
 public:
  ParamScope(plat::ConfigParameter& p, const char* value) : p_(p) {
    p_.setParam(value, plat::kPriorityPreference);
  }
  ~ParamScope() { p_.unset(plat::kPriorityPreference); }
  ParamScope(const ParamScope&) = delete;
  ParamScope& operator=(const ParamScope&) = delete;

 private:
  plat::ConfigParameter& p_;
};

// What a request's callback heard; deletes the request when it ends.
struct RequestRecorder : HostedRequestCallback {
  void requestComplete(HostedRequest* request, plat::MBuf&& body, const char* type) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  bool isSuccessStatus(HostedRequest* request, int32_t status) override;

  std::unique_ptr<HostedRequest> request;
  std::vector<int32_t> accept = {200};
  bool done = false;
  bool ok = false;
  std::string body;
  std::string contentType;
  std::string errorType;
  std::string errorCode;  // as a cloud error of kind Discovery
  std::string error;
};

// What discovery tells one client.
struct DiscoveryRecorder : HostedDiscoveryCallback {
  void serviceFound(const char* service, const char* uri, const BedMap& response) override;
  void serviceFailed(const char* service, const HostedException& error) override;

  struct Answer {
    std::string service;
    std::string uri;   // empty on failure
    std::string code;  // empty on success
    std::string message;
  };
  std::vector<Answer> answers;
  std::function<void()> onAnswer;
};

}  // namespace hosted::test
