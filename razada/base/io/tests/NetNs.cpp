#include "NetNs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace io::test {

int sh(const std::string& cmd) {
  const int r = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

bool haveTool(const char* tool) { return sh(std::string("command -v ") + tool) == 0; }

std::string NetNs::whyUnavailable() {
  if (geteuid() != 0) return "needs root";
  for (const char* t : {"ip", "nft"})
    if (!haveTool(t)) return std::string("missing ") + t;
  return "";
}

NetNs::~NetNs() {
  if (made_) sh("ip netns del " + name_);
}

bool NetNs::create(const std::string& name) {
  name_ = name;
  made_ = sh("ip netns add " + name) == 0;
  return made_;
}

bool NetNs::enter() const {
  const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return ok;
}

int runIn(const NetNs& ns, const std::function<int()>& body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!ns.enter()) _exit(77);
    const int r = body();
    fflush(nullptr);
    _exit(r);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

std::string runSteps(const std::vector<std::string>& steps) {
  for (const std::string& step : steps)
    if (sh(step) != 0) return "set-up failed: " + step;
  return "";
}

}  // namespace

TestNet::TestNet() {
  const std::string id = std::to_string(getpid());
  client = "qtm14c" + id;
  server = "qtm14s" + id;
  vethC = "q14c" + id;
  vethS = "q14s" + id;
  dir = "/tmp/qtm14net" + id;
  ::mkdir(dir.c_str(), 0700);
}

TestNet::~TestNet() {
  if (dnsmasq > 0) {
    ::kill(dnsmasq, SIGTERM);
    ::waitpid(dnsmasq, nullptr, 0);
  }
  sh("rm -rf " + dir);
}

std::string TestNet::setUp() {
  std::string why = NetNs::whyUnavailable();
  if (!why.empty()) return why;
  if (!haveTool("dnsmasq")) return "missing dnsmasq";
  if (!clientNs.create(client)) return "cannot make network namespaces";
  if (!serverNs.create(server)) return "cannot make a second namespace";
  const std::string c = clientNs.exec(), s = serverNs.exec();
  why = runSteps({
      "ip link add " + vethC + " netns " + client + " type veth peer name " + vethS + " netns " +
          server,
      c + "ip link set lo up",
      s + "ip link set lo up",
      c + "ip addr add 10.214.0.100/24 dev " + vethC,
      c + "ip addr add fd14::100/64 dev " + vethC + " nodad",
      s + "ip addr add 10.214.0.1/24 dev " + vethS,
      s + "ip addr add 10.214.0.2/24 dev " + vethS,
      s + "ip addr add fd14::1/64 dev " + vethS + " nodad",
      s + "ip addr add fd14::2/64 dev " + vethS + " nodad",
      c + "ip link set " + vethC + " up",
      s + "ip link set " + vethS + " up",
      c + "ip route add 10.214.9.0/24 via 10.214.0.1 mtu 1400",
      s + "nft add table inet qtm14",
      s + "nft add chain inet qtm14 in '{ type filter hook input priority 0; }'",
  });
  if (!why.empty()) return why;

  std::ofstream(dir + "/hosts") << "10.214.0.1 multi.qtm.test\n10.214.0.2 multi.qtm.test\n"
                                << "fd14::1 multi.qtm.test\nfd14::2 v6only.qtm.test\n";
  std::ofstream(dir + "/resolv.conf") << "nameserver 10.214.0.1\noptions timeout:2 attempts:3\n";
  dnsmasq = fork();
  if (dnsmasq == 0) {
    const std::string hosts = "--addn-hosts=" + dir + "/hosts";
    execlp("ip", "ip", "netns", "exec", server.c_str(), "dnsmasq", "--keep-in-foreground",
           "--conf-file=/dev/null", "--no-resolv", "--no-hosts", hosts.c_str(),
           "--listen-address=10.214.0.1", "--bind-interfaces", "--port=53", "--local=/qtm.test/",
           "--user=root", "--pid-file=", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait for the name server to answer.
  for (int i = 0; i < 100; i++) {
    if (sh(s + "ss -lun | grep -q 10.214.0.1:53") == 0) return "";
    usleep(50000);
  }
  return "dnsmasq did not start";
}

void TestNet::drop(const char* address, int port) {
  const bool v6 = std::string(address).find(':') != std::string::npos;
  sh(serverNs.exec() + "nft add rule inet qtm14 in " + (v6 ? "ip6" : "ip") + " daddr " + address +
     " tcp dport " + std::to_string(port) + " drop");
}

RouterNet::RouterNet() = default;

std::string RouterNet::setUp(bool masquerade) {
  std::string why = NetNs::whyUnavailable();
  if (!why.empty()) return why;
  const std::string id = std::to_string(getpid());
  if (!clientNs.create("qtmnc" + id) || !routerNs.create("qtmnr" + id) ||
      !serverNs.create("qtmns" + id))
    return "cannot make network namespaces";
  const std::string c = clientNs.exec(), r = routerNs.exec(), s = serverNs.exec();
  const std::string ci = "qnc" + id, ri = "qnri" + id, ro = "qnro" + id, si = "qns" + id;
  std::vector<std::string> steps = {
      "ip link add " + ci + " netns " + clientNs.name() + " type veth peer name " + ri + " netns " +
          routerNs.name(),
      "ip link add " + ro + " netns " + routerNs.name() + " type veth peer name " + si + " netns " +
          serverNs.name(),
      c + "ip link set lo up",
      r + "ip link set lo up",
      s + "ip link set lo up",
      c + "ip addr add " + kClient + "/24 dev " + ci,
      r + "ip addr add " + kRouterInside + "/24 dev " + ri,
      r + "ip addr add " + kRouterOutside + "/24 dev " + ro,
      s + "ip addr add " + kServer + "/24 dev " + si,
      c + "ip link set " + ci + " up",
      r + "ip link set " + ri + " up",
      r + "ip link set " + ro + " up",
      s + "ip link set " + si + " up",
      c + "ip route add default via " + kRouterInside,
      s + "ip route add 198.51.100.0/24 via " + kRouterOutside,
      r + "sysctl -w net.ipv4.ip_forward=1",
  };
  if (masquerade) {
    steps.push_back(r + "nft add table ip qtm121");
    steps.push_back(r +
                    "nft add chain ip qtm121 post '{ type nat hook postrouting priority 100; }'");
    steps.push_back(r + "nft add rule ip qtm121 post oifname " + ro + " masquerade");
  }
  return runSteps(steps);
}

}  // namespace io::test
