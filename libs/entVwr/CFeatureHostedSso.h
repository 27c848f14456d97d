#pragma once

#include <cstdint>

#include "entVwr/AbComms.h"
#include "plat/SecureString.h"
#include "vwr/CFeature.h"

namespace entVwr {

// "HostedSso": the single-sign-on handler of a later launch. The browser
// ends a sign-in by opening "-uri" with the sign-on scheme's redirect; that
// launch takes it and hands it to the running address book as "ssoUri". A
// second redirect is a bad argument; that nothing else comes with it is the
// application's rule (ViewerApp).
class CFeatureHostedSso : public vwr::CFeature {
 public:
  explicit CFeatureHostedSso(vwr::CFeatureMgr* manager);
  ~CFeatureHostedSso() override;

  int handleCommandLineArg(const char* const* cursor) override;

  bool hasRedirect() const { return !redirect_.isNull(); }
  // Sends the redirect; throws OpenedItemRefused (its window tells the
  // user) when no address book of this user took it.
  void handOver(const char* path, int32_t timeoutMs = AbCommsClient::kTimeoutMs);

 private:
  plat::SecureString redirect_;
};

}  // namespace entVwr
