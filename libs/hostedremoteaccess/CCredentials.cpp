#include "hostedremoteaccess/CCredentials.h"

#include <cstring>
#include <string>

#include "crypto/Jwt.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "plat/Base64.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/Time.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("CCredentials");

constexpr const char* kEmailKey = "cloud/account-email";
constexpr const char* kFirstNameKey = "cloud/account-first-name";
constexpr const char* kLastNameKey = "cloud/account-last-name";
constexpr const char* kSessionTokenKey = "cloud/my-session-token";
constexpr const char* kSessionKey = "cloud/my-session";
constexpr const char* kRefreshTokenKey = "local/refresh-token";
constexpr const char* kReauthKey = "cloud/my-session-requires-reauth";
constexpr const char* kTermsKey = "cloud/account-requires-terms";
constexpr const char* kSetTokenHeader = "Tessaly-Set-Token";

const hosted::HostedException::Table kCredentialsTable = {hosted::kCredentialsCodes, 14, nullptr,
                                                          0};

plat::SecureString dupSecret(const plat::SecureString& s) {
  return s.isNull() ? plat::SecureString() : plat::SecureString(plat::String(s.get()));
}

bool isSetText(const plat::String& s) { return !s.isNull(); }

void takeText(const hosted::BedMap& map, const char* key, plat::String& out) {
  auto it = map.find(key);
  if (it != map.end()) out = plat::String(it->value->asString().c_str());
}

void takeSecret(const hosted::BedMap& map, const char* key, plat::SecureString& out) {
  auto it = map.find(key);
  if (it != map.end()) out = plat::SecureString(plat::String(it->value->asString().c_str()));
}

bool takeFlag(const hosted::BedMap& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->value->asBool().value();
}

// A claim in Unix seconds as ticks; a missing or unreadable one is never.
int64_t claimTime(const plat::JsonObject* claims, const char* name) {
  if (!claims) return INT64_MAX;
  plat::JsonPtr v = claims->find(name);
  if (!v || v->kind() != plat::JsonKind::kNumber) return INT64_MAX;
  return plat::timeFromUnix(v->asNumber().value());
}

int64_t addSaturating(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// The "code" members of the answer's "errors" array.
std::vector<std::string> errorCodes(CapsCall* call) {
  std::vector<std::string> codes;
  const plat::MBuf& body = call->responseBody();
  if (body.empty()) return codes;
  const char* type = call->getResponseHeader("Content-Type");
  try {
    if (type &&
        std::strncmp(type, hosted::kBedContentType, std::strlen(hosted::kBedContentType)) == 0) {
      hosted::BedReader reader(body.data(), static_cast<size_t>(body.size()));
      hosted::BedPtr doc = hosted::bedDecode(reader, nullptr, true);
      const hosted::BedSeq& errors = doc->asMap().getSeqOrEmpty("errors");
      for (size_t i = 0; i < errors.size(); i++) {
        const hosted::BedMap& e = errors.at(i)->asMap();
        auto it = e.find("code");
        if (it != e.end()) codes.push_back(it->value->asString().str());
      }
      return codes;
    }
    plat::JsonReader reader(body);
    plat::JsonPtr doc = plat::JsonValue::parse(reader, type);
    if (!doc || doc->kind() != plat::JsonKind::kObject) return codes;
    plat::JsonArray* errors = doc->asObject().findArray("errors");
    if (!errors) return codes;
    for (int i = 0; i < errors->size(); i++) {
      plat::JsonPtr e = errors->get(i);
      if (!e || e->kind() != plat::JsonKind::kObject) continue;
      plat::JsonPtr code = e->asObject().find("code");
      if (code && code->kind() == plat::JsonKind::kString)
        codes.push_back(code->asString().c_str());
    }
  } catch (const plat::Exception& e) {
    vlog.debug("Unreadable error body: %s", e.msg());
  }
  return codes;
}

bool has(const std::vector<std::string>& codes, const char* code) {
  for (const std::string& c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace

// CCredentialsException

CCredentialsException::CCredentialsException(const char* code)
    : hosted::HostedException(Application, code, nullptr, kCredentialsTable) {
  setType("CCredentialsException");
}

CCredentialsException::~CCredentialsException() = default;

// CredentialsRecord

CredentialsRecord::CredentialsRecord(const CredentialsRecord& o)
    : email(o.email),
      firstName(o.firstName),
      lastName(o.lastName),
      sessionToken(dupSecret(o.sessionToken)),
      session(o.session),
      refreshToken(dupSecret(o.refreshToken)),
      tokenExpiry(o.tokenExpiry),
      requiresReauth(o.requiresReauth),
      requiresTerms(o.requiresTerms) {}

CredentialsRecord& CredentialsRecord::operator=(const CredentialsRecord& o) {
  if (this == &o) return *this;
  email = o.email;
  firstName = o.firstName;
  lastName = o.lastName;
  sessionToken = dupSecret(o.sessionToken);
  session = o.session;
  refreshToken = dupSecret(o.refreshToken);
  tokenExpiry = o.tokenExpiry;
  requiresReauth = o.requiresReauth;
  requiresTerms = o.requiresTerms;
  return *this;
}

void CredentialsRecord::clear() { *this = CredentialsRecord(); }

void CredentialsRecord::setRefreshToken(const char* token) {
  if (token && refreshToken.get() && std::strcmp(token, refreshToken.get()) == 0) return;
  if (!token && refreshToken.isNull()) return;
  refreshToken = token ? plat::SecureString(plat::String(token)) : plat::SecureString();
}

hosted::BedPtr CredentialsRecord::toBed(bool withTokens) const {
  auto* map = new hosted::BedMap;
  hosted::BedPtr value(map);
  if (email) map->setString(kEmailKey, email.get());
  if (firstName) map->setString(kFirstNameKey, firstName.get());
  if (lastName) map->setString(kLastNameKey, lastName.get());
  if (withTokens && !sessionToken.isNull()) map->setString(kSessionTokenKey, sessionToken.get());
  if (session) map->setString(kSessionKey, session.get());
  if (withTokens && !refreshToken.isNull()) map->setString(kRefreshTokenKey, refreshToken.get());
  if (requiresReauth) map->setBool(kReauthKey, true);
  if (requiresTerms) map->setBool(kTermsKey, true);
  return value;
}

CredentialsRecord CredentialsRecord::fromBed(const hosted::BedMap& map, CloudTokenVault* vault) {
  CredentialsRecord r;
  takeText(map, kEmailKey, r.email);
  takeText(map, kFirstNameKey, r.firstName);
  takeText(map, kLastNameKey, r.lastName);
  takeSecret(map, kSessionTokenKey, r.sessionToken);
  takeText(map, kSessionKey, r.session);
  takeSecret(map, kRefreshTokenKey, r.refreshToken);
  r.requiresReauth = takeFlag(map, kReauthKey);
  r.requiresTerms = takeFlag(map, kTermsKey);
  if (vault && takeFlag(map, CCredentials::kTokensInVaultKey)) {
    plat::SecureString token, refresh;
    // Tokens this process holds are newer than what the service may keep.
    bool found = vault->held(r.email.c_str(), r.session.c_str(), token, refresh);
    if (!found) {
      const CloudTokenVault::Answer answer =
          vault->load(r.email.c_str(), r.session.c_str(), token, refresh);
      found = answer == CloudTokenVault::Answer::kDone;
      if (answer == CloudTokenVault::Answer::kRefused &&
          vault->firstTime(CloudTokenVault::Notice::kLoadRefused))
        vlog.error("The cloud session's tokens could not be read from the Secret Service: %s",
                   vault->refusal());
    }
    if (found) {
      if (r.sessionToken.isNull()) r.sessionToken = std::move(token);
      if (r.refreshToken.isNull()) r.refreshToken = std::move(refresh);
    }
  }
  r.check();
  return r;
}

void CredentialsRecord::check() const {
  const bool ok =
      email ? (!sessionToken.isNull() && isSetText(session))
            : (!firstName && !lastName && sessionToken.isNull() && !session && !requiresReauth);
  if (!ok) throw plat::Exception("");
}

// CCredentials

CCredentials::CCredentials(CapsCaller* caller, BedCacheFile* store, uint32_t signInScope,
                           CloudTokenVault* vault, const plat::Clock* clock)
    : caller_(caller),
      store_(store),
      signInScope_(signInScope),
      vault_(vault ? vault : &CloudTokenVault::getDefault()),
      clock_(clock),
      renewalTimer_(this),
      reloadTimer_(this) {}

CCredentials::~CCredentials() = default;

int64_t CCredentials::now() const { return plat::Clock::wall(clock_); }

const CredentialsRecord& CCredentials::get() {
  loadDue();
  return record_;
}

void CCredentials::loadDue() {
  if (reloadPending_) load();
}

void CCredentials::load() {
  reloadPending_ = false;
  record_.clear();
  inVault_ = false;
  hosted::BedPtr doc = store_->load();
  if (doc) {
    try {
      record_ = CredentialsRecord::fromBed(doc->asMap(), vault_);
      if (doc->asMap().find(kTokensInVaultKey) != doc->asMap().end()) {
        inVault_ = true;
        vaultAccount_ = plat::String(record_.email.c_str());
        vaultSession_ = plat::String(record_.session.c_str());
      }
    } catch (const plat::Exception&) {
      record_.clear();
    }
  }
  if (!record_.sessionToken.isNull()) {
    plat::SharedPtr<plat::JsonObject> claims = parseTokenClaims(record_.sessionToken.get());
    const int64_t renewalExpiry = claimTime(claims.get(), "renewalExpiryTime");
    record_.tokenExpiry = claimTime(claims.get(), "exp");
    if (now() > renewalExpiry) {
      vlog.info("Cached session can't be renewed: %s", record_.session.c_str());
      wipe(false);
    }
  }
  if (record_.requiresTerms) {
    vlog.info("T&C not accepted.");
    plat::SecureString token = dupSecret(record_.sessionToken);
    if (!token.isNull()) {
      vlog.debug("Deleting session...");
      deleteSession("me", token.get());
    }
    wipe(false);
  }
  if (store_->shared) reloadTimer_.start(kReloadMs);
}

void CCredentials::forgetVaultItems() {
  if (!inVault_) return;
  vault_->release(vaultAccount_.c_str(), vaultSession_.c_str());
  vault_->remove(vaultAccount_.c_str(), vaultSession_.c_str());
  inVault_ = false;
}

void CCredentials::save() {
  try {
    const bool hasTokens = !record_.sessionToken.isNull() || !record_.refreshToken.isNull();
    const char* account = record_.email.c_str();
    const char* session = record_.session.c_str();
    if (inVault_ && (std::strcmp(account, vaultAccount_.c_str()) != 0 ||
                     std::strcmp(session, vaultSession_.c_str()) != 0))
      forgetVaultItems();
    bool vaulted = false;
    if (hasTokens) {
      using Answer = CloudTokenVault::Answer;
      using Notice = CloudTokenVault::Notice;
      const char* token = record_.sessionToken.get();
      const char* refresh = record_.refreshToken.get();
      const Answer answer = vault_->save(account, session, token, refresh);
      // A service that answers keeps the tokens out of the file even when
      // it refuses them (a locked keyring): then they live in this
      // process's memory, and the next save asks the service again.
      vaulted = answer != Answer::kNoService;
      if (answer != Answer::kRefused) vault_->release();
      if (answer == Answer::kDone) {
        vault_->toldAgain(Notice::kSaveRefused);
      } else if (answer == Answer::kRefused) {
        vault_->hold(account, session, token, refresh);
        if (vault_->firstTime(Notice::kSaveRefused))
          vlog.error(
              "The Secret Service refused the cloud session's tokens (%s): they are kept for "
              "this process only",
              vault_->refusal());
      } else if (vault_->firstTime(Notice::kNoService)) {
        vlog.info("No Secret Service: the cloud session's tokens are kept in %s", store_->name());
      }
      if (vaulted) {
        inVault_ = true;
        vaultAccount_ = plat::String(account);
        vaultSession_ = plat::String(session);
      }
    } else {
      forgetVaultItems();
    }
    hosted::BedPtr doc = record_.toBed(!vaulted);
    if (vaulted) doc->asMap().setBool(kTokensInVaultKey, true);
    store_->save(*doc);
  } catch (const plat::Exception& e) {
    vlog.info("Failed to save credentials: %s", e.msg());
  }
}

void CCredentials::setSession(const CredentialsRecord& record, bool deleteOldSession) {
  loadDue();
  if (!record_.sessionToken.isNull() && deleteOldSession) {
    if (record_.requiresReauth) {
      vlog.debug("Cleaning up previous session...");
      if (record_.session && !record.sessionToken.isNull())
        deleteSession(record_.session.get(), record.sessionToken.get());
    } else {
      vlog.debug("Deleting session...");
      deleteSession("me", record_.sessionToken.get());
    }
  }
  plat::SecureString token = dupSecret(record.sessionToken);
  record_ = record;
  // The record's own token, saved and never counted as a renewal's.
  record_.sessionToken.reset();
  setToken(token.get(), false);
}

void CCredentials::setAccountNames(const char* email, const char* firstName, const char* lastName) {
  loadDue();
  record_.email = email ? plat::String(email) : plat::String();
  record_.firstName = firstName ? plat::String(firstName) : plat::String();
  record_.lastName = lastName ? plat::String(lastName) : plat::String();
  save();
}

void CCredentials::setToken(const char* token, bool fromRenewal) {
  const bool differs = (token == nullptr) != record_.sessionToken.isNull() ||
                       (token && std::strcmp(token, record_.sessionToken.get()) != 0);
  if (differs) {
    record_.sessionToken = token ? plat::SecureString(plat::String(token)) : plat::SecureString();
    plat::SharedPtr<plat::JsonObject> claims = parseTokenClaims(token);
    record_.tokenExpiry = claimTime(claims.get(), "exp");
  }
  save();
  reloadPending_ = false;
  if (!fromRenewal) cancelRenewal("received fresh token");
}

void CCredentials::markRequiresReauth() {
  loadDue();
  record_.requiresReauth = true;
  save();
}

void CCredentials::clearRequiresTerms() {
  loadDue();
  record_.requiresTerms = false;
  save();
}

void CCredentials::wipe(bool keepRenewal) {
  record_.clear();
  vlog.info("Deleting cached token.");
  forgetVaultItems();
  try {
    store_->remove();
  } catch (const plat::Exception& e) {
    vlog.info("Failed to delete cached credentials: %s", e.msg());
  }
  reloadPending_ = false;
  renewalTimer_.cancel();
  if (!keepRenewal) cancelRenewal("session logged out");
}

void CCredentials::reload() {
  reloadPending_ = true;
  load();
  cancelRenewal("reloaded credentials");
}

void CCredentials::cancelRenewal(const char* why) {
  if (!renewalRequest_) return;
  vlog.debug("Cancelling session renewal, %s", why);
  renewalRequest_.reset();
}

void CCredentials::deleteMySession(const char* token) {
  vlog.debug("Deleting session...");
  deleteSession("me", token);
}

void CCredentials::deleteSession(const char* id, const char* token) {
  if (!caller_) return;
  plat::String path = plat::strFormat("/authentication/1.1/sessions/%s", id);
  CapsCallSpec spec;
  spec.service = 0;
  spec.path = path.get();
  spec.method = "DELETE";
  spec.bearerToken = token;
  spec.requireCreds = true;
  spec.callback = this;
  std::unique_ptr<CapsCall> call = caller_->newCall(spec);
  CapsCall* started = call.get();
  deleteRequests_.push_back(std::move(call));
  started->start();
}

void CCredentials::startRenewal() {
  vlog.debug("Performing background session renewal...");
  if (!caller_) return;
  CapsCallSpec spec;
  spec.service = 0;
  spec.path = "/authentication/1.1/sessions/me";
  spec.method = "POST";
  spec.credPdr = this;
  spec.requireCreds = true;
  spec.callback = this;
  renewalRequest_ = caller_->newCall(spec);
  renewalRequest_->start();
}

uint32_t CCredentials::msUntilExpiry() {
  loadDue();
  const int64_t ticks = addSaturating(addSaturating(record_.tokenExpiry, clockOffset), -now());
  if (ticks <= 0) return 0;
  const int64_t ms = addSaturating(ticks, plat::kTicksPerMs - 1) / plat::kTicksPerMs;
  return ms > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(ms);
}

plat::SharedPtr<plat::JsonObject> CCredentials::parseTokenClaims(const char* token) {
  if (!token) return plat::SharedPtr<plat::JsonObject>();
  try {
    crypto::Jwt jwt;
    jwt.parse(token);
    if (!jwt.payload()) return plat::SharedPtr<plat::JsonObject>();
    plat::MBuf bytes;
    bytes.setSecure(true);
    if (!plat::base64Decode(jwt.payload(), bytes)) return plat::SharedPtr<plat::JsonObject>();
    plat::JsonReader reader(bytes);
    plat::JsonPtr value = plat::JsonValue::parse(reader);
    if (!value || value->kind() != plat::JsonKind::kObject)
      return plat::SharedPtr<plat::JsonObject>();
    return plat::JsonValue::objectPtr(value);
  } catch (const plat::Exception&) {
    return plat::SharedPtr<plat::JsonObject>();
  }
}

plat::String CCredentials::tokenFromResponse(CapsCall* call) {
  const char* token = call->getResponseHeader(kSetTokenHeader);
  if (!token) throw plat::Exception("Expected token in sign-in response");
  return plat::String(token);
}

bool CCredentials::getToken(plat::SecureString& token) {
  loadDue();
  if (record_.sessionToken.isNull()) return false;
  token = dupSecret(record_.sessionToken);
  return true;
}

bool CCredentials::hasRefreshToken() {
  return !record_.refreshToken.isNull() && record_.refreshToken.get()[0] != '\0';
}

bool CCredentials::getUserPassword(plat::SecureString&, plat::SecureString&) { return false; }

std::unique_ptr<hosted::HostedException> CCredentials::checkResponse(CapsCall* call) {
  const bool isRenewal = call == renewalRequest_.get();
  if (const char* fresh = call->getResponseHeader(kSetTokenHeader))
    if (!record_.sessionToken.isNull()) setToken(fresh, isRenewal);
  const int32_t status = call->httpStatus();
  const bool authStatus = status == 401 || status == 403 || status == 404;
  bool goOn;
  bool evenWithoutToken = false;
  if (hasRefreshToken()) {
    goOn = authStatus;
    evenWithoutToken = status == 403;
  } else if (isRenewal) {
    goOn = authStatus;
  } else {
    goOn = status == 401;
  }
  if (!goOn) return nullptr;
  if (record_.sessionToken.isNull() && !evenWithoutToken) return nullptr;
  return analyseFailure(call);
}

std::unique_ptr<hosted::HostedException> CCredentials::analyseFailure(CapsCall* call) {
  const std::vector<std::string> codes = errorCodes(call);
  if (has(codes, "TokenRevoked")) {
    vlog.debug("Session is logged out");
    wipe(call == renewalRequest_.get());
    return std::make_unique<CCredentialsException>("AUTHSignedOut");
  }
  const char* code = "AUTHSignInAgainGeneral";
  static const struct {
    const char* from;
    const char* to;
  } kMap[] = {{"EmailChanged", "AUTHSignInAgainEmail"},
              {"PasswordChanged", "AUTHSignInAgainPasswd"},
              {"2FAEnabled", "AUTHSignInAgain2FA"},
              {"UserDisabled", "AUTHUserDisabled"}};
  for (const auto& m : kMap)
    if (has(codes, m.from)) {
      code = m.to;
      break;
    }
  auto error = std::make_unique<CCredentialsException>(code);
  vlog.debug("Session token cannot be refreshed: %s", error->msg());
  renewalTimer_.start(kRenewalMs);
  return error;
}

std::unique_ptr<hosted::HostedException> CCredentials::checkFailure(
    CapsCall*, const hosted::HostedException& error) {
  static const char* const kPassOn[] = {"Network", "HTTPInternalServerError",
                                        "HTTPServiceUnavailable", "CAPSObsolete",
                                        "CAPSBadRedirect"};
  for (const char* code : kPassOn)
    if (std::strcmp(error.getErrorCode(), code) == 0)
      return std::make_unique<hosted::HostedException>(error.getKind(), error);
  return nullptr;
}

bool CCredentials::timerExpired(plat::Timer* timer) {
  if (timer == &renewalTimer_)
    startRenewal();
  else if (timer == &reloadTimer_)
    reloadPending_ = true;
  return false;
}

bool CCredentials::isSuccessStatus(CapsCall*, int32_t status) {
  return status == 200 || status == 204;
}

void CCredentials::requestComplete(CapsCall* call, const plat::MBuf&, const char*) {
  if (call == renewalRequest_.get()) {
    renewalRequest_.reset();
    vlog.debug("Session renewed successfully");
    return;
  }
  for (auto it = deleteRequests_.begin(); it != deleteRequests_.end(); ++it)
    if (it->get() == call) {
      vlog.debug("Session deleted successfully");
      deleteRequests_.erase(it);
      return;
    }
}

void CCredentials::requestFailed(CapsCall* call, const hosted::HostedException& error) {
  const char* code = error.getErrorCode();
  if (call == renewalRequest_.get()) {
    renewalRequest_.reset();
    if (std::strcmp(code, "HTTPUnauthorized") != 0 && std::strcmp(code, "HTTPForbidden") != 0 &&
        std::strcmp(code, "HTTPNotFound") != 0)
      vlog.debug("Session renewal failed: %s", error.msg());
    return;
  }
  for (auto it = deleteRequests_.begin(); it != deleteRequests_.end(); ++it)
    if (it->get() == call) {
      const bool transient = std::strcmp(code, "Network") == 0 ||
                             std::strcmp(code, "HTTPInternalServerError") == 0 ||
                             std::strcmp(code, "HTTPServiceUnavailable") == 0;
      vlog.debug(transient ? "Error deleting session: %s" : "Session deleted, but with error: %s",
                 error.msg());
      deleteRequests_.erase(it);
      return;
    }
}

}  // namespace hostedremoteaccess
