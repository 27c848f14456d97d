#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DoubleScript.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "score/StatusEvent.h"

namespace os {
class NamedPipeListener;
}

namespace qtmserverdouble {

// Plays the server's status-menu process `qtmserverui` with the server
// behind it, on the calling thread's loop: it listens on the pipe
// "ServerUiBridge" of "qtmserverui-<mode>", or connects to the
// application's, writes what it is told (script commands, see
// README.md) and records every message the application writes
// ("serverUi recv <name> <payload in hex>"). A "-stop" of the double reaches
// it through a control socket in the double's folder. Given a connection
// and another role, it plays the server itself to a real `qtmserverui` on
// its launch pipe (the role "server").
class StatusMenuPeer : private io::MsgIpc::Callback,
                       private io::IoAcceptor,
                       private io::MsgIpc::Reader {
 public:
  static constexpr const char* kRole = "serverUi";

  struct Options {
    std::string mode = "service";
    // Listen on our own pipe (else connect to the application's at once).
    bool listen = true;
    std::string app = "qtmconnect";
    std::string serverName = "qtmserver";
    // The socket to listen on or connect to, in place of the named pipe
    // (a peer of another user cannot name the folder of this one).
    std::string path;
    // The role it records under and its control socket is named after.
    std::string role = kRole;
    // A connection to take at once, in place of listening or connecting.
    io::Io* io = nullptr;
    // Whether it writes "setServerName" after each connection.
    bool announceName = true;
  };

  // Throws when it can neither listen nor connect.
  StatusMenuPeer(const Double& d, const Options& options);
  ~StatusMenuPeer() override;
  StatusMenuPeer(const StatusMenuPeer&) = delete;
  StatusMenuPeer& operator=(const StatusMenuPeer&) = delete;

  // Connects to the application's pipe; false when nobody is there.
  bool connectToApp();
  bool connected() const { return ipc_.isConnected(); }
  int connections() const { return connections_; }
  // Runs one command of the script's form ("updateUi\t1\t0", ...).
  void run(const std::string& command);
  // Drops the connection, as a server that ended would.
  void drop();
  // The control socket's path, which "-stop" connects to.
  static std::string controlPath(const std::string& doubleDir, const std::string& role = kRole);
  // Called with each message the application writes, after it is recorded.
  void onMessage(std::function<void(const std::string& name, const std::string& payload)> fn) {
    onMessage_ = std::move(fn);
  }
  // Whether a stop or a quit has asked the peer to end.
  bool ended() const { return ended_; }

  score::StatusDb& info() { return info_; }
  score::StatusEventDb& events() { return events_; }
  io::MsgIpc& channel() { return ipc_; }
  const std::string& listenPath() const { return listenPath_; }

 private:
  class Control;

  void msgIpcShutdown(io::MsgIpc* channel) override;
  void ioAccept(io::Io* io) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void attach(io::Io* io);
  void stopRequested(char action);
  void sendString8(const char* name, const std::string& text);

  const Double& d_;
  Options options_;
  io::MsgIpc ipc_;
  score::StatusEventDb events_;
  score::StatusDb info_;
  score::StatusDb::Owner infoOwner_;
  score::StatusDb::Owner eventOwner_;
  std::unique_ptr<os::NamedPipeListener> listener_;
  std::unique_ptr<Control> control_;
  std::string listenPath_;
  int connections_ = 0;
  bool ended_ = false;
  std::function<void(const std::string&, const std::string&)> onMessage_;
};

// The hex form of bytes, and back (the script's "raw" payloads).
std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex);

}  // namespace qtmserverdouble
