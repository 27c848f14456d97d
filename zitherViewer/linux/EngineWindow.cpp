#include "EngineWindow.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <exception>

#include "AppFiles.h"
#include "AppScheme.h"
#include "InputOrder.h"
#include "PageRendering.h"
#include "ProductIdentity.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace host {

static plat::LogSrc vlog("EngineWindow");
// The script world of the input order's questions, apart from the page's.
static constexpr char kInputWorld[] = "qtm-input-order";
static bool gPageConsoleLogged = false;

EngineWindow::Owner::~Owner() = default;

int64_t EngineWindow::idOf(GtkWidget* toplevel) {
  if (!toplevel) return -1;
  auto mark = reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(toplevel), kWindowIdKey));
  return mark ? static_cast<int64_t>(mark) - 1 : -1;
}

EngineWindow::EngineWindow(Owner& owner, int64_t id, int width, int height)
    : owner_(owner), id_(id) {
  window_ = GRef<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(GTK_WINDOW(window_.get()), productTitle());
  // Event filters tell the process's interface windows from other windows
  // (dialogs) by this mark.
  g_object_set_data(G_OBJECT(window_.get()), kWindowIdKey,
                    reinterpret_cast<void*>(static_cast<intptr_t>(id + 1)));
  gtk_window_set_default_size(GTK_WINDOW(window_.get()), width, height);

  content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(content_.get(),
                                                              WebMessenger::kHandlerName);
  view_ = GRef<WebKitWebView>::ref(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", AppScheme::context(),
                                   "user-content-manager", content_.get(), nullptr)));
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  AppScheme::addView(view_.get());

  pageCalls_ = GRef<GCancellable>::adopt(g_cancellable_new());
  messenger_ = std::make_unique<WebMessenger>([this](const std::string& script) {
    webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        pageCalls_.get(), nullptr, nullptr);
  });

  // The texture layer lies under the view, whose background is clear; an
  // app-paintable window with an alpha channel lets it show through.
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_.get()));
  if (rgba) gtk_widget_set_visual(window_.get(), rgba);
  gtk_widget_set_app_paintable(window_.get(), TRUE);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view_.get(), &clear);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), layer_.widget());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(view_.get()));
  layer_.setCoveredBy(GTK_WIDGET(view_.get()));
  gtk_container_add(GTK_CONTAINER(window_.get()), overlay);
  layer_.listen(*messenger_);

  // `this` owns each connection, which goes before the objects it uses.
  deleteEvent_ = SignalConnection(
      window_.get(),
      g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&EngineWindow::onDelete), this));
  loadChanged_ = SignalConnection(view_.get(),
                                  g_signal_connect(view_.get(), "load-changed",
                                                   G_CALLBACK(&EngineWindow::onLoadChanged), this));
  std::string signal = std::string("script-message-received::") + WebMessenger::kHandlerName;
  scriptMessage_ = SignalConnection(
      content_.get(), g_signal_connect(content_.get(), signal.c_str(),
                                       G_CALLBACK(&EngineWindow::onScriptMessage), this));
  decidePolicy_ = SignalConnection(
      view_.get(), g_signal_connect(view_.get(), "decide-policy",
                                    G_CALLBACK(&EngineWindow::onDecidePolicy), this));
  terminated_ = SignalConnection(
      view_.get(), g_signal_connect(view_.get(), "web-process-terminated",
                                    G_CALLBACK(&EngineWindow::onWebProcessTerminated), this));
  loadFailed_ = SignalConnection(
      view_.get(),
      g_signal_connect(view_.get(), "load-failed", G_CALLBACK(&EngineWindow::onLoadFailed), this));

  // Keys and the pointer reach the page in the order they were made.
  inputQuestions_ = GRef<GCancellable>::adopt(g_cancellable_new());
  InputOrder::inst().add(window_.get(), GTK_WIDGET(view_.get()),
                         [this](InputQueue::Wait wait, std::function<void()> answer) {
                           askPage(wait, std::move(answer));
                         });
  viewUnmap_ = SignalConnection(
      view_.get(),
      g_signal_connect(view_.get(), "unmap", G_CALLBACK(&EngineWindow::onUnmap), this));
  windowState_ = SignalConnection(window_.get(),
                                  g_signal_connect(window_.get(), "window-state-event",
                                                   G_CALLBACK(&EngineWindow::onWindowState), this));
}

EngineWindow::~EngineWindow() {
  // What input the window still held goes on while everything is whole.
  viewUnmap_.disconnect();
  windowState_.disconnect();
  InputOrder::inst().remove(window_.get());
  g_cancellable_cancel(inputQuestions_.get());
  // Plug-ins unhook from the messenger and the window while both are whole.
  dropPlugins();
  deleteEvent_.disconnect();
  loadChanged_.disconnect();
  scriptMessage_.disconnect();
  decidePolicy_.disconnect();
  terminated_.disconnect();
  loadFailed_.disconnect();
  g_cancellable_cancel(pageCalls_.get());
  layer_.stopListening();
  messenger_.reset();
  AppScheme::removeView(view_.get());
  webkit_user_content_manager_unregister_script_message_handler(content_.get(),
                                                                WebMessenger::kHandlerName);
  gtk_widget_destroy(window_.get());
}

std::string EngineWindow::pageUri(const std::vector<plat::String>& entryArgs) {
  std::string uri = std::string(kAppOrigin) + "/index.html";
  char sep = '?';
  for (const plat::String& a : entryArgs) {
    char* escaped = g_uri_escape_string(a.c_str(), nullptr, FALSE);
    uri += sep;
    uri += "arg=";
    uri += escaped;
    g_free(escaped);
    sep = '&';
  }
  return uri;
}

void EngineWindow::setPageConsoleLogged(bool on) { gPageConsoleLogged = on; }

void EngineWindow::load(const std::vector<plat::String>& entryArgs) {
  if (running_ || (loaded_ && entryArgs == entryArgs_)) return;
  loaded_ = true;
  entryArgs_ = entryArgs;
  // A session window is black around and behind the remote desktop.
  if (sessionPage(entryArgs)) layer_.setBackground(0, 0, 0);
  std::string uri = pageUri(entryArgs);
  vlog.debug("Window %lld: loading %s", static_cast<long long>(id_), uri.c_str());
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, gPageConsoleLogged);
  const bool composites = pageComposites(withoutGpu());
  if (!composites)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A page over the desktop that paints without compositing is read by
  // update, its background the layer's mark.
  const bool readByUpdate = pageReadByUpdate(entryArgs, withoutGpu());
  GdkRGBA background = {0, 0, 0, readByUpdate ? TextureLayer::kUpdateMark : 0};
  webkit_web_view_set_background_color(view_.get(), &background);
  layer_.setCoverReadByUpdate(readByUpdate);
  webkit_web_view_load_uri(view_.get(), uri.c_str());
}

bool EngineWindow::run(const std::vector<plat::String>& entryArgs) {
  if (running_) return true;
  load(entryArgs);
  running_ = true;
  gtk_widget_show_all(window_.get());
  return true;
}

void EngineWindow::shutdown() {
  if (!running_ && !loaded_) return;
  running_ = false;
  loaded_ = false;
  g_cancellable_cancel(pageCalls_.get());
  messenger_->pageLoading();
  webkit_web_view_stop_loading(view_.get());
  gtk_widget_hide(window_.get());
  // Textures deleted from now on go at once (the wrapper has forgotten the
  // window), so none may stay with the layer.
  layer_.letGoAll();
}

unsigned long EngineWindow::xid() const {
  GdkWindow* w = gtk_widget_get_window(window_.get());
  if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
  return GDK_WINDOW_XID(w);
}

ztw::PluginRegistrar& EngineWindow::registrarFor(const char* name) {
  plugins_.insert(name);
  return *this;
}

int EngineWindow::onDelete(GtkWidget*, void*, void* self) {
  auto* w = static_cast<EngineWindow*>(self);
  ui::guarded(vlog, "Closing the window", [w] { w->owner_.closeRequested(*w); });
  return TRUE;
}

void EngineWindow::onLoadChanged(WebKitWebView*, int event, void* self) {
  auto* w = static_cast<EngineWindow*>(self);
  ui::guarded(vlog, "Loading the page", [w, event] {
    // Each step of a page's start is logged: a page that stalls shows where.
    const long long id = static_cast<long long>(w->id_);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        vlog.debug("Window %lld: page load started", id);
        w->messenger_->pageLoading();
        break;
      case WEBKIT_LOAD_REDIRECTED:
        vlog.debug("Window %lld: page load redirected", id);
        break;
      case WEBKIT_LOAD_COMMITTED:
        vlog.debug("Window %lld: page load committed", id);
        // The document asked about the last input has gone with its frames
        // (a pointer that came in while the page loaded); WebKit answers
        // only when its script is collected, and the window's input would
        // wait for that.
        InputOrder::inst().forgetQuestion(w->window_.get());
        break;
      case WEBKIT_LOAD_FINISHED:
        vlog.debug("Window %lld: page loaded; its messenger is %s", id,
                   w->messenger_->pageReady() ? "ready" : "not ready yet");
        break;
    }
  });
}

int EngineWindow::onLoadFailed(WebKitWebView*, int, const char* uri, void* error, void* self) {
  auto* w = static_cast<EngineWindow*>(self);
  const GError* e = static_cast<const GError*>(error);
  vlog.error("Window %lld: the page %s failed to load: %s", static_cast<long long>(w->id_),
             uri ? uri : "(no address)", e && e->message ? e->message : "(no reason)");
  // WebKit's own error page follows unless we say we handled it.
  return FALSE;
}

void EngineWindow::onScriptMessage(WebKitUserContentManager*, void* result, void* self) {
  auto* w = static_cast<EngineWindow*>(self);
  ui::guarded(vlog, "A message from the page", [w, result] {
    JSCValue* value =
        webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
    w->messenger_->received(value);
  });
}

int EngineWindow::onDecidePolicy(WebKitWebView*, void* decision, int type, void*) {
  // The page may go nowhere but the bundle, and opens no windows.
  auto* d = static_cast<WebKitPolicyDecision*>(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string prefix = std::string(kAppOrigin) + "/";
    if (uri && g_str_has_prefix(uri, prefix.c_str())) return FALSE;
    vlog.error("Refused to go to %s", uri ? uri : "(no address)");
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  return FALSE;
}

void EngineWindow::onWebProcessTerminated(WebKitWebView*, int reason, void* self) {
  auto* w = static_cast<EngineWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "it went over its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "the program ended it"
                                                                     : "of an unknown reason";
  vlog.error("The web process of window %lld ended: %s (%d)", static_cast<long long>(w->id_), why,
             reason);
  ui::guarded(vlog, "The web process ended", [w] {
    InputOrder::inst().forgetQuestion(w->window_.get());
    w->messenger_->pageLoading();
    // What the old page placed is no longer shown by anyone.
    w->layer_.removeAll();
    if (w->running_ || w->loaded_) w->reloadAfterCrash();
  });
}

namespace {

struct PageQuestion {
  std::function<void()> answer;
};

void onPageAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PageQuestion> question(static_cast<PageQuestion*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
          WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(value);
  // A page that failed to answer (none runs, it ended, the window went)
  // holds nothing up either; the queue knows whether it is still there.
  if (error) g_error_free(error);
  ui::guarded(vlog, "The page's answer", [&] { question->answer(); });
}

}  // namespace

bool EngineWindow::pageDraws() const {
  GdkWindow* top = gtk_widget_get_window(window_.get());
  return gtk_widget_get_mapped(GTK_WIDGET(view_.get())) && top &&
         !(gdk_window_get_state(top) & GDK_WINDOW_STATE_ICONIFIED);
}

void EngineWindow::askPage(InputQueue::Wait wait, std::function<void()> answer) {
  // Both go to the web process behind every input event WebKit has sent
  // it, and run after them. The second answers from a task after the next
  // frame, by when WebKit has answered a hover sent before it; a page that
  // does not draw gets the first.
  static constexpr char kHandled[] = "return 0;";
  static constexpr char kDrawn[] =
      "return new Promise((done) => requestAnimationFrame(() => {"
      "  const hop = new MessageChannel();"
      "  hop.port1.onmessage = () => done(0);"
      "  hop.port2.postMessage(0);"
      "}));";
  const bool drawn = wait == InputQueue::Wait::kDrawn && pageDraws();
  const char* body = drawn ? kDrawn : kHandled;
  const size_t size = drawn ? sizeof kDrawn - 1 : sizeof kHandled - 1;
  webkit_web_view_call_async_javascript_function(
      view_.get(), body, static_cast<gssize>(size), nullptr, kInputWorld, nullptr,
      inputQuestions_.get(), &onPageAnswered, new PageQuestion{std::move(answer)});
}

void EngineWindow::onUnmap(GtkWidget*, void* self) {
  // A page that no longer draws does not answer a question about its next
  // frame.
  auto* w = static_cast<EngineWindow*>(self);
  ui::guarded(vlog, "The page hidden",
              [w] { InputOrder::inst().forgetQuestion(w->window_.get()); });
}

int EngineWindow::onWindowState(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<EngineWindow*>(self);
  const auto* e = static_cast<GdkEventWindowState*>(event);
  if ((e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
    ui::guarded(vlog, "The window minimised",
                [w] { InputOrder::inst().forgetQuestion(w->window_.get()); });
  return FALSE;
}

bool EngineWindow::reloadAfterCrash() {
  // A page that takes its process down at once would do so for ever.
  constexpr int64_t kCalmUs = 60 * G_USEC_PER_SEC;
  constexpr int kMaxInARow = 5;
  int64_t now = g_get_monotonic_time();
  crashes_ = lastCrash_ && now - lastCrash_ < kCalmUs ? crashes_ + 1 : 1;
  lastCrash_ = now;
  if (crashes_ > kMaxInARow) {
    vlog.error("Window %lld: its web process ended %d times within a minute; the page stays blank",
               static_cast<long long>(id_), crashes_);
    return false;
  }
  restarts_++;
  std::string uri = pageUri(entryArgs_);
  vlog.status("Window %lld: loading the page again (%s)", static_cast<long long>(id_), uri.c_str());
  webkit_web_view_load_uri(view_.get(), uri.c_str());
  return true;
}

}  // namespace host
