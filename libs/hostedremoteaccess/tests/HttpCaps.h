#pragma once

#include <memory>
#include <string>

#include "FakeCaps.h"
#include "http/HttpClient.h"

namespace hratest {

// Calls on the account services over the HTTP client, to one base address
// per service: what the credentials need of capability requests, for tests
// against the cloud double (no bootstrap, no retries, no redirects).
class HttpCaller : public hostedremoteaccess::CapsCaller {
 public:
  // Trusts the PEM roots of the file only.
  HttpCaller(const std::string& rootsPem, std::string authBase, std::string directoryBase);
  ~HttpCaller() override;
  std::unique_ptr<hostedremoteaccess::CapsCall> newCall(
      const hostedremoteaccess::CapsCallSpec& spec) override;

  int started = 0;
  int finished = 0;

 private:
  friend class HttpCall;
  std::unique_ptr<http::HttpClient> client_;
  std::string bases_[2];
};

}  // namespace hratest
