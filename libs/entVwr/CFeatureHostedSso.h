#pragma once

#include <cstdint>
#include <functional>

#include "entVwr/AbComms.h"
#include "plat/SecureString.h"
#include "vwr/CFeature.h"

namespace entVwr {

// "HostedSso": the single-sign-on handler of a later launch. The browser
// ends a sign-in by opening "-uri" with the sign-on scheme's redirect; that
// launch takes it (and nothing else: another server, "-config" or "-child"
// is a bad argument, before or after it) and hands it to the running
// address book as "ssoUri".
class CFeatureHostedSso : public vwr::CFeature {
 public:
  // hasOtherTarget: the command line named a server or "-child" already.
  CFeatureHostedSso(vwr::CFeatureMgr* manager, std::function<bool()> hasOtherTarget);
  ~CFeatureHostedSso() override;

  int handleCommandLineArg(const char* const* cursor) override;

  bool hasRedirect() const { return !redirect_.isNull(); }
  // Sends the redirect; throws OpenedItemRefused (its window tells the
  // user) when no address book of this user took it.
  void handOver(const char* path, int32_t timeoutMs = AbCommsClient::kTimeoutMs);

 private:
  std::function<bool()> hasOtherTarget_;
  plat::SecureString redirect_;
};

}  // namespace entVwr
