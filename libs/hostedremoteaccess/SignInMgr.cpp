#include "hostedremoteaccess/SignInMgr.h"

#include <cstring>

#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/DirRequests.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "http/HttpClient.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("SignInMgr");
RegisterMessages gRegister;

plat::IntParameter overrideSsoRefreshTimeMs("_OverrideSsoRefreshTimeMs", "", -1, false, nullptr, 0,
                                            INT32_MAX);

bool is(const hosted::HostedException& e, const char* code) {
  return std::strcmp(e.getErrorCode(), code) == 0;
}

bool isTransient(const hosted::HostedException& e) {
  return is(e, "Network") || is(e, "HTTPInternalServerError") || is(e, "HTTPServiceUnavailable");
}

// The message after its first ":" and the blanks that follow.
const char* reasonOf(const hosted::HostedException& e) {
  const char* colon = std::strchr(e.msg(), ':');
  if (!colon) return "";
  const char* p = colon + 1;
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

bool sameText(const plat::String& a, const plat::String& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  return std::strcmp(a.get(), b.get()) == 0;
}

plat::String copyText(const char* s) { return s ? plat::String(s) : plat::String(); }

// The operations and single sign-on themselves.
class RealDriver final : public SignInDriver {
 public:
  RealDriver(CCredentials& creds, SignInOpsCallback& opsCallback, SignInSso::Callback& ssoCallback,
             const char* scheme, const DeviceDescription& device,
             std::unique_ptr<http::HttpClient> http, const plat::Clock* clock)
      : ops_(creds, &opsCallback, device), sso_(ops_, true, scheme, std::move(http), clock) {
    sso_.setCallback(&ssoCallback);
  }
  void signIn(const char* email, const char* password, const plat::Uuid& deviceId) override {
    ops_.signIn(email, password, true, deviceId);
  }
  void signInWithPartialToken(const char* token, const plat::Uuid& deviceId) override {
    ops_.signInWithPartialToken(token, deviceId);
  }
  void signInContinue(const char* email, const char* preAuthToken,
                      const SecondFactorRequest::Factor& factor, const char* code,
                      const plat::Uuid& deviceId) override {
    ops_.signInContinue(email, preAuthToken, factor, code, true, deviceId);
  }
  void resendDeviceAuth(const char* factorId, const char* preAuthToken) override {
    ops_.resendDeviceAuth(factorId, preAuthToken);
  }
  void acceptTerms(const char* userId) override { ops_.acceptTerms(userId); }
  void readUser() override { ops_.readUser(); }
  void signOut() override { ops_.signOut(); }
  void cancel() override { ops_.cancel(); }
  bool isOwnCall(CapsCall* call) const override { return ops_.isOwnCall(call); }
  void setLoginName(const char* name) override { ops_.setLoginName(name); }
  void setDisplayName(const char* name) override { ops_.setDisplayName(name); }
  void ssoStart(const char* login, bool byEmail) override { sso_.start(login, byEmail); }
  void ssoRefresh(const char* email) override { sso_.refresh(email); }
  int ssoContinue(const char* url) override { return sso_.continueSignIn(url); }
  void ssoCancelTimeout() override { sso_.cancelTimeout(); }
  void registerUrlHandler(const char* scheme) override {
    // The sign-in goes on without it: the redirect can still arrive through
    // a handler registered before. It runs inside the operations' report, so
    // nothing may escape.
    try {
      handler_ = std::make_unique<SignInSsoUrlHandler>(scheme);
    } catch (const plat::Exception& e) {
      vlog.error("Failed to install SSO URL handler: %s", e.msg());
    }
  }
  void unregisterUrlHandler() override { handler_.reset(); }

 private:
  SignInOperations ops_;
  SignInSso sso_;
  std::unique_ptr<SignInSsoUrlHandler> handler_;
};

}  // namespace

plat::IntParameter& overrideSsoRefreshTimeMsParam() { return overrideSsoRefreshTimeMs; }

// SignInUi

SignInUi::~SignInUi() = default;

const char* SignInUi::statusName(uint32_t status) {
  static const char* const kNames[] = {"NOT_SIGNED_IN", "SIGNED_IN", "SIGNED_IN_REAUTHENTICATE",
                                       "OBSOLETE", "USER_DISABLED"};
  return status < 5 ? kNames[status] : "UNKNOWN";
}

void SignInUi::showSignInException(const hosted::HostedException& error, bool fatal,
                                   bool focusPasswd, bool sso) {
  if (is(error, "AUTHUnsupportedSecondFactors")) {
    plat::String text;
    loc::FmtArgs args("", "");
    loc::formatArgs(text, LOC_RAW("hostedremoteaccess_signin_unsupported_factors_html_fmt"),
                    args.head());
    showSignInError(text.c_str(), fatal, focusPasswd);
    return;
  }
  if (sso && (is(error, "HTTPForbidden") || is(error, "HTTPBadRequest"))) {
    showSignInError(LOC_TEXT("hostedremoteaccess_sso_refresh_signinagain"), true, false);
    return;
  }
  showSignInError(error.msg(), fatal, focusPasswd);
}

void SignInUi::ssoOpenUrl(const char*) {}
void SignInUi::ssoRefreshInProgress(bool) {}
void SignInUi::credentialsRenewed() {}
os::PersistentStore* SignInUi::getDeviceIdStore() { return nullptr; }
bool SignInUi::ssoOrgIdRemoved() { return false; }

SignInDriver::~SignInDriver() = default;

// SignInMgr

SignInMgr::SignInMgr(CCredentials& creds, SignInUi& ui, const char* ssoScheme)
    : SignInMgr(creds, ui, ssoScheme, Options()) {}

SignInMgr::SignInMgr(CCredentials& creds, SignInUi& ui, const char* ssoScheme, Options options)
    : creds_(creds),
      ui_(ui),
      clock_(options.clock),
      factorTimer_(this),
      refreshTimer_(this),
      renewalBackoff_(options.clock),
      scheme_(copyText(ssoScheme)) {
  SignInOpsCallback& opsCallback = *this;
  SignInSso::Callback& ssoCallback = *this;
  if (options.driver)
    driver_ = options.driver(creds_, opsCallback, ssoCallback);
  else
    driver_ = std::make_unique<RealDriver>(creds_, opsCallback, ssoCallback, scheme_.c_str(),
                                           options.device, std::move(options.providerHttp),
                                           options.clock);
  creds_.callback = this;
  refreshStatusFromCredentials();
  if (signedIn_ != SignInUi::NOT_SIGNED_IN) {
    vlog.info("Set signed-in status to %s", SignInUi::statusName(signedIn_));
    driver_->readUser();
    setState(READ_USER);
  }
}

SignInMgr::~SignInMgr() {
  refreshTimer_.cancel();
  factorTimer_.cancel();
  if (urlHandler_) driver_->unregisterUrlHandler();
  driver_.reset();
  if (creds_.callback == static_cast<CapsCredProviderCallback*>(this)) creds_.callback = nullptr;
}

const char* SignInMgr::stateName(uint32_t state) {
  static const char* const kNames[] = {"IDLE",         "SIGN_IN",          "SSO_SIGN_IN",
                                       "SSO_REFRESH",  "SIGN_IN_CONTINUE", "PROMPT_FACTORS",
                                       "PROMPT_TERMS", "ACCEPT_TERMS",     "READ_USER"};
  return state < 9 ? kNames[state] : "UNKNOWN";
}

int64_t SignInMgr::now() const { return plat::Clock::wall(clock_); }

void SignInMgr::refused(const char* text) { vlog.error("Internal error: %s", text); }

plat::Uuid SignInMgr::readDeviceId() { return getDeviceId(ui_.getDeviceIdStore(), "deviceId"); }

// Status

void SignInMgr::refreshStatusFromCredentials() {
  if (signedIn_ == SignInUi::OBSOLETE) return;
  const CredentialsRecord& record = creds_.get();
  signedIn_ = record.sessionToken.isNull() ? SignInUi::NOT_SIGNED_IN : SignInUi::SIGNED_IN;
  if (signedIn_ == SignInUi::SIGNED_IN) giveNamesToOperations();
}

void SignInMgr::giveNamesToOperations() {
  const CredentialsRecord& record = creds_.get();
  driver_->setLoginName(record.email.c_str());
  if (record.firstName || record.lastName) driver_->setDisplayName(displayName().c_str());
}

void SignInMgr::setSignedInStatus(uint32_t status) {
  if (status != signedIn_) vlog.info("Set signed-in status to %s", SignInUi::statusName(status));
  signedIn_ = status;
  applyStatus(status);
}

void SignInMgr::applyStatus(uint32_t status) {
  if (status != SignInUi::SIGNED_IN_REAUTHENTICATE) reauthReason_ = SignInUi::REAUTH_NONE;
  if (status == SignInUi::SIGNED_IN) {
    ui_.signInStatusChanged(status);
    return;
  }
  if (state_ == READ_USER) {
    driver_->cancel();
    setState(IDLE);
  }
  cloudError_.reset();
  ui_.signInStatusChanged(status);
}

void SignInMgr::completeSignIn() {
  if (signedIn_ == SignInUi::OBSOLETE || signedIn_ == SignInUi::USER_DISABLED) {
    refused("completeSignIn: status is OBSOLETE or USER_DISABLED");
    return;
  }
  vlog.info("Completed sign-in");
  creds_.reload();
  renewalBackoff_.reset();
  if (creds_.hasRefreshToken()) startRefreshTimer(false);
  const uint32_t old = signedIn_;
  if (old != SignInUi::SIGNED_IN) vlog.info("Set signed-in status to %s", "SIGNED_IN");
  signedIn_ = SignInUi::SIGNED_IN;
  reauthReason_ = SignInUi::REAUTH_NONE;
  giveNamesToOperations();
  ui_.signInStatusChanged(SignInUi::SIGNED_IN);
  if (old == SignInUi::NOT_SIGNED_IN) ui_.signedIn();
}

void SignInMgr::clearPendingSignIn() {
  pendingEmail_ = plat::String();
  factorId_ = plat::String();
  secondFactorRequest_ = SecondFactorRequest();
}

void SignInMgr::dropUrlHandler() {
  if (!urlHandler_) return;
  urlHandler_ = false;
  driver_->unregisterUrlHandler();
}

// Operations

void SignInMgr::beginSignIn(const char* email, plat::SecureString password) {
  if (state_ != IDLE && state_ != SSO_SIGN_IN) return refused("state == IDLE");
  if (!email) email = "";
  vlog.info("Starting sign-in for '%s'...", email);
  if (state_ == SSO_SIGN_IN) {
    vlog.info("Abandoning incomplete SSO attempt(s)");
    driver_->cancel();
    // The browser's answer can no longer be taken, nor its time-out told.
    driver_->ssoCancelTimeout();
    dropUrlHandler();
    setState(IDLE);
  }
  deviceId_ = readDeviceId();
  driver_->signIn(email, password.isNull() ? "" : password.get(), deviceId_);
  password.reset();
  if (!sameText(pendingEmail_, plat::String(email))) pendingEmail_ = plat::String(email);
  setState(SIGN_IN);
}

void SignInMgr::beginSignInSso(const char* login, bool byEmail) {
  if (state_ != IDLE && state_ != SSO_SIGN_IN)
    return refused(plat::strFormat("beginSignInSso: bad state %d", static_cast<int>(state_)).get());
  vlog.info("Starting SSO sign-in...");
  driver_->ssoStart(login, byEmail);
  setState(SSO_SIGN_IN);
}

bool SignInMgr::continueSignInSso(const char* url) {
  vlog.info("Continuing sign-in with SSO");
  if (state_ != SSO_SIGN_IN) return false;
  const int result = driver_->ssoContinue(url);
  dropUrlHandler();
  if (result != SignInSso::kTokenRequestSent && result != SignInSso::kRetrying)
    ui_.showSignInError(LOC_TEXT("hostedremoteaccess_sso_signin_failed"), false, false);
  return true;
}

void SignInMgr::refreshSso() { runRefresh(false); }

void SignInMgr::runRefresh(bool fromTimer) {
  if (fromTimer) vlog.info("Refresh timer expired. State=%d", static_cast<int>(state_));
  if (state_ != IDLE && state_ != SSO_REFRESH) {
    vlog.info("SSO refresh requested but state=%d", static_cast<int>(state_));
    return;
  }
  const plat::String email = creds_.get().email;
  if (!email) {
    vlog.info("SSO refresh requested without a session");
    return;
  }
  vlog.info("Refresh sign-in with SSO");
  driver_->ssoRefresh(email.c_str());
  setState(SSO_REFRESH);
  ui_.ssoRefreshInProgress(true);
}

void SignInMgr::continueSignInFactor(const char* factorId, plat::SecureString code) {
  auto find = [&](const char* id) {
    auto& fs = secondFactorRequest_.factors;
    for (auto it = fs.begin(); it != fs.end(); ++it)
      if (id && std::strcmp(it->id.c_str(), id) == 0) return it;
    return fs.end();
  };
  const auto end = secondFactorRequest_.factors.end();
  auto factor = find(factorId);
  // A device approval under way gives way to a code for another factor.
  bool replacing = false;
  if (state_ == SIGN_IN_CONTINUE && factor != end &&
      factor->type != SecondFactorRequest::Factor::DEVICE_AUTH) {
    auto chosen = find(factorId_.c_str());
    replacing = chosen != end && chosen->type == SecondFactorRequest::Factor::DEVICE_AUTH;
  }
  if (state_ != PROMPT_FACTORS && !replacing) return refused("state == PROMPT_FACTORS");
  vlog.info("Continuing sign-in with second factor...");
  if (factor == end) return refused("factor != secondFactorRequest.factors.end()");
  if (replacing) {
    vlog.info("Stopping the device approval for a code");
    driver_->cancel();
  }
  const SecondFactorRequest::Factor chosen = *factor;
  driver_->signInContinue(pendingEmail_.c_str(), secondFactorRequest_.preAuthenticatedToken.get(),
                          chosen, code.isNull() ? nullptr : code.get(), deviceId_);
  code.reset();
  if (!sameText(factorId_, chosen.id)) factorId_ = chosen.id;
  setState(SIGN_IN_CONTINUE);
}

void SignInMgr::acceptTerms() {
  if (state_ != PROMPT_TERMS) return refused("state == PROMPT_TERMS");
  vlog.info("User accepted terms, continuing sign-in...");
  driver_->acceptTerms(userData_.id.c_str());
  setState(ACCEPT_TERMS);
}

void SignInMgr::resendDeviceAuth() {
  if (state_ != SIGN_IN_CONTINUE) return refused("state == SIGN_IN_CONTINUE");
  vlog.info("Resending device-authorization message...");
  driver_->resendDeviceAuth(factorId_.c_str(), secondFactorRequest_.preAuthenticatedToken.get());
}

void SignInMgr::signInWithPartialToken(const char* partialToken) {
  if (state_ != IDLE)
    return refused(
        plat::strFormat("signInWithPartialToken: bad state %d", static_cast<int>(state_)).get());
  deviceId_ = readDeviceId();
  driver_->signInWithPartialToken(partialToken ? partialToken : "", deviceId_);
  setState(SIGN_IN);
}

void SignInMgr::signOut() {
  if (state_ != IDLE && state_ != SSO_SIGN_IN && state_ != SSO_REFRESH && state_ != READ_USER)
    return refused(plat::strFormat("signOut: bad state %d", static_cast<int>(state_)).get());
  doSignOut();
}

void SignInMgr::doSignOut() {
  vlog.info("Performing sign-out");
  if (state_ == SSO_SIGN_IN || state_ == SSO_REFRESH) {
    vlog.info("Cancel incomplete SSO %s attempt", state_ == SSO_SIGN_IN ? "login" : "refresh");
    dropUrlHandler();
    driver_->cancel();
    ui_.ssoRefreshInProgress(false);
  } else if (state_ != IDLE) {
    // The single sign-on callbacks sign out from any state: whatever
    // exchange is under way goes with the session.
    driver_->cancel();
    factorTimer_.cancel();
    clearPendingSignIn();
  }
  if (refreshTimer_.isRunning()) {
    ui_.ssoRefreshInProgress(false);
    refreshTimer_.cancel();
  }
  renewalBackoff_.reset();
  setState(IDLE);
  driver_->signOut();
  setSignedInStatus(SignInUi::NOT_SIGNED_IN);
  ui_.signedOut(false);
}

void SignInMgr::cancel() {
  if (state_ < SIGN_IN || state_ > ACCEPT_TERMS) return refused("authenticating || acceptingTerms");
  const bool terms = state_ == PROMPT_TERMS || state_ == ACCEPT_TERMS;
  vlog.info("Cancelled %s", terms ? "terms acceptance" : "sign-in");
  const State s = state_;
  driver_->cancel();
  factorTimer_.cancel();
  clearPendingSignIn();
  if (terms) driver_->signOut();
  driver_->ssoCancelTimeout();
  if (s == SSO_SIGN_IN) dropUrlHandler();
  setState(IDLE);
  if (s == SSO_REFRESH) ui_.ssoRefreshInProgress(false);
}

void SignInMgr::reloadCredentials() {
  vlog.info("Reloading credentials from disk");
  creds_.reload();
  refreshStatusFromCredentials();
  applyStatus(signedIn_);
}

void SignInMgr::stopRefreshTimer() {
  if (!refreshTimer_.isRunning()) return;
  ui_.ssoRefreshInProgress(false);
  refreshTimer_.cancel();
}

bool SignInMgr::isSsoSession() {
  creds_.get();
  return creds_.hasRefreshToken();
}

plat::String SignInMgr::email() { return creds_.get().email; }
plat::String SignInMgr::firstName() { return creds_.get().firstName; }
plat::String SignInMgr::lastName() { return creds_.get().lastName; }

plat::String SignInMgr::displayName() {
  const CredentialsRecord& r = creds_.get();
  if (!r.firstName || !r.lastName) return r.firstName ? r.firstName : r.lastName;
  if (!displayName_ || !sameText(displayFirst_, r.firstName) ||
      !sameText(displayLast_, r.lastName)) {
    displayFirst_ = r.firstName;
    displayLast_ = r.lastName;
    displayName_ = plat::strFormat("%s %s", r.firstName.get(), r.lastName.get());
  }
  return displayName_;
}

// The refresh timer

void SignInMgr::startRefreshTimer(bool immediate) {
  int64_t delay;
  if (immediate) {
    delay = 1000;
  } else if (overrideSsoRefreshTimeMs.getInt() >= 1) {
    delay = overrideSsoRefreshTimeMs.getInt();
  } else {
    delay = static_cast<int64_t>(creds_.msUntilExpiry()) - 60000;
  }
  if (delay < 1001) delay = 1000;
  startRefreshTimerMs(static_cast<int32_t>(delay), immediate);
}

void SignInMgr::startRefreshTimerMs(int32_t ms, bool announce) {
  if (refreshTimer_.isRunning() && refreshTimer_.remaining() / plat::kTicksPerMs < ms) return;
  vlog.info("startRefreshTimer - %d", ms);
  refreshTimer_.start(ms);
  if (announce) ui_.ssoRefreshInProgress(true);
}

// A failed renewal is tried again with the cloud back-off while the session
// lasts; once it has expired the password is asked for.
void SignInMgr::renewalFailed() {
  if (!creds_.hasRefreshToken()) return;
  const uint32_t left = creds_.msUntilExpiry();
  if (left == 0) {
    vlog.info("Renewal failed and the session has expired");
    askForPassword(SignInUi::REAUTH_GENERAL);
    return;
  }
  int64_t ms = static_cast<int64_t>(renewalBackoff_.next(kMaxRenewalRetrySecs)) * 1000;
  if (ms > left) ms = left;
  if (ms < 1000) ms = 1000;
  startRefreshTimerMs(static_cast<int32_t>(ms), false);
}

void SignInMgr::requireReauthentication(uint32_t reason) {
  if (creds_.hasRefreshToken()) {
    startRefreshTimer(true);
    return;
  }
  askForPassword(reason);
}

void SignInMgr::askForPassword(uint32_t reason) {
  if (refreshTimer_.isRunning()) stopRefreshTimer();
  reauthReason_ = reason;
  setSignedInStatus(SignInUi::SIGNED_IN_REAUTHENTICATE);
  creds_.markRequiresReauth();
}

bool SignInMgr::timerExpired(plat::Timer* timer) {
  if (timer == &factorTimer_)
    factorTimeout();
  else if (timer == &refreshTimer_)
    runRefresh(true);
  return false;
}

void SignInMgr::factorTimeout() {
  if (state_ == SIGN_IN_CONTINUE) return;
  if (state_ != PROMPT_FACTORS)
    return refused(plat::strFormat("handleTimeout: bad state %d", static_cast<int>(state_)).get());
  vlog.info("Sign-in failed, second factors timed out");
  setState(IDLE);
  clearPendingSignIn();
  ui_.signInTimedOut();
}

// The operations' reports

void SignInMgr::signInSucceeded(const UserData* user, const plat::StringSet* providerProducts,
                                int64_t) {
  const State s = state_;
  if (s == PROMPT_FACTORS || s == PROMPT_TERMS)
    return refused(plat::strFormat("signInSucceeded: bad state %d", static_cast<int>(s)).get());
  setState(IDLE);
  switch (s) {
    case SIGN_IN:
    case SSO_SIGN_IN:
    case SIGN_IN_CONTINUE: {
      factorTimer_.cancel();
      clearPendingSignIn();
      if (!user || !providerProducts) return refused("signInSucceeded: no user record");
      userData_ = *user;
      const plat::String enterprise("enterprise");
      if (!userData_.products.count(enterprise) && !providerProducts->count(enterprise)) {
        vlog.info("Prompting user to accept terms...");
        setState(PROMPT_TERMS);
        ui_.promptAcceptTerms();
        return;
      }
      completeSignIn();
      return;
    }
    case ACCEPT_TERMS:
      completeSignIn();
      return;
    case SSO_REFRESH:
      vlog.info("Refresh SSO - renewal succeeded");
      creds_.reload();
      renewalBackoff_.reset();
      if (creds_.hasRefreshToken()) startRefreshTimer(false);
      ui_.credentialsRenewed();
      ui_.ssoRefreshInProgress(false);
      return;
    case READ_USER: {
      if (creds_.hasRefreshToken()) startRefreshTimer(false);
      if (!user) return;
      userData_ = *user;
      const CredentialsRecord& r = creds_.get();
      const plat::String first = user->firstName();
      const plat::String last = user->lastName();
      if (sameText(r.email, user->email) && sameText(r.firstName, first) &&
          sameText(r.lastName, last))
        return;
      vlog.info("Updated user's contact details");
      creds_.setAccountNames(user->email.get(), first.get(), last.get());
      giveNamesToOperations();
      if (signedIn_ != SignInUi::SIGNED_IN_REAUTHENTICATE) reauthReason_ = SignInUi::REAUTH_NONE;
      if (signedIn_ != SignInUi::SIGNED_IN) cloudError_.reset();
      ui_.signInStatusChanged(signedIn_);
      return;
    }
    default:
      return;
  }
}

void SignInMgr::secondFactorsRequired(const SecondFactorRequest& request) {
  if (state_ != SIGN_IN && state_ != SIGN_IN_CONTINUE)
    return refused(
        plat::strFormat("secondFactorsRequired: bad state %d", static_cast<int>(state_)).get());
  vlog.info("Prompting user to provide second factor...");
  setState(PROMPT_FACTORS);
  secondFactorRequest_ = request;
  const int64_t left = request.expiresAt - now();
  int64_t ms = left <= 0 ? 0 : left / plat::kTicksPerMs;
  if (ms > INT32_MAX) ms = INT32_MAX;
  factorTimer_.start(static_cast<int32_t>(ms));
  ui_.secondFactorsRequired(request);
}

void SignInMgr::signInFailed(const hosted::HostedException& error) {
  vlog.info("signInFailed('%s'), state=%d", reasonOf(error), static_cast<int>(state_));
  const State s = state_;
  if (s == PROMPT_FACTORS || s == PROMPT_TERMS)
    return refused(plat::strFormat("signInFailed: bad state %d", static_cast<int>(s)).get());
  setState(IDLE);
  auto show = [&](const char* id, bool fatal) { ui_.showSignInError(LOC_TEXT(id), fatal, false); };
  switch (s) {
    case SIGN_IN: {
      vlog.info("Sign-in failed: %s", error.msg());
      clearPendingSignIn();
      const char* proxy = error.getProxyCode();
      auto proxyIs = [&](const char* c) { return std::strcmp(proxy, c) == 0; };
      if (is(error, "AUTHForbiddenPasswd") || is(error, "AUTHForbiddenEmail") ||
          is(error, "AUTHInvalidPasswd") || is(error, "AUTHInvalidEmail"))
        ui_.showSignInError(LOC_TEXT("hostedremoteaccess_signin_incorrect"), false, true);
      else if (is(error, "AUTHUnsupportedSecondFactors"))
        ui_.showSignInException(error, true, false, false);
      else if (is(error, "AUTHUserDisabled"))
        show("hostedremoteaccess_signin_disabled", true);
      else if (is(error, "CAPSObsolete"))
        show("hostedremoteaccess_viewer_obsolete", true);
      else if (is(error, "HTTPTooManyRequests"))
        show("hostedremoteaccess_signin_toomany", true);
      else if (is(error, "Network") && (proxyIs("AuthenticationUnsupported") ||
                                        proxyIs("BadProtocol") || proxyIs("ConnectDenied")))
        show("hostedremoteaccess_clnt_proxy_general", true);
      else if (is(error, "Network") &&
               (proxyIs("AuthenticationFailed") || proxyIs("AuthenticationRequired")))
        show("hostedremoteaccess_clnt_proxy_auth_reqd", true);
      else if (isTransient(error))
        show("hostedremoteaccess_signin_failed_network", false);
      else
        show("hostedremoteaccess_signin_failed", true);
      return;
    }
    case SSO_SIGN_IN:
      vlog.info("Sign-in failed, unable to sign-in using SSO: %s", error.msg());
      dropUrlHandler();
      if (is(error, "AUTHEmailTaken"))
        show("hostedremoteaccess_sso_signin_email_taken", true);
      else
        show("hostedremoteaccess_sso_signin_failed", false);
      return;
    case SSO_REFRESH:
      vlog.info("Sign-in failed, refreshing SSO: %s", error.msg());
      renewalFailed();
      ui_.ssoRefreshInProgress(false);
      show("hostedremoteaccess_sso_signin_failed", false);
      return;
    case SIGN_IN_CONTINUE: {
      const bool running = factorTimer_.isRunning();
      vlog.info("Sign-in failed%s: %s", running ? "" : " (second factors timed out)", error.msg());
      if (running && !is(error, "AUTHTimedOut")) {
        if (is(error, "AUTHForbiddenCode")) {
          setState(PROMPT_FACTORS);
          show("hostedremoteaccess_signin_incorrect_code", false);
          return;
        }
        factorTimer_.cancel();
        clearPendingSignIn();
        show(isTransient(error) ? "hostedremoteaccess_signin_failed_network"
                                : "hostedremoteaccess_signin_failed",
             true);
        return;
      }
      factorTimer_.cancel();
      clearPendingSignIn();
      ui_.signInTimedOut();
      return;
    }
    case ACCEPT_TERMS:
      vlog.info("Sign-in failed, unable to accept terms: %s", error.msg());
      driver_->signOut();
      show("hostedremoteaccess_signin_failed", true);
      return;
    case READ_USER:
      if (creds_.hasRefreshToken()) startRefreshTimer(is(error, "HTTPForbidden"));
      return;
    default:
      return;
  }
}

void SignInMgr::identityProviderFound() {
  // Only a browser sign-in comes back through the scheme; a silent renewal
  // finds the provider too but never opens a browser.
  if (urlHandler_ || state_ != SSO_SIGN_IN) return;
  driver_->registerUrlHandler(scheme_.c_str());
  urlHandler_ = true;
}

// Single sign-on's reports

void SignInMgr::ssoTimedOut() {
  dropUrlHandler();
  ui_.signInTimedOut();
}

void SignInMgr::refreshSsoFailed() {
  vlog.info("refreshSsoFailed(), state=%d", static_cast<int>(state_));
  ui_.ssoRefreshInProgress(false);
  ui_.showSignInError(LOC_TEXT("hostedremoteaccess_sso_refresh_signinagain"), true, false);
  doSignOut();
  ui_.signInStatusChanged(signedIn_);
}

void SignInMgr::accessTokenRequestFailed(const plat::Exception& cause) {
  vlog.info("accessTokenRequestFailed(), state=%d", static_cast<int>(state_));
  ui_.ssoRefreshInProgress(false);
  const hosted::HostedException error(hosted::HostedException::Application, cause);
  ui_.showSignInException(error, false, false, true);
  doSignOut();
  ui_.signInStatusChanged(signedIn_);
}

void SignInMgr::ssoPolicyIdInvalid() {
  ui_.showSignInError(LOC_TEXT("hostedremoteaccess_sso_signin_failed"), true, false);
}

void SignInMgr::ssoOrgIdRemoved() {
  ui_.ssoRefreshInProgress(false);
  doSignOut();
  if (!ui_.ssoOrgIdRemoved()) ui_.signedOut(false);
}

void SignInMgr::ssoSignInFailed(const hosted::HostedException& error) {
  vlog.info("ssoSignInFailed('%s')", reasonOf(error));
  ui_.ssoRefreshInProgress(false);
  if (!isTransient(error)) {
    signInFailed(error);
    return;
  }
  // A renewal that could not reach the service is tried again later
  // rather than left under way for good.
  if (state_ == SSO_REFRESH) {
    setState(IDLE);
    renewalFailed();
  }
  ui_.showSignInError(LOC_TEXT("hostedremoteaccess_signin_failed_network"), true, false);
}

void SignInMgr::ssoAuthStarting() { ui_.ssoAuthStarting(); }

void SignInMgr::ssoOpenUrl(const char* url) { ui_.ssoOpenUrl(url); }

// Credential outcomes of the account's requests

bool SignInMgr::isInterested(CapsCall* call) {
  return signedIn_ == SignInUi::SIGNED_IN || !driver_->isOwnCall(call);
}

void SignInMgr::credentialsFailed(const hosted::HostedException& error) {
  if (is(error, "CAPSObsolete")) {
    setSignedInStatus(SignInUi::OBSOLETE);
  } else if (is(error, "AUTHSignedOut")) {
    setSignedInStatus(SignInUi::NOT_SIGNED_IN);
    ui_.signedOut(true);
  } else if (is(error, "AUTHUserDisabled")) {
    setSignedInStatus(SignInUi::USER_DISABLED);
  } else if (is(error, "AUTHSignInAgainPasswd")) {
    requireReauthentication(SignInUi::REAUTH_PASSWORD);
  } else if (is(error, "AUTHSignInAgainEmail")) {
    requireReauthentication(SignInUi::REAUTH_EMAIL);
  } else if (is(error, "AUTHSignInAgain2FA")) {
    requireReauthentication(SignInUi::REAUTH_2FA);
  } else if (is(error, "AUTHSignInAgainGeneral")) {
    requireReauthentication(SignInUi::REAUTH_GENERAL);
  } else if (isTransient(error)) {
    auto held = std::make_unique<hosted::HostedException>(error.getKind(), error);
    if (!is(error, "Network")) held->setProxyCode(nullptr);
    if (cloudError_ && cloudError_->getKind() == held->getKind() &&
        is(*cloudError_, held->getErrorCode()) &&
        std::strcmp(cloudError_->getProxyCode(), held->getProxyCode()) == 0)
      return;
    cloudError_ = std::move(held);
    ui_.cloudErrorChanged();
  }
}

void SignInMgr::credentialsAccepted() {
  if (!cloudError_) return;
  cloudError_.reset();
  ui_.cloudErrorChanged();
}

}  // namespace hostedremoteaccess
