#include "Processes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace uitest {

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point programStart = Clock::now();

std::mutex progressLock;
std::string lastLine;

// The process groups started here that may still hold a process: not yet
// reaped, or reaped while what they started runs on (a launcher's child).
// A fixed table of atomics, so a signal handler may read it.
constexpr int kMaxStarted = 256;
std::atomic<pid_t> started[kMaxStarted];
// The leader of the group in the same slot was reaped: only the group is
// signalled then, never the number, which another process may take.
std::atomic<bool> leaderReaped[kMaxStarted];

int slotOf(pid_t pid) {
  for (int i = 0; i < kMaxStarted; i++)
    if (started[i].load() == pid) return i;
  return -1;
}

bool wasReaped(pid_t pid) {
  int i = slotOf(pid);
  return i >= 0 && leaderReaped[i].load();
}

void remember(pid_t pid) {
  static bool hooked = [] {
    // Registered once, early: it runs after the test program's own exit
    // work, when nothing uses the X servers any more.
    atexit([] { stopAllStarted(); });
    return true;
  }();
  (void)hooked;
  for (int i = 0; i < kMaxStarted; i++) {
    pid_t none = 0;
    if (started[i].compare_exchange_strong(none, pid)) {
      leaderReaped[i] = false;
      return;
    }
  }
}

void forget(pid_t pid) {
  for (auto& slot : started) {
    pid_t mine = pid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

// The processes of a group (the leader and what it started) that still run;
// with live, not those that have ended and wait to be reaped.
std::set<pid_t> groupMembers(pid_t pgid, bool live = false) {
  std::set<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (!end || *end || pid <= 0) continue;
    const std::string stat = procFile(static_cast<pid_t>(pid), "stat");
    // pid (comm) state ppid pgrp ...: comm may hold blanks and brackets.
    const size_t close = stat.rfind(')');
    int ppid = 0, pgrp = 0;
    char state = 0;
    if (close != std::string::npos &&
        sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == pgid &&
        !(live && state == 'Z'))
      pids.insert(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return pids;
}

// Local sockets named after those processes ("<app>.<name>.<pid>[.<n>]")
// in our socket folders (/tmp/.<product>-<uid>): a process that was killed
// never removed its own. One that a program listens at is left alone: its
// process id came free and another program, of another test run, has it.
void removeSocketsOf(const std::set<pid_t>& pids) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string suffix = "-" + std::to_string(geteuid());
  for (const auto& dir : fs::directory_iterator("/tmp", ec)) {
    std::string name = dir.path().filename().string();
    if (name.size() <= suffix.size() || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    struct stat st;
    if (lstat(dir.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
      continue;
    for (const auto& entry : fs::directory_iterator(dir.path(), ec)) {
      std::string file = entry.path().filename().string();
      size_t first = file.find('.');
      size_t second = first == std::string::npos ? first : file.find('.', first + 1);
      if (second == std::string::npos) continue;
      size_t third = file.find('.', second + 1);
      std::string number =
          file.substr(second + 1, third == std::string::npos ? third : third - second - 1);
      char* end = nullptr;
      long pid = strtol(number.c_str(), &end, 10);
      if (number.empty() || *end || !pids.count(static_cast<pid_t>(pid))) continue;
      if (lstat(entry.path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
          !socketListens(entry.path().string()))
        fs::remove(entry.path(), ec);
    }
  }
}

Clock::time_point deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

bool socketListens(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  close(fd);
  // A listener whose backlog is full answers EAGAIN: it is there all the same.
  return rc == 0 || err == EAGAIN;
}

std::string procFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  // A process that ends while its files are read makes read fail (ESRCH).
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

bool procState(pid_t pid, char& state, pid_t& ppid) {
  const std::string stat = procFile(pid, "stat");
  const size_t close = stat.rfind(')');
  int parent = 0;
  if (close == std::string::npos ||
      sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2)
    return false;
  ppid = parent;
  return true;
}

std::vector<std::string> procCommandLine(pid_t pid) {
  // A process in the middle of its exec reads empty for a moment: the
  // close-on-exec pipe that tells its starter the exec went through closes
  // before the kernel has placed the new arguments. Only a process that has
  // ended stays empty.
  std::string all = procFile(pid, "cmdline");
  for (const auto until = Clock::now() + std::chrono::seconds(10);
       all.empty() && Clock::now() < until;) {
    char state = 0;
    pid_t ppid = 0;
    if (!procState(pid, state, ppid) || state == 'Z' || state == 'X') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    all = procFile(pid, "cmdline");
  }
  std::vector<std::string> args;
  for (size_t at = 0; at < all.size();) {
    size_t nul = all.find('\0', at);
    if (nul == std::string::npos) nul = all.size();
    args.push_back(all.substr(at, nul - at));
    at = nul + 1;
  }
  return args;
}

void progress(const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  double t = std::chrono::duration<double>(Clock::now() - programStart).count();
  std::lock_guard<std::mutex> hold(progressLock);
  lastLine = text;
  printf("[ui %8.3fs] %s\n", t, text);
  fflush(stdout);
}

std::string lastProgress() {
  std::lock_guard<std::mutex> hold(progressLock);
  return lastLine;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd,
            const std::string& output, int inputFd) {
  // Everything is prepared before the fork: the test process has threads,
  // and the child may only make async-signal-safe calls before exec.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    std::string name = var.substr(0, var.find('='));
    bool replaced = false;
    for (const std::string& o : env) replaced |= o.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) vars.push_back(var);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int out = output.empty() ? devnull
                           : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) out = devnull;
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so stopping it stops what it starts; and it
    // goes should the test program be killed.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(inputFd >= 0 ? inputFd : devnull, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; fd++)
      if (fd != keepFd) close(fd);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (out != devnull) close(out);
  close(devnull);
  if (pid > 0) {
    // Also here, so that no stop races the child's own call.
    setpgid(pid, pid);
    remember(pid);
  }
  return pid;
}

bool reaped(pid_t pid, int& status) {
  if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) return false;
  // What it started may run on (a launcher's program): the group stays
  // known until it is empty, and is stopped when the test program ends.
  if (groupMembers(pid).empty()) {
    forget(pid);
  } else if (int i = slotOf(pid); i >= 0) {
    leaderReaped[i] = true;
  }
  removeSocketsOf({pid});
  return true;
}

int stopProcess(pid_t pid, int graceMs) {
  if (pid <= 0) return 0;
  int status = 0;
  // Named before they go: their sockets are found by their numbers.
  std::set<pid_t> members = groupMembers(pid);
  // A reaped launcher may have left its program running in the group.
  const bool leaderGone = wasReaped(pid);
  if (leaderGone && members.empty()) {
    forget(pid);
    return 0;
  }
  if (!leaderGone) members.insert(pid);
  // The whole group is asked to end and given the time to tidy: a process
  // the leader started (a server's status menu) may end after the leader,
  // and one killed half-way leaves its temporary files behind.
  kill(-pid, SIGTERM);
  if (!leaderGone) kill(pid, SIGTERM);
  auto end = deadline(graceMs);
  bool done = leaderGone;
  bool groupDone = false;
  // The rest of the group gets its own grace from the leader's end: a
  // leader may spend its own waiting for them.
  bool groupGrace = false;
  while (Clock::now() < end) {
    if (!done && waitpid(pid, &status, WNOHANG) == pid) done = true;
    if (done && groupMembers(pid, true).empty()) {
      groupDone = true;
      break;
    }
    if (done && !groupGrace) {
      groupGrace = true;
      end = deadline(graceMs);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!done)
    progress("process %d still ran %d ms after SIGTERM: killed", pid, graceMs);
  else if (!groupDone)
    progress("what process %d started still ran %d ms after SIGTERM: killed", pid, graceMs);
  std::set<pid_t> later = groupMembers(pid);
  members.insert(later.begin(), later.end());
  kill(-pid, SIGKILL);
  if (!done) {
    kill(pid, SIGKILL);
    // Blocks only while the leader is ours to reap.
    waitpid(pid, &status, 0);
  }
  forget(pid);
  removeSocketsOf(members);
  return status;
}

int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& output, int limitMs) {
  pid_t pid = spawn(argv, env, -1, output);
  if (pid <= 0) return -1;
  auto end = deadline(limitMs);
  int status = 0;
  while (!reaped(pid, status)) {
    if (Clock::now() >= end) {
      progress("%s still ran after %d ms: stopped", argv.empty() ? "?" : argv[0].c_str(), limitMs);
      stopProcess(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void killAllStarted() {
  // SIGTERM first, so that an X server removes its lock and socket.
  for (int sig : {SIGTERM, SIGKILL}) {
    for (int i = 0; i < kMaxStarted; i++) {
      pid_t pid = started[i].load();
      if (pid > 0) {
        kill(-pid, sig);
        if (!leaderReaped[i].load()) kill(pid, sig);
      }
    }
    if (sig == SIGTERM) {
      struct timespec pause = {0, 300 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

void stopAllStarted(int graceMs) {
  for (auto& slot : started) {
    pid_t pid = slot.load();
    if (pid > 0) stopProcess(pid, graceMs);
  }
}

std::string testLocales() {
  static const std::string folder = [] {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    exe[n] = 0;
    const std::filesystem::path dir = std::filesystem::path(exe).parent_path() / "test-locales";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const char* name : {"fr_FR", "de_DE", "es_ES", "pt_PT"}) {
      const std::filesystem::path target = dir / (std::string(name) + ".UTF-8");
      if (std::filesystem::is_directory(target, ec)) continue;
      // Test files run side by side: each compiles into a folder of its
      // own and renames it into place, and the first one there wins.
      const std::filesystem::path part = dir / (".part-" + std::to_string(getpid()) + "-" + name);
      std::filesystem::remove_all(part, ec);
      if (runProgram({"localedef", "-i", name, "-f", "UTF-8", part.string()}, {}, "", 120000) !=
              0 &&
          !std::filesystem::is_directory(part, ec)) {
        progress("localedef could not make %s", name);
        return std::string();
      }
      if (rename(part.c_str(), target.c_str()) != 0) std::filesystem::remove_all(part, ec);
      if (!std::filesystem::is_directory(target, ec)) return std::string();
    }
    return dir.string();
  }();
  return folder;
}

}  // namespace uitest
