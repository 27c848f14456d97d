#pragma once

#include <memory>
#include <string>

#include "mui/MuDialog.h"
#include "os/Notifications.h"
#include "ui/gtk/AppEventFilter.h"
#include "ui/gtk/ViewNotify.h"
#include "ui/gtk/Window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace mui {

// A dialog on GTK: a GtkWindow whose content is a MuiFixed inside a holder
// that lets the window shrink (the container asks for its children's
// extent). A sheet is a modal window transient for its parent, whose title
// shows the sheet's while it is up; an application-modal dialog runs a
// nested main loop until hidden; a child window is a popup placed against
// its parent; a transient one hides on a click in another window, a menu
// opening or losing the focus.
class MuDialogGtk : public MuDialog,
                    private ui::AppEventFilter,
                    private ui::WindowDelegate,
                    private ui::ViewNotify,
                    private os::NotificationCallback {
 public:
  MuDialogGtk(const char* name, const char* title, Size size, uint32_t flags,
              MuDialog* parentDialog, void* nativeParent);
  ~MuDialogGtk() override;

  void setShown(bool shown) override;
  bool isShown() override;
  void setFocus() override;
  void setSize(Size size) override;
  Size size() override { return size_; }
  void setPosition(Point pos) override;
  Point position() override;
  Point screenPosition() override;
  void refresh() override;
  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void setMinSize(Size size) override;
  // The default button is also the window's default widget.
  void setSpecial(int index, void* entry) override;
  void* nativeWindow() override { return window(); }
  void setTitle(const char* title) override;
  Size windowSize() override;
  Size screenSize() override;
  ui::AppMenuBar* menuBar(void* actionCallback) override;
  void copyToClipboard(const char* text) override;

  GtkWindow* window() const { return window_ ? window_->window() : nullptr; }
  void clearFocus() override;
  GtkWidget* content() const;

 private:
  // ui::WindowDelegate
  bool canBecomeKeyWindow(GtkWindow* window) override;
  bool sendEvent(GtkWindow* window, const GdkEvent* event) override;
  void didResize(GtkWindow* window) override {}
  bool shouldClose(GtkWindow* window) override;
  void didBecomeKey(GtkWindow* window) override;
  void didResignKey(GtkWindow* window) override;
  // ui::AppEventFilter
  bool filterEvent(GdkEvent* event) override;
  uint64_t globalEventMask() override;
  void onGlobalEvent(GdkEvent* event) override;
  void menuDidBeginTracking() override;
  // ui::ViewNotify: the holder's allocation is the dialog's size.
  void frameChanged(GtkWidget* widget) override;
  // os::NotificationCallback: the appearance changed.
  void notification(os::NotificationRegister& reg, const os::Notification& n) override;

  bool resizable() const;
  void placeChildWindow(GtkWindow* parent);
  void centreOver(GtkWindow* parent);
  static int onDraw(GtkWidget* widget, void* cr, MuDialogGtk* self);
  // A sheet keeps its window's keyboard: whenever the window is activated
  // (brought forward, clicked), the sheet is presented in front of it.
  void followParent(GtkWindow* parent);
  void unfollowParent();
  static void onParentActive(void* parent, void* spec, MuDialogGtk* self);

  std::unique_ptr<ui::WindowCxx> window_;
  GtkWidget* box_ = nullptr;     // the window's child: menu bar, then holder
  GtkWidget* holder_ = nullptr;  // lets the window shrink below the content
  std::unique_ptr<ui::ViewNotifyCxx> notify_;
  std::unique_ptr<ui::AppMenuBar> menuBar_;
  std::unique_ptr<os::NotificationRegister> appearance_;
  Size size_;
  Point pos_;
  bool attached_ = false;
  bool shownBefore_ = false;
  int64_t dismissedAt_ = 0;  // monotonic time it hid on losing the focus, or 0
  std::string sheetTitle_;
  std::string parentTitle_;
  GtkWindow* followed_ = nullptr;  // a reference, held while the sheet is up
  unsigned long followHandler_ = 0;
};

}  // namespace mui
