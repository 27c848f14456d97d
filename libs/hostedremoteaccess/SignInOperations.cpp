#include "hostedremoteaccess/SignInOperations.h"

#include <cstring>
#include <string>

#include "hosted/HostedException.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/JsonMembers.h"
#include "hostedremoteaccess/SecureText.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "plat/PercentEncoding.h"

namespace hostedremoteaccess {

using hosted::HostedException;

namespace {

plat::LogSrc vlog("SignInOperations");

plat::BoolParameter sendVerificationEmail("_SendVerificationEmail",
                                          "Send a verification email during user registration",
                                          true, true);
plat::StringParameter oidcIdentityProviderUrl("OidcIdentityProviderUrl", "", "");

constexpr const char* kAuth = "/authentication/1.1";

bool is(const HostedException& e, const char* code) { return strcmp(e.getErrorCode(), code) == 0; }

bool isAuthStatus(const HostedException& e) {
  return is(e, "HTTPUnauthorized") || is(e, "HTTPForbidden");
}

const char* orNull(const char* text) { return text ? text : "<null>"; }

plat::SecureString secureCopy(const char* text) {
  return text ? plat::SecureString(plat::String(text)) : plat::SecureString();
}

// A JSON body written straight into a wiped buffer: no copy of a password,
// token or code is left in memory that is freed unwiped.
class SecureJson {
 public:
  SecureJson& open() { return raw("{"); }
  SecureJson& close() {
    needComma_ = true;
    return raw("}");
  }
  SecureJson& key(const char* name) {
    comma();
    string(name);
    needComma_ = false;
    return raw(":");
  }
  SecureJson& text(const char* name, const char* value) {
    key(name);
    string(value);
    needComma_ = true;
    return *this;
  }
  SecureJson& boolean(const char* name, bool value) {
    key(name);
    raw(value ? "true" : "false");
    needComma_ = true;
    return *this;
  }
  SecureJson& texts(const char* name, std::initializer_list<const char*> values) {
    key(name);
    raw("[");
    bool first = true;
    for (const char* v : values) {
      if (!v) continue;
      if (!first) raw(",");
      string(v);
      first = false;
    }
    raw("]");
    needComma_ = true;
    return *this;
  }
  // A value that holds no secret, already in JSON.
  SecureJson& value(const char* name, const plat::JsonValue& v) {
    key(name);
    plat::String t = plat::JsonValue::toString(v);
    raw(t.c_str());
    needComma_ = true;
    return *this;
  }
  SecureJson& openObject(const char* name) {
    key(name);
    needComma_ = false;
    return raw("{");
  }

 private:
  void comma() {
    if (needComma_) raw(",");
  }
  SecureJson& raw(const char* s) {
    append(s, strlen(s));
    if (strcmp(s, "{") == 0) needComma_ = false;
    return *this;
  }
  void string(const char* s) {
    append("\"", 1);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++) {
      char esc[8];
      if (*p == '"' || *p == '\\') {
        esc[0] = '\\';
        esc[1] = static_cast<char>(*p);
        append(esc, 2);
      } else if (*p < 0x20) {
        static const char hex[] = "0123456789abcdef";
        memcpy(esc, "\\u00", 4);
        esc[4] = hex[*p >> 4];
        esc[5] = hex[*p & 15];
        append(esc, 6);
      } else {
        append(reinterpret_cast<const char*>(p), 1);
      }
    }
    append("\"", 1);
  }
  void append(const char* s, size_t n) { text_.append(s, n); }

 public:
  // The body as sent: exactly the bytes written.
  plat::MBuf& finish() { return text_.finish(); }

 private:
  SecureText text_;
  bool needComma_ = false;
};

// The description of this client that every sign-in sends.
void addClientDescription(SecureJson& json, const char* email, const plat::Uuid& deviceId,
                          const DeviceDescription& device, bool withFactors) {
  if (email) json.text("email", email);
  json.boolean("extended", true);
  if (withFactors) {
    const bool withDevice = deviceId != plat::Uuid();
    if (withDevice) json.text("deviceId", deviceId.toString(true).c_str());
    json.texts("supportedFactors", {"TOTP", "BACKUP_CODES", withDevice ? "DEVICE_AUTH" : nullptr});
  }
  json.texts("scope", {"VIEWER"});
  json.openObject("metadata");
  json.text("name", device.name.c_str());
  json.text("appName", device.appName.c_str());
  if (*device.machineName.c_str()) json.text("machineName", device.machineName.c_str());
  if (*device.deviceName.c_str()) json.text("deviceName", device.deviceName.c_str());
  if (*device.deviceForm.c_str()) json.text("deviceForm", device.deviceForm.c_str());
  if (*device.osName.c_str()) json.text("osName", device.osName.c_str());
  json.close();
}

const plat::Clock* loopClock() {
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->clock() : nullptr;
}

}  // namespace

plat::BoolParameter& sendVerificationEmailParam() { return sendVerificationEmail; }
plat::StringParameter& oidcIdentityProviderUrlParam() { return oidcIdentityProviderUrl; }

void SignInOpsCallback::accountLookedUp(const LookupResult&) {}
SignInOpsCallback::~SignInOpsCallback() = default;
SignInOpsSsoCallback::~SignInOpsSsoCallback() = default;

SignInOperations::SignInOperations(CCredentials& creds, SignInOpsCallback* callback,
                                   const DeviceDescription& device)
    : creds_(creds),
      callback_(callback),
      device_(device),
      pollTimer_(this),
      issuerUri_(oidcIdentityProviderUrl.get() ? oidcIdentityProviderUrl.get() : "") {}

SignInOperations::~SignInOperations() {
  pollTimer_.cancel();
  request_.reset();
  resend_.reset();
  // A session made for a sign-in that never finished is not left behind.
  dropPendingSession();
}

// Requests ------------------------------------------------------------------

std::unique_ptr<CapsCall> SignInOperations::makeCall(const char* path, const char* method,
                                                     const plat::MBuf* body, bool authenticated,
                                                     const char* token, const char* ifMatch) {
  CapsCaller* caller = creds_.caller();
  if (!caller) throw plat::Exception("No account service");
  CapsCallSpec spec;
  spec.service = 0;
  spec.path = path;
  spec.method = method;
  spec.callback = this;
  spec.body = body;
  if (authenticated) {
    spec.credPdr = &creds_;
    spec.requireCreds = true;
  } else if (token) {
    spec.bearerToken = token;
    spec.requireCreds = true;
  }
  if (ifMatch) spec.headers.emplace_back("If-Match", ifMatch);
  return caller->newCall(spec);
}

void SignInOperations::send(State state, const char* path, const char* method,
                            const plat::MBuf* body, bool authenticated, const char* token,
                            const char* ifMatch) {
  request_.reset();
  request_ = makeCall(path, method, body, authenticated, token, ifMatch);
  state_ = state;
  request_->start();
}

int64_t SignInOperations::clockOffsetOf(CapsCall* call) const {
  return clockOffsetFromDate(call->getResponseHeader("Date"), loopClock());
}

// Operations ----------------------------------------------------------------

void SignInOperations::lookup(const char* email) {
  PLAT_ASSERTF(state_ == IDLE, "lookup: bad state %d", static_cast<int>(state_));
  vlog.info("Getting type of account for email '%s'...", email);
  std::string path = std::string(kAuth) + "/credentials?" + plat::percentEncode("email").c_str() +
                     "=" + plat::percentEncode(email).c_str();
  send(LOOKING_UP, path.c_str(), "GET", nullptr, false);
}

void SignInOperations::signIn(const char* email, const char* password, bool readUserAfterSignIn,
                              const plat::Uuid& deviceId) {
  PLAT_ASSERTF(state_ == IDLE, "signIn: bad state %d", static_cast<int>(state_));
  vlog.info("Authenticating user (%s)...", email);
  pending_.clear();
  pending_.email = plat::String(email);
  readUserAfterSignIn_ = readUserAfterSignIn;
  SecureJson json;
  json.open();
  addClientDescription(json, email, deviceId, device_, true);
  json.text("password", password);
  json.close();
  send(AUTHENTICATING, "/authentication/1.1/sessions", "POST", &json.finish(), false);
}

void SignInOperations::signInWithPartialToken(const char* partialToken,
                                              const plat::Uuid& deviceId) {
  PLAT_ASSERTF(state_ == IDLE, "signInWithPartialToken: bad state %d", static_cast<int>(state_));
  pending_.clear();
  readUserAfterSignIn_ = true;
  SecureJson json;
  json.open();
  json.text("partialToken", partialToken);
  addClientDescription(json, nullptr, deviceId, device_, true);
  json.close();
  send(PARTIAL_TOKEN_SIGN_IN, "/authentication/1.1/sessions", "POST", &json.finish(), false);
}

void SignInOperations::lookupIdentityProvider(const char* value, bool byEmail) {
  vlog.info("Requesting SSO information with %s '%s' ...", byEmail ? "email" : "slug", value);
  if (CapsCaller* caller = creds_.caller()) caller->forgetServiceAddress(0);
  std::string path = std::string(kAuth) +
                     (byEmail ? "/identityProvidersByEmail/" : "/identityProvidersBySlug/") +
                     plat::percentEncode(value).c_str();
  send(FINDING_IDP, path.c_str(), "GET", nullptr, false);
}

void SignInOperations::createSsoSession(const char* ssoAccessToken) {
  vlog.info("Creating SSO session...");
  readUserAfterSignIn_ = true;
  SecureJson json;
  json.open();
  addClientDescription(json, nullptr, plat::Uuid(), device_, false);
  json.text("ssoAccessToken", ssoAccessToken);
  json.close();
  send(SSO_AUTHENTICATING, "/authentication/1.1/sessions", "POST", &json.finish(), false);
}

void SignInOperations::renewSsoSession(const char* ssoAccessToken) {
  vlog.info("Renewing SSO session...");
  readUserAfterSignIn_ = true;
  SecureJson json;
  json.open();
  json.text("ssoAccessToken", ssoAccessToken);
  json.close();
  send(RENEWING_SSO, "/authentication/1.1/sessions/me", "POST", &json.finish(), true);
}

void SignInOperations::readUser() {
  PLAT_ASSERTF(state_ == IDLE, "readUser: bad state %d", static_cast<int>(state_));
  vlog.info("Reading user data...");
  send(READING_USER, "/authentication/1.1/credentials/me", "GET", nullptr, true);
}

void SignInOperations::acceptTerms(const char* userId) {
  PLAT_ASSERTF(state_ == IDLE, "acceptTerms: bad state %d", static_cast<int>(state_));
  vlog.info("Accepting terms...");
  SecureJson json;
  json.open();
  json.text("product", "enterprise");
  json.close();
  std::string path = std::string(kAuth) + "/credentials/" + userId + "/acceptTerms";
  send(ACCEPTING_TERMS, path.c_str(), "POST", &json.finish(), true);
}

void SignInOperations::updateSettings(const UserData& user) {
  PLAT_ASSERTF(state_ == IDLE, "updateSettings: bad state %d", static_cast<int>(state_));
  vlog.info("Updating account settings...");
  SecureJson json;
  json.open();
  if (user.contactData) json.value("contactData", *user.contactData);
  if (user.settings) json.value("settings", *user.settings);
  json.close();
  std::string path = std::string(kAuth) + "/credentials/" + user.id.c_str() + "/details";
  send(UPDATING_SETTINGS, path.c_str(), "PUT", &json.finish(), true, nullptr, user.etag.get());
}

void SignInOperations::signUp(const UserData& user, const char* password) {
  PLAT_ASSERTF(state_ == IDLE, "signUp: bad state %d", static_cast<int>(state_));
  vlog.info("Registering account for '%s'...", user.email.c_str());
  pending_.clear();
  pending_.email = plat::String(user.email.c_str());
  signUpPassword_ = secureCopy(password);
  SecureJson json;
  json.open();
  json.text("email", user.email.c_str());
  json.text("password", password);
  json.text("product", "enterprise");
  if (user.contactData) json.value("contactData", *user.contactData);
  if (user.settings) json.value("settings", *user.settings);
  if (!static_cast<bool>(sendVerificationEmail)) json.boolean("sendVerificationEmail", false);
  json.close();
  send(SIGNING_UP, "/authentication/1.1/credentials", "POST", &json.finish(), false);
}

void SignInOperations::signOut() {
  PLAT_ASSERTF(state_ == IDLE, "signOut: bad state %d", static_cast<int>(state_));
  plat::SecureString token;
  if (creds_.getToken(token))
    creds_.deleteMySession(token.get());
  else
    vlog.info("signOut: no auth token");
  creds_.wipe(false);
  loginName_ = plat::String("");
  displayName_ = plat::String("");
  vlog.info("Signed out");
}

void SignInOperations::signInContinue(const char* email, const char* preAuthToken,
                                      const SecondFactorRequest::Factor& factor, const char* code,
                                      bool readUserAfterSignIn, const plat::Uuid& deviceId) {
  PLAT_ASSERTF(state_ == IDLE, "signInContinue: bad state %d", static_cast<int>(state_));
  const plat::String remembered = factorEmail_;
  pending_.clear();
  if (email) pending_.email = plat::String(email);
  readUserAfterSignIn_ = readUserAfterSignIn;
  if (factor.type == SecondFactorRequest::Factor::DEVICE_AUTH) {
    vlog.info("Sending device-authorization message...");
    SecureJson json;
    json.open();
    json.text("preAuthenticatedToken", preAuthToken);
    json.close();
    std::string path = std::string(kAuth) + "/credentials/me/secondFactors/" +
                       plat::percentEncode(factor.id.c_str()).c_str() + "/send";
    factorEmail_ = plat::String(email ? email : factor.emailAddress.c_str());
    preAuthToken_ = secureCopy(preAuthToken);
    factor_ = factor;
    deviceId_ = deviceId;
    send(SENDING_DEVICE_AUTH, path.c_str(), "POST", &json.finish(), false);
    return;
  }
  submitFactor(email ? email : remembered.get(), preAuthToken, factor, code, deviceId);
}

void SignInOperations::submitFactor(const char* email, const char* preAuthToken,
                                    const SecondFactorRequest::Factor& factor, const char* code,
                                    const plat::Uuid& deviceId) {
  vlog.info("Authenticating user's second factor (%s)...", orNull(email));
  SecureJson json;
  json.open();
  addClientDescription(json, email, deviceId, device_, true);
  json.text("preAuthenticatedToken", preAuthToken);
  json.openObject("secondFactor");
  json.text("id", factor.id.c_str());
  if (factor.type != SecondFactorRequest::Factor::DEVICE_AUTH) json.text("code", code ? code : "");
  json.close();
  json.close();
  send(AUTHENTICATING_FACTOR, "/authentication/1.1/sessions", "POST", &json.finish(), false);
}

void SignInOperations::resendDeviceAuth(const char* factorId, const char* preAuthToken) {
  if (resend_) return;
  vlog.info("Resending device-authorization message...");
  SecureJson json;
  json.open();
  json.text("preAuthenticatedToken", preAuthToken);
  json.close();
  std::string path = std::string(kAuth) + "/credentials/me/secondFactors/" +
                     plat::percentEncode(factorId).c_str() + "/send";
  resend_ = makeCall(path.c_str(), "POST", &json.finish(), false, nullptr, nullptr);
  resend_->start();
}

void SignInOperations::cancel() {
  request_.reset();
  pollTimer_.cancel();
  state_ = IDLE;
  forgetPreAuth();
  dropPendingSession();
}

void SignInOperations::dropPendingSession() {
  if (pending_.sessionToken.isNull()) return;
  creds_.deleteMySession(pending_.sessionToken.get());
  pending_.clear();
}

void SignInOperations::forgetPreAuth() { preAuthToken_.reset(); }

void SignInOperations::setLoginName(const char* name) {
  if (strcmp(loginName_.c_str(), name ? name : "") != 0) loginName_ = plat::String(name);
}

void SignInOperations::setDisplayName(const char* name) {
  if (strcmp(displayName_.c_str(), name ? name : "") != 0) displayName_ = plat::String(name);
}

plat::SecureString SignInOperations::getRefreshToken() {
  return secureCopy(creds_.get().refreshToken.get());
}

bool SignInOperations::isValidSlug(const char* slug) {
  const size_t n = slug ? strlen(slug) : 0;
  if (n < 3 || n > 30) return false;
  for (size_t i = 0; i < n; i++) {
    const char c = slug[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  }
  return true;
}

bool SignInOperations::isValidEmail(const char* email) {
  if (!email) return false;
  const char* at = strrchr(email, '@');
  if (!at || at == email) return false;
  return strchr(at, '.') != nullptr;
}

// Answers -------------------------------------------------------------------

bool SignInOperations::isSuccessStatus(CapsCall* call, int32_t status) {
  if (call == resend_.get()) return status >= 200 && status <= 204;
  if (status == 200 || status == 201) return true;
  if (status == 202)
    return state_ == AUTHENTICATING || state_ == AUTHENTICATING_FACTOR ||
           state_ == PARTIAL_TOKEN_SIGN_IN;
  if (status == 204)
    return state_ == SENDING_DEVICE_AUTH || state_ == UPDATING_SETTINGS ||
           state_ == ACCEPTING_TERMS || state_ == RENEWING_SSO;
  return false;
}

void SignInOperations::requestComplete(CapsCall* call, const plat::MBuf& body,
                                       const char* contentType) {
  if (call == resend_.get()) {
    vlog.info("Completed resending device-authorization email");
    resend_.reset();
    return;
  }
  // The call holds body and type: it goes when the answer has been handled.
  std::unique_ptr<CapsCall> done = std::move(request_);
  const State s = state_;
  state_ = IDLE;
  if (s == IDLE || s == WAITING_TO_POLL || s > PARTIAL_TOKEN_SIGN_IN) return;
  try {
    handleReply(s, call, body, contentType);
  } catch (const plat::Exception& e) {
    if (s == READING_NEW_USER) dropPendingSession();
    // A renewal's token is the account's own session: forgotten here, never
    // deleted.
    if (s == READING_RENEWED_USER) pending_.clear();
    HostedException error(HostedException::Application, "JSON", e.msg());
    vlog.error("Error processing response: %s", e.msg());
    report(error);
  }
}

void SignInOperations::handleReply(State s, CapsCall* call, const plat::MBuf& body,
                                   const char* contentType) {
  switch (s) {
    case LOOKING_UP: {
      plat::SharedPtr<plat::JsonObject> json = parseJsonBody(body, contentType);
      plat::SharedPtr<plat::JsonArray> users = json->getArray("users");
      plat::JsonObject& first = users->get(0)->asObject();
      LookupResult result;
      result.id = jsonRequiredText(first, "id");
      if (plat::SharedPtr<plat::JsonValue> v = first.find("partiallySignedUp"))
        result.partiallySignedUp = v->asBool().value();
      if (plat::SharedPtr<plat::JsonValue> v = first.find("products"))
        result.products = v->asArray().toStringSet();
      vlog.info("Looked up account, is %s", result.partiallySignedUp ? "dormant"
                                            : result.products.count(plat::String("enterprise"))
                                                ? "Tolmar Rezuroz"
                                                : "(another product)");
      callback_->accountLookedUp(result);
      return;
    }
    case AUTHENTICATING:
    case SSO_AUTHENTICATING:
    case AUTHENTICATING_FACTOR:
    case PARTIAL_TOKEN_SIGN_IN:
      if (call->httpStatus() == 202) {
        secondFactors(s, call, body, contentType);
        return;
      }
      signedIn(s, call, body, contentType);
      return;
    case RENEWING_SSO: {
      // A provider that rotates its refresh tokens gave single sign-on a new
      // one with this renewal; the stored one is spent.
      plat::SecureString fresh = std::move(pending_.refreshToken);
      pending_.clear();
      pending_.session = creds_.get().session;
      pending_.setRefreshToken(fresh.isNull() ? creds_.get().refreshToken.get() : fresh.get());
      plat::String token = CCredentials::tokenFromResponse(call);
      pending_.sessionToken = plat::SecureString(std::move(token));
      vlog.info("Refresh credentials...");
      send(READING_RENEWED_USER, "/authentication/1.1/credentials/me", "GET", nullptr, false,
           pending_.sessionToken.get());
      return;
    }
    case READING_NEW_USER:
    case READING_USER:
    case READING_RENEWED_USER:
      readUserRecord(s, call, body, contentType);
      return;
    case SIGNING_UP: {
      vlog.info("Signed up");
      plat::SecureString password = std::move(signUpPassword_);
      const plat::String email = pending_.email;
      signIn(email.c_str(), password.c_str(), false, plat::Uuid());
      return;
    }
    case UPDATING_SETTINGS:
      vlog.info("Updated user settings");
      callback_->signInSucceeded(nullptr, nullptr, 0);
      return;
    case ACCEPTING_TERMS:
      vlog.info("Accepted terms");
      creds_.clearRequiresTerms();
      callback_->signInSucceeded(nullptr, nullptr, 0);
      return;
    case FINDING_IDP: {
      plat::SharedPtr<plat::JsonObject> json = parseJsonBody(body, contentType);
      plat::String issuer = jsonRequiredText(*json, "issuerUri");
      plat::String type = jsonRequiredText(*json, "type");
      plat::String clientId = jsonRequiredText(*json, "clientId");
      std::string scopes;
      if (plat::SharedPtr<plat::JsonValue> v = json->find("scopes"))
        for (const plat::String& scope : v->asArray().toStrings())
          scopes += (scopes.empty() ? "" : " ") + std::string(scope.c_str());
      plat::StringSet products;
      if (plat::SharedPtr<plat::JsonValue> v = json->find("products"))
        products = v->asArray().toStringSet();
      issuerUri_ = std::move(issuer);
      providerType_ = std::move(type);
      clientId_ = std::move(clientId);
      scopes_ = plat::String(scopes.c_str());
      providerProducts_ = std::move(products);
      callback_->identityProviderFound();
      if (ssoCallback_) ssoCallback_->ssoProviderFound(issuerUri_.c_str());
      return;
    }
    case SENDING_DEVICE_AUTH:
      vlog.info("Sent device-authorization message");
      pollTimer_.start(kPollMs);
      state_ = WAITING_TO_POLL;
      return;
    case POLLING:
      devicePolled(call, body, contentType);
      return;
    default:
      return;
  }
}

void SignInOperations::signedIn(State, CapsCall* call, const plat::MBuf& body,
                                const char* contentType) {
  vlog.info("Authenticated user successfully");
  plat::SharedPtr<plat::JsonObject> json = parseJsonBody(body, contentType);
  plat::String id = jsonRequiredText(*json, "id");
  plat::String token = CCredentials::tokenFromResponse(call);
  pending_.session = std::move(id);
  pending_.sessionToken = plat::SecureString(std::move(token));
  if (!readUserAfterSignIn_) {
    CredentialsRecord record = pending_;
    pending_.clear();
    creds_.setSession(record, true);
    callback_->signInSucceeded(nullptr, nullptr, 0);
    return;
  }
  vlog.info("Reading user data...");
  send(READING_NEW_USER, "/authentication/1.1/credentials/me", "GET", nullptr, false,
       pending_.sessionToken.get());
}

void SignInOperations::readUserRecord(State s, CapsCall* call, const plat::MBuf& body,
                                      const char* contentType) {
  plat::SharedPtr<plat::JsonObject> json = parseJsonBody(body, contentType);
  UserData user = UserData::fromJson(*json, call->getResponseHeader("ETag"), loginName_.get(),
                                     displayName_.get());
  vlog.info("User data read");
  CredentialsRecord record;
  record.email = plat::String(user.email.c_str());
  plat::String first = user.firstName();
  plat::String last = user.lastName();
  if (first) record.firstName = std::move(first);
  if (last) record.lastName = std::move(last);
  record.sessionToken = secureCopy(pending_.sessionToken.get());
  record.session = pending_.session;
  const plat::String enterprise("enterprise");
  record.requiresTerms = !user.products.count(enterprise) && !providerProducts_.count(enterprise);
  record.setRefreshToken(pending_.refreshToken.get());
  if (s == READING_NEW_USER) {
    pending_.clear();
    creds_.setSession(record, true);
  } else if (s == READING_RENEWED_USER) {
    pending_.clear();
    creds_.setSession(record, false);
  }
  const int64_t offset = clockOffsetOf(call);
  creds_.clockOffset = offset;
  callback_->signInSucceeded(&user, &providerProducts_, offset);
}

void SignInOperations::secondFactors(State s, CapsCall* call, const plat::MBuf& body,
                                     const char* contentType) {
  vlog.info("Authenticated %s, additional factor required...",
            s == AUTHENTICATING ? "password" : "second factor");
  plat::SharedPtr<plat::JsonObject> json = parseJsonBody(body, contentType);
  SecondFactorRequest request = SecondFactorRequest::fromJson(*json, clockOffsetOf(call));
  if (request.factors.empty()) {
    vlog.error("No supported second factors!");
    report(CCredentialsException("AUTHUnsupportedSecondFactors"));
    return;
  }
  callback_->secondFactorsRequired(request);
}

bool SignInOperations::timerExpired(plat::Timer*) {
  if (state_ != WAITING_TO_POLL) return false;
  state_ = IDLE;
  vlog.info("Querying factor state...");
  try {
    send(POLLING, "/authentication/1.1/credentials/me/devices/me/status", "GET", nullptr, false,
         preAuthToken_.get());
  } catch (const plat::Exception& e) {
    vlog.error("Error sending poll: %s", e.msg());
    state_ = IDLE;
    report(HostedException(HostedException::Application, "GeneralError", e.msg()));
  }
  return false;
}

void SignInOperations::devicePolled(CapsCall* call, const plat::MBuf& body,
                                    const char* contentType) {
  plat::SharedPtr<plat::JsonObject> json = parseJsonBody(body, contentType);
  plat::String state = jsonRequiredText(*json, "state");
  vlog.info("Read device state: %s", state.c_str());
  if (strcmp(state.c_str(), "PREAUTH") == 0) {
    const int32_t ms =
        retryAfterMs(call->getResponseHeader("Retry-After"), clockOffsetOf(call), loopClock());
    pollTimer_.start(ms > kPollMs ? ms : kPollMs);
    state_ = WAITING_TO_POLL;
  } else if (strcmp(state.c_str(), "ACTIVE") == 0) {
    plat::SecureString token = std::move(preAuthToken_);
    const plat::String email = factorEmail_;
    const SecondFactorRequest::Factor factor = factor_;
    pending_.clear();
    if (email) pending_.email = email;
    submitFactor(email.get(), token.get(), factor, nullptr, deviceId_);
  } else {
    forgetPreAuth();
    report(CCredentialsException("AUTHTimedOut"));
  }
}

void SignInOperations::requestFailed(CapsCall* call, const HostedException& error) {
  if (call == resend_.get()) {
    vlog.info("Failed to resend device-authorization email: %s", error.msg());
    resend_.reset();
    return;
  }
  std::unique_ptr<CapsCall> done = std::move(request_);
  const State s = state_;
  state_ = IDLE;
  failed(s, call, error);
}

void SignInOperations::failed(State s, CapsCall* call, const HostedException& error) {
  const plat::MBuf& body = call->responseBody();
  const char* type = call->getResponseHeader("Content-Type");
  const plat::StringSet codes =
      call->httpStatus() > 0 ? parseErrorCodes(body, type) : plat::StringSet();
  const plat::StringSet fields = getBadRequestFields(error, body, type);
  auto hasCode = [&](const char* c) { return codes.count(plat::String(c)) > 0; };
  auto hasField = [&](const char* f) { return fields.count(plat::String(f)) > 0; };
  const bool authStatus = isAuthStatus(error);
  const bool conflict = is(error, "HTTPConflict");
  // The first matching row's code, or null: the error goes on as it is.
  const char* code = nullptr;

  switch (s) {
    case LOOKING_UP:
      if (is(error, "HTTPNoContent")) {
        vlog.info("No account exists");
        callback_->accountLookedUp(LookupResult());
        return;
      }
      if (is(error, "HTTPBadRequest")) code = "AUTHInvalidEmail";
      return fail("Error looking up account", error, code);
    case AUTHENTICATING:
      if (authStatus && hasCode("EmailNotFound"))
        code = "AUTHForbiddenEmail";
      else if (authStatus && hasCode("PasswordIncorrect"))
        code = "AUTHForbiddenPasswd";
      else if (authStatus && hasCode("UserDisabled"))
        code = "AUTHUserDisabled";
      else if (hasField("email"))
        code = "AUTHInvalidEmail";
      else if (hasField("password"))
        code = "AUTHInvalidPasswd";
      // The password of a registration is not kept past its sign-in.
      signUpPassword_.reset();
      return fail("Error authenticating user", error, code);
    case SSO_AUTHENTICATING:
      if (conflict && hasCode("EmailTaken")) code = "AUTHEmailTaken";
      return fail("Failed to sign in with SSO access token", error, code);
    case SIGNING_UP:
      signUpPassword_.reset();
      if (conflict && hasCode("EmailTaken"))
        code = "AUTHEmailTaken";
      else if (hasField("password"))
        code = "AUTHInvalidPasswd";
      return fail("Error registering account", error, code);
    case READING_NEW_USER:
    case READING_USER:
    case READING_RENEWED_USER:
      if (s == READING_NEW_USER) dropPendingSession();
      if (s == READING_RENEWED_USER) pending_.clear();
      return fail("Error reading user", error, nullptr);
    case UPDATING_SETTINGS:
    case ACCEPTING_TERMS:
      return fail("Error updating data", error, nullptr);
    case FINDING_IDP:
      vlog.error("Failed to get IdP for SSO");
      if (ssoCallback_) ssoCallback_->signInSsoIdPFailed(error);
      return;
    case RENEWING_SSO:
      return fail("Failed to renew SSO session", error, nullptr);
    case PARTIAL_TOKEN_SIGN_IN:
      return fail("Failed to sign in with partial token", error, nullptr);
    case SENDING_DEVICE_AUTH:
    case POLLING:
      forgetPreAuth();
      vlog.info("Error %s: %s",
                s == SENDING_DEVICE_AUTH ? "sending device-authorization message"
                                         : "querying factor state",
                error.msg());
      if (authStatus || is(error, "HTTPNotFound")) {
        report(CCredentialsException("AUTHTimedOut"));
        return;
      }
      report(error);
      return;
    case AUTHENTICATING_FACTOR:
      if (authStatus && hasCode("FactorIncorrect"))
        code = "AUTHForbiddenCode";
      else if (authStatus && (hasCode("DeviceNotAuthorized") || hasCode("TokenExpired")))
        code = "AUTHTimedOut";
      return fail("Error authenticating user's second factor", error, code);
    default:
      return;
  }
}

void SignInOperations::fail(const char* what, const HostedException& error, const char* code) {
  if (!code) {
    vlog.info("%s: %s", what, error.msg());
    report(error);
    return;
  }
  CCredentialsException mapped(code);
  vlog.info("%s: %s", what, mapped.msg());
  report(mapped);
}

void SignInOperations::report(const HostedException& error) { callback_->signInFailed(error); }

}  // namespace hostedremoteaccess
