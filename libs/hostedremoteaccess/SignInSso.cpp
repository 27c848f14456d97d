/*
 * Signs a user in through an outside identity provider with the OpenID Connect code flow and PKCE,
 * or renews a session from a stored refresh token. SignInOperations looks the provider up and
 * calls back; the provider's configuration is then fetched for its two endpoints, and flow_
 * decides whether a browser sign-in or a refresh request follows. The browser's redirect comes
 * back through continueSignIn(), which trades the code for tokens, and the ID token is handed to
 * SignInOperations to make or renew the session. state_, nonce_ and verifier_ belong to one
 * browser attempt and tie its redirect and tokens to it.
 */
#include "hostedremoteaccess/SignInSso.h"

#include <cstring>
#include <string>

#include "crypto/Jwt.h"
#include "crypto/RandomStream.h"
#include "crypto/Sha.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/JsonMembers.h"
#include "hostedremoteaccess/SecureText.h"
#include "http/CreateHttpClient.h"
#include "http/HttpUtil.h"
#include "os/Url.h"
#include "plat/Assert.h"
#include "plat/Base64.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "plat/PercentEncoding.h"
#include "plat/Time.h"
#include "qvutil/ConfigStore.h"
#include "ssl/SslCertLookup.h"

namespace hostedremoteaccess {

using hosted::HostedException;

namespace {

plat::LogSrc vlog("SignInSso");

plat::StringParameter oidcOrgIdentifier(
    "OidcOrgIdentifier",
    "The OIDC organization identifier. This is set when first signing up with Tessaly for SSO "
    "delegation; contact your system administrator for more information",
    "");
// In seconds: authenticate() multiplies it by 1000 for the timer, so 300 becomes 300000 ms, and 0
// means that no timer is started.
plat::IntParameter oidcTimeout("OidcTimeout",
                               plat::LocDesc("hostedremoteaccess_param_oidc_timeout"), 300, false,
                               nullptr, 0, 600);

// 640 bits at 6 per character make 107 Base64 characters, not counting padding; PKCE allows a
// verifier of 43 to 128.
constexpr int32_t kVerifierBytes = 80;
constexpr int32_t kStateBytes = 20;
// 1048576 bytes, the limit for both the configuration reply and the token reply.
constexpr int32_t kMaxResponseBytes = 1 << 20;

bool is(const HostedException& e, const char* code) { return strcmp(e.getErrorCode(), code) == 0; }

// URL-safe Base64 of n random bytes; the bytes are wiped.
plat::SecureString randomText(int32_t n) {
  plat::MBuf bytes;
  // Marked before the buffer is filled, so the random bytes are never held in an unmarked one.
  bytes.setSecure(true);
  bytes.assign(0, nullptr, n);
  {
    crypto::RandomStream random;
    random.readBytes(bytes.data(), n);
  }
  return plat::SecureString(plat::base64Encode(static_cast<size_t>(n), bytes.data(), true));
}

// The S256 challenge hashes the verifier's text, not the random bytes behind it, because the
// provider repeats the hash over the code_verifier text it gets later. The 32-byte digest makes 43
// characters, not counting padding.
plat::String codeChallenge(const char* verifier) {
  plat::MBuf digest;
  crypto::shaDigest(256, strlen(verifier), verifier, digest);
  return plat::base64Encode(static_cast<size_t>(digest.size()), digest.data(), true);
}

// A query or form of percent-encoded pairs, written into a wiped buffer.
class SecureForm {
 public:
  // first goes before the first pair: '?' starts a query, '&' extends one, and 0 writes nothing,
  // as a form body needs.
  explicit SecureForm(char first) : first_(first) {}
  SecureForm& add(const char* name, const char* value) {
    // The old count is tested, so only the first pair gets first_. With '?' the pairs a=1 and b=2
    // give "?a=1&b=2"; with 0 they give "a=1&b=2".
    const char sep[2] = {count_++ ? '&' : first_, 0};
    if (sep[0]) text_.append(sep);
    text_.append(name);
    text_.append("=");
    // Only the value is encoded, so names must need no encoding. A null value is written as an
    // empty one.
    plat::SecureString encoded(plat::percentEncode(value ? value : ""));
    text_.append(encoded.c_str());
    return *this;
  }
  // Appends raw text (the part before the query).
  void raw(const char* s) { text_.append(s); }
  // The buffer belongs to text_, so the form must stay alive while the result is in use.
  plat::MBuf& finish() { return text_.finish(); }

 private:
  SecureText text_;
  int count_ = 0;
  char first_;
};

// One parameter of a fragment or query ("a=1&b=2"), percent-decoded; null
// when absent.
plat::SecureString param(const char* part, const char* name) {
  const size_t nameLen = strlen(name);
  const char* p = part;
  while (p && *p) {
    const char* end = strchr(p, '&');
    const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    // The name must start the pair and be followed by "=", so "state" matches neither "mystate=1"
    // nor "states=1". The length test keeps p[nameLen] inside this pair. The first match wins.
    if (len > nameLen && strncmp(p, name, nameLen) == 0 && p[nameLen] == '=') {
      plat::SecureString raw(plat::String(p + nameLen + 1, static_cast<int>(len - nameLen - 1)));
      return plat::SecureString(plat::percentDecode(raw.c_str(), true));
    }
    p = end ? end + 1 : nullptr;
  }
  return plat::SecureString();
}

// Texts of equal length are compared to the end, so the time taken does not tell where they
// differ. Null matches nothing, not even null, so once state_ has been reset a repeated redirect
// is refused.
bool sameSecret(const char* a, const char* b) {
  if (!a || !b) return false;
  const size_t n = strlen(a);
  if (n != strlen(b)) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads the claims from the token's payload part. A token carries no content type, so the JSON one
// is supplied for parseJsonBody(). An unreadable payload throws, which requestComplete() catches.
plat::SharedPtr<plat::JsonObject> jwtClaims(const char* token) {
  crypto::Jwt jwt;
  jwt.parse(token);
  plat::MBuf payload;
  payload.setSecure(true);
  if (!jwt.payload() || !plat::base64Decode(jwt.payload(), payload))
    throw plat::Exception("The ID token cannot be read");
  return parseJsonBody(payload, "application/json");
}

}  // namespace

plat::StringParameter& oidcOrgIdentifierParam() { return oidcOrgIdentifier; }
plat::IntParameter& oidcTimeoutParam() { return oidcTimeout; }

SignInSso::Callback::~Callback() = default;

SignInSso::SignInSso(SignInOperations& ops, bool readUserAfterSignIn, const char* urlScheme,
                     std::unique_ptr<http::HttpClient> http, const plat::Clock* clock)
    : ops_(ops),
      readUserAfterSignIn_(readUserAfterSignIn),
      http_(std::move(http)),
      retryTimer_(this),
      timeoutTimer_(this),
      lookupRetryTimer_(this),
      backoff_(clock),
      clock_(clock),
      scheme_(urlScheme) {
  if (!http_) http_ = http::createHttpClient(std::unique_ptr<ssl::SslCertLookup>());
  ops_.setSsoCallback(this);
}

// ops_ must still be alive here. Clearing its callback keeps a later lookup result from reaching a
// deleted object.
SignInSso::~SignInSso() {
  request_.reset();
  ops_.setSsoCallback(nullptr);
}

// Takes over from a refresh waiting to retry, hence the cancelled timer. login may be an e-mail
// address or an organization identifier, as byEmail tells.
void SignInSso::start(const char* login, bool byEmail) {
  flow_ = SIGN_IN;
  lookupRetryTimer_.cancel();
  if (!login || !*login) return;
  login_ = plat::String(login);
  lookup(login, byEmail);
}

// A configured organization identifier is preferred to the e-mail address. The address is kept in
// either case, for the retry timer to start again with.
void SignInSso::refresh(const char* email) {
  PLAT_ASSERT(email);
  email_ = plat::String(email);
  flow_ = REFRESH;
  const plat::String org = orgIdentifier();
  if (org.length())
    lookup(org.c_str(), false);
  else
    lookup(email, true);
}

void SignInSso::lookup(const char* value, bool byEmail) {
  ops_.lookupIdentityProvider(value, byEmail);
}

void SignInSso::ssoProviderFound(const char* issuerUri) {
  // A lookup that succeeds ends the run of failures, so the next one starts with the full number
  // of retries and the shortest delay.
  lookupRetries_ = 0;
  backoff_.reset();
  vlog.info("retrieving SSO provider config...");
  std::string url = issuerUri;
  if (url.empty() || url.back() != '/') url += "/";
  // readResponse() knows the configuration reply by this path in the request's URL, so the two
  // must change together.
  url += ".well-known/openid-configuration";
  request_.reset(http_->createRequest("GET", url.c_str()));
  request_->setMaxSize(kMaxResponseBytes);
  request_->start(this);
}

void SignInSso::authReady() {
  if (flow_ == SIGN_IN)
    authenticate();
  else if (flow_ == REFRESH)
    requestRefresh();
}

// offline_access is what asks the provider for a refresh token, which readResponse() requires in
// the token reply.
plat::String SignInSso::scope() const {
  std::string s = "openid email ";
  s += ops_.scopes();
  s += " offline_access profile";
  return plat::String(s.c_str());
}

// The authorization request and the code exchange must send the same URI, as OAuth has the
// provider compare them, so both build it here. For "OKTA", compared with case, the browser
// returns by way of a portal page that is given the application's own URI in sso_uri; other types
// return straight to that URI.
plat::String SignInSso::redirectUri(const char* scheme, const char* providerType) {
  std::string uri;
  if (providerType && strcmp(providerType, "OKTA") == 0) {
    plat::ConfigParameter* portal = plat::Configuration::global()->find("_PortalUri");
    plat::String portalUri = portal ? portal->getValueStr() : plat::String("");
    uri = std::string(portalUri.c_str()) + "/sso_client_callback?sso_uri=" + scheme +
          "://localhost/login";
  } else {
    uri = std::string(scheme) + "://localhost/login";
  }
  return plat::String(uri.c_str());
}

// Also run by the retry timer. Each attempt makes new secrets, so a late redirect from an earlier
// attempt fails the state check. Only the challenge goes into the URL; the verifier is held back
// until the code exchange.
void SignInSso::authenticate() {
  vlog.info("Authenticating user via SSO...");
  if (callback_) callback_->ssoAuthStarting();
  verifier_ = randomText(kVerifierBytes);
  state_ = randomText(kStateBytes);
  nonce_ = randomText(kStateBytes);
  const plat::String challenge = codeChallenge(verifier_.c_str());

  // The endpoint may carry a query of its own.
  SecureForm params(strchr(authEndpoint_.c_str(), '?') ? '&' : '?');
  // Raw text does not count as a pair, so the first add() below still writes the separator chosen
  // above.
  params.raw(authEndpoint_.c_str());
  // "fragment" puts the answer after the "#", the only place continueSignIn() looks.
  params.add("response_type", "code").add("response_mode", "fragment");
  // login_ may be an organization identifier, which is no use as a hint, so only a text with "@"
  // is sent.
  if (strchr(login_.c_str(), '@')) params.add("login_hint", login_.c_str());
  params.add("nonce", nonce_.c_str());
  if (*ops_.clientId()) params.add("client_id", ops_.clientId());
  params.add("code_challenge", challenge.c_str())
      .add("code_challenge_method", "S256")
      .add("redirect_uri", redirectUri(scheme_.c_str(), ops_.providerType()).c_str())
      .add("scope", scope().c_str())
      .add("state", state_.c_str());
  const plat::MBuf& url = params.finish();
  plat::SecureString full(
      plat::String(reinterpret_cast<const char*>(url.data()), static_cast<int>(url.size())));
  vlog.debug("Opening URL %s", maskedUrl(full.c_str()).c_str());
  if (callback_) callback_->ssoOpenUrl(full.c_str());
  // Limits the time the user spends in the browser; continueSignIn() and cancelTimeout() stop it.
  const int secs = oidcTimeout.getInt();
  if (secs != 0) timeoutTimer_.start(secs * 1000);
  ops_.setReadUserAfterSignIn(readUserAfterSignIn_);
}

// Tells the outcome by its return value; no callback is run from here, even when the provider
// reports an error.
int SignInSso::continueSignIn(const char* url) {
  vlog.debug("continueSignIn('%s')", maskedUrl(url).c_str());
  timeoutTimer_.cancel();
  const char* hash = url ? strchr(url, '#') : nullptr;
  const char* fragment = hash ? hash + 1 : "";
  plat::SecureString state = param(fragment, "state");
  // Checked before the error or the code is read, so a redirect that is not this attempt's starts
  // neither a token request nor a retry. A null URL or one without "#" has no state and ends here
  // too.
  if (!sameSecret(state.get(), state_.get())) {
    vlog.debug("SSO url handler state does not match");
    return kStateMismatch;
  }
  plat::SecureString error = param(fragment, "error");
  if (error.isNull()) {
    plat::SecureString code = param(fragment, "code");
    if (code.isNull()) {
      vlog.debug("SSO code not found");
      return kNoCode;
    }
    vlog.info("Sending SSO access token request...");
    SecureForm form(0);
    // The verifier shows that the code is redeemed by the one who asked for it: the provider
    // hashes it and compares the result with the challenge.
    form.add("client_id", ops_.clientId())
        .add("grant_type", "authorization_code")
        .add("code", code.c_str())
        .add("code_verifier", verifier_.c_str())
        .add("redirect_uri", redirectUri(scheme_.c_str(), ops_.providerType()).c_str())
        .add("scope", scope().c_str());
    sendTokenRequest(form.finish());
    // A redirect is good once.
    state_.reset();
    return kTokenRequestSent;
  }
  // These two OAuth errors are temporary, so authenticate() runs again after kRetryMs. Others are
  // returned to the caller.
  if (strcmp(error.c_str(), "temporarily_unavailable") == 0 ||
      strcmp(error.c_str(), "server_error") == 0) {
    vlog.debug("Error: %s - Retry sign in", error.c_str());
    retryTimer_.start(kRetryMs);
    return kRetrying;
  }
  plat::SecureString description = param(fragment, "error_description");
  std::string text = description.isNull() ? error.c_str() : description.c_str();
  // Only the first line is logged: "Denied\r\nTrace: 5" becomes "Denied".
  const size_t crlf = text.find("\r\n");
  if (crlf != std::string::npos) text.resize(crlf);
  vlog.error("Error: %s", text.c_str());
  return kProviderError;
}

void SignInSso::cancelTimeout() { timeoutTimer_.cancel(); }

void SignInSso::requestRefresh() {
  if (!*ops_.clientId()) {
    vlog.info("No client id");
    // Set before the callback, so that a flow started from within it is not overwritten.
    flow_ = IDLE;
    if (callback_) callback_->refreshSsoFailed();
    return;
  }
  plat::SecureString token = ops_.getRefreshToken();
  if (token.isNull() || !*token.c_str()) {
    vlog.info("No refresh token available");
    flow_ = IDLE;
    if (callback_) callback_->refreshSsoFailed();
    return;
  }
  vlog.info("Refreshing user via SSO...");
  SecureForm form(0);
  form.add("client_id", ops_.clientId())
      .add("grant_type", "refresh_token")
      .add("refresh_token", token.c_str())
      .add("scope", scope().c_str());
  sendTokenRequest(form.finish());
}

// Serves both the code exchange and the refresh; readResponse() tells the replies apart by flow_.
// An earlier request is dropped when request_ is replaced.
void SignInSso::sendTokenRequest(const plat::MBuf& form) {
  request_.reset(http_->createRequest("POST", tokenEndpoint_.c_str()));
  request_->setMaxSize(kMaxResponseBytes);
  request_->setHeader("Date", http::formatHttpDate(plat::Clock::wall(clock_)).c_str());
  request_->setBody("application/x-www-form-urlencoded", form);
  request_->start(this);
  ops_.setReadUserAfterSignIn(readUserAfterSignIn_);
}

bool SignInSso::timerExpired(plat::Timer* timer) {
  if (timer == &retryTimer_) {
    authenticate();
  } else if (timer == &timeoutTimer_) {
    vlog.info("SSO sign in timed out");
    if (callback_) callback_->ssoTimedOut();
  } else if (timer == &lookupRetryTimer_ && flow_ == REFRESH) {
    // A copy, because refresh() assigns to email_ from the pointer it is given.
    const plat::String email = email_;
    refresh(email.c_str());
  }
  return false;
}

bool SignInSso::headersReceived(http::HttpRequest*, int32_t status) { return status == 200; }

// An unreadable ID token or a wrong nonce is thrown out of readResponse() and ends the flow here.
// authReady() runs inside it as well, so a failure to send the next request is caught too.
void SignInSso::requestComplete(http::HttpRequest* request) {
  try {
    readResponse(request);
  } catch (const plat::Exception& e) {
    vlog.error("Reading http response failed with error: %s", e.msg());
    flow_ = IDLE;
  }
}

void SignInSso::readResponse(http::HttpRequest* request) {
  const char* contentType = http::HttpRequest::getResponseHeader(request, "Content-Type");
  if (!contentType) {
    vlog.debug("httpSuccess: %s", "No content-type in response");
    return;
  }
  plat::SharedPtr<plat::MBuf> body = request->getResponseBody();
  plat::MBuf empty;
  const plat::MBuf& bytes = body ? *body : empty;
  if (strstr(request->getUrl(), ".well-known/openid-configuration")) {
    plat::SharedPtr<plat::JsonObject> json = parseJsonBody(bytes, contentType);
    // Both endpoints are read before either is stored, so if reading one throws, the earlier pair
    // stays whole.
    plat::String auth = jsonRequiredText(*json, "authorization_endpoint");
    plat::String token = jsonRequiredText(*json, "token_endpoint");
    authEndpoint_ = std::move(auth);
    tokenEndpoint_ = std::move(token);
    authReady();
    return;
  }
  // This reply carries tokens, unlike the configuration above, so its buffer is to be wiped.
  if (body) body->setSecure(true);
  plat::SharedPtr<plat::JsonObject> json = parseJsonBody(bytes, contentType);
  plat::SecureString idToken(jsonRequiredText(*json, "id_token"));
  plat::SharedPtr<plat::JsonObject> claims = jwtClaims(idToken.c_str());
  if (flow_ == SIGN_IN) {
    // Ties the ID token to this attempt's authorization request; a missing nonce is refused like a
    // wrong one. A refresh request sends no nonce, so none is checked there.
    plat::SharedPtr<plat::JsonValue> nonce = claims->find("nonce");
    if (!nonce || !sameSecret(nonce->asString().c_str(), nonce_.get()))
      throw plat::Exception("Nonce not matched");
    // The service gets the ID token here, although the parameter is called ssoAccessToken.
    ops_.createSsoSession(idToken.c_str());
  } else if (flow_ == REFRESH) {
    ops_.renewSsoSession(idToken.c_str());
  }
  // The name is optional: without it the sign-in goes on and the login name is left as it was.
  if (plat::SharedPtr<plat::JsonValue> upn = claims->find("preferred_username")) {
    vlog.info("SSO sign in successful. preferred_username: %s", upn->asString().c_str());
    ops_.setLoginName(upn->asString().c_str());
  } else {
    vlog.info("SSO sign in failed to get upn");
  }
  plat::SecureString refreshToken(jsonRequiredText(*json, "refresh_token"));
  ops_.setPendingRefreshToken(refreshToken.c_str());
  nonce_.reset();
  verifier_.reset();
  flow_ = IDLE;
}

// Reached by the configuration request and the token request alike. The operations are put back to
// IDLE because their other sign-in calls require it.
void SignInSso::requestFailed(http::HttpRequest*, const plat::Exception& error) {
  vlog.error("Request failed: %s", error.msg());
  ops_.resetState();
  flow_ = IDLE;
  if (callback_) callback_->accessTokenRequestFailed(error);
}

// The order of the tests matters: service trouble is sorted out first, then an identifier set by
// policy, and only after these may the identifier be blanked or removed.
void SignInSso::signInSsoIdPFailed(const HostedException& error) {
  if (flow_ == IDLE) {
    vlog.error("SSO provider lookup failed with no sign-in under way");
    return;
  }
  // These errors say nothing about the identifier, so it is kept.
  if (is(error, "Network") || is(error, "HTTPInternalServerError") ||
      is(error, "HTTPServiceUnavailable")) {
    if (callback_) callback_->ssoSignInFailed(error);
    return;
  }
  // A policy's value is not the user's to change, so it is reported and left in place.
  if (isOrgIdentifierFromPolicy()) {
    vlog.error("OIDC identifier set to invalid value '%s' by policy", orgIdentifier().c_str());
    flow_ = IDLE;
    if (callback_) callback_->ssoPolicyIdInvalid();
    return;
  }
  // For the log only: "Lookup: not found" gives "not found", and a message without a colon gives
  // an empty reason.
  const char* colon = strchr(error.msg(), ':');
  const char* reason = colon ? colon + 1 : "";
  while (*reason == ' ' || *reason == '\t') reason++;
  vlog.debug("signInSsoIdPFailed, flow=%d, reason=%s", static_cast<int>(flow_), reason);
  if (flow_ == SIGN_IN) {
    flow_ = IDLE;
    // Called before the identifier is blanked, so orgIdentifier() still returns the rejected value
    // inside the callback.
    if (callback_) callback_->ssoSignInFailed(error);
    setOrgIdentifier("");
    return;
  }
  if (is(error, "HTTPNotFound")) {
    flow_ = IDLE;
    clearOrgIdentifier();
    if (callback_) callback_->ssoOrgIdRemoved();
    return;
  }
  // Retried with the cloud back-off, within a bound, so that a failing
  // service does not get a storm of lookups.
  if (lookupRetries_ >= kMaxRefreshLookupRetries) {
    // The count holds the retries, so one is added for the first attempt. With a bound of 3, the
    // fourth failure in a row gives up and logs 4.
    vlog.error("SSO provider lookup failed %d times, giving up", lookupRetries_ + 1);
    lookupRetries_ = 0;
    backoff_.reset();
    flow_ = IDLE;
    if (callback_) callback_->refreshSsoFailed();
    return;
  }
  lookupRetries_++;
  lookupRetryTimer_.start(backoff_.next(kMaxRefreshLookupDelaySecs) * 1000);
}

// Null is stored as an empty text. A failed save is only logged.
void SignInSso::setOrgIdentifier(const char* id) {
  try {
    oidcOrgIdentifier.setParam(id ? id : "", plat::kPriorityPreference);
    if (qvutil::ConfigStoreFile* store = qvutil::ConfigStoreFile::instance())
      store->saveParam(&oidcOrgIdentifier);
  } catch (const plat::Exception& e) {
    vlog.error("Cannot save %s: %s", oidcOrgIdentifier.getName(), e.msg());
  }
}

// Unlike setOrgIdentifier(""), this leaves no explicit empty value behind: the stored entry is
// removed, then the value in memory is unset at the priority it was set with. The second step runs
// even if the first fails.
void SignInSso::clearOrgIdentifier() {
  try {
    if (qvutil::ConfigStoreFile* store = qvutil::ConfigStoreFile::instance())
      store->removeParam(&oidcOrgIdentifier);
  } catch (const plat::Exception& e) {
    vlog.error("Cannot remove %s: %s", oidcOrgIdentifier.getName(), e.msg());
  }
  const int priority = oidcOrgIdentifier.getPriority();
  if (priority != plat::kPriorityDefault) oidcOrgIdentifier.unset(priority);
}

plat::String SignInSso::orgIdentifier() { return oidcOrgIdentifier.getValueStr(); }

bool SignInSso::isOrgIdentifierFromPolicy() {
  return orgIdentifier().length() != 0 && oidcOrgIdentifier.getPriority() >= plat::kPriorityPolicy;
}

// False only when a policy sets an empty identifier. An empty one at a lower priority, or a
// policy's "abc", is usable.
bool SignInSso::isOrgIdentifierUsable() {
  return !(oidcOrgIdentifier.getPriority() >= plat::kPriorityPolicy &&
           orgIdentifier().length() == 0);
}

// Keeps the names and hides the values, so that codes and states stay out of the log:
// "x?a=1&b=2#state=3" becomes "x?a=...&b=...#state=...". A further "=" inside a value is dropped
// with it, and text before the first "?" or "#" is kept as it is.
plat::String SignInSso::maskedUrl(const char* url) {
  if (!url) return plat::String("");
  std::string out;
  bool inValue = false;
  bool inParams = false;
  for (const char* p = url; *p; p++) {
    const char c = *p;
    if (c == '?' || c == '#') {
      inParams = true;
      inValue = false;
      out += c;
    } else if (inParams && c == '&') {
      inValue = false;
      out += c;
    } else if (inParams && c == '=' && !inValue) {
      inValue = true;
      out += "=...";
    } else if (!inValue) {
      out += c;
    }
  }
  return plat::String(out.c_str());
}

// scheme has to be the one given to SignInSso, since redirectUri() builds the browser's return URI
// from it. The registration is held for as long as this object lives.
SignInSsoUrlHandler::SignInSsoUrlHandler(const char* scheme, const char* exePath) {
  vlog.info("Installing SSO URL handler");
  // The browser hands the redirect to a new "qtmconnect -uri URL", which
  // passes it on to the running address book.
  registration_ = std::make_unique<os::UrlHandlerRegistration>(scheme, true, exePath, "-uri");
}

SignInSsoUrlHandler::~SignInSsoUrlHandler() {
  vlog.info("Removing SSO URL handler");
  registration_.reset();
}

}  // namespace hostedremoteaccess
