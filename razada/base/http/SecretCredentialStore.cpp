#include "http/SecretCredentialStore.h"

#include <libsecret/secret.h>

#include <string>

#include "os/Env.h"
#include "plat/LogSrc.h"

namespace http {

namespace {

plat::LogSrc settingsLog("ProxySettings");

const char* protocolOf(ProxyCredentialStore::Kind kind) {
  switch (kind) {
    case ProxyCredentialStore::Kind::Http:
      return "http";
    case ProxyCredentialStore::Kind::Https:
      return "https";
    case ProxyCredentialStore::Kind::Socks:
      return "socks";
  }
  return "http";
}

GHashTable* attributes(const char* host, ProxyCredentialStore::Kind kind, int port) {
  GHashTable* a = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(a, const_cast<char*>("server"), g_strdup(host));
  g_hash_table_insert(a, const_cast<char*>("protocol"), g_strdup(protocolOf(kind)));
  // Port 0 means any port: the attribute is left out of the search.
  if (port > 0)
    g_hash_table_insert(a, const_cast<char*>("port"), g_strdup(std::to_string(port).c_str()));
  return a;
}

}  // namespace

bool SecretCredentialStore::find(const char* host, Kind kind, int port, std::string& user,
                                 plat::SecureString& password) {
  if (!os::haveSessionBus()) return false;
  GError* error = nullptr;
  GHashTable* query = attributes(host, kind, port);
  GList* items = secret_service_search_sync(
      nullptr, SECRET_SCHEMA_COMPAT_NETWORK, query,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), nullptr,
      &error);
  g_hash_table_unref(query);
  if (error) {
    // No service, or it refused: the proxy is still used, without these.
    settingsLog.verbose("No proxy credentials from the Secret Service: %s", error->message);
    g_error_free(error);
    return false;
  }
  bool found = false;
  for (GList* l = items; l && !found; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    SecretValue* value = secret_item_get_secret(item);
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    GHashTable* attrs = secret_item_get_attributes(item);
    const char* account = static_cast<const char*>(g_hash_table_lookup(attrs, "user"));
    user = account ? account : "";
    password = plat::SecureString(plat::String(bytes, static_cast<int>(length)));
    g_hash_table_unref(attrs);
    secret_value_unref(value);
    found = true;
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

bool SecretCredentialStore::store(const char* host, Kind kind, int port, const char* user,
                                  const char* password, const char* collection) {
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(
      SECRET_SCHEMA_COMPAT_NETWORK, collection, host, password, nullptr, &error, "server", host,
      "protocol", protocolOf(kind), "port", port, "user", user, nullptr);
  if (error) {
    settingsLog.verbose("Unable to keep proxy credentials: %s", error->message);
    g_error_free(error);
  }
  return ok;
}

}  // namespace http
