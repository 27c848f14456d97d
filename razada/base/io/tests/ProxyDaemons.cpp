/*
 * Runs danted or tinyproxy as a child process on loopback and gives the proxy connector tests
 * something to tunnel to. A derived constructor writes its config around the port the base class
 * picked, then calls run(), which starts the program and sets ready_ from the wait for that port.
 * GreetingServer is the tunnel's far end and serves its connections with poll() on a thread of its
 * own. The expect functions turn the select loop until a ConnectResult reports, then check the
 * greeting or the failure reason.
 */
#include "ProxyDaemons.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "IoTestLoop.h"
#include "rdr/Exceptions.h"

namespace io::test {

namespace {

// The SHA-512 crypt form of kPassword, for the daemon's private shadow file.
const char* kShadowHash =
    "$6$qtmproxy$Wjvna9OvlCi37WYFiGiey4sPeH2V17./4nam7e6Bjsvi7WcNXid7Et8/778NNFPdZRB/"
    "w1p2jBxQkRHo8jfD5/";

bool haveProgram(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

ProxyDaemon::ProxyDaemon() : dir_(scratch_.path()) {
  // The daemons drop to nobody and still write their logs here.
  chmod(dir_.c_str(), 0777);
  port_ = unusedPort();
}

// The body runs before any member is destroyed, so the daemon is stopped while the folder with its
// config and log still exists.
ProxyDaemon::~ProxyDaemon() { daemon_.stop(); }

std::string ProxyDaemon::log() const { return readFile(logFile_); }

// An early return leaves ready_ false, which is how a missing program or a missing right turns
// into a skipped test instead of a failure.
void ProxyDaemon::run(const std::string& program, const std::string& args, bool ownUsers) {
  if (!haveProgram(program)) return;
  // With exec the daemon replaces the shell, so the process that daemon_ started is the proxy
  // itself and not a sh waiting on it.
  std::string command = "exec " + program + " " + args;
  if (ownUsers) {
    // Only root may make the namespace; others skip these cases.
    if (geteuid() != 0) return;
    // The system's entries are copied ahead of the test user because the bind mount hides the real
    // file, and danted still has to look up root and nobody.
    std::ofstream passwd(dir_ + "/passwd");
    passwd << readFile("/etc/passwd") << ProxyDaemon::kUser
           << ":x:64999:64999::/nonexistent:/usr/sbin/nologin\n";
    passwd.close();
    std::ofstream shadow(dir_ + "/shadow");
    shadow << readFile("/etc/shadow") << ProxyDaemon::kUser << ":" << kShadowHash
           << ":19000:0:99999:7:::\n";
    shadow.close();
    chmod((dir_ + "/shadow").c_str(), 0600);
    // The && chain starts the daemon only after both mounts worked; otherwise the port never
    // opens.
    command = "mount --bind " + dir_ + "/passwd /etc/passwd && mount --bind " + dir_ +
              "/shadow /etc/shadow && " + command;
  }
  // Private propagation keeps the bind mounts inside the new namespace, so the host's passwd and
  // shadow stay as they are.
  if (ownUsers)
    daemon_.start({"unshare", "--mount", "--propagation", "private", "sh", "-c", command});
  else
    daemon_.start({"sh", "-c", command});
  ready_ = daemon_.waitForPorts({port_});
}

DanteProxy::DanteProxy(bool userPass, int blockedPort) {
  logFile_ = dir_ + "/danted.log";
  std::ofstream conf(dir_ + "/danted.conf");
  // Dante applies the first rule that matches, so the block for blockedPort has to stand before
  // the general pass.
  conf << "logoutput: " << logFile_ << "\n"
       << "internal: 127.0.0.1 port = " << port_ << "\n"
       << "external: 127.0.0.1\n"
       << "socksmethod: " << (userPass ? "username" : "none") << "\n"
       << "clientmethod: none\n"
       << "user.privileged: root\nuser.unprivileged: nobody\n"
       << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
       << "socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = " << blockedPort << " }\n"
       << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect }\n";
  conf.close();
  // The username method checks the system's accounts, so userPass also asks run() for the private
  // passwd and shadow, and with them for root.
  run("/usr/sbin/danted", "-f " + dir_ + "/danted.conf -N 1 -p " + dir_ + "/danted.pid", userPass);
}

TinyProxy::TinyProxy(bool basicAuth, int allowedPort) {
  logFile_ = dir_ + "/tinyproxy.log";
  std::ofstream conf(dir_ + "/tinyproxy.conf");
  conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
       << "ConnectPort " << allowedPort << "\n"
       << "LogLevel Info\nLogFile \"" << logFile_ << "\"\n";
  if (geteuid() == 0) conf << "User nobody\nGroup nogroup\n";
  if (basicAuth) conf << "BasicAuth " << kUser << " " << kPassword << "\n";
  conf.close();
  // With -d tinyproxy stays in the foreground, where daemon_ can stop it. Its user is in the
  // config file, so basicAuth needs no private accounts.
  run("/usr/bin/tinyproxy", "-d -c " + dir_ + "/tinyproxy.conf", false);
}

ConnectResult::~ConnectResult() {
  if (io) io->shutdown(false, false);
}

// Both branches must set failure, because done() looks at it and the waiting loop would otherwise
// run to its limit.
void ConnectResult::ioConnectFailed(IoConnector*, const plat::Exception& e) {
  failureText = e.msg();
  if (auto* pe = dynamic_cast<const ProxyError*>(&e)) {
    described = ProxyError::describe(*pe, nullptr).c_str();
    failure = std::make_unique<ProxyError>(*pe);
  } else {
    failure = std::make_unique<ProxyError>("NotAProxyError", "", e.msg());
  }
}

// Only stores the callback; the zero timer answers from timerExpired(), after this call has
// returned to the connector.
void LaterPrompt::askCredentials(bool, bool, const char*, ProxyPasswdPrompt::Callback* cb) {
  ++asked;
  pending = cb;
  timer.start(0);
}

bool LaterPrompt::timerExpired(plat::Timer*) {
  // pending is cleared before the callback runs, so a new question asked from inside
  // credentialsEntered() is not wiped out afterwards.
  ProxyPasswdPrompt::Callback* cb = pending;
  pending = nullptr;
  if (cb) cb->credentialsEntered(user.c_str(), password.c_str());
  return false;
}

void expectGreeting(FdSelectManager& loop, ConnectResult& r, const char* peerEndpoint) {
  ASSERT_TRUE(runUntil(loop, [&] { return r.done(); }));
  ASSERT_NE(r.io, nullptr) << r.failureText;
  if (peerEndpoint) EXPECT_STREQ(r.io->peerEndpoint(), peerEndpoint);
  std::string got;
  RecordingHandler handler;
  handler.onReadable = [&](Io* io) { readAvailable(io, got); };
  r.io->setHandler(&handler, true);
  // Reads here as well as in the handler, since bytes may have come in before the handler was set.
  // Both append to got, and an end of stream stops the wait so that the comparison below shows
  // what did arrive.
  ASSERT_TRUE(runUntil(loop, [&] {
    try {
      readAvailable(r.io, got);
    } catch (const rdr::BlockException&) {
    } catch (const rdr::EndOfStream&) {
      return true;
    }
    return got.size() >= 6;
  }));
  r.io->setHandler(nullptr, false);
  EXPECT_EQ(got, "hello\n");
}

GreetingServer::GreetingServer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0)
    throw std::runtime_error("GreetingServer: bind/listen failed");
  // The bind used port 0, so the port the kernel chose has to be read back.
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int listenFd = fd_;
  const int stopFd = stopPipe_[0];
  thread_ = new std::thread([listenFd, stopFd] {
    std::vector<int> conns;
    for (;;) {
      // Rebuilt each turn: slot 0 is the listener, slot 1 the stop pipe, and the connections
      // follow from slot 2. One accepted below is polled from the next turn on.
      std::vector<pollfd> fds{{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      for (int c : conns) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[1].revents) break;
      if (fds[0].revents & POLLIN) {
        int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          (void)!write(c, "hello\n", 6);
          conns.push_back(c);
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          std::erase(conns, fds[i].fd);
        } else {
          (void)!write(fds[i].fd, buf, static_cast<size_t>(n));
        }
      }
    }
    for (int c : conns) close(c);
  });
}

GreetingServer::~GreetingServer() {
  (void)!write(stopPipe_[1], "x", 1);
  auto* t = static_cast<std::thread*>(thread_);
  t->join();
  delete t;
  close(fd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

void expectCredentialFailures(FdSelectManager& loop,
                              const std::function<std::unique_ptr<ProxyTcpConnector>()>& make) {
  struct {
    const char* user;
    const char* password;
    const char* reason;
  } failures[] = {
      {ProxyDaemon::kUser, "wrong", ProxyError::AuthenticationFailed},
      {nullptr, nullptr, ProxyError::AuthenticationRequired},
  };
  // The row without a user never calls setCredentials(), so the proxy's demand for a login ends as
  // AuthenticationRequired. Each row gets a new connector, so nothing carries over from the wrong
  // password.
  for (auto& f : failures) {
    std::unique_ptr<ProxyTcpConnector> c = make();
    if (f.user) c->setCredentials(f.user, f.password);
    ConnectResult r;
    c->connect(&r);
    ASSERT_TRUE(runUntil(loop, [&] { return r.done(); }));
    ASSERT_TRUE(r.failure);
    EXPECT_STREQ(r.failure->reason(), f.reason) << r.failureText;
  }
}

}  // namespace io::test
