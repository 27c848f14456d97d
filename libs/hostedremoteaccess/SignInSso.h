#pragma once

#include <cstdint>
#include <memory>

#include "hosted/HostedBackoff.h"
#include "hostedremoteaccess/SignInOperations.h"
#include "http/HttpClient.h"
#include "plat/SecureString.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace os {
class UrlHandlerRegistration;
}
namespace plat {
class Exception;
class IntParameter;
class StringParameter;
}  // namespace plat

namespace hostedremoteaccess {

// OidcOrgIdentifier and OidcTimeout.
plat::StringParameter& oidcOrgIdentifierParam();
plat::IntParameter& oidcTimeoutParam();

// Single sign-on through the organisation's OpenID identity provider: the
// provider lookup (through the sign-in operations), its discovery document,
// the authorization request with PKCE (S256) opened in the browser, the
// redirect back, the code exchanged at the token endpoint and the ID token
// handed to the sign-in operations; and silent renewal with the refresh
// token. The verifier, state, nonce, code and tokens live in wiped buffers
// and never reach a log. All on the loop's thread.
class SignInSso : private plat::Timer::Callback,
                  private http::HttpCallback,
                  private SignInOpsSsoCallback {
 public:
  enum Flow { IDLE = 0, SIGN_IN = 1, REFRESH = 2 };
  enum Result {
    kTokenRequestSent = 1,
    kStateMismatch = 2,
    kNoCode = 3,
    kRetrying = 4,
    kProviderError = 5,
  };
  static constexpr int32_t kRetryMs = 200;
  // Lookups of a silent refresh that fail for other reasons than those
  // reported at once are retried with the cloud back-off, at most this many
  // times (docs/cloud-sso.md).
  static constexpr int kMaxRefreshLookupRetries = 5;
  static constexpr int32_t kMaxRefreshLookupDelaySecs = 60;

  class Callback {
   public:
    virtual ~Callback();
    virtual void ssoTimedOut() = 0;
    virtual void refreshSsoFailed() = 0;
    virtual void accessTokenRequestFailed(const plat::Exception& error) = 0;
    virtual void ssoPolicyIdInvalid() = 0;
    virtual void ssoOrgIdRemoved() = 0;
    virtual void ssoSignInFailed(const hosted::HostedException& error) = 0;
    virtual void ssoAuthStarting() = 0;
    virtual void ssoOpenUrl(const char* url) = 0;
  };

  // ops must outlive this object; http serves the provider's endpoints (the
  // system's trust roots when null). readUserAfterSignIn goes to the
  // operations with every authorization or refresh request.
  SignInSso(SignInOperations& ops, bool readUserAfterSignIn, const char* urlScheme,
            std::unique_ptr<http::HttpClient> http = nullptr, const plat::Clock* clock = nullptr);
  ~SignInSso() override;
  SignInSso(const SignInSso&) = delete;
  SignInSso& operator=(const SignInSso&) = delete;

  void setCallback(Callback* callback) { callback_ = callback; }

  // Interactive sign-in: looks up the provider by e-mail or by organisation
  // identifier. An empty text starts nothing.
  void start(const char* login, bool byEmail);
  // Silent renewal for the signed-in e-mail.
  void refresh(const char* email);
  // The browser's redirect; a Result.
  int continueSignIn(const char* url);
  void cancelTimeout();

  // The organisation identifier, usable without an instance.
  static void setOrgIdentifier(const char* id);
  static void clearOrgIdentifier();
  static plat::String orgIdentifier();
  static bool isOrgIdentifierFromPolicy();
  static bool isOrgIdentifierUsable();

  // The redirect URI for the provider's type.
  static plat::String redirectUri(const char* scheme, const char* providerType);
  // The URL with its query and fragment values replaced by "...".
  static plat::String maskedUrl(const char* url);

  Flow flow() const { return flow_; }
  // Test access.
  bool retryTimerRunning() const { return retryTimer_.isRunning(); }
  bool timeoutTimerRunning() const { return timeoutTimer_.isRunning(); }
  int32_t timeoutMs() const { return timeoutTimer_.intervalMs(); }
  bool lookupRetryRunning() const { return lookupRetryTimer_.isRunning(); }
  const char* tokenEndpoint() const { return tokenEndpoint_.get(); }

 private:
  bool timerExpired(plat::Timer* timer) override;
  bool headersReceived(http::HttpRequest* request, int32_t status) override;
  void requestComplete(http::HttpRequest* request) override;
  void requestFailed(http::HttpRequest* request, const plat::Exception& error) override;
  void ssoProviderFound(const char* issuerUri) override;
  void signInSsoIdPFailed(const hosted::HostedException& error) override;

  void lookup(const char* value, bool byEmail);
  void authenticate();
  void requestRefresh();
  void authReady();
  void sendTokenRequest(const plat::MBuf& form);
  void readResponse(http::HttpRequest* request);
  plat::String scope() const;

  SignInOperations& ops_;
  bool readUserAfterSignIn_;
  std::unique_ptr<http::HttpClient> http_;
  std::unique_ptr<http::HttpRequest> request_;
  plat::Timer retryTimer_;
  plat::Timer timeoutTimer_;
  plat::Timer lookupRetryTimer_;
  hosted::HostedBackoff backoff_;
  const plat::Clock* clock_;
  int lookupRetries_ = 0;
  plat::SecureString verifier_;
  plat::String scheme_;
  plat::SecureString state_;
  plat::SecureString nonce_;
  plat::String login_;
  plat::String authEndpoint_;
  plat::String tokenEndpoint_;
  plat::String email_;
  Flow flow_ = IDLE;
  Callback* callback_ = nullptr;
};

// Makes the program the default handler of the redirect scheme while it
// lives.
class SignInSsoUrlHandler {
 public:
  // exePath: the program the scheme's URLs start (the running one when null).
  explicit SignInSsoUrlHandler(const char* scheme, const char* exePath = nullptr);
  ~SignInSsoUrlHandler();
  SignInSsoUrlHandler(const SignInSsoUrlHandler&) = delete;
  SignInSsoUrlHandler& operator=(const SignInSsoUrlHandler&) = delete;

 private:
  std::unique_ptr<os::UrlHandlerRegistration> registration_;
};

}  // namespace hostedremoteaccess
