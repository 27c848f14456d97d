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

// The item's attributes (the strings are not copied).
GHashTable* attributes(const char* account, const char* session, const char* kind) {
  GHashTable* a = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(a, const_cast<char*>("account"), const_cast<char*>(account));
  g_hash_table_insert(a, const_cast<char*>("session"), const_cast<char*>(session));
  if (kind) g_hash_table_insert(a, const_cast<char*>("kind"), const_cast<char*>(kind));
  return a;
}

// One exchange with the Secret Service on a main context of its own: the
// service is opened for it and let go at its end, and the context then runs
// what the objects queued there as they went (their signal subscriptions
// are dropped on the context they were made on). So nothing of it stays
// behind, neither memory nor a reference to the bus; libsecret's own
// synchronous calls leave both.
class Exchange {
 public:
  Exchange() : ctx_(g_main_context_new()) {
    g_main_context_push_thread_default(ctx_);
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, done,
                        this);
    GAsyncResult* r = wait();
    GError* error = nullptr;
    service_ = secret_service_open_finish(r, &error);
    g_object_unref(r);
    if (!ok(error, "open")) service_ = nullptr;
  }
  ~Exchange() {
    if (service_) g_object_unref(service_);
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  SecretService* service() const { return service_; }
  // Turns the context until the call started last has answered; the caller
  // unrefs the result.
  GAsyncResult* wait() {
    result_ = nullptr;
    while (!result_) g_main_context_iteration(ctx_, TRUE);
    return result_;
  }
  static void done(GObject*, GAsyncResult* r, gpointer self) {
    static_cast<Exchange*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(r));
  }

 private:
  GMainContext* ctx_;
  SecretService* service_ = nullptr;
  GAsyncResult* result_ = nullptr;
};

bool clearItems(const char* account, const char* session, const char* kind) {
  Exchange x;
  if (!x.service()) return false;
  GHashTable* a = attributes(account, session, kind);
  secret_service_clear(x.service(), &kSchema, a, nullptr, Exchange::done, &x);
  GAsyncResult* r = x.wait();
  GError* error = nullptr;
  secret_service_clear_finish(x.service(), r, &error);
  g_object_unref(r);
  g_hash_table_unref(a);
  // Nothing to clear is no failure.
  return ok(error, "clear");
}

bool storeOne(const char* account, const char* session, const char* kind, const char* token) {
  if (!token) return clearItems(account, session, kind);
  Exchange x;
  if (!x.service()) return false;
  GHashTable* a = attributes(account, session, kind);
  SecretValue* value = secret_value_new(token, -1, "text/plain");
  secret_service_store(x.service(), &kSchema, a, SECRET_COLLECTION_DEFAULT,
                       "Tessaly Connect cloud session", value, nullptr, Exchange::done, &x);
  GAsyncResult* r = x.wait();
  GError* error = nullptr;
  secret_service_store_finish(x.service(), r, &error);
  g_object_unref(r);
  secret_value_unref(value);
  g_hash_table_unref(a);
  return ok(error, "store");
}

bool lookupOne(const char* account, const char* session, const char* kind,
               plat::SecureString& out) {
  Exchange x;
  if (!x.service()) return false;
  GHashTable* a = attributes(account, session, kind);
  secret_service_search(
      x.service(), &kSchema, a,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), nullptr,
      Exchange::done, &x);
  GAsyncResult* r = x.wait();
  GError* error = nullptr;
  GList* items = secret_service_search_finish(x.service(), r, &error);
  g_object_unref(r);
  g_hash_table_unref(a);
  if (!ok(error, "lookup")) return false;
  out.reset();
  for (GList* l = items; l && out.isNull(); l = l->next) {
    SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(l->data));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    out = plat::SecureString(plat::String(bytes, static_cast<int>(length)));
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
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
  return clearItems(account, session, nullptr);
}

}  // namespace hostedremoteaccess
