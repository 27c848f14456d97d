#pragma once

#include <functional>
#include <memory>

#include "entVwr/AbModule.h"
#include "entVwr/ZitherDirectorySync.h"
#include "entVwr/ZitherLabelView.h"
#include "hostedremoteaccess/AbHosted.h"
#include "io/MsgIpc.h"
#include "plat/Timer.h"

namespace ztw {
class CallableChannel;
class CallbackChannel;
class DataTypesVariant;
}  // namespace ztw

namespace entVwr {

// The address book's cloud module: it owns the cloud session, the scopes'
// sender and the favourites, takes the page's sign-in requests on
// "com.tessaly.connect/signInCbChannel", tells the page every sign-in event
// on "com.tessaly.connect/signInChannel" and the directory's work on
// "com.tessaly.connect/isBusyChannel", and reads "cloudReloadCreds" and
// "ssoUri" from the address-book pipe.
class FabModuleHosted : public AbModule,
                        private io::MsgIpc::Reader,
                        private hostedremoteaccess::AbHosted::Callback,
                        private hostedremoteaccess::AbHosted::RecordListener,
                        private hostedremoteaccess::TeamsChangedListener,
                        private plat::Timer::Callback {
 public:
  static constexpr const char* kSignInChannel = "com.tessaly.connect/signInChannel";
  static constexpr const char* kSignInCbChannel = "com.tessaly.connect/signInCbChannel";
  static constexpr const char* kIsBusyChannel = "com.tessaly.connect/isBusyChannel";

  // A cloud configuration that cannot be loaded ends the construction with
  // its exception. Tests pass the session's own options.
  explicit FabModuleHosted(AbApp* app);
  FabModuleHosted(AbApp* app, hostedremoteaccess::AbHosted::Options options);
  ~FabModuleHosted() override;

  hostedremoteaccess::AbHosted& cloud() { return *hosted_; }
  // Asks the page whether the account may sign out so that a link's server
  // (named as given: the caller masks it) connects after a fresh sign-in.
  // `answer` hears true for yes, false for no or when no page answers; it
  // may come after the caller has gone, so it must guard itself.
  void askSignOutForLink(const char* server, std::function<void(bool)> answer);
  // The options with the two synchronisation managers, which stand between
  // the application's views and its store files while the session lives.
  static hostedremoteaccess::AbHosted::Options withSync(AbApp* app,
                                                        hostedremoteaccess::AbHosted::Options o);

  // AbModule
  void start() override;
  // Syncing goes on in the foreground, or always with "_SyncAbInBackground".
  void focusChanged(bool foreground) override;

 private:
  // io::MsgIpc::Reader
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  // AbHosted::Callback
  void signInStatusChanged(uint32_t status) override;
  void cloudErrorChanged() override;
  void signedOut(bool remotely) override;
  void ssoOrgIdRemoved() override {}
  void ssoRefreshInProgress(bool) override {}
  void credentialsRenewed() override;
  void showSignInError(const char* text, bool fatal, bool focusPasswd) override;
  void showSignInException(const hosted::HostedException& error, bool fatal, bool focusPasswd,
                           bool sso) override;
  void signInTimedOut() override;
  void secondFactorsRequired(const hostedremoteaccess::SecondFactorRequest& request) override;
  // The page has no terms prompt: the attempt is cancelled on the next turn
  // of the loop (not inside the sign-in's own report) and the page is told
  // to accept the terms in the account portal.
  void promptAcceptTerms() override;
  void ssoAuthStarting() override {}
  void ssoOpenUrl(const char* url) override;
  // The cloud changed the user's records: the device list lists again.
  void serverRecSyncDone() override;
  void labelSyncDone() override;
  void busyChanged(bool busy) override;
  void directoryChanged() override;
  void entryRemoved(const plat::Uuid&) override {}
  // AbHosted::RecordListener
  void serverRecChanged(const char* uuid) override;
  // TeamsChangedListener
  void teamsChanged() override;
  // plat::Timer::Callback
  bool timerExpired(plat::Timer*) override;

  void updatePopover();
  // The tokens the vault holds (or that it holds none) to every child.
  void sendCloudTokens();
  void ssoUri(const char* uri);
  void makeChannels();

  std::unique_ptr<hostedremoteaccess::AbHosted> hosted_;
  ZitherDirectorySync directorySync_;
  ZitherLabelView labels_;
  std::unique_ptr<ztw::CallableChannel> signIn_;
  std::unique_ptr<ztw::CallbackChannel> signInCb_;
  std::unique_ptr<ztw::CallableChannel> isBusy_;
  plat::Timer termsTimer_{this};
};

}  // namespace entVwr
