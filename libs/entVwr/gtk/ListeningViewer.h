#pragma once

#include <memory>
#include <vector>

#include "entVwr/ListeningViewerUnixMac.h"
#include "plat/String.h"
#include "ui/AppDelegate.h"
#include "ui/Menu.h"

namespace mui {
class MuAboutDialog;
}
namespace ui {
class AppLoop;
class AppMenuBar;
class MenuGtk;
class StatusItem;
}  // namespace ui

namespace entVwr {

// "qtmconnect -listen": a status-area application that waits for servers to
// connect to it and starts a viewer process for each. It has no main window
// and no interface engine.
class ListeningViewer {
 public:
  virtual ~ListeningViewer();

  // Listens on the addresses (comma-separated, empty for all) and port;
  // every child gets childArgs ahead of its own options. Throws
  // plat::Exception "ListeningFailed". GTK and the dialog toolkit's makers
  // must be set up first.
  static std::unique_ptr<ListeningViewer> create(const char* addresses, int port,
                                                 const std::vector<plat::String>& childArgs);
  // Runs the loop until it is stopped: its exit status.
  static int run(ListeningViewer& viewer);

 protected:
  virtual int runLoop() = 0;
};

// The listening viewer on GTK: the application delegate, the loop, the
// status item with its menu (New Connection, About, Close) and the network
// half.
class ListeningViewerMac : public ListeningViewer,
                           private ui::AppDelegate,
                           private ui::Menu::ActionCallback {
 public:
  ListeningViewerMac(const char* addresses, int port, const std::vector<plat::String>& childArgs);
  ~ListeningViewerMac() override;

  ui::StatusItem* statusItem() const { return statusItem_.get(); }
  ui::Menu& statusMenu();
  ui::Menu::Item* newConnectionItem() const { return newConnectionItem_; }
  ui::Menu::Item* aboutItem() const { return aboutItem_; }
  ui::Menu::Item* closeItem() const { return closeItem_; }
  mui::MuAboutDialog* aboutDialog() const { return aboutDialog_.get(); }
  ListeningViewerUnixMac& network() { return *network_; }

  // The status item: the named image (its dark-background variant when
  // there is one) and the tool tip, on the first turn of the loop.
  void didFinishLaunching() override;

 private:
  int runLoop() override;
  bool openFile(const char* path) override;
  bool shouldHandleReopen(bool hasVisibleWindows, const char* sender) override;
  void menuItemChosen(ui::Menu::Item* item) override;

  std::vector<plat::String> childArgs_;
  std::unique_ptr<ui::AppLoop> appLoop_;
  std::unique_ptr<ui::AppMenuBar> menuBar_;
  std::unique_ptr<ui::MenuGtk> statusMenu_;
  ui::Menu::Item* newConnectionItem_ = nullptr;
  ui::Menu::Item* aboutItem_ = nullptr;
  ui::Menu::Item* closeItem_ = nullptr;
  std::unique_ptr<ListeningViewerUnixMac> network_;
  std::unique_ptr<mui::MuAboutDialog> aboutDialog_;
  std::unique_ptr<ui::StatusItem> statusItem_;
};

}  // namespace entVwr
