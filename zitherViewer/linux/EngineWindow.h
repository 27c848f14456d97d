#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GRef.h"
#include "InputOrder.h"
#include "TextureLayer.h"
#include "WebMessenger.h"
#include "zitherWrapper/EngineSeam.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GCancellable GCancellable;

namespace host {

// One interface window: a GTK window whose web view runs `app` from the
// built-in bundle, with that page's messenger and the window's textures.
class EngineWindow : public ztw::Engine, private ztw::PluginRegistry, private ztw::PluginRegistrar {
 public:
  class Owner {
   public:
    virtual ~Owner();
    // The close button was pressed; the window stays until the owner
    // destroys it.
    virtual void closeRequested(EngineWindow& window) = 0;
  };

  EngineWindow(Owner& owner, int64_t id, int width, int height);
  // Cancels calls into the page; waiting calls end with an error.
  ~EngineWindow() override;
  EngineWindow(const EngineWindow&) = delete;
  EngineWindow& operator=(const EngineWindow&) = delete;

  // ztw::Engine
  ztw::BinaryMessenger& messenger() override { return *messenger_; }
  ztw::TextureRegistry& textureRegistry() override { return layer_; }
  ztw::PluginRegistry& pluginRegistry() override { return *this; }
  // Loads the page with the entry arguments and shows the window.
  bool run(const std::vector<plat::String>& entryArgs) override;
  // Starts loading the page, and with it the web process, before the window
  // shows: run with the same arguments then only shows it. What the page
  // sends is handled once the loop turns, so the plug-ins may come after.
  void load(const std::vector<plat::String>& entryArgs);
  bool isRunning() const override { return running_; }
  void shutdown() override;

  int64_t id() const { return id_; }
  // Web processes that ended under a running page and were replaced.
  int pageRestarts() const { return restarts_; }
  // The interface window id of a top-level GTK window made here; -1 for
  // any other window.
  static int64_t idOf(GtkWidget* toplevel);
  // Test builds: the pages' console goes to standard output, the log's
  // stream, from the next page load on.
  static void setPageConsoleLogged(bool on);
  static constexpr const char* kWindowIdKey = "qtm-engine-window-id";
  WebMessenger& web() { return *messenger_; }
  TextureLayer& layer() { return layer_; }
  GtkWidget* widget() const { return window_.get(); }
  WebKitWebView* view() const { return view_.get(); }
  // The X window under the GTK one; 0 before it is shown or off X11.
  unsigned long xid() const;
  // The address a page with these entry arguments is loaded from.
  static std::string pageUri(const std::vector<plat::String>& entryArgs);

 private:
  // ztw::PluginRegistry and the registrar each plug-in gets
  bool hasPlugin(const char* name) const override { return plugins_.count(name) != 0; }
  ztw::PluginRegistrar& registrarFor(const char* name) override;
  ztw::TextureRegistry& textures() override { return layer_; }
  void* nativeView() override { return view_.get(); }

  static int onDelete(GtkWidget*, void*, void* self);
  static void onLoadChanged(WebKitWebView*, int event, void* self);
  static void onScriptMessage(WebKitUserContentManager*, void* result, void* self);
  static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
  static void onWebProcessTerminated(WebKitWebView*, int reason, void* self);
  // The input order's question: answered once the page has handled the
  // input handed to it before (and drawn the frame after it, when asked).
  void askPage(InputQueue::Wait wait, std::function<void()> answer);
  // Whether WebKit lets the page draw: shown and not minimised.
  bool pageDraws() const;
  static void onUnmap(GtkWidget*, void* self);
  static int onWindowState(GtkWidget*, void* event, void* self);
  static int onLoadFailed(WebKitWebView*, int event, const char* uri, void* error, void* self);
  // Loads the page afresh after its web process ended; false when it ended
  // too often to try again.
  bool reloadAfterCrash();

  Owner& owner_;
  int64_t id_;
  bool running_ = false;
  bool loaded_ = false;
  std::vector<plat::String> entryArgs_;
  // When the web process last ended, and how often in a row shortly after.
  int64_t lastCrash_ = 0;
  int crashes_ = 0;
  int restarts_ = 0;
  std::set<std::string> plugins_;
  GRef<GtkWidget> window_;
  GRef<WebKitUserContentManager> content_;
  GRef<WebKitWebView> view_;  // sunk: ours even while the window holds it
  GRef<GCancellable> pageCalls_;
  GRef<GCancellable> inputQuestions_;  // cancelled when the window goes
  TextureLayer layer_;
  std::unique_ptr<WebMessenger> messenger_;
  // Declared last so they go first: no handler runs on a half-destroyed window.
  SignalConnection deleteEvent_;
  SignalConnection loadChanged_;
  SignalConnection scriptMessage_;
  SignalConnection decidePolicy_;
  SignalConnection terminated_;
  SignalConnection loadFailed_;
  SignalConnection viewUnmap_;
  SignalConnection windowState_;
};

}  // namespace host
