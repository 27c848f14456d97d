#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "io/Io.h"
#include "os/ProcessMonitor.h"
#include "plat/String.h"

namespace rdr {
class FdInStreamOwn;
}

namespace os {

// An owned (or borrowed) descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_), owned_(o.owned_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }

  void close();
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
  bool owned_ = true;
};

// Starts one program (or a forked copy of this process) with a described
// argument list, environment, descriptor layout and detachment. A failed exec
// comes back to the caller as an exception.
class LaunchProcess {
 public:
  struct Params {
    // The program path, then its arguments.
    std::vector<plat::String> args;
    // 0: destruction waits; 1: destruction hands the child to the background
    // reaper; 2: detached at launch by a double fork.
    int32_t dl = 0;
    bool elevate = false;
    plat::String prompt;
    plat::String note1, note2;  // carried along, not read here
    std::vector<plat::String> extraArgs;
    // [kFlagTextAgent]: an elevated launch may fall back to the elevation
    // command's own prompt on the terminal when no desktop agent answers;
    // launches that block the main loop switch it off, since nobody may be
    // watching that terminal. The other two are carried along, not read.
    uint8_t flags[3] = {1, 0, 0};
    static constexpr int kFlagTextAgent = 0;
    // Not 0: run as this user through the set-user-ID helper (root only).
    uint32_t uid = 0;
    bool ownHelper = true;
    std::map<plat::String, plat::String> env;
    std::vector<plat::String> unsetEnv;
    bool clearEnv = false;
    // 0 or more: the child closes every descriptor from here upward.
    int32_t closeFrom = -1;
    std::vector<int32_t> childFds{0, 1};
    bool noFdArg = false;
    bool searchPath = false;
    // 0 or more: the elevation command's (and so the program's) standard
    // error goes to this descriptor, which stays the caller's; a refusal's
    // reason is read back from it (a file, read from its start).
    int32_t errorFd = -1;

    Params() = default;
    Params(const Params&) = default;
    Params& operator=(const Params&) = default;
    bool requireElevation() const { return elevate && ::geteuid() != 0; }
    void addArg(const char* arg) { args.emplace_back(arg); }
  };

  // Called in the child after the descriptor set-up, before exec. It must not
  // allocate; report failures with writeChildError.
  class ChildSetup {
   public:
    virtual void childSetup(LaunchProcess* launch, int errorFd) = 0;
    virtual ~ChildSetup();
  };

  // A pipe from the child, which keeps its end under its own number.
  struct PipeIn {
    int childFd;
    std::unique_ptr<rdr::FdInStreamOwn> in;
  };

  explicit LaunchProcess(const Params& params, ChildSetup* setup = nullptr);
  // Level 1 hands a running child to the reaper; level 0 waits for it.
  ~LaunchProcess();
  LaunchProcess(const LaunchProcess&) = delete;
  LaunchProcess& operator=(const LaunchProcess&) = delete;

  bool launch();
  void setDetachLevel(int32_t level);

  int redirectToFile(bool forReading, int childFd, const char* path, bool append);
  void redirectOutputToFile(const char* path, bool append);
  void redirectDup(int fromChildFd, int toChildFd);
  // Takes the descriptor: it is closed in this process after the launch.
  void setRedirect(int childFd, int fd);
  // parentEnd 0: this process reads; 1: it writes. childFd below 0: the
  // child keeps its end under that end's own number, written back.
  int makePipe(int parentEnd, int& childFd);
  int makeSocketPair(int& childFd);
  io::IoHandle launchWithSocketPair(const std::vector<int32_t>& childFds);
  Fd prepareSocketPair(const std::vector<int32_t>& childFds);
  std::unique_ptr<rdr::FdInStreamOwn> readOutput();
  plat::String captureOutput(int* status, int32_t timeoutMs);

  // Exit code, minus the signal number, or -1; throws when no child is known.
  bool wait(int* status, int32_t timeoutMs);
  std::unique_ptr<ProcessMonitor> detachToMonitor(ProcessMonitor::Callback* callback);
  void closeRedirects();

  pid_t pid() const { return pid_.pid(); }
  const Params& params() const { return cfg_; }

  // The child's failure report on the error pipe: errno (u32 big-endian),
  // a u8 length and the text; one write, no allocation.
  static void writeChildError(int errorFd, const char* context, int err);

 private:
  void runChild(int errorFd, char* const* argv, char* const* envp, const int* closeList,
                size_t nClose, int (*redirects)[2], size_t nRedirects, int highest);

  Params cfg_;
  ChildSetup* setup_;
  std::map<int, int> childDup_;  // child descriptor -> descriptor here
  std::set<int> childClose_;
  PidCleanup pid_;
  bool used_ = false;
};

// Runs a program found through PATH with this process's standard output;
// answers its exit status.
int runProgram(const std::vector<plat::String>& args);
// A detached child reading its standard input from the returned descriptor.
int launchWithInputPipe(const std::vector<plat::String>& args);
// Double fork with a new session between: true in the grandchild, false in
// the caller once the intermediate child has been reaped.
bool daemonFork(int errorFd);
void ensureStdFds();
// Every descriptor from `first` upward (close_range; no allocation).
void closeFdsFrom(int first);
void closeFdsExcept(int first, const std::set<int>& keep);

}  // namespace os
