#pragma once

#include <memory>
#include <string>

#include "mui/MuObserver.h"
#include "ui/Menu.h"
#include "ui/MenuProxy.h"

namespace io {
class MsgIpc;
}

namespace mui {
class MuMessageBox;
}

namespace suiBridge {

// Starts the desktop application.
class LaunchAppCallback {
 public:
  virtual ~LaunchAppCallback() = default;
  virtual void launchApp() = 0;
};

// The server's items of the status menu: "Technical support...",
// "Disconnect Tolmar Viewers" and "Stop Tessaly Server" (after a
// confirmation: "quit" to the server, or in service mode the server
// program's "-service -stop" with administrator rights).
class TrayIconMenu : private ui::Menu::ActionCallback, private mui::MuObserver {
 public:
  // The maker's support page.
  static constexpr const char* kSupportUrl = "https://www.tessaly.com/support";

  explicit TrayIconMenu(io::MsgIpc* server);
  ~TrayIconMenu() override;
  TrayIconMenu(const TrayIconMenu&) = delete;
  TrayIconMenu& operator=(const TrayIconMenu&) = delete;

  // Mirrors the items into the menu before `before` (at the end when
  // null), each set apart by a separator.
  void attachTo(ui::Menu* menu, ui::Menu::Item* before);
  // The server program's name the server gave ("setServerName"), used for
  // the service-mode stop; empty: the default name.
  void setServerName(const std::string& name) { serverName_ = name; }
  mui::MuMessageBox* confirmation() const { return confirm_.get(); }

 private:
  void menuItemChosen(ui::Menu::Item* item) override;
  void onActivate(mui::MuElement* source) override;
  void onDialogClosed(mui::MuElement* dialog) override;

  void askToStop();
  void confirmClosed(bool yes);
  void stopServer();

  io::MsgIpc* server_;
  ui::MenuProxy menu_;
  ui::Menu::Item* support_ = nullptr;
  ui::Menu::Item* disconnect_ = nullptr;
  ui::Menu::Item* stop_ = nullptr;
  std::unique_ptr<mui::MuMessageBox> confirm_;
  std::string serverName_;
  bool pending_ = false;
};

}  // namespace suiBridge
