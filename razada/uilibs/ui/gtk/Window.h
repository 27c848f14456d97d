#pragma once

#include <memory>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace ui {

// What a dialog peer hears of its GtkWindow. Operations without an answer
// of their own are the owner's to decide. Sheets, frame constraints and
// full-screen presentation options have no GTK counterpart.
class WindowDelegate {
 public:
  bool hasActiveControls = false;

  virtual ~WindowDelegate() = default;
  // Whether the window takes the keyboard focus.
  virtual bool canBecomeKeyWindow(GtkWindow* window) = 0;
  virtual bool canBecomeMainWindow(GtkWindow* window) { return true; }
  // Every event of the window (keys included) first: true consumes it.
  virtual bool sendEvent(GtkWindow* window, const GdkEvent* event) = 0;
  virtual void didResize(GtkWindow* window) = 0;
  virtual void didMove(GtkWindow* window) {}
  virtual void didMiniaturize(GtkWindow* window) {}
  virtual void didDeminiaturize(GtkWindow* window) {}
  // The user (or the window manager) asks to close it.
  virtual bool shouldClose(GtkWindow* window) = 0;
  virtual void willClose(GtkWindow* window) {}
  virtual void didBecomeKey(GtkWindow* window) = 0;
  virtual void didResignKey(GtkWindow* window) = 0;
  virtual void didEnterFullScreen(GtkWindow* window) {}
  virtual void didExitFullScreen(GtkWindow* window) {}
};

// Binds a delegate to a window's signals until either goes. A close asked
// for by the window manager runs shouldClose and, when it agrees, willClose
// and hides the window: the window is never destroyed under its owner.
class WindowDelegateCxx {
 public:
  WindowDelegateCxx(WindowDelegate* delegate, GtkWindow* window);
  ~WindowDelegateCxx();
  WindowDelegateCxx(const WindowDelegateCxx&) = delete;
  WindowDelegateCxx& operator=(const WindowDelegateCxx&) = delete;

  GtkWindow* window() const { return window_; }

 private:
  static int onDelete(GtkWidget* w, GdkEvent* e, WindowDelegateCxx* self);
  static int onConfigure(GtkWidget* w, GdkEvent* e, WindowDelegateCxx* self);
  static int onState(GtkWidget* w, GdkEvent* e, WindowDelegateCxx* self);
  static int onFocusIn(GtkWidget* w, GdkEvent* e, WindowDelegateCxx* self);
  static int onFocusOut(GtkWidget* w, GdkEvent* e, WindowDelegateCxx* self);
  static int onEvent(GtkWidget* w, GdkEvent* e, WindowDelegateCxx* self);
  static void onGone(void* data, void* where);

  WindowDelegate* cxx_;  // null once unbound
  GtkWindow* window_;    // null once it is gone
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  bool placed_ = false;
};

// Owns a top-level window and its delegate binding. Destroying it closes
// and releases the window; a window destroyed first is never touched again.
class WindowCxx {
 public:
  // A new window with its content area at the rectangle. Without a delegate
  // it takes no keyboard focus.
  WindowCxx(WindowDelegate* delegate, double x, double y, double width, double height);
  // A window made elsewhere; ownership passes.
  WindowCxx(WindowDelegate* delegate, GtkWindow* window);
  ~WindowCxx();
  WindowCxx(const WindowCxx&) = delete;
  WindowCxx& operator=(const WindowCxx&) = delete;

  // Unbinds the delegate and gives the window up, open.
  void detach();
  GtkWindow* window() const { return window_; }

 private:
  void bind(WindowDelegate* delegate);
  GtkWindow* release();
  static void onDestroyed(GtkWidget* widget, WindowCxx* self);

  GtkWindow* window_;  // null once it is gone or detached
  std::unique_ptr<WindowDelegateCxx> delegate_;
};

// Closes (hides) a window when it goes out of scope.
class WindowCloser {
 public:
  explicit WindowCloser(GtkWindow* window);
  ~WindowCloser();
  WindowCloser(const WindowCloser&) = delete;
  WindowCloser& operator=(const WindowCloser&) = delete;

 private:
  static void onGone(void* data, void* where);
  GtkWindow* window_;
};

}  // namespace ui
