/*
 * Waits for child processes and reports how they ended. PidCleanup holds one pid and waits in its
 * destructor for a child it still holds; ProcessMonitor wraps one, polls it without blocking on
 * SIGCHLD and passes the decoded status to its callback. The signal function itself only kicks a
 * pipe, so the onSignal methods run later as ordinary code, where logging and allocating are
 * allowed. A child given up by its owner goes through detachPid to one shared Reaper, which
 * SIGCHLD drives too.
 */
#include "os/ProcessMonitor.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>

#include <algorithm>
#include <vector>

#include "io/FdManager.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace os {

static plat::LogSrc vlog("ProcessMonitor");

const char* signalName(int signum) {
  switch (signum) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGSTKFLT: return "SIGSTKFLT";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
    case SIGPWR: return "SIGPWR";
    case SIGSYS: return "SIGSYS";
    default: return nullptr;
  }
}

namespace {

// Falls back to the decimal number for signals without a name in the table, so a message can still
// be formatted.
plat::String signalText(int signum) {
  const char* name = signalName(signum);
  return name ? plat::String(name) : plat::strFormat("%d", signum);
}

}  // namespace

// Folds a waitpid status into one int: exit code 3 gives 3, death by SIGKILL (9) gives -9, and a
// status that is neither gives -1.
int decodeStatus(int rawStatus) {
  if (WIFEXITED(rawStatus)) return WEXITSTATUS(rawStatus);
  if (WIFSIGNALED(rawStatus)) return -WTERMSIG(rawStatus);
  return -1;
}

// A null name is allowed: pid 42 killed by SIGKILL reads "child 42 (<unknown>) exited with signal
// SIGKILL".
plat::String exitText(pid_t pid, const char* name, int rawStatus) {
  if (WIFEXITED(rawStatus) && WEXITSTATUS(rawStatus) == 0) return plat::String("");
  const bool bySignal = WIFSIGNALED(rawStatus);
  plat::String what = bySignal ? signalText(WTERMSIG(rawStatus))
                               : plat::strFormat("%d", WIFEXITED(rawStatus) ? WEXITSTATUS(rawStatus) : -1);
  return plat::strFormat("child %lu (%s) exited with %s %s", static_cast<unsigned long>(pid),
                         name ? name : "<unknown>", bySignal ? "signal" : "status", what.get());
}

namespace {

void logExit(pid_t pid, const char* name, int rawStatus) {
  plat::String text = exitText(pid, name, rawStatus);
  if (text.length()) vlog.debug("%s", text.get());
}

// Reaps the children nobody else waits for.
class Reaper : public SignalHandler::Callback {
 public:
  Reaper() { SignalHandler::inst().setHandler(SIGCHLD, this, true); }
  ~Reaper() override { SignalHandler::inst().setHandler(SIGCHLD, this, false); }

  void add(pid_t pid) { pids_.push_back(pid); }
  void onSignal(int) override { reap(); }

  // One SIGCHLD can stand for several exits, so the whole list is polled. Each pid is asked for by
  // number, because waitpid(-1) would also take the status of children that a PidCleanup is
  // waiting for.
  void reap() {
    for (size_t i = 0; i < pids_.size();) {
      int status = 0;
      pid_t r;
      do {
        r = ::waitpid(pids_[i], &status, WNOHANG);
      } while (r < 0 && errno == EINTR);
      if (r == 0) {
        i++;
        continue;
      }
      if (r < 0)
        vlog.error("waitpid(%lu) detached: %s", static_cast<unsigned long>(pids_[i]), strerror(errno));
      else
        logExit(pids_[i], "<detached>", status);
      // Also reached after an error, so a pid that can't be waited for is not retried on each
      // signal. The index stays put because the next pid moves into this slot.
      pids_.erase(pids_.begin() + i);
    }
  }

  size_t count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// Lets detachedCount() look without creating the reaper and its SIGCHLD registration.
Reaper* reaperOrNull = nullptr;

// Made on first use and kept for the process's life.
Reaper& reaper() {
  static Reaper* r = [] {
    static Reaper instance;
    reaperOrNull = &instance;
    return &instance;
  }();
  // Repeated on each call, since the loop that held the signal pipe on first use may have ended.
  SignalHandler::inst().ensureAttached();
  return *r;
}

}  // namespace

size_t detachedCount() { return reaperOrNull ? reaperOrNull->count() : 0; }

void detachPid(pid_t pid) {
  if (!io::FdManager::current()) return;
  Reaper& r = reaper();
  r.add(pid);
  // The child may have exited before the reaper was listening, and no further SIGCHLD would
  // announce it.
  r.reap();
}

void killProcess(pid_t pid, int signum) {
  // kill() treats 0 and negative values as process groups or, for -1, as every process it may
  // signal.
  PLAT_ASSERT(pid > 0);
  if (::kill(pid, signum) < 0)
    throw plat::SystemExceptionFmt("kill(%ld,%s)", errno, static_cast<long>(pid),
                                   signalText(signum).get());
}

PidCleanup::~PidCleanup() {
  try {
    wait(nullptr, 0);
  } catch (plat::Exception& e) {
    vlog.error("~PidCleanup: %s", e.msg());
  }
}

// Returns true once, when the child is reaped; false means still running under WNOHANG, or no pid
// held. rawStatus is written only on true.
bool PidCleanup::wait(int* rawStatus, int options) {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int err = errno;
    // Dropped before throwing, so later calls and the destructor don't repeat the failing wait.
    pid_ = -1;
    throw plat::SystemException("waitpid", err);
  }
  if (r == 0) return false;
  if (rawStatus) *rawStatus = status;
  logExit(pid_, name_.get(), status);
  // Once reaped, the number may be reused by the system for an unrelated process.
  pid_ = -1;
  return true;
}

// A tenth of the timeout within 50 to 1000 ms: 300 gives 50, 2000 gives 200, 60000 gives 1000.
int32_t PidCleanup::pollStep(int32_t timeoutMs) {
  return std::clamp(timeoutMs / 10, 50, 1000);
}

// Zero polls once and a negative timeout blocks until the exit. Otherwise the child is polled
// before the deadline is checked, so it gets a last look after the final sleep.
bool PidCleanup::waitTimeout(int* rawStatus, int32_t timeoutMs) {
  if (timeoutMs == 0) return wait(rawStatus, WNOHANG);
  if (timeoutMs < 0) return wait(rawStatus, 0);
  const int32_t step = pollStep(timeoutMs);
  const int64_t deadline = plat::monotonicNow() + timeoutMs * plat::kTicksPerMs;
  for (;;) {
    if (wait(rawStatus, WNOHANG)) return true;
    const int64_t left = deadline - plat::monotonicNow();
    if (left <= 0) return false;
    // Rounded up, as a remainder below 1 ms would become 0 and make the loop spin.
    int ms = static_cast<int>((left + plat::kTicksPerMs - 1) / plat::kTicksPerMs);
    if (ms > step) ms = step;
    // Creating the reaper installs a SIGCHLD handler; by default the signal is ignored and can't
    // interrupt a sleeping system call.
    if (io::FdManager::current()) reaper();
    plat::selectMs(0, nullptr, nullptr, nullptr, ms, false);
  }
}

ProcessMonitor::Callback::~Callback() {}

ProcessMonitor::ProcessMonitor(pid_t pid, Callback* callback, const char* name)
    : pid_(pid, name), callback_(callback), timer_(this) {
  SignalHandler::inst().setHandler(SIGCHLD, this, true);
  // Catches a child that exited before the handler was registered: the timer runs the same poll as
  // the signal.
  timer_.start(0);
}

ProcessMonitor::~ProcessMonitor() {
  // Also removes this monitor from a signal delivery in progress, so another callback may destroy
  // it. The pid_ member is destroyed afterwards and blocks if it still holds a running child.
  SignalHandler::inst().setHandler(SIGCHLD, this, false);
  timer_.cancel();
}

void ProcessMonitor::onSignal(int) {
  try {
    int status = 0;
    // WNOHANG because the SIGCHLD may belong to another child.
    if (pid_.wait(&status, WNOHANG) && callback_) callback_->processExited(this, decodeStatus(status));
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

bool ProcessMonitor::timerExpired(plat::Timer*) {
  onSignal(SIGCHLD);
  return false;
}

void ProcessMonitor::kill(int signum) {
  if (pid_.pid() <= 0) return;
  try {
    killProcess(pid_.pid(), signum);
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
    callback_ = nullptr;
    // Handed to the reaper so that destroying the monitor doesn't block on a child that could not
    // be signalled.
    detachPid(pid_.release());
  }
}

}  // namespace os
