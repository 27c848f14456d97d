#pragma once

#include <functional>
#include <memory>

#include "entVwr/AbModule.h"
#include "hostedremoteaccess/AbHosted.h"

namespace ztw {
class CallableChannel;
class CallbackChannel;
}  // namespace ztw

namespace entVwr {

class FabModuleHosted;

// The main window's links to the account portal, the product website and
// its help centre ("com.tessaly.viewer/portalUri": each method opens one
// page in the browser and answers whether that worked), and which team
// pages the account may open ("teamsChanged" [admin team, audit team]).
class FabModulePortalUri : public AbModule,
                           private hostedremoteaccess::SignInChangedListener,
                           private hostedremoteaccess::TeamsChangedListener {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/portalUri";
  // The product's help centre, under the product website.
  static constexpr const char* kHelpCentrePath = "/help";
  static constexpr const char* kHelpConnectingPath = "/hc/en-us/articles/12018062386717";

  // openUrl: the browser (os::openUrl when empty); it is given only http
  // and https addresses.
  FabModulePortalUri(AbApp* app, FabModuleHosted* hosted,
                     std::function<bool(const char*)> openUrl = {});
  ~FabModulePortalUri() override;

 private:
  void teamsChanged() override { sendTeams(); }
  void signInChanged(bool signedIn) override {
    if (signedIn) sendTeams();
  }
  void sendTeams();
  bool open(const char* url);
  bool openTeamPage(bool audit, const char* page);

  hostedremoteaccess::AbHosted& cloud_;
  std::function<bool(const char*)> openUrl_;
  std::unique_ptr<ztw::CallbackChannel> callback_;
  std::unique_ptr<ztw::CallableChannel> channel_;
};

}  // namespace entVwr
