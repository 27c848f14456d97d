#pragma once

#include <memory>

#include "io/Io.h"
#include "os/LaunchPipeListener.h"
#include "os/LaunchProcess.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace rdr {
class MemOutStream;
}

namespace os {

// Starts a program that connects back to a named socket guarded by a secret.
class LaunchWithNamedPipe : private plat::Timer::Callback, private LaunchWithPipeCallback {
 public:
  // The parameters are not copied; they must outlive this object.
  explicit LaunchWithNamedPipe(LaunchProcess::Params* params);
  ~LaunchWithNamedPipe() override;

  // The connection (or an empty handle) reaches the callback from the loop.
  void start(LaunchWithPipeCallback* callback);
  void launch(bool useCallback);
  // Blocks until the child connects; for elevated launches.
  io::IoHandle launchAndWait();

  // The exit status of the launched program once it has been seen to exit.
  int lastExitStatus() const { return exitStatus_; }
  // The program is started through the elevation command, which itself
  // needs no elevation to be started.
  void setViaElevationCommand(bool via) { viaElevationCommand_ = via; }

 private:
  bool timerExpired(plat::Timer* timer) override;
  void pipeConnected(io::IoHandle& io) override;
  void deliver();

  LaunchProcess::Params* cfg_;
  LaunchWithPipeCallback* callback_ = nullptr;
  std::unique_ptr<LaunchPipeListener> lpl_;
  std::unique_ptr<LaunchProcess> process_;
  io::IoHandle io_;
  plat::Timer timer_;
  bool graceStarted_ = false;
  bool viaElevationCommand_ = false;
  int exitStatus_ = -1;
};

// Starts a program with a connected socket pair (elevated launches go
// through the elevation command) and hands the connection over.
class LaunchWithPipe : private plat::Timer::Callback {
 public:
  explicit LaunchWithPipe(const LaunchProcess::Params& params);
  ~LaunchWithPipe() override;

  io::IoHandle launch();
  // The connection reaches the callback from the loop, never from inside start.
  void start(LaunchWithPipeCallback* callback);
  // Feeds the child, closes our writing side and waits for the child to end it.
  void runWithInput(int32_t length, const uint8_t* bytes);
  void runGetOutput(rdr::MemOutStream& out);
  plat::String runGetOutputString(bool stripNewline);

 private:
  bool timerExpired(plat::Timer* timer) override;

  LaunchProcess::Params cfg_;
  LaunchWithNamedPipe named_;
  LaunchWithPipeCallback* callback_ = nullptr;
  plat::Timer timer_;
  io::IoHandle deferredIo_;
};

}  // namespace os
