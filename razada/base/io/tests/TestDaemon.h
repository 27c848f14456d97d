#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What tests need to run a real peer (nginx, proxies, a session bus) beside
// them: loopback ports, files and the daemon's life (their folders are
// plat's scratch folders).
namespace io::test {

// A loopback TCP port on which nothing listens at the moment.
int unusedPort();
// Whether something accepts TCP connections on the loopback port.
bool acceptsOnLoopback(int port);
// A TCP connection to the loopback port (close-on-exec), -1 when refused;
// from another loopback address ("127.0.0.2") when given, as a server
// elsewhere would connect.
int connectLoopback(int port, const char* from = nullptr);
// Whether the peer has closed the connection (its end of stream or a
// reset; unread bytes stay unread), without waiting.
bool closedByPeer(int fd);
// The whole file, empty when it cannot be read.
std::string readFile(const std::string& path);

// Sets (value null: clears) an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// A program the test runs in the background (argv[0] searched in PATH),
// with its standard streams on /dev/null so that it holds no pipe of the
// test runner; stopped with SIGTERM and reaped when the object ends.
class TestDaemon {
 public:
  TestDaemon() = default;
  ~TestDaemon() { stop(); }
  TestDaemon(const TestDaemon&) = delete;
  TestDaemon& operator=(const TestDaemon&) = delete;

  void start(const std::vector<std::string>& argv);
  // Waits (20 s at most) until every port accepts; false when the program
  // ended or the time ran out.
  bool waitForPorts(const std::vector<int>& ports);
  // Waits (5 s at most) until the path exists.
  bool waitForPath(const std::string& path);
  void stop();
  // SIGKILL, reaped at once.
  void kill();
  bool running() const { return pid_ > 0; }

 private:
  bool exited();
  pid_t pid_ = -1;
};

}  // namespace io::test
