#include "hostedremoteaccess/CloudTokenVault.h"

#include <libsecret/secret.h>

#include <cstring>
#include <functional>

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

using Answer = CloudTokenVault::Answer;

// What a call to the service came to, with its own words when it failed.
struct Outcome {
  Answer answer = Answer::kDone;
  plat::String why;
};

// Frees an error; its answer is a refusal, or no service at all when the
// bus knows nobody who provides one or there is no session bus to ask (its
// address names a socket that is not there, or nobody listens on it).
Outcome judge(GError* error, const char* what) {
  Outcome o;
  if (!error) return o;
  const bool noBus = error->domain == G_IO_ERROR && (error->code == G_IO_ERROR_NOT_FOUND ||
                                                     error->code == G_IO_ERROR_CONNECTION_REFUSED);
  const bool nobody =
      noBus || (error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                                                  error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                                                  (error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
                                                   error->code <= G_DBUS_ERROR_SPAWN_NO_MEMORY)));
  vlog.debug("Secret Service %s: %s", what, error->message);
  o.answer = nobody ? Answer::kNoService : Answer::kRefused;
  o.why = plat::String(error->message ? error->message : "");
  g_error_free(error);
  return o;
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
    opened_ = judge(error, "open");
    if (opened_.answer != Answer::kDone && service_) {
      g_object_unref(service_);
      service_ = nullptr;
    }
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
  // Why there is no service.
  Outcome& opened() { return opened_; }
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
  Outcome opened_;
};

Outcome clearItems(const char* account, const char* session, const char* kind) {
  Exchange x;
  if (!x.service()) return std::move(x.opened());
  GHashTable* a = attributes(account, session, kind);
  secret_service_clear(x.service(), &kSchema, a, nullptr, Exchange::done, &x);
  GAsyncResult* r = x.wait();
  GError* error = nullptr;
  secret_service_clear_finish(x.service(), r, &error);
  g_object_unref(r);
  g_hash_table_unref(a);
  // Nothing to clear is no failure.
  return judge(error, "clear");
}

Outcome storeOne(const char* account, const char* session, const char* kind, const char* token) {
  if (!token) return clearItems(account, session, kind);
  Exchange x;
  if (!x.service()) return std::move(x.opened());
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
  return judge(error, "store");
}

Outcome lookupOne(const char* account, const char* session, const char* kind,
                  plat::SecureString& out) {
  out.reset();
  Exchange x;
  if (!x.service()) return std::move(x.opened());
  GHashTable* a = attributes(account, session, kind);
  // No SECRET_SEARCH_UNLOCK: a locked item comes back without its secret.
  secret_service_search(x.service(), &kSchema, a, SECRET_SEARCH_LOAD_SECRETS, nullptr,
                        Exchange::done, &x);
  GAsyncResult* r = x.wait();
  GError* error = nullptr;
  GList* items = secret_service_search_finish(x.service(), r, &error);
  g_object_unref(r);
  g_hash_table_unref(a);
  Outcome o = judge(error, "lookup");
  if (o.answer != Answer::kDone) return o;
  bool locked = false;
  for (GList* l = items; l && out.isNull(); l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
      locked = locked || secret_item_get_locked(item);
      continue;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    out = plat::SecureString(plat::String(bytes, static_cast<int>(length)));
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  if (out.isNull() && locked) {
    o.answer = Answer::kRefused;
    o.why = plat::String("the collection that holds them is locked");
  }
  return o;
}

plat::SecureString copy(const char* s) {
  return s ? plat::SecureString(plat::String(s)) : plat::SecureString();
}

bool same(const plat::String& a, const char* b) { return std::strcmp(a.c_str(), b ? b : "") == 0; }

// Both steps' outcome: the first that was not done.
Outcome both(Outcome first, const std::function<Outcome()>& second) {
  if (first.answer != Answer::kDone) return first;
  return second();
}

}  // namespace

CloudTokenVault::~CloudTokenVault() = default;

CloudTokenVault& CloudTokenVault::getDefault() {
  static CloudTokenVault vault;
  return vault;
}

Answer CloudTokenVault::save(const char* account, const char* session, const char* sessionToken,
                             const char* refreshToken) {
  if (!useService_ || !os::haveSessionBus()) return Answer::kNoService;
  Outcome o = both(storeOne(account, session, kSessionKind, sessionToken),
                   [&] { return storeOne(account, session, kRefreshKind, refreshToken); });
  setRefusal(o.why.c_str());
  return o.answer;
}

Answer CloudTokenVault::load(const char* account, const char* session,
                             plat::SecureString& sessionToken, plat::SecureString& refreshToken) {
  if (!useService_ || !os::haveSessionBus()) return Answer::kNoService;
  Outcome o = both(lookupOne(account, session, kSessionKind, sessionToken),
                   [&] { return lookupOne(account, session, kRefreshKind, refreshToken); });
  setRefusal(o.why.c_str());
  return o.answer;
}

Answer CloudTokenVault::remove(const char* account, const char* session) {
  if (!useService_ || !os::haveSessionBus()) return Answer::kNoService;
  Outcome o = clearItems(account, session, nullptr);
  setRefusal(o.why.c_str());
  return o.answer;
}

void CloudTokenVault::hold(const char* account, const char* session, const char* sessionToken,
                           const char* refreshToken) {
  holding_ = true;
  heldAccount_ = plat::String(account ? account : "");
  heldSession_ = plat::String(session ? session : "");
  heldToken_ = copy(sessionToken);
  heldRefresh_ = copy(refreshToken);
  if (heldChanged_) heldChanged_();
}

bool CloudTokenVault::held(const char* account, const char* session,
                           plat::SecureString& sessionToken,
                           plat::SecureString& refreshToken) const {
  if (!holding_ || !same(heldAccount_, account) || !same(heldSession_, session)) return false;
  sessionToken = copy(heldToken_.get());
  refreshToken = copy(heldRefresh_.get());
  return true;
}

bool CloudTokenVault::heldTokens(plat::String& account, plat::String& session,
                                 plat::SecureString& sessionToken,
                                 plat::SecureString& refreshToken) const {
  if (!holding_) return false;
  account = plat::String(heldAccount_.c_str());
  session = plat::String(heldSession_.c_str());
  sessionToken = copy(heldToken_.get());
  refreshToken = copy(heldRefresh_.get());
  return true;
}

void CloudTokenVault::release(const char* account, const char* session) {
  if (!holding_) return;
  if (account && (!same(heldAccount_, account) || !same(heldSession_, session))) return;
  holding_ = false;
  heldToken_.reset();
  heldRefresh_.reset();
  if (heldChanged_) heldChanged_();
}

}  // namespace hostedremoteaccess
