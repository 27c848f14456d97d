/*
 * Accepts loopback connections and plays back queued replies from one background thread. Replies
 * are taken in the order requests complete, across all connections, not per connection. The mutex
 * guards the replies, the recorded requests and the connection count, which the test thread also
 * uses; the list of open connections is local to run() and needs no lock. A pipe wakes the thread
 * when the server is destroyed.
 */
#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace httptest {

ScriptedHttpServer::ScriptedHttpServer() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 16) != 0)
    throw std::runtime_error("scripted server: cannot listen");
  // The port was left at zero, so the kernel picked a free one; getsockname reads it back.
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("scripted server: pipe");
  // Started last, because run() uses the listening socket and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

// The byte makes poll return and run() leave its loop. The descriptors are closed only after the
// join, as the thread uses them until then.
ScriptedHttpServer::~ScriptedHttpServer() {
  if (write(stopPipe_[1], "x", 1) < 0) {
  }
  thread_.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

void ScriptedHttpServer::add(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(reply));
}

std::string ScriptedHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedHttpServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int ScriptedHttpServer::connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

size_t ScriptedHttpServer::requestLength(const std::string& in) {
  size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  size_t head = end + 4;
  size_t body = 0;
  const char* p = strcasestr(in.substr(0, head).c_str(), "\r\nContent-Length:");
  if (p) body = std::strtoul(p + 17, nullptr, 10);
  return in.size() >= head + body ? head + body : 0;
}

void ScriptedHttpServer::run() {
  std::vector<Conn> conns;
  for (;;) {
    std::vector<pollfd> fds = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 10000) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        conns.push_back({fd, {}});
        std::lock_guard<std::mutex> lock(mutex_);
        connections_++;
      }
    }
    // Entry i belongs to conns[i - 2], after the pipe and the listener. A connection accepted in
    // this round has no entry yet and is polled in the next.
    for (size_t i = 2; i < fds.size(); i++) {
      if (!fds[i].revents) continue;
      Conn& c = conns[i - 2];
      char buf[65536];
      ssize_t n = read(c.fd, buf, sizeof buf);
      if (n <= 0) {
        close(c.fd);
        c.fd = -1;
        continue;
      }
      c.in.append(buf, static_cast<size_t>(n));
      // One read may bring several requests or part of one. Whole ones are answered in turn, and
      // the rest stays in c.in for the next read.
      while (size_t len = requestLength(c.in)) {
        Reply reply;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(c.in.substr(0, len));
          // With no reply left, the empty default reply closes the connection, so the client sees
          // an end instead of waiting.
          if (nextReply_ < replies_.size())
            reply = replies_[nextReply_++];
          else
            reply.close = true;
        }
        c.in.erase(0, len);
        // Skips the close flag too: the connection stays open and the request is still recorded.
        if (reply.silent) continue;
        size_t off = 0;
        while (off < reply.bytes.size()) {
          // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a client
          // that has gone into an error instead of a SIGPIPE that would end the test process.
          ssize_t w = send(c.fd, reply.bytes.data() + off, reply.bytes.size() - off, MSG_NOSIGNAL);
          if (w <= 0) break;
          off += static_cast<size_t>(w);
        }
        if (reply.close) {
          close(c.fd);
          c.fd = -1;
          break;
        }
      }
    }
    // Closed connections are removed only after the loop, since removing them earlier would shift
    // the indexes that pair conns with fds.
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
  }
  for (Conn& c : conns) close(c.fd);
}

}  // namespace httptest
