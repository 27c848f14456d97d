#pragma once

#include <cstdint>
#include <memory>

#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsCredProvider.h"
#include "hostedremoteaccess/DeviceDescription.h"
#include "hostedremoteaccess/SecondFactorRequest.h"
#include "hostedremoteaccess/UserData.h"
#include "plat/MBuf.h"
#include "plat/SecureString.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "plat/Uuid.h"

namespace hosted {
class HostedException;
}
namespace plat {
class BoolParameter;
class StringParameter;
}  // namespace plat

namespace hostedremoteaccess {

// The account lookup's answer; an empty one when no account exists.
struct LookupResult {
  plat::String id;
  bool partiallySignedUp = false;
  plat::StringSet products;
};

// What the sign-in operations tell their owner, on the loop's thread; the
// operations are idle again when any of these runs.
class SignInOpsCallback {
 public:
  virtual void accountLookedUp(const LookupResult& result);
  // user and providerProducts are null when the exchange read no record.
  virtual void signInSucceeded(const UserData* user, const plat::StringSet* providerProducts,
                               int64_t clockOffset) = 0;
  virtual void secondFactorsRequired(const SecondFactorRequest& request) = 0;
  virtual void signInFailed(const hosted::HostedException& error) = 0;
  virtual void identityProviderFound() = 0;
  virtual ~SignInOpsCallback();
};

// What single sign-on hears of its identity-provider lookups.
class SignInOpsSsoCallback {
 public:
  virtual void ssoProviderFound(const char* issuerUri) = 0;
  virtual void signInSsoIdPFailed(const hosted::HostedException& error) = 0;
  virtual ~SignInOpsSsoCallback();
};

// _SendVerificationEmail and OidcIdentityProviderUrl.
plat::BoolParameter& sendVerificationEmailParam();
plat::StringParameter& oidcIdentityProviderUrlParam();

// The account's exchanges with the authentication service, one at a time:
// lookup, password and partial-token sign-in with their second factors and
// device authorisation, single-sign-on sessions, the user record, terms,
// contact details, registration and sign-out. Passwords, tokens and codes
// are held in wiped buffers, sent in secure request bodies and never
// logged. Deleting the object ends the exchange under way without a
// callback. The credentials holder must outlive it.
class SignInOperations : public CapsRequestCallback, private plat::Timer::Callback {
 public:
  enum State : uint32_t {
    IDLE = 0,
    LOOKING_UP = 1,
    AUTHENTICATING = 2,
    SSO_AUTHENTICATING = 3,
    SENDING_DEVICE_AUTH = 4,
    WAITING_TO_POLL = 5,
    POLLING = 6,
    AUTHENTICATING_FACTOR = 7,
    READING_NEW_USER = 8,
    SIGNING_UP = 9,
    READING_USER = 10,
    UPDATING_SETTINGS = 11,
    ACCEPTING_TERMS = 12,
    FINDING_IDP = 13,
    RENEWING_SSO = 14,
    READING_RENEWED_USER = 15,
    PARTIAL_TOKEN_SIGN_IN = 16,
  };
  static constexpr int32_t kPollMs = 5000;

  // device describes this computer in every sign-in.
  SignInOperations(CCredentials& creds, SignInOpsCallback* callback,
                   const DeviceDescription& device = DeviceDescription());
  ~SignInOperations() override;
  SignInOperations(const SignInOperations&) = delete;
  SignInOperations& operator=(const SignInOperations&) = delete;

  // These require IDLE.
  void lookup(const char* email);
  void signIn(const char* email, const char* password, bool readUserAfterSignIn,
              const plat::Uuid& deviceId);
  void signInWithPartialToken(const char* partialToken, const plat::Uuid& deviceId);
  void signUp(const UserData& user, const char* password);
  void signOut();
  void readUser();
  void acceptTerms(const char* userId);
  void updateSettings(const UserData& user);
  // Goes on with the factor chosen from a SecondFactorRequest; email may be
  // null (the one remembered), code is null for device authorisation.
  void signInContinue(const char* email, const char* preAuthToken,
                      const SecondFactorRequest::Factor& factor, const char* code,
                      bool readUserAfterSignIn, const plat::Uuid& deviceId);
  // Sends the approval message again; nothing while a re-send is under way.
  void resendDeviceAuth(const char* factorId, const char* preAuthToken);

  // Single sign-on's exchanges (no state check).
  void lookupIdentityProvider(const char* value, bool byEmail);
  void createSsoSession(const char* ssoAccessToken);
  void renewSsoSession(const char* ssoAccessToken);

  // Ends the exchange under way without a callback; a session made for it
  // is deleted at the service.
  void cancel();
  void resetState() { state_ = IDLE; }
  void setReadUserAfterSignIn(bool flag) { readUserAfterSignIn_ = flag; }
  void setLoginName(const char* name);
  void setDisplayName(const char* name);
  void setSsoCallback(SignInOpsSsoCallback* callback) { ssoCallback_ = callback; }
  // The refresh token stored for single sign-on (a copy), or null.
  plat::SecureString getRefreshToken();
  // Single sign-on's refresh token for the sign-in under way.
  void setPendingRefreshToken(const char* token) { pending_.setRefreshToken(token); }

  State state() const { return state_; }
  // Whether the call is the exchange under way.
  bool isOwnCall(const CapsCall* call) const { return call && call == request_.get(); }
  const char* loginName() const { return loginName_.c_str(); }
  const char* displayName() const { return displayName_.c_str(); }
  const char* issuerUri() const { return issuerUri_.c_str(); }
  const char* clientId() const { return clientId_.c_str(); }
  const char* providerType() const { return providerType_.c_str(); }
  const char* scopes() const { return scopes_.c_str(); }
  const plat::StringSet& providerProducts() const { return providerProducts_; }

  // A slug: 3 to 30 of letters, digits, "_" and "-".
  static bool isValidSlug(const char* slug);
  // An "@" after the first character, and a "." after the last "@".
  static bool isValidEmail(const char* email);

  // Test access.
  bool pollTimerRunning() const { return pollTimer_.isRunning(); }
  bool resendRunning() const { return resend_ != nullptr; }

  // CapsRequestCallback
  void requestComplete(CapsCall* call, const plat::MBuf& body, const char* contentType) override;
  void requestFailed(CapsCall* call, const hosted::HostedException& error) override;
  bool isSuccessStatus(CapsCall* call, int32_t status) override;

 private:
  bool timerExpired(plat::Timer* timer) override;

  // Replaces the request under way with a new one and starts it.
  void send(State state, const char* path, const char* method, const plat::MBuf* body,
            bool authenticated, const char* token = nullptr, const char* ifMatch = nullptr);
  std::unique_ptr<CapsCall> makeCall(const char* path, const char* method, const plat::MBuf* body,
                                     bool authenticated, const char* token, const char* ifMatch);
  void submitFactor(const char* email, const char* preAuthToken,
                    const SecondFactorRequest::Factor& factor, const char* code,
                    const plat::Uuid& deviceId);
  void handleReply(State s, CapsCall* call, const plat::MBuf& body, const char* contentType);
  void signedIn(State s, CapsCall* call, const plat::MBuf& body, const char* contentType);
  void readUserRecord(State s, CapsCall* call, const plat::MBuf& body, const char* contentType);
  void secondFactors(State s, CapsCall* call, const plat::MBuf& body, const char* contentType);
  void devicePolled(CapsCall* call, const plat::MBuf& body, const char* contentType);
  void failed(State s, CapsCall* call, const hosted::HostedException& error);
  // Logs "what: message" and reports the error, or the credentials error
  // of code when one is given.
  void fail(const char* what, const hosted::HostedException& error, const char* code);
  // Deletes the session of the pending credentials, when there is one.
  void dropPendingSession();
  void forgetPreAuth();
  void report(const hosted::HostedException& error);
  int64_t clockOffsetOf(CapsCall* call) const;

  CCredentials& creds_;
  SignInOpsCallback* callback_;
  SignInOpsSsoCallback* ssoCallback_ = nullptr;
  DeviceDescription device_;
  std::unique_ptr<CapsCall> request_;
  std::unique_ptr<CapsCall> resend_;
  State state_ = IDLE;
  CredentialsRecord pending_;
  plat::SecureString signUpPassword_;
  bool readUserAfterSignIn_ = false;
  // Device authorisation under way.
  plat::String factorEmail_;
  plat::SecureString preAuthToken_;
  SecondFactorRequest::Factor factor_;
  plat::Uuid deviceId_;
  plat::Timer pollTimer_;
  // The identity provider found last.
  plat::String issuerUri_;
  plat::String clientId_;
  plat::String providerType_;
  plat::String scopes_;
  plat::StringSet providerProducts_;
  plat::String loginName_;
  plat::String displayName_;
};

}  // namespace hostedremoteaccess
