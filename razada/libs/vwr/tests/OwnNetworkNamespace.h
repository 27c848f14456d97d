#pragma once

// The calling thread, and what it starts from then on (threads, processes),
// in a network namespace of its own with loopback up, where nft rules touch
// nothing else; back in the old one at the end.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vwrtest {

class OwnNetworkNamespace {
 public:
  OwnNetworkNamespace() {
    if (geteuid() != 0) {
      why_ = "needs root for a network namespace and nftables";
      return;
    }
    if (std::system("nft --version >/dev/null 2>&1") != 0) {
      why_ = "nft is not installed";
      return;
    }
    old_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (old_ < 0 || unshare(CLONE_NEWNET) != 0) {
      why_ = std::string("no network namespace: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    if (!run("ip link set lo up") || !run("nft add table inet qtmtest"))
      why_ = "loopback or nft failed";
  }
  ~OwnNetworkNamespace() {
    if (entered_) setns(old_, CLONE_NEWNET);
    if (old_ >= 0) close(old_);
  }
  bool ready() const { return entered_ && why_.empty(); }
  const std::string& why() const { return why_; }
  // Every packet to or from the port is dropped, or passes again.
  bool dropPort(int port, bool drop) {
    if (!drop) return run("nft delete chain inet qtmtest out");
    const std::string p = std::to_string(port);
    return run("nft add chain inet qtmtest out '{ type filter hook output priority 0; }'") &&
           run("nft add rule inet qtmtest out tcp sport " + p + " drop") &&
           run("nft add rule inet qtmtest out tcp dport " + p + " drop");
  }
  // A cut as a network makes it: what reaches the machine is lost, so the
  // sender sees no error and backs off as over a real link (a drop where
  // packets leave has the kernel retry twice a second). All packets of the
  // port, or only new connections to it (their SYNs).
  bool cutLink(int port, bool newConnectionsOnly) {
    const std::string p = std::to_string(port);
    if (!run("nft add chain inet qtmtest in '{ type filter hook input priority 0; }'"))
      return false;
    if (newConnectionsOnly)
      return run("nft add rule inet qtmtest in tcp dport " + p +
                 " 'tcp flags & (syn | ack) == syn' drop");
    return run("nft add rule inet qtmtest in tcp sport " + p + " drop") &&
           run("nft add rule inet qtmtest in tcp dport " + p + " drop");
  }
  bool restoreLink() { return run("nft delete chain inet qtmtest in"); }
  // Loopback with the least retransmission timeout of RFC 6298 (1 s; Linux
  // keeps 200 ms), as over a longer path: a cut of a quarter of a minute
  // then backs a connection off as a minute's does with Linux's default.
  bool longPathTimeouts() {
    return run("ip route replace local 127.0.0.0/8 dev lo table local proto kernel scope host "
               "src 127.0.0.1 rto_min 1000ms") &&
           run("ip route replace local 127.0.0.1 dev lo table local proto kernel scope host "
               "src 127.0.0.1 rto_min 1000ms");
  }

 private:
  static bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  int old_ = -1;
  bool entered_ = false;
  std::string why_;
};

}  // namespace vwrtest
