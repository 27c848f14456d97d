#include "hostedremoteaccess/CloudTokenVault.h"

#include <libsecret/secret.h>

#include "os/Env.h"
#include "plat/LogSrc.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("CloudTokenVault");

const SecretSchema kSchema = {"com.tessaly.connect.CloudSession",
                              SECRET_SCHEMA_NONE,
                              {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"session", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

constexpr const char* kSessionKind = "session-token";
constexpr const char* kRefreshKind = "refresh-token";

// Logs and frees an error; true when there was none.
bool ok(GError* error, const char* what) {
  if (!error) return true;
  vlog.debug("Secret Service %s: %s", what, error->message);
  g_error_free(error);
  return false;
}

bool storeOne(const char* account, const char* session, const char* kind, const char* token) {
  GError* error = nullptr;
  if (!token) {
    secret_password_clear_sync(&kSchema, nullptr, &error, "account", account, "session", session,
                               "kind", kind, nullptr);
    return ok(error, "clear");
  }
  secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Tessaly Connect cloud session",
                             token, nullptr, &error, "account", account, "session", session, "kind",
                             kind, nullptr);
  return ok(error, "store");
}

bool lookupOne(const char* account, const char* session, const char* kind,
               plat::SecureString& out) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &error, "account", account,
                                             "session", session, "kind", kind, nullptr);
  if (!ok(error, "lookup")) return false;
  if (found) {
    out = plat::SecureString(plat::String(found));
    secret_password_free(found);
  } else {
    out.reset();
  }
  return true;
}

}  // namespace

CloudTokenVault::~CloudTokenVault() = default;

CloudTokenVault& CloudTokenVault::getDefault() {
  static CloudTokenVault vault;
  return vault;
}

bool CloudTokenVault::save(const char* account, const char* session, const char* sessionToken,
                           const char* refreshToken) {
  if (!useService_ || !os::haveSessionBus()) return false;
  return storeOne(account, session, kSessionKind, sessionToken) &&
         storeOne(account, session, kRefreshKind, refreshToken);
}

bool CloudTokenVault::load(const char* account, const char* session,
                           plat::SecureString& sessionToken, plat::SecureString& refreshToken) {
  if (!useService_ || !os::haveSessionBus()) return false;
  return lookupOne(account, session, kSessionKind, sessionToken) &&
         lookupOne(account, session, kRefreshKind, refreshToken);
}

bool CloudTokenVault::remove(const char* account, const char* session) {
  if (!useService_ || !os::haveSessionBus()) return false;
  GError* error = nullptr;
  secret_password_clear_sync(&kSchema, nullptr, &error, "account", account, "session", session,
                             nullptr);
  return ok(error, "clear");
}

}  // namespace hostedremoteaccess
