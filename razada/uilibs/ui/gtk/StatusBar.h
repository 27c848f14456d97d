#pragma once

#include <memory>
#include <string>

#include "ui/gtk/ImageRepPixelBuffer.h"

typedef struct _GtkMenu GtkMenu;
typedef struct _AppIndicator AppIndicator;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GObject GObject;

namespace ui {

// An item in the desktop's status area (a StatusNotifierItem, through
// libayatana-appindicator, which falls back to the system tray where no
// StatusNotifierWatcher runs). Its menu shows when it is clicked; its tool
// tip is the item's title. Its images are written, as PNG files, to a
// private folder that hosts read them from and that goes with the item.
class StatusItem {
 public:
  // The menu's items must be shown to be listed.
  explicit StatusItem(GtkMenu* menu);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  void setImage(const SurfaceImage& image);
  void setToolTip(const char* text);
  // A hidden item stays registered, passive: hosts (and the tray icon it
  // falls back to) do not show it. Made shown.
  void setShown(bool shown);
  bool isShown() const { return shown_; }
  // The item's id on the bus: the program's name, numbered after the first.
  const std::string& id() const { return id_; }
  AppIndicator* indicator() const { return indicator_; }

 private:
  void armCheck(unsigned delayMs);
  void refreshIconTheme();
  static void onWatcherAppeared(GDBusConnection*, const char*, const char* owner, void* self);
  static void onWatcherVanished(GDBusConnection*, const char*, void* self);
  static void onConnectionChanged(AppIndicator*, int connected, void* self);
  static int onCheck(void* self);
  static void onExported(GObject*, GAsyncResult*, void* self);
  static void onRegistered(GObject*, GAsyncResult*, void* self);

  AppIndicator* indicator_;
  GCancellable* cancel_;
  GDBusConnection* bus_ = nullptr;  // the watcher's, while it is there
  std::string watcher_;             // its owner, "" while none
  std::string path_;                // of the item's object on the bus
  unsigned watch_ = 0;
  unsigned check_ = 0;
  unsigned checkDelayMs_ = 0;
  std::string id_;
  std::string folder_;  // of the image files, "" until the first
  std::string imageFile_;
  int images_ = 0;
  bool shown_ = true;
};

std::unique_ptr<StatusItem> createStatusItem(GtkMenu* menu);
void setStatusItemImage(StatusItem* item, const SurfaceImage& image);
void setStatusItemToolTip(StatusItem* item, const char* text);
void removeStatusItem(std::unique_ptr<StatusItem>& item);

// The application's badge (null or "" clears it): the title of the
// process's main windows (those that are no other's dialog), and the
// urgency hint of those that are not active, cleared when they get the
// focus. Clearing puts their titles back.
void setDockBadge(const char* text);

}  // namespace ui
