#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostedremoteaccess/CapsCredProvider.h"
#include "plat/SharedPtr.h"

namespace hosted {
class HostedConfig;
class HostedHttp;
}  // namespace hosted

namespace hostedremoteaccess {

using CapsParams = std::map<std::string, std::string>;

class CapsClientBootstrapCallback {
 public:
  virtual void bootstrapParametersChanged(const CapsParams& parameters) = 0;
  virtual ~CapsClientBootstrapCallback();
};

// What the capability requests of one owner share: the address that last
// worked for each account service, and the bootstrap configuration's
// back-off and parameters (which listeners read their intervals from).
class CapsClient : public CapsCaller {
 public:
  static constexpr uint32_t kServices = 4;

  CapsClient(const plat::SharedPtr<hosted::HostedConfig>& config, hosted::HostedHttp& http);
  ~CapsClient() override;
  CapsClient(const CapsClient&) = delete;
  CapsClient& operator=(const CapsClient&) = delete;

  static const char* serviceKey(uint32_t index);
  // The index of a key, case ignored.
  static uint32_t serviceIndex(const char* key);

  // The recorded URI, or null.
  const char* getUri(uint32_t index) const;
  void forgetUri(uint32_t index);
  void recordUri(uint32_t index, const char* uri, uint32_t maxBackoffSecs,
                 const CapsParams& parameters);
  // Adding calls the listener at once when parameters are known.
  void addRemListener(CapsClientBootstrapCallback* listener, bool add);
  // A decimal 32-bit integer with nothing after it.
  static bool getParamInt(const CapsParams& parameters, const char* name, int32_t& value);

  // A CapsRequest for the call.
  std::unique_ptr<CapsCall> newCall(const CapsCallSpec& spec) override;
  void forgetServiceAddress(uint32_t service) override { forgetUri(service); }

  hosted::HostedConfig& config() const { return *config_; }
  hosted::HostedHttp& http() const { return http_; }
  uint32_t maxBackoffSecs() const { return maxBackoffSecs_; }
  const CapsParams& params() const { return params_; }

 private:
  plat::SharedPtr<hosted::HostedConfig> config_;
  hosted::HostedHttp& http_;
  std::vector<CapsClientBootstrapCallback*> listeners_;
  std::unique_ptr<std::string> uris_[kServices];
  uint32_t maxBackoffSecs_;
  CapsParams params_;
};

}  // namespace hostedremoteaccess
