// What the server program sends to the status-menu process's chat on the
// channel "server" ("ChatUi", "ChatStart", "ChatMsg", "ChatConn"), with the
// remote party's names and texts in it, as the chat takes it while a chat
// window runs: whatever arrives ends, at worst, in a closed connection,
// and the window sees only display commands.
// (The window's own messages are left out: its "options" set the user's
// configuration, as the user's own window may.)
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "SocketFeed.h"
#include "chat/ChatParams.h"
#include "chat/SuiChat.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "plat/ConfigParameter.h"

namespace {

struct Quiet : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override { closed = true; }
  bool closed = false;
};

// The chat window's end: says it runs, and takes what it is shown.
struct Window : io::MsgIpc::Callback, io::MsgIpc::Reader {
  Window() : ipc(this, "ChatIpc", false) { ipc.addReader(nullptr, this); }
  ~Window() override {
    ipc.setCallback(nullptr);
    ipc.removeReader(this);
  }
  void msgIpcShutdown(io::MsgIpc*) override {}
  // The channel passes over the rest of each message.
  bool readMsg(const char*, rdr::InStream&, io::MsgIpc*) override { return true; }
  io::MsgIpc ipc;
};

int pair(int fds[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    ::signal(SIGPIPE, SIG_IGN);
    // No history file: the messages stay in memory.
    chat::chatLogFileParam().setParam("", plat::kPriorityDefault);
    return true;
  }();
  (void)once;
  io::FdSelectManager loop(true);
  Quiet quiet;
  io::MsgIpc server(&quiet, "server", false);
  std::unique_ptr<Window> window;
  {
    chat::SuiChat chat(&server);
    chat.window().setLauncher([&window]() -> io::Io* {
      int fds[2];
      if (pair(fds) != 0) std::abort();
      window = std::make_unique<Window>();
      window->ipc.ioAccept(new io::FdIo(fds[1], true));
      window->ipc.writeMsg("running");
      window->ipc.endMsg(true);
      return new io::FdIo(fds[0], true);
    });
    int fds[2];
    if (pair(fds) != 0) std::abort();
    server.ioAccept(new io::FdIo(fds[0], true));
    qtmfuzz::feedSocket(fds[1], data, size);
    ::shutdown(fds[1], SHUT_WR);
    for (int i = 0; i < 1000 && !quiet.closed; i++) loop.runOnce(0);
    ::close(fds[1]);
    if (!quiet.closed) std::abort();
  }
  window.reset();
  return 0;
}
