#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plat/String.h"

namespace plat {
class Clock;
}
namespace ssl {
class SslTrustManager;
}

namespace hosted {

class BedMap;

// Where the cloud's bootstrap and discovery services are, and for how long
// that may be kept: a BED document that the bootstrap servers publish,
// signed by a certificate that chains to a vendor anchor. The built-in one
// of the configuration package is unsigned.
class BootstrapConfig {
 public:
  static constexpr int64_t kValidSlackTicks = INT64_C(36000000000);  // one hour
  static constexpr const char* kAlgorithm = "tolmar/rsapss-sha256";

  // Parses the document and verifies its signature when it carries one, and
  // always when requireSignature is set. trust and uri may be null (then a
  // signed document cannot be verified); clock null is the system's.
  // Failures are Bootstrap-kind HostedExceptions.
  BootstrapConfig(const void* document, size_t length, ssl::SslTrustManager* trust, const char* uri,
                  bool requireSignature, const plat::Clock* clock = nullptr);
  BootstrapConfig(const BootstrapConfig&) = default;
  BootstrapConfig& operator=(const BootstrapConfig&) = default;
  ~BootstrapConfig();

  // validFrom is at most an hour ahead of the clock.
  bool isValidNow(const plat::Clock* clock = nullptr) const;

  // The value of the first "any/parameters" entry of that name, or null.
  static plat::String getParameter(const BedMap& signedData, const char* name);
  // A URI of the document: https (or http when allowed), no query or
  // fragment, a valid endpoint name.
  static void checkUri(const char* uri, bool allowHttp);

  int32_t configCount() const { return configCount_; }
  const std::vector<std::string>& bootstrapUris() const { return bootstrapUris_; }
  const std::vector<std::string>& discoveryUris() const { return discoveryUris_; }
  int64_t validFrom() const { return validFrom_; }
  // In 100 ns ticks.
  int64_t maxAge() const { return maxAge_; }
  int32_t maxBackoffSecs() const { return maxBackoffSecs_; }
  // Every named parameter; a repeated name keeps its last value.
  const std::map<std::string, std::string>& parameters() const { return parameters_; }
  // The parameter's value, or null.
  const char* parameter(const char* name) const;
  bool isSigned() const { return isSigned_; }

 private:
  void parse(const void* document, size_t length, ssl::SslTrustManager* trust, const char* uri,
             bool requireSignature, const plat::Clock* clock);

  int32_t configCount_ = 0;
  std::vector<std::string> bootstrapUris_;
  std::vector<std::string> discoveryUris_;
  int64_t validFrom_ = 0;
  int64_t maxAge_ = 0;
  int32_t maxBackoffSecs_ = 300;
  std::map<std::string, std::string> parameters_;
  bool isSigned_ = false;
};

}  // namespace hosted
