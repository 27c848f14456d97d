#pragma once

// TigerVNC's Xvnc as the independent RFB server of the interface tests, on
// a display and a free port of its own, and the waits that go with it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "UiSession.h"

namespace xvnctest {

using Clock = std::chrono::steady_clock;

inline bool waitUntil(const std::function<bool()>& done, int limitMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A TCP port nothing listens on (found free a moment ago).
inline int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Xvnc with the default security of a test server (none), or with a
// password the server's challenge asks for (its own file, written by
// TigerVNC's vncpasswd), on a free display and a free port (or the port
// given: a server started again where one was); stopped (or killed) and
// reaped by the test.
class Xvnc {
 public:
  explicit Xvnc(const std::string& geometry, const std::string& password = "", int port = 0)
      : port_(port > 0 ? port : freePort()) {
    std::vector<std::string> security = {"-SecurityTypes", "None"};
    if (!password.empty()) {
      char dir[] = "/tmp/xvnc-passwd-XXXXXX";
      if (!mkdtemp(dir)) return;
      passwdDir_ = dir;
      const std::string file = passwdDir_ + "/passwd";
      const std::string write = "printf '%s\\n' '" + password + "' | vncpasswd -f > " + file;
      if (std::system(write.c_str()) != 0) return;
      security = {"-SecurityTypes", "VncAuth", "-rfbauth", file};
    }
    const std::string number = freeDisplay();
    int fds[2];
    if (port_ <= 0 || number.empty() || pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    // Made before the fork: the child of a threaded program only execs.
    std::vector<std::string> args = {"Xvnc",       ":" + number,
                                     "-displayfd", fd,
                                     "-geometry",  geometry,
                                     "-depth",     "24",
                                     "-rfbport",   std::to_string(port_),
                                     "-localhost", "-nolisten",
                                     "tcp",        "-AlwaysShared",
                                     "-desktop",   "xvnc-test"};
    args.insert(args.end(), security.begin(), security.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Gone with the test program, also when its time limit ends it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The display number goes to this descriptor once it accepts clients.
      fcntl(fds[1], F_SETFD, 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execvp("Xvnc", argv.data());
      _exit(127);
    }
    close(fds[1]);
    display_ = uitest::readDisplayFd(fds[0], 20000);
    close(fds[0]);
    if (display_.empty()) return;
    if (!waitUntil([&] { return accepts(port_); }, 10000)) display_.clear();
  }
  ~Xvnc() {
    stop(SIGTERM);
    if (!passwdDir_.empty()) {
      unlink((passwdDir_ + "/passwd").c_str());
      rmdir(passwdDir_.c_str());
    }
  }
  Xvnc(const Xvnc&) = delete;
  Xvnc& operator=(const Xvnc&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1::" + std::to_string(port_); }

  // SIGKILL: the server is gone without a word, and its socket file, which
  // it would have removed itself, goes too. No other server takes the
  // number while the file is there (see freeDisplay).
  void kill() {
    stop(SIGKILL);
    if (display_.size() > 1) unlink(("/tmp/.X11-unix/X" + display_.substr(1)).c_str());
  }

 private:
  // A display number far above those the machine's X servers take (they
  // look for one from 0), with no socket file, lock or listener. Xvnc is not
  // left to look for one itself: in a network namespace of its own every
  // abstract socket is free, so it took :0 and replaced the socket file of
  // the machine's :0, and another test's web processes, which reach their
  // display only by that file, could not start.
  static std::string freeDisplay() {
    for (int n = 300 + getpid() % 400; n < 1000; n++) {
      const std::string text = std::to_string(n);
      const std::string file = "/tmp/.X11-unix/X" + text;
      if (access(file.c_str(), F_OK) == 0 ||
          access(("/tmp/.X" + text + "-lock").c_str(), F_OK) == 0)
        continue;
      // The abstract socket of the same name, as X clients try it first.
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::memcpy(a.sun_path + 1, file.data(), file.size());
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool listened =
          connect(fd, reinterpret_cast<sockaddr*>(&a),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + file.size())) == 0;
      close(fd);
      if (!listened) return text;
    }
    return "";
  }
  void stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; i++) pause(50);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  int port_;
  pid_t pid_ = -1;
  std::string display_;
  std::string passwdDir_;
};

}  // namespace xvnctest
