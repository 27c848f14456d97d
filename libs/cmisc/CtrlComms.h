#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "io/CtrlComms.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "plat/String.h"

namespace os {
class NamedPipeListener;
}

namespace cmisc {

// The word a control channel sends before anything else: the program's build
// version "a.b.c.d" as the bytes a, b, c, d (each kept to its low 8 bits).
uint32_t ctrlCommsVersionWord();
// The control channel's path for a process: the local socket "CtrlComms"
// of that process id in the user's socket folder.
plat::String ctrlCommsPath(int64_t pid);

// A connection process's control channel: it listens on its own path,
// takes only peers of its own user, sends them the version word and hands
// them to the command server, on which modules register their commands.
class CtrlCommsListener : private io::IoAcceptor {
 public:
  CtrlCommsListener();
  ~CtrlCommsListener() override;
  CtrlCommsListener(const CtrlCommsListener&) = delete;
  CtrlCommsListener& operator=(const CtrlCommsListener&) = delete;

  io::CtrlComms& commands() { return commands_; }
  const char* path() const;
  // Exposed for tests: what happens to a connection that arrives.
  void ioAccept(io::Io* io) override;

 private:
  io::CtrlComms commands_;
  std::unique_ptr<os::NamedPipeListener> listener_;
};

// The client end: connects to a running process's control channel within
// 5000 ms, checks the version word ("Application version mismatch") and
// that the peer runs as the given user. Errors are plat::Exception.
class CtrlCommsClient {
 public:
  static constexpr int32_t kTimeoutMs = 5000;

  CtrlCommsClient(const char* path, uid_t uid);
  // Over a connection made already (tests).
  CtrlCommsClient(io::Io* io, uid_t uid);
  ~CtrlCommsClient();

  // Blocking: writeMsg, then readMessage for the answer.
  io::MsgIpc& channel() { return *channel_; }

 private:
  void start(io::Io* io, uid_t uid);
  std::unique_ptr<io::MsgIpc> channel_;
};

}  // namespace cmisc
