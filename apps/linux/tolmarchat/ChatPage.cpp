#include "ChatPage.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "plat/LogSrc.h"
#include "plat/Resources.h"

namespace tolmarchat {

namespace {

plat::LogSrc vlog("ChatPage");

std::string resource(const char* name) {
  const plat::Resources::Entry e = plat::Resources::get(name);
  return e.data ? std::string(reinterpret_cast<const char*>(e.data), e.size) : std::string();
}

struct Evaluation {
  std::function<void(const std::string&)> done;
};

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Evaluation> e(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string text;
  if (value) {
    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
      char* s = jsc_value_to_string(value);
      text = s ? s : "";
      g_free(s);
    }
    g_object_unref(value);
  } else {
    vlog.error("Script failed: %s", error ? error->message : "?");
    g_clear_error(&error);
  }
  if (e->done) e->done(text);
}

void ranScript(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    vlog.error("Script failed: %s", error->message);
    g_error_free(error);
  }
}

std::string cssColour(const GdkRGBA& c) {
  char buf[16];
  g_snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(c.red * 255 + 0.5),
             static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5));
  return buf;
}

}  // namespace

ChatPage::ChatPage() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = resource("chat.js");
  WebKitUserScript* user =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  g_object_ref_sink(view_);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_auto_load_images(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);

  g_signal_connect(view_, "load-changed", G_CALLBACK(&ChatPage::onLoadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&ChatPage::onDecidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&ChatPage::onContextMenu), this);

  const std::string html = resource("chat.html");
  if (html.empty()) vlog.error("The chat page is missing from the program");
  webkit_web_view_load_html(view_, html.c_str(), "about:blank");
}

ChatPage::~ChatPage() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

GtkWidget* ChatPage::widget() const { return GTK_WIDGET(view_); }

void ChatPage::onLoadChanged(WebKitWebView*, int event, void* self) {
  auto* page = static_cast<ChatPage*>(self);
  if (event != WEBKIT_LOAD_FINISHED || page->loaded_) return;
  page->loaded_ = true;
  vlog.debug("The chat page has loaded");
  while (!page->pending_.empty()) {
    const std::string script = std::move(page->pending_.front());
    page->pending_.pop_front();
    page->run(script);
  }
  if (page->onLoaded_) page->onLoaded_();
}

int ChatPage::onDecidePolicy(WebKitWebView*, void* decision, int type, void* self) {
  auto* page = static_cast<ChatPage*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // The page itself, once; links and scripts take the view nowhere.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !page->loaded_) return FALSE;
  page->refused_++;
  vlog.info("Refused a navigation of the chat page");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

int ChatPage::onContextMenu(WebKitWebView*, void*, void*, void*, void*) { return TRUE; }

void ChatPage::run(const std::string& script) {
  if (!loaded_) {
    pending_.push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, &ranScript, nullptr);
}

void ChatPage::evaluate(const std::string& script, std::function<void(const std::string&)> done) {
  auto* e = new Evaluation{std::move(done)};
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, &evaluated, e);
}

void ChatPage::followTheme(GtkWidget* window) {
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  GdkRGBA bg{1, 1, 1, 1};
  GdkRGBA fg{0.12, 0.12, 0.12, 1};
  gtk_style_context_lookup_color(style, "theme_base_color", &bg);
  gtk_style_context_lookup_color(style, "theme_text_color", &fg);
  const bool dark = 0.299 * bg.red + 0.587 * bg.green + 0.114 * bg.blue < 0.5;
  run("applyTheme('" + cssColour(bg) + "', '" + cssColour(fg) + "', " + (dark ? "true" : "false") +
      ")");
  // No white flash before the page paints.
  webkit_web_view_set_background_color(view_, &bg);
}

}  // namespace tolmarchat
