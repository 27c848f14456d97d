#include "CloudClient.h"

#include "FakeClock.h"
#include "TestDaemon.h"
#include "hosted/Bed.h"
#include "hosted/HostedException.h"
#include "plat/Time.h"

namespace hosted::test {

CloudClient::CloudClient(const CloudDouble& cloud, Options options) {
  if (options.clock) timers = std::make_unique<plat::TimerManager>(true, options.clock);
  std::string path = !options.package.empty() ? options.package
                     : options.clientPackage  ? cloud.clientPackagePath()
                                              : cloud.packagePath();
  std::string bytes = io::test::readFile(path);
  config.reset(new HostedConfig(bytes.data(), bytes.size(), options.store, options.principal,
                                options.secret, options.token, nullptr, options.clock));
  http.reset(new HostedHttp(config, options.formatter));
}

CloudClient::~CloudClient() {
  http.reset();
  config.reset();
}

void CloudClient::runTimers() {
  if (timers) timers->processTimers();
}

void CloudClient::advance(plattest::FakeClock& clock, int64_t ms) {
  for (int64_t t = 0; t < ms; t += 50) {
    clock.advanceMs(50);
    loop.runOnce(0);
    runTimers();
    loop.runOnce(5);
  }
}

bool CloudClient::runUntil(const std::function<bool()>& done, int limitMs) {
  const int64_t end = plat::monotonicNow() + int64_t{limitMs} * plat::kTicksPerMs;
  while (!done()) {
    if (plat::monotonicNow() > end) return false;
    loop.runOnce(timers ? 5 : 50);
    runTimers();
  }
  return true;
}

void RequestRecorder::requestComplete(HostedRequest*, plat::MBuf&& received, const char* type) {
  body.assign(reinterpret_cast<const char*>(received.data()), static_cast<size_t>(received.size()));
  contentType = type ? type : "";
  ok = true;
  done = true;
  request.reset();
}

void RequestRecorder::requestFailed(HostedRequest*, const plat::Exception& e) {
  errorType = e.type();
  error = e.msg();
  errorCode = HostedException(HostedException::Discovery, e).getErrorCode();
  done = true;
  request.reset();
}

bool RequestRecorder::isSuccessStatus(HostedRequest*, int32_t status) {
  for (int32_t s : accept)
    if (s == status) return true;
  return false;
}

void DiscoveryRecorder::serviceFound(const char* service, const char* uri, const BedMap& response) {
  answers.push_back({service, uri, "", ""});
  if (onAnswer) onAnswer();
}

void DiscoveryRecorder::serviceFailed(const char* service, const HostedException& error) {
  answers.push_back({service, "", error.getErrorCode(), error.msg()});
  if (onAnswer) onAnswer();
}

}  // namespace hosted::test
