#pragma once

#include <functional>
#include <memory>
#include <string>

#include "chat/SuiChat.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "smisc/SuiDisconnectAction.h"
#include "suiBridge/BridgeMessageProxy.h"
#include "suiBridge/TrayIconMenu.h"
#include "suiBridge/TrayIconStatus.h"

namespace os {
class NamedPipeListener;
}

namespace score {
class StatusDb;
class StatusEventDb;
}  // namespace score

namespace suiBridge {

// The heart of the status-menu process `qtmserverui`: the channel "server"
// to the server program on the launch pipe and the channel "uiProcess" to
// the desktop application `qtmconnect` when one runs in the session. Every
// message that this process does not read itself passes unchanged from one
// to the other. While the application is connected the server's status
// messages pass to it, and the icon follows the application's
// "updateTrayIcon"; otherwise this process reads the server's status
// itself. The application is found on its pipe once at start, and may
// connect to this program's own pipe at any time; either way its peer must
// run as this user.
class ServerUiBridge : private io::MsgIpc::Callback,
                       private io::IoAcceptor,
                       public TrayIconDataProvider,
                       private TrayIconStatusCallback,
                       private ServerNameReader::Listener {
 public:
  static constexpr const char* kPipeName = "ServerUiBridge";
  static constexpr const char* kAppProgram = "qtmconnect";

  // The platform shell: redraws the icon.
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void refresh() = 0;
  };

  // Test builds: both ends' pipes in this private folder, named as the
  // application's test builds name them ("app.ServerUiBridge" and
  // "<program>.ServerUiBridge"); empty: the user's socket folder.
  static void setPipeDirForTest(const char* dir);

  // Takes the server's connection and listens on this program's pipe
  // (throws when it cannot). serverClosed runs when the server's channel
  // ends (the program ends then).
  ServerUiBridge(io::Io* server, Callback* shell, std::function<void()> serverClosed);
  ~ServerUiBridge() override;
  ServerUiBridge(const ServerUiBridge&) = delete;
  ServerUiBridge& operator=(const ServerUiBridge&) = delete;

  // Once the shell is complete: tries the application's pipe, then tells
  // the server "uiStarted".
  void connectToGuiApp();

  io::MsgIpc& serverChannel() { return server_; }
  io::MsgIpc& uiChannel() { return ui_; }
  TrayIconMenu& trayMenu() { return trayMenu_; }
  // Whether the application is connected (its status drives the icon).
  bool bridged() const { return uiStatus_ != nullptr; }
  const char* listenPath() const;
  const std::string& serverName() const { return serverName_.name(); }
  chat::SuiChat& chat() { return chat_; }

  int statusLevel() const { return statusLevel_; }
  int serverState() const { return serverState_; }
  bool privacy() const { return privacy_; }

  // TrayIconDataProvider.
  bool isIconVisible() override;
  const char* iconName() override;
  const char* overlayName() override;
  const char* statusWord() override;
  std::string toolTip() override;

 private:
  void msgIpcShutdown(io::MsgIpc* channel) override;
  void ioAccept(io::Io* io) override;
  void setStatusLevel(int level) override;
  void setServerState(int state) override;
  void setPrivacy(bool on) override;
  void serverNameChanged(const std::string& name) override;

  void statusFromUi();
  void statusFromServer();
  // Replaces the application's connection with a checked one.
  void attachUi(io::Io* io);
  void sendUiStarted();
  void sendServerName();

  std::function<void()> serverClosed_;
  io::MsgIpc server_;
  io::MsgIpc ui_;
  Callback* shell_;
  TrayIconMenu trayMenu_;
  chat::SuiChat chat_;
  smisc::SuiDisconnectAction disconnectAction_;
  std::unique_ptr<score::StatusEventDb> events_;
  std::unique_ptr<score::StatusDb> info_;
  std::unique_ptr<TrayIconServerStatus> serverStatus_;
  std::unique_ptr<TrayIconUiStatus> uiStatus_;
  BridgeMessageProxy toUi_;
  BridgeMessageProxy toServer_;
  int statusLevel_ = 0;
  int serverState_ = 0;
  bool privacy_ = false;
  std::unique_ptr<os::NamedPipeListener> listener_;
  ServerNameReader serverName_;
};

}  // namespace suiBridge
