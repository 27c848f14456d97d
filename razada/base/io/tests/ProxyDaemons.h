#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "ScratchDir.h"
#include "TestDaemon.h"
#include "io/FdManager.h"
#include "io/ProxyConnector.h"
#include "plat/Timer.h"

namespace io::test {

// Proxies started by a test on loopback ports in a scratch folder, stopped
// when the object ends. Callers check ready() and skip when the daemon is
// missing.
class ProxyDaemon {
 public:
  ~ProxyDaemon();
  ProxyDaemon(const ProxyDaemon&) = delete;
  ProxyDaemon& operator=(const ProxyDaemon&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1::" + std::to_string(port_); }
  std::string log() const;

  // The user and password both daemons accept when asked to authenticate.
  static constexpr const char* kUser = "qtmproxy";
  static constexpr const char* kPassword = "tunnel-pass";

 protected:
  ProxyDaemon();
  // Runs argv (in a fresh mount namespace with the folder's passwd and shadow
  // over the system's when asked) and waits for the port.
  void run(const std::string& program, const std::string& config, bool ownUsers);

  plattest::ScratchDir scratch_;
  std::string dir_;
  std::string logFile_;
  TestDaemon daemon_;
  int port_ = 0;
  bool ready_ = false;
};

// dante-server's danted as a SOCKS 5 proxy; `blockedPort` on 127.0.0.1 is
// refused by rule. With `userPass` it asks for kUser/kPassword, checked
// against a passwd/shadow pair that only the daemon sees.
class DanteProxy : public ProxyDaemon {
 public:
  DanteProxy(bool userPass, int blockedPort);
};

// tinyproxy as an HTTP CONNECT proxy that tunnels only to `allowedPort`;
// with `basicAuth` it asks for kUser/kPassword.
class TinyProxy : public ProxyDaemon {
 public:
  TinyProxy(bool basicAuth, int allowedPort);
};

// A loopback server that greets every connection with "hello\n" and then
// echoes what it receives; on its own thread.
class GreetingServer {
 public:
  GreetingServer();
  ~GreetingServer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  void* thread_ = nullptr;
};

// What a connector reported. A failure is kept as an io::ProxyError (with
// its describe() text); any other error as the reason "NotAProxyError".
struct ConnectResult : IoConnected {
  Io* io = nullptr;
  std::unique_ptr<ProxyError> failure;
  std::string failureText;
  std::string described;
  ~ConnectResult() override;
  void ioConnected(IoConnector*, Io* i) override { io = i; }
  void ioConnectFailed(IoConnector*, const plat::Exception& e) override;
  bool done() const { return io || failure; }
};

// Answers the credential question on the next turn of the loop, as a
// dialog would.
struct LaterPrompt : ProxyPasswdPrompt, plat::Timer::Callback {
  std::string user = ProxyDaemon::kUser;
  std::string password = ProxyDaemon::kPassword;
  int asked = 0, cancelled = 0;
  ProxyPasswdPrompt::Callback* pending = nullptr;
  plat::Timer timer{this};
  void askCredentials(bool, bool, const char*, ProxyPasswdPrompt::Callback* cb) override;
  void cancelPrompt(ProxyPasswdPrompt::Callback*) override { ++cancelled; }
  bool timerExpired(plat::Timer*) override;
};

// Turns the loop until the connector reported, expects a tunnel (named
// peerEndpoint when given) and reads GreetingServer's "hello\n" through it.
void expectGreeting(FdSelectManager& loop, ConnectResult& r, const char* peerEndpoint = nullptr);

// A wrong password and missing credentials each end the attempt with their
// ProxyError reason; `make` builds the connector to the daemon without a prompt.
void expectCredentialFailures(FdSelectManager& loop,
                              const std::function<std::unique_ptr<ProxyTcpConnector>()>& make);

}  // namespace io::test
