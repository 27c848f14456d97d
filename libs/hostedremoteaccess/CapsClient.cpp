/*
 * Keeps what an owner's account-service calls have in common and makes those calls. newCall builds
 * a CapsRequest that is given this client; recordUri stores a service's address with the latest
 * back-off and parameters, then tells the listeners. forgetUri drops an address, after which
 * getUri gives null until another is recorded.
 */
#include "hostedremoteaccess/CapsClient.h"

#include <strings.h>

#include <algorithm>

#include "hosted/BootstrapConfig.h"
#include "hosted/HostedConfig.h"
#include "hosted/VendorConfig.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("CapsClient");

// Positions are the service numbers of CapsCallSpec, 0 to 3, and uris_ is indexed by the same
// ones.
const char* const kKeys[CapsClient::kServices] = {
    "enterprise/auth-uris",
    "enterprise/directory-uris",
    "enterprise/graphql-uris",
    "enterprise/presence-uris",
};

}  // namespace

CapsClientBootstrapCallback::~CapsClientBootstrapCallback() = default;

CapsClient::CapsClient(const plat::SharedPtr<hosted::HostedConfig>& config,
                       hosted::HostedHttp& http)
    : config_(config),
      http_(http),
      maxBackoffSecs_(
          static_cast<uint32_t>(config->vendorConfig()->bootstrapConfig().maxBackoffSecs())) {}

CapsClient::~CapsClient() = default;

const char* CapsClient::serviceKey(uint32_t index) {
  const char* key = index < kServices ? kKeys[index] : nullptr;
  PLAT_ASSERTF(key, "key");
  return key;
}

uint32_t CapsClient::serviceIndex(const char* key) {
  int i = -1;
  for (uint32_t k = 0; k < kServices; k++)
    if (strcasecmp(key, kKeys[k]) == 0) i = static_cast<int>(k);
  PLAT_ASSERTF(i != -1, "i != -1");
  return static_cast<uint32_t>(i);
}

const char* CapsClient::getUri(uint32_t index) const {
  serviceKey(index);
  return uris_[index] ? uris_[index]->c_str() : nullptr;
}

void CapsClient::forgetUri(uint32_t index) {
  serviceKey(index);
  uris_[index].reset();
}

void CapsClient::recordUri(uint32_t index, const char* uri, uint32_t maxBackoffSecs,
                           const CapsParams& parameters) {
  vlog.debug("Recording new URL for %s: %s", serviceKey(index), uri);
  // An unchanged address keeps its string, so a pointer from getUri stays valid; a new address
  // frees the old string.
  if (!uris_[index] || *uris_[index] != uri) uris_[index] = std::make_unique<std::string>(uri);
  maxBackoffSecs_ = maxBackoffSecs;
  if (&parameters != &params_) params_ = parameters;
  // A listener may remove itself when told.
  std::vector<CapsClientBootstrapCallback*> listeners = listeners_;
  // The copy keeps the loop valid when the list changes, and the search skips a listener that an
  // earlier one has removed, which may no longer exist.
  for (CapsClientBootstrapCallback* l : listeners)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
      l->bootstrapParametersChanged(params_);
}

void CapsClient::addRemListener(CapsClientBootstrapCallback* listener, bool add) {
  auto i = std::find(listeners_.begin(), listeners_.end(), listener);
  if (!add) {
    if (i != listeners_.end()) listeners_.erase(i);
    return;
  }
  // Adding a listener twice keeps one entry but repeats the call with known parameters. The
  // pointer is not owned, so a listener must be removed before it is destroyed.
  if (i == listeners_.end()) listeners_.push_back(listener);
  if (!params_.empty()) listener->bootstrapParametersChanged(params_);
}

bool CapsClient::getParamInt(const CapsParams& parameters, const char* name, int32_t& value) {
  auto i = parameters.find(name);
  if (i == parameters.end()) return false;
  const char* cursor = i->second.c_str();
  int32_t v = 0;
  // The text 30 is accepted; 30s stops at the s and returns false with value unchanged.
  if (!plat::parseInt(v, cursor, 10) || *cursor != '\0') return false;
  value = v;
  return true;
}

std::unique_ptr<CapsCall> CapsClient::newCall(const CapsCallSpec& spec) {
  static const plat::MBuf kNoBody;
  auto request = std::make_unique<CapsRequest>(*this, spec.credPdr, spec.service, spec.path,
                                               spec.callback, spec.requireCreds, spec.method,
                                               spec.body ? *spec.body : kNoBody);
  // A credentials provider takes precedence: a bearer token given along with one is not used.
  if (spec.bearerToken && !spec.credPdr) request->setToken(spec.bearerToken);
  for (const auto& [name, value] : spec.headers) request->addHeader(name.c_str(), value.c_str());
  return request;
}

}  // namespace hostedremoteaccess
