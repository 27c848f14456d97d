#pragma once

#include <deque>
#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tolmarchat {

// The conversation's web view: the built-in page "chat.html" with its
// functions from the built-in user script "chat.js". It loads nothing from
// outside, navigates nowhere after the page, offers no context menu, and
// runs the window's display scripts once the page is there.
class ChatPage {
 public:
  ChatPage();
  ~ChatPage();
  ChatPage(const ChatPage&) = delete;
  ChatPage& operator=(const ChatPage&) = delete;

  GtkWidget* widget() const;
  WebKitWebView* view() const { return view_; }
  bool loaded() const { return loaded_; }
  // Runs once the page has loaded.
  void setOnLoaded(std::function<void()> fn) { onLoaded_ = std::move(fn); }

  // Runs the script now, or after the page has loaded.
  void run(const std::string& script);
  // Runs the script and hands its result as text (empty on failure).
  void evaluate(const std::string& script, std::function<void(const std::string&)> done);
  // The page in the colours of a window's theme.
  void followTheme(GtkWidget* window);

  // Navigations the page may make: the first load only.
  int navigationsRefused() const { return refused_; }

 private:
  static void onLoadChanged(WebKitWebView* view, int event, void* self);
  static int onDecidePolicy(WebKitWebView* view, void* decision, int type, void* self);
  static int onContextMenu(WebKitWebView*, void*, void*, void*, void*);

  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
  int refused_ = 0;
  std::deque<std::string> pending_;
  std::function<void()> onLoaded_;
};

}  // namespace tolmarchat
