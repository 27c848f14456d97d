/*
 * Backs the proxy tests with desktop settings written to a keyfile, and with small helpers for
 * fetch answers and PAC replies. The constructor publishes its GSettings backend through
 * SystemProxyValues::backend, the setters write into that same backend, and the destructor
 * withdraws it. The define has to precede gsettingsbackend.h, which refuses to compile without it.
 */
#define G_SETTINGS_ENABLE_BACKEND
#include "SystemProxyFixtures.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <stdlib.h>

#include <memory>

#include "TestDaemon.h"
#include "http/SystemProxySettings.h"

namespace httptest {

namespace {

// The caller owns the returned reference and must unref it. Relies on the schema being installed,
// which a non-null backend_ implies.
GSettings* open(GSettingsBackend* backend, const char* child) {
  GSettingsSchema* schema = g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
                                                            "org.gnome.system.proxy", TRUE);
  GSettings* s = g_settings_new_full(schema, backend, nullptr);
  g_settings_schema_unref(schema);
  if (!child) return s;
  GSettings* c = g_settings_get_child(s, child);
  g_object_unref(s);
  return c;
}

}  // namespace

DesktopProxySettings::DesktopProxySettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
  // backend_ stays null here, which is how available() tells callers to skip.
  if (!schema) return;
  g_settings_schema_unref(schema);
  dir_.emplace();
  backend_ = g_keyfile_settings_backend_new((dir_->path() + "/keyfile").c_str(), "/", nullptr);
  http::SystemProxyValues::backend = backend_;
}

DesktopProxySettings::~DesktopProxySettings() {
  // Another object may have installed its own backend since, and that one must stay.
  if (http::SystemProxyValues::backend == backend_) http::SystemProxyValues::backend = nullptr;
  if (backend_) g_object_unref(backend_);
}

void DesktopProxySettings::setMode(const char* mode) {
  GSettings* s = open(backend_, nullptr);
  g_settings_set_string(s, "mode", mode);
  g_object_unref(s);
}

void DesktopProxySettings::setPacUrl(const std::string& url) {
  GSettings* s = open(backend_, nullptr);
  g_settings_set_string(s, "autoconfig-url", url.c_str());
  g_object_unref(s);
}

void DesktopProxySettings::setProxy(const char* child, const std::string& host, int port) {
  GSettings* s = open(backend_, child);
  g_settings_set_string(s, "host", host.c_str());
  g_settings_set_int(s, "port", port);
  g_object_unref(s);
}

void DesktopProxySettings::setIgnoreHosts(const std::vector<std::string>& hosts) {
  std::vector<const char*> list;
  for (const std::string& h : hosts) list.push_back(h.c_str());
  // GLib reads the list up to a null pointer. The entries borrow from hosts, which outlives the
  // call.
  list.push_back(nullptr);
  GSettings* s = open(backend_, nullptr);
  g_settings_set_strv(s, "ignore-hosts", list.data());
  g_object_unref(s);
}

void FetchAnswer::proxyFetched(io::ProxyFetcher*, const char* proxyUrl,
                               const io::ProxyCredentials& c) {
  ++calls;
  url = proxyUrl;
  user = c.userName.isNull() ? "" : c.userName.c_str();
  password = c.password.isNull() ? "" : c.password.c_str();
}

void FetchAnswer::fetchFailed(io::ProxyFetcher*, const plat::Exception& e) {
  ++calls;
  url = std::string("failed: ") + e.msg();
}

// The callback lives on this stack frame, so the answer has to arrive before fetch returns.
FetchAnswer answerOf(io::ProxyFetcher* fetcher) {
  std::unique_ptr<io::ProxyFetcher> owned(fetcher);
  FetchAnswer a;
  owned->fetch(&a);
  return a;
}

std::string pacReply(const std::string& script, const char* status) {
  return std::string("HTTP/1.1 ") + status +
         "\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n" +
         "Content-Length: " + std::to_string(script.size()) + "\r\nConnection: close\r\n\r\n" +
         script;
}

// The answer lands unescaped inside a single-quoted script string, so it must hold no quote,
// backslash or line break.
std::string pacAnswering(const std::string& answer) {
  return "function FindProxyForURL(url, host) { return '" + answer + "'; }";
}

}  // namespace httptest
