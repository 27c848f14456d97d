#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httptest {

// A loopback server of the tests' own that answers each request it reads
// with the next scripted reply, byte for byte, on a thread of its own.
class ScriptedHttpServer {
 public:
  struct Reply {
    std::string bytes;
    // Close the connection once the bytes are out.
    bool close = false;
    // Send nothing at all (a silent server).
    bool silent = false;
  };

  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  void add(Reply reply);
  void add(const std::string& bytes, bool close = false) { add(Reply{bytes, close, false}); }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

  // Request heads and bodies as received, in order.
  std::vector<std::string> requests();
  // Connections accepted so far.
  int connections();

 private:
  struct Conn {
    int fd;
    std::string in;
  };
  void run();
  // True when a whole request (head and counted body) is at the front.
  static size_t requestLength(const std::string& in);

  int listenFd_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Reply> replies_;
  size_t nextReply_ = 0;
  std::vector<std::string> requests_;
  int connections_ = 0;
  std::thread thread_;
};

}  // namespace httptest
