#pragma once

#include <set>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace host {

// Serves the built-in interface bundle on the app scheme, registered once on
// the process's web context as secure and CORS-enabled. It answers only the
// web views this process made.
class AppScheme {
 public:
  // The process's one web context, with the scheme on it.
  static WebKitWebContext* context();
  static void addView(WebKitWebView* view);
  static void removeView(WebKitWebView* view);
  // The page's languages from the process's locale names (as GLib lists
  // them, most wanted first): "fr_FR.UTF-8" gives "fr-FR"; codesets and
  // modifiers go, "C" and "POSIX" name no language. Empty: WebKit's own.
  static std::vector<std::string> languageTags(const char* const* localeNames);

 private:
  static void handle(WebKitURISchemeRequest* request, void* self);
  static std::set<WebKitWebView*>& views();
};

}  // namespace host
