#pragma once

#include <memory>
#include <string>

#include "io/Io.h"
#include "os/Notifications.h"
#include "suiBridge/ServerUiBridge.h"
#include "suiBridge/TrayIconMenu.h"
#include "ui/Menu.h"

namespace mui {
class MuPopupMenu;
}

namespace ui {
class StatusItem;
}

namespace suiBridge {

// The server's icon in the desktop's status area (a status item through
// libayatana-appindicator, an XEmbed tray icon where no StatusNotifier host
// runs), drawn from the data provider: present while the icon is visible,
// redrawn on each change and when the desktop's appearance changes.
class TrayIconMac : private os::NotificationObserver {
 public:
  TrayIconMac(ui::Menu* menu, void* nativeMenu, TrayIconDataProvider* data);
  ~TrayIconMac() override;
  TrayIconMac(const TrayIconMac&) = delete;
  TrayIconMac& operator=(const TrayIconMac&) = delete;

  void redraw();
  bool hasItem() const;
  // What was drawn last: "<picture>[+<overlay>]", "" while hidden.
  const std::string& shown() const { return shown_; }

 private:
  void observe(const os::Notification& notification) override;

  ui::Menu* menu_;
  void* nativeMenu_;
  TrayIconDataProvider* data_;
  std::unique_ptr<ui::StatusItem> item_;
  std::string shown_;
};

// The status-menu process's shell on GTK: the bridge, the status menu
// ("Open..." and the bridge's items; registered as the pop-up menu
// "statusMenu", so that the command link reaches it) and the icon.
class ServerUiBridgeMac : private ServerUiBridge::Callback, private ui::Menu::ActionCallback {
 public:
  static constexpr const char* kMenuName = "statusMenu";

  // Takes the server's connection; serverClosed as the bridge's.
  ServerUiBridgeMac(io::Io* server, LaunchAppCallback* launcher,
                    std::function<void()> serverClosed);
  ~ServerUiBridgeMac() override;
  ServerUiBridgeMac(const ServerUiBridgeMac&) = delete;
  ServerUiBridgeMac& operator=(const ServerUiBridgeMac&) = delete;

  ServerUiBridge& bridge() { return *bridge_; }
  TrayIconMac& icon() { return *icon_; }

 private:
  void refresh() override;
  void menuItemChosen(ui::Menu::Item* item) override;

  std::unique_ptr<ServerUiBridge> bridge_;
  std::unique_ptr<mui::MuPopupMenu> menu_;
  ui::Menu::Item* open_ = nullptr;
  std::unique_ptr<TrayIconMac> icon_;
  LaunchAppCallback* launcher_;
};

}  // namespace suiBridge
