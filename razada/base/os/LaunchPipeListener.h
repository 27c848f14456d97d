#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "io/Io.h"
#include "os/LaunchProcess.h"
#include "os/NamedPipe.h"

namespace os {

class LaunchWithPipeCallback {
 public:
  // The new connection, or an empty handle when the launch failed; the
  // callee may take it.
  virtual void pipeConnected(io::IoHandle& io) = 0;
  virtual ~LaunchWithPipeCallback();
};

// The launcher's end of a named launch pipe: it puts the pipe options on the
// child's command line, listens on a private socket and gives the connecting
// child the secret whose hash the child was told.
class LaunchPipeListener : private io::IoAcceptor {
 public:
  // Edits the parameters' argument lists (the extra arguments move over).
  LaunchPipeListener(LaunchProcess::Params& params, LaunchWithPipeCallback* callback);
  ~LaunchPipeListener() override;

  io::IoHandle acceptIo();
  // Sends the secret, but only to a peer running as the user we started.
  void sendSecret(io::Io* io);

  const char* path() const { return listener_->path(); }
  int fd() const { return listener_->fd(); }
  // The user the child must run as: root when elevating, else the launch's
  // user or our own.
  uid_t expectedUid() const { return expectedUid_; }

 private:
  void ioAccept(io::Io* io) override;

  LaunchProcess::Params& params_;
  LaunchWithPipeCallback* callback_;
  std::unique_ptr<NamedPipeListener> listener_;
  uint8_t secret_[32];
  uid_t expectedUid_;
};

}  // namespace os
