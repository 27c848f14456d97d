#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "io/MsgIpc.h"
#include "os/LoginSession.h"
#include "os/NamedPipe.h"
#include "svr/agent/AgentServer.h"

namespace svr {

// User mode: the launcher's pipe is the link to the server from the start;
// the program ends when it closes.
class AgentAppUser : private AgentServerCallback {
 public:
  // Takes the connection (ownership moves).
  explicit AgentAppUser(io::Io* link);
  ~AgentAppUser() override;

  AgentServer& server() { return server_; }

 private:
  void serverDisconnected() override;

  AgentServer server_;
};

// Service mode: listens on the user's private pipe, tells each server that
// connects whether the session is on the console ("onConsole") and hands
// the connection to the server link on "activate". It outlives single
// connections. Before login it also watches the console and ends when
// someone else's session takes it.
class AgentAppService : private AgentServerCallback,
                        private io::IoAcceptor,
                        private io::MsgIpc::Reader,
                        private os::ConsoleUserMonitor::Callback {
 public:
  static constexpr const char* kChannelName = "AgentAppService";

  AgentAppService();
  ~AgentAppService() override;

  const char* pipePath() const { return listener_->path(); }
  AgentServer& server() { return server_; }

  // The pipe's path: the user's socket folder, the program's name (".exe"
  // cut), "." and 16 hex digits of the SHA-256 of the program's path, and
  // ".1" before login. It makes and checks the folder.
  static std::string pipePath(const char* exePath, bool preLogin, uid_t uid);
  // The pipe's name in that folder.
  static std::string pipeFileName(const char* exePath, bool preLogin);

 private:
  void serverDisconnected() override;
  void ioAccept(io::Io* io) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void consoleUserChanged(os::ConsoleUserMonitor* monitor) override;

  AgentServer server_;
  io::MsgIpc ipc_;
  std::unique_ptr<os::NamedPipeListener> listener_;
  std::unique_ptr<os::ConsoleUserMonitor> consoleMonitor_;
};

// The program's entry: its mode word, "-paramsxml", the launch pipe in user
// mode and the parameters; the exit status.
int agentMain(int argc, char** argv);

}  // namespace svr
