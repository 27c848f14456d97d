#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DoubleScript.h"

namespace os {
class LaunchProcess;
}
namespace score {
struct ConnInfo;
}

namespace qtmserverdouble {

class StatusMenuPeer;

// The people at the desktop, for the serve role: the status-menu program
// qtmserverui on its launch pipe, started in user mode, with the serve role
// as its server. Its chat window hears each viewer's text and joining, and
// its local user's messages go to every viewer; its menu (or the desktop
// application through it) hears who is connected, disconnects viewers and
// stops the server.
class ServerUi {
 public:
  // Throws when the program cannot be started.
  ServerUi(Double& d, const std::string& program);
  ~ServerUi();
  ServerUi(const ServerUi&) = delete;
  ServerUi& operator=(const ServerUi&) = delete;

  bool connected() const;
  // A message typed at the desktop: user name, text.
  std::function<void(const std::string&, const std::string&)> onLocalMessage;
  // "disconnClient": the viewer at that address and local address, or with
  // both empty every viewer.
  std::function<void(const std::string& peer, const std::string& local)> onDisconnect;
  // "quit": the person at the desktop stopped the server.
  std::function<void()> onQuit;
  // "uiStarted": the program (or the application behind it) wants the
  // server's state again.
  std::function<void()> onStarted;

  // A viewer's text, from its user at its address; the window opens for it.
  void viewerText(const std::string& user, const std::string& endpoint, const std::string& text);
  void viewerJoined(bool joined, const std::string& user, const std::string& endpoint);
  // A viewer connection came or went ("addRemConn").
  void connection(const score::ConnInfo& info, bool added);
  // "updateUi" in user mode: whether a viewer is connected.
  void serverState(bool viewersConnected);
  // Reaps the program once it has ended on its own (recorded once).
  void sweep();

 private:
  static constexpr int kChildFd = 3;
  void send(const char* name, const std::string& payload);
  void read(const std::string& name, const std::string& payload);

  Double* d_ = nullptr;
  std::unique_ptr<os::LaunchProcess> process_;
  std::unique_ptr<StatusMenuPeer> peer_;
  bool chatRunning_ = false;
  bool reaped_ = false;
};

}  // namespace qtmserverdouble
