#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "hosted/HostedBackoff.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsCredProvider.h"
#include "hostedremoteaccess/DeviceDescription.h"
#include "hostedremoteaccess/SecondFactorRequest.h"
#include "hostedremoteaccess/SignInOperations.h"
#include "hostedremoteaccess/SignInSso.h"
#include "hostedremoteaccess/UserData.h"
#include "plat/SecureString.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "plat/Uuid.h"

namespace http {
class HttpClient;
}
namespace os {
class PersistentStore;
}
namespace plat {
class Clock;
class IntParameter;
}  // namespace plat

namespace hostedremoteaccess {

class CCredentials;

// What the sign-in manager tells its owner, on the loop's thread.
class SignInUi {
 public:
  enum Status : uint32_t {
    NOT_SIGNED_IN = 0,
    SIGNED_IN = 1,
    SIGNED_IN_REAUTHENTICATE = 2,
    OBSOLETE = 3,
    USER_DISABLED = 4,
  };
  // Why the password is asked for again (with SIGNED_IN_REAUTHENTICATE).
  enum ReauthReason : uint32_t {
    REAUTH_NONE = 0,
    REAUTH_PASSWORD = 1,
    REAUTH_EMAIL = 2,
    REAUTH_2FA = 3,
    REAUTH_GENERAL = 4,
  };
  static const char* statusName(uint32_t status);

  virtual void signInStatusChanged(uint32_t status) = 0;
  virtual void cloudErrorChanged() = 0;
  // A sign-in completed while not signed in.
  virtual void signedIn() = 0;
  virtual void signedOut(bool remotely) = 0;
  // A translated text; fatal: the attempt cannot go on as entered.
  virtual void showSignInError(const char* text, bool fatal, bool focusPasswd) = 0;
  // Unsupported factors and an expired organisational sign-in get their
  // own texts; anything else shows the error's message.
  virtual void showSignInException(const hosted::HostedException& error, bool fatal,
                                   bool focusPasswd, bool sso);
  virtual void signInTimedOut() = 0;
  virtual void secondFactorsRequired(const SecondFactorRequest& request) = 0;
  virtual void promptAcceptTerms() = 0;
  virtual void ssoAuthStarting() = 0;
  virtual void ssoOpenUrl(const char* url);
  virtual void ssoRefreshInProgress(bool active);
  virtual void credentialsRenewed();
  // Where the device id is kept; none gives an all-zero id.
  virtual os::PersistentStore* getDeviceIdStore();
  // The account was signed out because single sign-on dropped the
  // organisation identifier; true when the owner told the user itself.
  virtual bool ssoOrgIdRemoved();
  virtual ~SignInUi();
};

// What the manager drives: the sign-in operations and single sign-on, and
// the redirect handler's registration. SignInMgr makes the real one; tests
// give a scripted one.
class SignInDriver {
 public:
  virtual ~SignInDriver();
  virtual void signIn(const char* email, const char* password, const plat::Uuid& deviceId) = 0;
  virtual void signInWithPartialToken(const char* token, const plat::Uuid& deviceId) = 0;
  virtual void signInContinue(const char* email, const char* preAuthToken,
                              const SecondFactorRequest::Factor& factor, const char* code,
                              const plat::Uuid& deviceId) = 0;
  virtual void resendDeviceAuth(const char* factorId, const char* preAuthToken) = 0;
  virtual void acceptTerms(const char* userId) = 0;
  virtual void readUser() = 0;
  virtual void signOut() = 0;
  virtual void cancel() = 0;
  // Whether the call is the operations' exchange under way.
  virtual bool isOwnCall(CapsCall* call) const = 0;
  virtual void setLoginName(const char* name) = 0;
  virtual void setDisplayName(const char* name) = 0;

  virtual void ssoStart(const char* login, bool byEmail) = 0;
  virtual void ssoRefresh(const char* email) = 0;
  // A SignInSso::Result.
  virtual int ssoContinue(const char* url) = 0;
  virtual void ssoCancelTimeout() = 0;

  // The program handles the redirect scheme while registered.
  virtual void registerUrlHandler(const char* scheme) = 0;
  virtual void unregisterUrlHandler() = 0;
};

// _OverrideSsoRefreshTimeMs.
plat::IntParameter& overrideSsoRefreshTimeMsParam();

// The state machine of the account's sign-in in the address-book process:
// password, second factors, terms, single sign-on and its renewals, the
// credential failures that any cloud request reports, and sign-out. It
// keeps the signed-in status, derived from the credentials holder, and
// tells its owner through SignInUi. A call made in a state that does not
// allow it changes nothing and is logged as an internal error. All on the
// loop's thread.
class SignInMgr : private CapsCredProviderCallback,
                  private SignInOpsCallback,
                  private plat::Timer::Callback,
                  private SignInSso::Callback {
 public:
  enum State : uint32_t {
    IDLE = 0,
    SIGN_IN = 1,
    SSO_SIGN_IN = 2,
    SSO_REFRESH = 3,
    SIGN_IN_CONTINUE = 4,
    PROMPT_FACTORS = 5,
    PROMPT_TERMS = 6,
    ACCEPT_TERMS = 7,
    READ_USER = 8,
  };
  // The retry delays of a failing renewal grow up to this (docs/cloud-account.md).
  static constexpr int32_t kMaxRenewalRetrySecs = 300;

  using DriverFactory = std::function<std::unique_ptr<SignInDriver>(
      CCredentials&, SignInOpsCallback&, SignInSso::Callback&)>;
  struct Options {
    // Describes this computer in every sign-in.
    DeviceDescription device;
    // Serves the identity provider (the system's trust roots when null).
    std::unique_ptr<http::HttpClient> providerHttp;
    // The timers' and expiry times' clock (the system's when null).
    const plat::Clock* clock = nullptr;
    // Replaces the real operations and single sign-on (tests).
    DriverFactory driver;
  };

  // creds and ui must outlive the manager; ssoScheme is the application
  // identifier that single sign-on's redirects come back to.
  SignInMgr(CCredentials& creds, SignInUi& ui, const char* ssoScheme);
  SignInMgr(CCredentials& creds, SignInUi& ui, const char* ssoScheme, Options options);
  ~SignInMgr() override;
  SignInMgr(const SignInMgr&) = delete;
  SignInMgr& operator=(const SignInMgr&) = delete;

  // The password is wiped once handed on.
  void beginSignIn(const char* email, plat::SecureString password);
  void beginSignInSso(const char* login, bool byEmail);
  bool continueSignInSso(const char* url);
  void refreshSso();
  // The code is wiped once handed on; a device approval has none. While a
  // device approval waits, a code for another offered factor replaces it.
  void continueSignInFactor(const char* factorId, plat::SecureString code);
  void acceptTerms();
  void resendDeviceAuth();
  void signInWithPartialToken(const char* partialToken);
  void signOut();
  void cancel();
  void reloadCredentials();
  void stopRefreshTimer();

  uint32_t getSignInStatus() const { return signedIn_; }
  uint32_t reauthReason() const { return reauthReason_; }
  const hosted::HostedException* cloudError() const { return cloudError_.get(); }
  const UserData& userData() const { return userData_; }
  State state() const { return state_; }
  bool isBusy() const { return state_ != IDLE && state_ != READ_USER; }
  bool isSsoSession();
  plat::String email();
  plat::String firstName();
  plat::String lastName();
  plat::String displayName();

  static void setOrgIdentifier(const char* id) { SignInSso::setOrgIdentifier(id); }
  static void clearOrgIdentifier() { SignInSso::clearOrgIdentifier(); }
  static plat::String orgIdentifier() { return SignInSso::orgIdentifier(); }
  static bool isOrgIdentifierFromPolicy() { return SignInSso::isOrgIdentifierFromPolicy(); }
  static bool isOrgIdentifierUsable() { return SignInSso::isOrgIdentifierUsable(); }

  static const char* stateName(uint32_t state);

  // Test access.
  bool factorTimerRunning() const { return factorTimer_.isRunning(); }
  bool refreshTimerRunning() const { return refreshTimer_.isRunning(); }
  int32_t refreshTimerMs() const { return refreshTimer_.intervalMs(); }
  bool urlHandlerPresent() const { return urlHandler_; }
  const SecondFactorRequest& secondFactorRequest() const { return secondFactorRequest_; }

 private:
  // CapsCredProviderCallback
  bool isInterested(CapsCall* call) override;
  void credentialsFailed(const hosted::HostedException& error) override;
  void credentialsAccepted() override;
  // SignInOpsCallback
  void signInSucceeded(const UserData* user, const plat::StringSet* providerProducts,
                       int64_t clockOffset) override;
  void secondFactorsRequired(const SecondFactorRequest& request) override;
  void signInFailed(const hosted::HostedException& error) override;
  void identityProviderFound() override;
  // SignInSso::Callback
  void ssoTimedOut() override;
  void refreshSsoFailed() override;
  void accessTokenRequestFailed(const plat::Exception& error) override;
  void ssoPolicyIdInvalid() override;
  void ssoOrgIdRemoved() override;
  void ssoSignInFailed(const hosted::HostedException& error) override;
  void ssoAuthStarting() override;
  void ssoOpenUrl(const char* url) override;
  // plat::Timer::Callback
  bool timerExpired(plat::Timer* timer) override;

  void refused(const char* text);
  void setState(State s) { state_ = s; }
  void refreshStatusFromCredentials();
  void giveNamesToOperations();
  void setSignedInStatus(uint32_t status);
  void applyStatus(uint32_t status);
  void completeSignIn();
  void clearPendingSignIn();
  void startRefreshTimer(bool immediate);
  void startRefreshTimerMs(int32_t ms, bool announce);
  void renewalFailed();
  void requireReauthentication(uint32_t reason);
  void askForPassword(uint32_t reason);
  void doSignOut();
  void dropCloudError();
  void dropUrlHandler();
  void factorTimeout();
  void runRefresh(bool fromTimer);
  plat::Uuid readDeviceId();
  int64_t now() const;

  CCredentials& creds_;
  SignInUi& ui_;
  const plat::Clock* clock_;
  std::unique_ptr<SignInDriver> driver_;
  plat::Timer factorTimer_;
  plat::Timer refreshTimer_;
  hosted::HostedBackoff renewalBackoff_;
  uint32_t signedIn_ = SignInUi::NOT_SIGNED_IN;
  uint32_t reauthReason_ = SignInUi::REAUTH_NONE;
  State state_ = IDLE;
  std::unique_ptr<hosted::HostedException> cloudError_;
  UserData userData_;
  plat::String pendingEmail_;
  plat::String factorId_;
  SecondFactorRequest secondFactorRequest_;
  plat::Uuid deviceId_;
  plat::String scheme_;
  bool urlHandler_ = false;
  // The display name and the names it was made from.
  plat::String displayName_;
  plat::String displayFirst_;
  plat::String displayLast_;
};

}  // namespace hostedremoteaccess
