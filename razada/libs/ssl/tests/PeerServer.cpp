#include "PeerServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ssltest {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int listenLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int freePort() {
  int port = 0;
  int fd = listenLoopback(&port);
  if (fd >= 0) close(fd);
  return port;
}

int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

PeerServer::PeerServer(std::vector<std::string> argv) : port_(freePort()) {
  for (std::string& a : argv) {
    size_t at = a.find("{port}");
    if (at != std::string::npos) a.replace(at, 6, std::to_string(port_));
  }
  char tmpl[] = "/tmp/qtm-ssl-peer-XXXXXX";
  int logFd = mkstemp(tmpl);
  logPath_ = tmpl;
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  stdinFd_ = in[1];
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(logFd, 1);
    dup2(logFd, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(logFd);
}

PeerServer::~PeerServer() {
  kill();
  if (stdinFd_ >= 0) close(stdinFd_);
  unlink(logPath_.c_str());
}

void PeerServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool PeerServer::ready() {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    int fd = connectLoopback(port_);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    usleep(50 * 1000);
  }
  return false;
}

std::string PeerServer::output() const {
  std::ifstream f(logPath_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

ByteRelay::ByteRelay(int target) : target_(target) {
  listenFd_ = listenLoopback(&port_);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { run(); });
}

ByteRelay::~ByteRelay() {
  if (stopPipe_[1] >= 0) {
    char b = 0;
    (void)!write(stopPipe_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) close(fd);
}

void ByteRelay::run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int a = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (a < 0) continue;
    int one = 1;
    setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int b = connectLoopback(target_);
    if (b >= 0) relay(a, b);
    close(a);
    if (b >= 0) close(b);
  }
}

void ByteRelay::relay(int a, int b) {
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    pollfd fds[3] = {{a, static_cast<short>(open[0] ? POLLIN : 0), 0},
                     {b, static_cast<short>(open[1] ? POLLIN : 0), 0},
                     {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) return;
    for (int side = 0; side < 2; side++) {
      if (!fds[side].revents) continue;
      int from = side == 0 ? a : b, to = side == 0 ? b : a;
      char buf[4096];
      ssize_t n = read(from, buf, sizeof buf);
      if (n <= 0) {
        open[side] = false;
        shutdown(to, SHUT_WR);
        continue;
      }
      for (ssize_t i = 0; i < n; i++)
        if (write(to, buf + i, 1) != 1) return;
    }
  }
}

}  // namespace ssltest
