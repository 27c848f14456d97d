#pragma once

#include "io/MsgIpc.h"
#include "os/LaunchProcess.h"

namespace svr {

// Serves "launchUi" on the agent's channel to the server: starts the named
// program as the agent's user, in the agent's session, with a connected
// descriptor the server passed along, and answers "launchUiReply".
class UiLauncher : private io::MsgIpc::Reader {
 public:
  static constexpr int kMaxArg = 1024;

  // The channel is not owned and must outlive this object.
  explicit UiLauncher(io::MsgIpc* channel);
  ~UiLauncher() override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  // A new connection must keep the descriptors passed with its bytes.
  void connectionChanged(io::MsgIpc* channel) override;

  io::MsgIpc* ipc_;
  // Taken from the connection while the rest of its message had not come.
  os::Fd pending_;
};

}  // namespace svr
