#include "os/LaunchProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "io/FdIo.h"
#include "os/Folders.h"
#include "os/SignalHandler.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/CommandLine.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "rdr/CopyStream.h"
#include "rdr/FdInStream.h"
#include "rdr/MemOutStream.h"

extern char** environ;

namespace os {

static plat::LogSrc vlog("LaunchProcess");

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    owned_ = o.owned_;
    o.fd_ = -1;
  }
  return *this;
}

void Fd::close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
}

LaunchProcess::ChildSetup::~ChildSetup() {}

// ---- child-side helpers: nothing below allocates ----

void LaunchProcess::writeChildError(int errorFd, const char* context, int err) {
  uint8_t buf[4 + 1 + 255];
  const uint32_t e = static_cast<uint32_t>(err);
  buf[0] = static_cast<uint8_t>(e >> 24);
  buf[1] = static_cast<uint8_t>(e >> 16);
  buf[2] = static_cast<uint8_t>(e >> 8);
  buf[3] = static_cast<uint8_t>(e);
  size_t n = context ? strlen(context) : 0;
  if (n > 255) n = 255;
  buf[4] = static_cast<uint8_t>(n);
  if (n) memcpy(buf + 5, context, n);
  if (errorFd >= 0) {
    [[maybe_unused]] ssize_t w = ::write(errorFd, buf, 5 + n);
  }
}

namespace {

[[noreturn]] void childFail(int errorFd, const char* context, int err) {
  if (errorFd >= 0) {
    LaunchProcess::writeChildError(errorFd, context, err);
  } else {
    const char* text = strerror(err);
    [[maybe_unused]] ssize_t w = ::write(2, context, strlen(context));
    w = ::write(2, " ", 1);
    w = ::write(2, text, strlen(text));
    w = ::write(2, "\n", 1);
  }
  ::_exit(1);
}

int closeRangeFrom(unsigned first, unsigned last) {
  if (first > last) return 0;
  if (::close_range(first, last, 0) == 0) return 0;
  // Kernels without close_range: every number up to the limit.
  struct rlimit lim;
  unsigned top = 100000;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    top = static_cast<unsigned>(std::clamp<rlim_t>(lim.rlim_cur, 10240, 100000));
  for (unsigned fd = first; fd <= last && fd < top; fd++) ::close(static_cast<int>(fd));
  return 0;
}

// Closes from `first` upward except `keep` (when not negative).
void closeFromKeeping(int first, int keep) {
  if (first < 0) first = 0;
  if (keep >= first) {
    if (keep > first) closeRangeFrom(first, keep - 1);
    closeRangeFrom(keep + 1, ~0U);
  } else {
    closeRangeFrom(first, ~0U);
  }
}

}  // namespace

void closeFdsFrom(int first) { closeFromKeeping(first, -1); }

void closeFdsExcept(int first, const std::set<int>& keep) {
  int from = first < 0 ? 0 : first;
  for (int k : keep) {
    if (k < from) continue;
    if (k > from) closeRangeFrom(from, k - 1);
    from = k + 1;
  }
  closeRangeFrom(from, ~0U);
}

void ensureStdFds() {
  int devNull = -1;
  for (int fd = 0; fd <= 2; fd++) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    if (devNull < 0) devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0) return;
    if (devNull != fd) ::dup2(devNull, fd);
  }
  if (devNull > 2) ::close(devNull);
}

bool daemonFork(int errorFd) {
  const pid_t pid = ::fork();
  if (pid < 0) throw plat::SystemException("fork", errno);
  if (pid == 0) {
    ::setsid();
    const pid_t second = ::fork();
    if (second < 0) {
      const int err = errno;
      if (errorFd >= 0) childFail(errorFd, "fork", err);
      const char* text = strerror(err);
      [[maybe_unused]] ssize_t w = ::write(2, "fork error ", 11);
      w = ::write(2, text, strlen(text));
      w = ::write(2, "\n", 1);
      ::_exit(1);
    }
    if (second > 0) ::_exit(0);
    return true;
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  PLAT_ASSERT(r == pid);
  return false;
}

// ---- LaunchProcess ----

LaunchProcess::LaunchProcess(const Params& params, ChildSetup* setup) : cfg_(params), setup_(setup) {}

LaunchProcess::~LaunchProcess() {
  if (cfg_.dl == 1 && pid_.pid() > 0) detachPid(pid_.release());
  closeRedirects();
}

void LaunchProcess::setDetachLevel(int32_t level) {
  PLAT_ASSERT(level >= cfg_.dl);
  cfg_.dl = level;
  if (level == 2 && pid_.pid() > 0) detachPid(pid_.release());
}

void LaunchProcess::setRedirect(int childFd, int fd) {
  auto it = childDup_.find(childFd);
  if (it != childDup_.end()) {
    if (it->second != fd && it->second >= 0) ::close(it->second);
    it->second = fd;
  } else {
    childDup_[childFd] = fd;
  }
}

int LaunchProcess::redirectToFile(bool forReading, int childFd, const char* path, bool append) {
  const int flags = forReading ? O_RDONLY : (O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
  const int fd = plat::fileOpenFd(path, flags, 0600);
  setRedirect(childFd, fd);
  return fd;
}

void LaunchProcess::redirectOutputToFile(const char* path, bool append) {
  redirectToFile(false, 1, path, append);
  redirectDup(1, 2);
}

void LaunchProcess::redirectDup(int fromChildFd, int toChildFd) {
  auto it = childDup_.find(fromChildFd);
  PLAT_ASSERTF(it != childDup_.end(), "redirectDup2: fd %d not redirected", fromChildFd);
  const int d = dupNoInherit(it->second);
  setRedirect(toChildFd, d);
}

int LaunchProcess::makePipe(int parentEnd, int& childFd) {
  int fds[2];
  pipeNoInherit(fds);
  const int mine = fds[parentEnd ? 1 : 0];
  const int theirs = fds[parentEnd ? 0 : 1];
  childClose_.insert(mine);
  if (childFd >= 0) {
    setRedirect(childFd, theirs);
  } else {
    childFd = theirs;
    setRedirect(theirs, theirs);
  }
  return mine;
}

int LaunchProcess::makeSocketPair(int& childFd) {
  int fds[2];
  socketPairNoInherit(fds);
  childClose_.insert(fds[0]);
  if (childFd >= 0) {
    setRedirect(childFd, fds[1]);
  } else {
    childFd = fds[1];
    setRedirect(fds[1], fds[1]);
  }
  return fds[0];
}

Fd LaunchProcess::prepareSocketPair(const std::vector<int32_t>& childFds) {
  PLAT_ASSERT(!childFds.empty());
  int first = childFds[0];
  Fd mine(makeSocketPair(first));
  for (size_t i = 1; i < childFds.size(); i++) redirectDup(first, childFds[i]);
  return mine;
}

io::IoHandle LaunchProcess::launchWithSocketPair(const std::vector<int32_t>& childFds) {
  Fd mine = prepareSocketPair(childFds);
  launch();
  return io::IoHandle(new io::FdIo(mine.release(), true));
}

void LaunchProcess::closeRedirects() {
  std::set<int> closed;
  for (auto& [child, fd] : childDup_)
    if (fd >= 0 && closed.insert(fd).second) ::close(fd);
  childDup_.clear();
  // The parent's own ends were only to be closed in the child.
  childClose_.clear();
}

bool LaunchProcess::wait(int* status, int32_t timeoutMs) {
  if (pid_.pid() <= 0) throw plat::Exception("LaunchProcess: process detached or not started");
  int raw = 0;
  if (!pid_.waitTimeout(&raw, timeoutMs)) return false;
  if (status) *status = decodeStatus(raw);
  return true;
}

std::unique_ptr<ProcessMonitor> LaunchProcess::detachToMonitor(ProcessMonitor::Callback* callback) {
  if (pid_.pid() <= 0) throw plat::Exception("LaunchProcess: process detached or not started");
  const char* name = cfg_.args.empty() ? "<forked>" : cfg_.args[0].get();
  plat::String copy(name);
  const pid_t pid = pid_.release();
  cfg_.dl = 2;
  return std::make_unique<ProcessMonitor>(pid, callback, copy.get());
}

std::unique_ptr<rdr::FdInStreamOwn> LaunchProcess::readOutput() {
  redirectToFile(false, 2, "/dev/null", false);
  int childFd = 1;
  const int readEnd = makePipe(0, childFd);
  auto in = std::make_unique<rdr::FdInStreamOwn>(readEnd);
  setBlocking(readEnd, false);
  launch();
  return in;
}

plat::String LaunchProcess::captureOutput(int* status, int32_t timeoutMs) {
  std::unique_ptr<rdr::FdInStreamOwn> in = readOutput();
  in->setTimeout(timeoutMs);
  rdr::MemOutStream out;
  try {
    rdr::copyStream(*in, out, false);
  } catch (plat::TimedOut&) {
    throw plat::TimedOut("Timed out waiting for process to exit");
  }
  if (!wait(status, timeoutMs)) throw plat::TimedOut("Timed out waiting for process to exit");
  out.terminate();
  plat::String text;
  out.releaseString(text);
  return text;
}

bool LaunchProcess::launch() {
  PLAT_ASSERT(!used_);
  if (!cfg_.args.empty() && cfg_.searchPath) {
    plat::String found = findInPath(cfg_.args[0].get(), true);
    if (!found)
      throw plat::SystemExceptionFmt("%s does not exist or is not executable", ENOENT,
                                     cfg_.args[0].get());
    cfg_.args[0] = std::move(found);
  }
  PLAT_ASSERT(cfg_.args.empty() || plat::isAbsolutePath(cfg_.args[0].get()));
  used_ = true;
  PLAT_ASSERT(!cfg_.requireElevation());

  std::vector<plat::String> args = cfg_.args;
  if (cfg_.uid != 0 && !args.empty()) {
    PLAT_ASSERT(::getuid() == 0 && ::geteuid() == 0);
    plat::String helper = cfg_.ownHelper ? getHelperExePath(nullptr) : plat::String(args[0]);
    args.insert(args.begin(), plat::strFormat("%u", cfg_.uid));
    args.insert(args.begin(), plat::String("-setuidhelper"));
    args.insert(args.begin(), std::move(helper));
  }

  if (vlog.wants(plat::LogSrc::kDebug)) {
    plat::DString line;
    if (args.empty())
      line.append("(fork)");
    else
      for (const plat::String& a : args) plat::quoteCommandArg(line, a.get());
    vlog.debug("Launching %s", line.get());
  }
  std::vector<char*> argv;
  for (plat::String& a : args) argv.push_back(a.buf());
  argv.push_back(nullptr);

  // The environment: ours unless cleared, minus the dropped names, with the
  // given values winning.
  std::map<plat::String, plat::String> env = cfg_.env;
  if (!cfg_.clearEnv) {
    for (char** e = environ; e && *e; e++) {
      const char* eq = strchr(*e, '=');
      if (!eq) continue;
      plat::String name(*e, static_cast<int>(eq - *e));
      if (env.count(name)) continue;
      if (std::any_of(cfg_.unsetEnv.begin(), cfg_.unsetEnv.end(),
                      [&](const plat::String& u) { return u == name; }))
        continue;
      env.emplace(std::move(name), plat::String(eq + 1));
    }
  }
  std::vector<plat::String> envTexts;
  for (const auto& [k, v] : env) envTexts.push_back(plat::strFormat("%s=%s", k.get(), v.c_str()));
  std::vector<char*> envp;
  for (plat::String& t : envTexts) envp.push_back(t.buf());
  envp.push_back(nullptr);

  if (!childDup_.count(0)) setRedirect(0, plat::fileOpenFd("/dev/null", O_RDONLY));
  if (!childDup_.count(1)) setRedirect(1, plat::fileOpenFd("/dev/null", O_WRONLY | O_TRUNC));

  int errPipe[2];
  pipeNoInherit(errPipe);
  Fd errRead(errPipe[0]);
  Fd errWrite(errPipe[1]);

  std::vector<int> closeList(childClose_.begin(), childClose_.end());
  closeList.push_back(errPipe[0]);
  std::vector<std::array<int, 2>> redirects;
  int highest = errPipe[1];
  for (const auto& [child, src] : childDup_) {
    redirects.push_back({child, src});
    highest = std::max({highest, child, src});
  }
  for (int c : closeList) highest = std::max(highest, c);

  SignalHandler::MaskSave mask;
  SignalHandler::inst().blockSignals(mask);
  pid_t pid;
  try {
    if (cfg_.dl == 2) {
      pid = daemonFork(errPipe[1]) ? 0 : -1;
    } else {
      pid = ::fork();
      if (pid < 0) throw plat::SystemException("fork", errno);
    }
  } catch (...) {
    SignalHandler::restoreMask(mask);
    throw;
  }
  if (pid == 0) {
    SignalHandler::resetToDefault(mask);
    SignalHandler::restoreMask(mask);
    runChild(errPipe[1], argv.data(), envp.data(), closeList.data(), closeList.size(),
             reinterpret_cast<int(*)[2]>(redirects.data()), redirects.size(), highest);
  }
  if (pid > 0) pid_.set(pid, args.empty() ? "<forked>" : args[0].get());

  closeRedirects();
  errWrite.close();
  // End of stream at once: the exec went through (the pipe is close-on-exec).
  uint8_t report[4 + 1 + 255];
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(errRead.get(), report + got, sizeof report - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      if (got == sizeof report) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) vlog.error("%s", plat::SystemException("read", errno).msg());
    break;
  }
  SignalHandler::restoreMask(mask);
  if (got >= 5) {
    const int err = static_cast<int>((uint32_t(report[0]) << 24) | (uint32_t(report[1]) << 16) |
                                     (uint32_t(report[2]) << 8) | report[3]);
    size_t len = std::min<size_t>(report[4], got - 5);
    plat::String context(reinterpret_cast<const char*>(report + 5), static_cast<int>(len));
    // The failed child has exited; collect it now rather than leave a zombie.
    if (pid_.pid() > 0) {
      try {
        pid_.wait(nullptr, 0);
      } catch (plat::Exception&) {
      }
    }
    throw plat::SystemException(context.get(), err);
  }
  return true;
}

void LaunchProcess::runChild(int errorFd, char* const* argv, char* const* envp, const int* closeList,
                             size_t nClose, int (*redirects)[2], size_t nRedirects, int highest) {
  for (size_t i = 0; i < nClose; i++) ::close(closeList[i]);

  // The error pipe must survive the redirections and the closing below.
  for (size_t i = 0; i < nRedirects; i++) {
    if (redirects[i][0] == errorFd) {
      const int moved = ::fcntl(errorFd, F_DUPFD_CLOEXEC, highest + 1);
      if (moved < 0) childFail(errorFd, "fcntl", errno);
      errorFd = moved;
      highest = moved;
      break;
    }
  }

  // Sources that another redirection is about to overwrite go out of the way
  // first; the copies are made in place (the table is ours after the fork).
  int (*table)[2] = redirects;
  for (size_t i = 0; i < nRedirects; i++) {
    const int src = table[i][1];
    bool clobbered = false;
    for (size_t j = 0; j < nRedirects; j++)
      if (j != i && table[j][0] == src && table[j][1] != table[j][0]) clobbered = true;
    if (!clobbered) continue;
    const int moved = ::fcntl(src, F_DUPFD_CLOEXEC, highest + 1);
    if (moved < 0) childFail(errorFd, "dup2", errno);
    highest = moved;
    // Every redirection reading this source uses the copy.
    for (size_t j = 0; j < nRedirects; j++)
      if (table[j][1] == src) table[j][1] = moved;
  }
  for (size_t i = 0; i < nRedirects; i++)
    if (table[i][1] != table[i][0] && ::dup2(table[i][1], table[i][0]) < 0)
      childFail(errorFd, "dup2", errno);
  for (size_t i = 0; i < nRedirects; i++) {
    const int target = table[i][0];
    const int src = table[i][1];
    if (src != target) {
      bool stillTarget = false;
      for (size_t j = 0; j < nRedirects; j++)
        if (table[j][0] == src) stillTarget = true;
      if (!stillTarget) ::close(src);
    }
    if (target != errorFd) {
      const int flags = ::fcntl(target, F_GETFD);
      if (flags < 0 || ::fcntl(target, F_SETFD, flags & ~FD_CLOEXEC) < 0)
        childFail(errorFd, "fcntl", errno);
    }
  }
  if (cfg_.closeFrom >= 0) closeFromKeeping(cfg_.closeFrom, errorFd);
  if (setup_) setup_->childSetup(this, errorFd);
  if (!argv[0]) ::_exit(0);
  resetForExec(true);
  ::execve(argv[0], argv, envp);
  const int err = errno;
  char context[128];
  size_t n = 0;
  const char* prefix = "execve(";
  for (const char* p = prefix; *p && n < sizeof context - 1; p++) context[n++] = *p;
  for (const char* p = argv[0]; *p && n < sizeof context - 1; p++) context[n++] = *p;
  if (n < sizeof context - 1) context[n++] = ')';
  context[n] = 0;
  childFail(errorFd, context, err);
}

int runProgram(const std::vector<plat::String>& args) {
  LaunchProcess::Params p;
  p.args = args;
  p.searchPath = true;
  LaunchProcess lp(p);
  lp.setRedirect(1, dupNoInherit(1));
  lp.launch();
  int status = 0;
  lp.wait(&status, -1);
  return status;
}

int launchWithInputPipe(const std::vector<plat::String>& args) {
  LaunchProcess::Params p;
  p.args = args;
  p.dl = 2;
  LaunchProcess lp(p);
  int childFd = 0;
  const int writeEnd = lp.makePipe(1, childFd);
  try {
    lp.launch();
  } catch (...) {
    ::close(writeEnd);
    throw;
  }
  return writeEnd;
}

}  // namespace os
