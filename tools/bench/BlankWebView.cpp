// The floor of a session's start-up and memory: one GTK window holding one
// WebKitGTK 4.1 view with the settings the engine host gives its own
// (zitherViewer/linux: AppScheme.cpp, EngineWindow.cpp, PageRendering.cpp),
// showing a page of one colour from a scheme of its own, as the host serves
// its bundle. Nothing of the product is linked: what it costs is WebKit's.
//
//   qtm_blank_webview [--colour RRGGBB] [--size WxH]
//
// Prints "blank view: page loaded" when the load has finished.
#include <dirent.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The one name behind four uses that must agree: the handler's registration, the secure and CORS
// marks, and the address loaded at the end of main.
const char* const kScheme = "qtmblank";

// Filled in main before the load starts and left alone after that: servePage's stream reads these
// bytes in place, with no copy and no free function, so changing the string during a load would
// pull them from under it.
std::string gPage;

// Tells whether the kernel offers a GPU render node, such as /dev/dri/renderD128; a card0 entry
// alone does not count. A folder that cannot be opened gives false, the same as no GPU.
bool hasRenderNode() {
  DIR* dir = opendir("/dev/dri");
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = readdir(dir))
    if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
  closedir(dir);
  return found;
}

void servePage(WebKitURISchemeRequest* request, void*) {
  GInputStream* stream = g_memory_input_stream_new_from_data(gPage.data(), gPage.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gPage.size());
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the response hold references of their own, so these two calls drop only the
  // local ones.
  g_object_unref(response);
  g_object_unref(stream);
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, void*) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("blank view: page loaded\n");
    // Into a pipe stdout is fully buffered, and the program stays in gtk_main after this line, so
    // without the flush a waiting reader would not see it.
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string colour = "ff00ff";
  int width = 1280, height = 800;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--colour")) {
      colour = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--size")) {
      // Both numbers must convert: 800x600 gives 2 and goes on, 800 alone gives 1 and ends with
      // status 2.
      if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2) return 2;
    } else {
      std::fprintf(stderr, "usage: %s [--colour RRGGBB] [--size WxH]\n", argv[0]);
      return 2;
    }
  }
  gPage =
      "<!doctype html><html><head><meta charset=\"UTF-8\"></head><body style=\"margin:0;"
      "background:#" +
      colour + "\"></body></html>";

  // As the host's choice without a GPU, before any thread starts.
  const bool withoutGpu = !hasRenderNode();
  if (withoutGpu) {
    // The last argument 0 keeps a value the caller has already set in the environment.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, &servePage, nullptr, nullptr);
  std::vector<std::string> tags;
  // The names come most preferred first, and that order is kept. With de_DE.UTF-8, de_DE, de and
  // C, the first becomes de-DE, the second is then a duplicate, de is added and C is dropped,
  // leaving de-DE, de.
  for (const char* const* n = g_get_language_names(); *n; ++n) {
    std::string tag = *n;
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    for (char& ch : tag)
      if (ch == '_') ch = '-';
    bool seen = false;
    for (const std::string& t : tags) seen = seen || t == tag;
    if (!seen) tags.push_back(tag);
  }
  if (!tags.empty()) {
    // The list borrows its pointers from tags, which must stay unchanged until the call returns,
    // and ends with a null.
    std::vector<const char*> list;
    for (const std::string& t : tags) list.push_back(t.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  // The visual has to be chosen before the window is realized by the show below. Without an RGBA
  // visual the window keeps its default one.
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (rgba) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Both properties can be set only at construction, so they are passed here.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (withoutGpu)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Connected before the load is requested, so that no load event precedes the handler.
  g_signal_connect(view, "load-changed", G_CALLBACK(&loadChanged), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, (std::string(kScheme) + "://blank/index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
