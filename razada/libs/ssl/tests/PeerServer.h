#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ssltest {

// A free TCP port on the loopback address (free when asked).
int freePort();
// A blocking TCP connection to 127.0.0.1:port; -1 on failure.
int connectLoopback(int port);

// A TLS server program (openssl s_server, gnutls-serv) on a loopback port,
// started by the test and stopped when this ends. "{port}" in the
// arguments is replaced by the port.
class PeerServer {
 public:
  explicit PeerServer(std::vector<std::string> argv);
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  // Waits (generously) until the port takes connections.
  bool ready();
  int port() const { return port_; }
  // Ends the program at once, without any goodbye on its connections.
  void kill();
  std::string output() const;

 private:
  pid_t pid_ = -1;
  int port_;
  int stdinFd_ = -1;
  std::string logPath_;
};

// Passes bytes between each accepted connection and 127.0.0.1:target one
// byte per write, in both directions, on a thread of its own.
class ByteRelay {
 public:
  explicit ByteRelay(int target);
  ~ByteRelay();
  int port() const { return port_; }

 private:
  void run();
  void relay(int a, int b);

  int target_;
  int port_ = 0;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace ssltest
