#pragma once

#include <set>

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

 private:
  static void handle(WebKitURISchemeRequest* request, void* self);
  static std::set<WebKitWebView*>& views();
};

}  // namespace host
