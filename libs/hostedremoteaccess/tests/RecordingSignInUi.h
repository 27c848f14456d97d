#pragma once

#include <string>
#include <vector>

#include "hostedremoteaccess/SignInMgr.h"

namespace hratest {

// An owner of the sign-in manager that writes each call as one line:
// "status SIGNED_IN", "show signin_incorrect fatal focus" (shown texts by
// their catalogue ids without the module's prefix), "factors 3" ...
struct RecordingSignInUi : hostedremoteaccess::SignInUi {
  void signInStatusChanged(uint32_t s) override;
  void cloudErrorChanged() override;
  void signedIn() override;
  void signedOut(bool remotely) override;
  void showSignInError(const char* text, bool fatal, bool focusPasswd) override;
  void signInTimedOut() override;
  void secondFactorsRequired(const hostedremoteaccess::SecondFactorRequest& r) override;
  void promptAcceptTerms() override;
  void ssoAuthStarting() override;
  void ssoOpenUrl(const char* url) override;
  void ssoRefreshInProgress(bool active) override;
  void credentialsRenewed() override;
  os::PersistentStore* getDeviceIdStore() override { return deviceStore; }
  bool ssoOrgIdRemoved() override;
  void add(std::string s) { calls.push_back(std::move(s)); }
  // Whether a call was recorded.
  bool heard(const std::string& call) const;

  std::vector<std::string> calls;
  std::vector<std::string> urls;
  os::PersistentStore* deviceStore = nullptr;
  bool toldUser = false;
};

// The lines joined with " | ".
std::string joined(const std::vector<std::string>& lines);

}  // namespace hratest
