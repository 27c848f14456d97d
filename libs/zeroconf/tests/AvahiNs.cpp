/*
 * Builds a private network with its own D-Bus and avahi-daemon so that tests can publish and
 * browse real mDNS services. create makes the namespace, the veth pair and the configuration files
 * in a scratch folder; run then starts the daemons in a child, calls the test's body and stops
 * everything again. The publish methods work only inside run, since they need the live daemons.
 * Progress is read from log files in the scratch folder, which the waits poll for the words that
 * mean a process is ready.
 */
#include "AvahiNs.h"

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zeroconf::test {

namespace {

// The policy lets any user own any name, since without an allow rule the bus would refuse
// avahi-daemon its well-known name. The listen path must match the socket that startDaemons waits
// for.
constexpr const char* kBusConf =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Only the veth end, no IPv6 (its link-local addresses would be announced
// too), and no rate limit on a test's bursts.
constexpr const char* kAvahiConf = R"([server]
host-name=qtmtest
use-ipv4=yes
use-ipv6=no
allow-interfaces=qz0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// mdns4_minimal answers names under .local, and NOTFOUND=return ends the lookup there, so an
// unknown .local name is not passed on to DNS.
constexpr const char* kNsswitch = "hosts: files mdns4_minimal [NOTFOUND=return] dns\n";

bool writeFile(const std::string& path, const char* text) {
  std::ofstream f(path);
  f << text;
  return bool(f);
}

// A file that does not exist reads as an empty string, which the waits rely on: they poll a log
// that the child may not have created yet.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool waitFor(const std::function<bool()>& done, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the final sleep, so a condition met during those 20 ms still counts. A
  // limit of 5000 gives up to 250 sleeps; time spent inside done is not counted.
  return done();
}

void stop(pid_t& pid) {
  // Skips a process that never started or was already stopped. It also keeps -1 from reaching
  // kill, where it would signal every process the caller may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace

std::string AvahiNs::whyUnavailable() {
  std::string why = io::test::NetNs::whyUnavailable();
  if (!why.empty()) return why;
  for (const char* tool : {"avahi-daemon", "avahi-publish", "dbus-daemon"})
    if (!io::test::haveTool(tool)) return std::string(tool) + " is not installed";
  struct stat st;
  if (::stat("/lib/x86_64-linux-gnu/libnss_mdns4_minimal.so.2", &st) != 0 &&
      ::stat("/usr/lib/x86_64-linux-gnu/libnss_mdns4_minimal.so.2", &st) != 0)
    return "libnss-mdns is not installed";
  return "";
}

AvahiNs::~AvahiNs() {
  if (!dir_.empty()) io::test::sh("rm -rf " + dir_);
}

std::string AvahiNs::create() {
  // The process id in the name keeps test programs running at the same time from claiming the same
  // namespace.
  if (!ns_.create("qtmzc" + std::to_string(::getpid()))) return "cannot make a network namespace";
  char tmpl[] = "/tmp/qtm-avahi-XXXXXX";
  if (!::mkdtemp(tmpl)) return "cannot make a scratch folder";
  dir_ = tmpl;
  if (!writeFile(dir_ + "/bus.conf", kBusConf) || !writeFile(dir_ + "/avahi.conf", kAvahiConf) ||
      !writeFile(dir_ + "/nsswitch.conf", kNsswitch))
    return "cannot write the daemons' files";
  const std::string in = ns_.exec();
  // Both ends of the pair are brought up, because a veth end has no carrier while its peer is
  // down. The first failing step ends the set-up and is named in the answer.
  for (const std::string& step :
       {in + "ip link set lo up", in + "ip link add qz0 type veth peer name qz1",
        in + "ip link set qz1 up", in + "ip link set qz0 up",
        in + "ip addr add " + std::string(kAddress) + "/24 dev qz0"})
    if (io::test::sh(step) != 0) return "set-up failed: " + step;
  return "";
}

// Starts a command with its output in log and returns at once. The exec in front of the command
// replaces the shell, so the returned pid is the program's own and a signal from stop reaches it
// directly.
pid_t AvahiNs::spawn(const std::string& cmd, const std::string& log) {
  // A later run in the namespace writes to the same names: what the last
  // one wrote there ("Established", "Server startup complete") must not
  // end this one's waits before its own process has started.
  ::unlink(log.c_str());
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The daemons go with the child, however it ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::freopen(log.c_str(), "w", stdout);
  ::dup2(fileno(stdout), 2);
  ::execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
  // Reached only when the shell cannot be executed. _exit skips the exit handlers and stdio
  // buffers inherited from the parent.
  _exit(127);
}

bool AvahiNs::startDaemons() {
  // Making the mounts private comes before the new ones, so that they do not spread to the host.
  // The chain stops at the first failure, which leaves errno describing that step.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/run", "tmpfs", 0, "mode=755") != 0 || ::mkdir("/run/dbus", 0755) != 0 ||
      ::mount((dir_ + "/nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) !=
          0) {
    std::fprintf(stderr, "private mounts failed: %s\n", std::strerror(errno));
    return false;
  }
  // The bus has to be up first, because avahi-daemon connects to it while starting.
  bus_ = spawn("dbus-daemon --nofork --config-file=" + dir_ + "/bus.conf", dir_ + "/bus.log");
  if (!waitFor([] { return ::access("/run/dbus/system_bus_socket", F_OK) == 0; }, 5000)) {
    std::fprintf(stderr, "waited 5 s for the system bus's socket: %s\n",
                 readFile(dir_ + "/bus.log").c_str());
    return false;
  }
  daemon_ = spawn("avahi-daemon --no-drop-root --no-chroot --no-rlimits -f " + dir_ + "/avahi.conf",
                  dir_ + "/avahi.log");
  if (!waitFor(
          [this] {
            return readFile(dir_ + "/avahi.log").find("Server startup complete") !=
                   std::string::npos;
          },
          8000)) {
    std::fprintf(stderr, "waited 8 s for avahi-daemon's start-up: %s\n",
                 readFile(dir_ + "/avahi.log").c_str());
    return false;
  }
  return true;
}

// Stops the publishers, then avahi-daemon, then the bus, so that each goes before what it depends
// on. This also happens when start-up failed halfway, with 1 as the result.
int AvahiNs::run(const std::function<int(AvahiNs&)>& body) {
  return io::test::runIn(ns_, [&] {
    int r = startDaemons() ? body(*this) : 1;
    for (pid_t& p : publishers_) stop(p);
    stop(daemon_);
    stop(bus_);
    return r;
  });
}

// The quotes let a service name contain spaces, but it must not contain a single quote itself.
// Office on port 5901 becomes: avahi-publish -s 'Office' _rfb._tcp 5901.
pid_t AvahiNs::publish(const char* name, const char* type, int port, const char* host) {
  const std::string hostArg = host ? std::string(" -H ") + host : "";
  return publishWith(
      "avahi-publish -s" + hostArg + " '" + name + "' " + type + " " + std::to_string(port), name);
}

pid_t AvahiNs::publishAddress(const char* host, const char* address) {
  return publishWith(std::string("avahi-publish -a -R ") + host + " " + address, host);
}

pid_t AvahiNs::publishWith(const std::string& cmd, const char* name) {
  const std::string log = dir_ + "/publish" + std::to_string(++published_) + ".log";
  pid_t pid = spawn(cmd, log);
  // A publisher that gives up (a bad name) ends the wait at once.
  bool ended = false;
  const bool established = waitFor(
      [&] {
        if (readFile(log).find("Established") != std::string::npos) return true;
        int status = 0;
        // Once the publisher has been reaped, ended stays true and waitpid is not called again for
        // that pid.
        ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
        return ended;
      },
      8000);
  if (!established || ended) {
    std::fprintf(stderr, "waited %s for avahi-publish to establish %s: %s\n",
                 ended ? "until it ended" : "8 s", name, readFile(log).c_str());
    if (!ended) stop(pid);
    return -1;
  }
  publishers_.push_back(pid);
  return pid;
}

// The entry stays in the list as -1, so the clean-up in run passes over it. A pid that is not in
// the list changes nothing.
void AvahiNs::withdraw(pid_t publisher) {
  for (pid_t& p : publishers_)
    if (p == publisher) stop(p);
}

void AvahiNs::stopDaemon() { stop(daemon_); }

void AvahiTest::SetUp() {
  const std::string why = AvahiNs::whyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string made = avahi_.create();
  if (!made.empty()) GTEST_SKIP() << made;
}

}  // namespace zeroconf::test
