#include "AppScheme.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "AppFiles.h"
#include "plat/LogSrc.h"

namespace host {

static plat::LogSrc vlog("AppScheme");

std::set<WebKitWebView*>& AppScheme::views() {
  static std::set<WebKitWebView*> made;
  return made;
}

void AppScheme::addView(WebKitWebView* view) { views().insert(view); }
void AppScheme::removeView(WebKitWebView* view) { views().erase(view); }

WebKitWebContext* AppScheme::context() {
  // Lives as long as the process: web processes outlive any one window.
  static WebKitWebContext* ctx = [] {
    WebKitWebContext* c = webkit_web_context_new();
    // Web processes run confined; must be set before the first one starts.
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    // The pages are the built-in bundle, never browsed: the web process
    // keeps no page or resource caches for going back or loading again.
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(c, kAppScheme, &AppScheme::handle, nullptr, nullptr);
    // The confined web processes do not see our locale: the page's
    // languages come from here, so the interface speaks the user's language.
    std::vector<std::string> tags = languageTags(g_get_language_names());
    if (!tags.empty()) {
      std::vector<const char*> list;
      for (const std::string& t : tags) list.push_back(t.c_str());
      list.push_back(nullptr);
      webkit_web_context_set_preferred_languages(c, list.data());
    }
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(c);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kAppScheme);
    return c;
  }();
  return ctx;
}

std::vector<std::string> AppScheme::languageTags(const char* const* localeNames) {
  std::vector<std::string> tags;
  for (; localeNames && *localeNames; ++localeNames) {
    std::string name = *localeNames;
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    for (char& ch : name)
      if (ch == '_') ch = '-';
    if (std::find(tags.begin(), tags.end(), name) == tags.end()) tags.push_back(name);
  }
  return tags;
}

void AppScheme::handle(WebKitURISchemeRequest* request, void*) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AppFile file;
  bool ours = view && views().count(view) != 0;
  bool inBundle = uri && g_str_has_prefix(uri, kAppOrigin) &&
                  (uri[strlen(kAppOrigin)] == '/' || uri[strlen(kAppOrigin)] == '\0');
  if (!ours || !inBundle || !findAppFile(path && *path ? path : "/", file)) {
    vlog.error("Refused %s", uri ? uri : "(no address)");
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are built in and live as long as the process: no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(file.data, file.size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, file.size);
  webkit_uri_scheme_response_set_content_type(response, file.mimeType);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace host
