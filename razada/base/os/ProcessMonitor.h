#pragma once

#include <sys/types.h>

#include <cstdint>

#include "os/SignalHandler.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace os {

// A child process that must be waited for, with the name its exit is logged under.
class PidCleanup {
 public:
  PidCleanup() = default;
  PidCleanup(pid_t pid, const char* name) : pid_(pid), name_(name) {}
  // Waits without limit for a known child.
  ~PidCleanup();
  PidCleanup(const PidCleanup&) = delete;
  PidCleanup& operator=(const PidCleanup&) = delete;

  // waitpid with options 0 or WNOHANG; true once the child was reaped (the
  // pid is then forgotten). A waitpid error forgets the pid and throws.
  bool wait(int* rawStatus, int options);
  // 0: one check; negative: no limit; else polls until the time-out.
  bool waitTimeout(int* rawStatus, int32_t timeoutMs);

  pid_t pid() const { return pid_; }
  const char* name() const { return name_.get(); }
  void set(pid_t pid, const char* name) {
    pid_ = pid;
    name_ = plat::String(name);
  }
  // Forgets the child without waiting.
  pid_t release() {
    const pid_t p = pid_;
    pid_ = -1;
    return p;
  }

  // The poll step of waitTimeout: a tenth of the time-out within [50, 1000] ms.
  static int32_t pollStep(int32_t timeoutMs);

 private:
  pid_t pid_ = -1;
  plat::String name_;
};

// "SIGTERM" and so on, or null for a number without a name.
const char* signalName(int signum);
// The exit code, minus the signal number, or -1 (stopped).
int decodeStatus(int rawStatus);
// The exit line that the reapers log, or an empty text for a clean exit.
plat::String exitText(pid_t pid, const char* name, int rawStatus);

// Hands a child to the process's background reaper (on the calling thread's
// loop); without a loop nothing happens.
void detachPid(pid_t pid);
// Test view: children the background reaper still waits for.
size_t detachedCount();
// kill(2); failure: plat::SystemException "kill(<pid>,<signal>)".
void killProcess(pid_t pid, int signum);

// Tells a callback when a child exits, from SIGCHLD on the thread's loop.
class ProcessMonitor : public SignalHandler::Callback, private plat::Timer::Callback {
 public:
  class Callback {
   public:
    virtual void processExited(ProcessMonitor* monitor, int status) = 0;
    virtual ~Callback();
  };

  ProcessMonitor(pid_t pid, Callback* callback, const char* name);
  ~ProcessMonitor() override;

  void onSignal(int signum) override;
  // Sends a signal; when that fails the child goes to the background reaper
  // and the callback hears nothing more.
  void kill(int signum);

  pid_t pid() const { return pid_.pid(); }
  void setCallback(Callback* callback) { callback_ = callback; }

 private:
  bool timerExpired(plat::Timer* timer) override;

  PidCleanup pid_;
  Callback* callback_;
  plat::Timer timer_;
};

}  // namespace os
