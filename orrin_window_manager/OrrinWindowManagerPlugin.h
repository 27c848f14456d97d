#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "GRef.h"
#include "zitherWrapper/EngineSeam.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkEventConfigure GdkEventConfigure;
typedef struct _GdkEventWindowState GdkEventWindowState;
typedef struct _GParamSpec GParamSpec;

namespace ztw {
class CallbackChannelImpl;
class CallableChannelImpl;
}  // namespace ztw

namespace orrin {

// Gives the interface control over the GTK window that shows its engine and
// reports that window's events back, on one channel per engine. X11 only:
// GTK cannot place windows under Wayland.
class OrrinWindowManagerPlugin : public ztw::Plugin {
 public:
  static constexpr const char* kName = "OrrinWindowManagerPlugin";
  static constexpr const char* kChannel = "com.tessaly.viewer/orrin_window_manager_channel";
  // X11 tells nobody when a live resize ends: "resized" goes once the window
  // has kept its size this long.
  static constexpr unsigned kResizeSettleMs = 300;

  // Makes the plug-in for the registrar's engine, which keeps it; the
  // window's events go to the interface from now on.
  static void registerWith(ztw::PluginRegistrar& registrar);

  ~OrrinWindowManagerPlugin() override;
  OrrinWindowManagerPlugin(const OrrinWindowManagerPlugin&) = delete;
  OrrinWindowManagerPlugin& operator=(const OrrinWindowManagerPlugin&) = delete;

 private:
  explicit OrrinWindowManagerPlugin(ztw::PluginRegistrar& registrar);

  // The window of the engine's view, looked up at every use; null when the
  // view is in no window.
  GtkWindow* window() const;
  void addMethods();
  void sendEvent(const char* method);

  static int onEvent(GtkWidget*, GdkEvent* event, void* self);
  static int onConfigure(GtkWidget*, GdkEventConfigure* event, void* self);
  static void onActive(GtkWidget*, GParamSpec*, void* self);
  static int onWindowState(GtkWidget*, GdkEventWindowState* event, void* self);
  static int onResizeSettled(void* self);
  static int onShowIdle(void* self);

  // The content size last asked for until the window has it, else its own.
  std::pair<int, int> contentSize(GtkWindow* w) const;
  // Resizes to at most what fits the window's monitor's work area.
  void resize(GtkWindow* w, double width, double height);
  // Brings the whole frame onto the work area (fitted when larger).
  void keepOnScreen(GtkWindow* w);
  void centre(GtkWindow* w);

  // Configure events after a size or place of ours that check the window
  // is still on screen, its frame's size known only by then.
  static constexpr int kPlaceChecks = 3;

  ztw::PluginRegistrar& registrar_;
  std::unique_ptr<ztw::CallbackChannelImpl> calls_;
  std::unique_ptr<ztw::CallableChannelImpl> events_;
  bool active_ = false;
  bool placed_ = false;  // the first configure event seeds what follows
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  int pendingWidth_ = 0, pendingHeight_ = 0;  // 0: none pending
  int placeChecks_ = 0;
  // Where the window was (its frame's corner) when it went to full screen.
  std::optional<std::pair<int, int>> beforeFullScreen_;
  // Keeps the window's memory until the handlers below are gone, even when
  // the window is destroyed first.
  host::GRef<GtkWidget> watched_;
  // Declared last so they go first: no handler runs on a half-destroyed plug-in.
  host::SourceId resizeSettle_;
  host::SourceId showIdle_;
  host::SignalConnection event_;
  host::SignalConnection configure_;
  host::SignalConnection activeNotify_;
  host::SignalConnection windowState_;
};

// The host's main window stays hidden at launch until the interface sends
// "show": hiddenWindowAtLaunch hides a window the first time only, and
// isHidden tells whether it has done so (for the window's whole life).
bool isHidden(GtkWindow* window);
void hiddenWindowAtLaunch(GtkWindow* window);

}  // namespace orrin
