/*
 * Gives the tests a temporary application identity, English texts, the commands for child programs
 * and a private /dev/log. Both program paths are worked out from /proc/self/exe, so they do not
 * depend on the working directory. syslogDatagrams forks a child that collects the datagrams and
 * passes them to the parent through a pipe.
 */
#include "OsTestSupport.h"

#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "loc/Locales.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"

namespace ostest {

// Read before the body sets a name, since afterwards there would be no telling whether one had
// been there.
AppInfoScope::AppInfoScope() : wasUnset_(!os::getAppName(true)[0]) {
  if (!os::getAppPathComp(true)[0] || !os::getAppName(true)[0])
    os::setAppInfo("qtmostest", "Tessaly", "tolmar", nullptr, nullptr);
}

AppInfoScope::~AppInfoScope() {
  if (wasUnset_) os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

void useEnglishTexts() {
  static bool done = false;
  if (done) return;
  done = true;
  // The language must be chosen before init() below, which is run only once per process.
  loc::localeParam().setParam("en_US", plat::kPriorityPreference);
  loc::Localize::instance().init({});
}

const char* testChildPath() {
  static const std::string path = [] {
    char exe[PATH_MAX];
    // readlink adds no terminator, so the length it returns marks the end of the path.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string p = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    return p.substr(0, p.rfind('/') + 1) + "os_test_child";
  }();
  return path.c_str();
}

os::LaunchProcess::Params thisProgramAsNobody(const std::string& gtestFilter,
                                              const std::vector<std::string>& env) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  os::LaunchProcess::Params p;
  // A chain of programs: setpriv drops to user 65534 and starts env, which adds the NAME=value
  // entries that follow and then starts this program.
  for (const char* a :
       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env"})
    p.addArg(a);
  for (const std::string& e : env) p.addArg(e.c_str());
  p.addArg(self);
  p.addArg("--gtest_also_run_disabled_tests");
  p.addArg(("--gtest_filter=" + gtestFilter).c_str());
  return p;
}

std::vector<std::string> syslogDatagrams(const std::function<void()>& body, size_t count,
                                         int& status) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (unshare(CLONE_NEWNS) != 0) _exit(2);
    // Mounts may be shared with the parent namespace. Without this step the tmpfs mounted next
    // could also appear over the machine's own /dev.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
    if (mount("none", "/dev", "tmpfs", 0, nullptr) != 0) _exit(2);
    const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/dev/log");
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    // Other users' processes of the test log here too.
    chmod("/dev/log", 0666);
    timeval wait{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Nothing reads the socket while body runs. Its datagrams wait in the socket's queue, so body
    // must not send more than that queue holds.
    body();
    for (size_t i = 0; i < count; i++) {
      char buf[2048];
      const ssize_t n = recv(sock, buf, sizeof buf, 0);
      if (n <= 0) _exit(4);
      // A pipe keeps no message borders, so each datagram goes out as a four-byte length followed
      // by its bytes.
      const uint32_t len = static_cast<uint32_t>(n);
      if (::write(fds[1], &len, sizeof len) != sizeof len || ::write(fds[1], buf, len) != n)
        _exit(5);
    }
    _exit(0);
  }
  // While the parent still held the write end, the read loop below would never see the end of the
  // pipe.
  close(fds[1]);
  std::vector<std::string> out;
  uint32_t len;
  while (read(fds[0], &len, sizeof len) == sizeof len) {
    std::string d(len, '\0');
    if (read(fds[0], d.data(), len) != static_cast<ssize_t>(len)) break;
    out.push_back(d);
  }
  close(fds[0]);
  // Waits only after the pipe has been drained, since a child blocked on a full pipe would never
  // exit.
  waitpid(pid, &status, 0);
  return out;
}

}  // namespace ostest
