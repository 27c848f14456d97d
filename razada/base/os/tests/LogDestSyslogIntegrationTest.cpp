#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/LogDestSyslog.h"

namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// In a child with its own mount namespace and an empty /dev, a datagram
// socket at /dev/log receives what syslog(3) sends; the child hands each
// datagram back through a pipe. The machine's /dev is never touched.
std::vector<std::string> syslogDatagrams(int& status) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (unshare(CLONE_NEWNS) != 0) _exit(2);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
    if (mount("none", "/dev", "tmpfs", 0, nullptr) != 0) _exit(2);
    int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/dev/log");
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    {
      os::LogDestSyslog dest("qtmtest", "com.example.qtmtest", true, nullptr);
      dest.write(0, "Net", "failed");
      dest.write(30, "Net", "connected");
      dest.write(110, "Net", "details");
    }
    for (int i = 0; i < 3; i++) {
      char buf[1024];
      ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) _exit(4);
      uint32_t len = static_cast<uint32_t>(n);
      if (::write(fds[1], &len, sizeof len) != sizeof len || ::write(fds[1], buf, len) != n)
        _exit(5);
    }
    _exit(0);
  }
  close(fds[1]);
  std::vector<std::string> out;
  uint32_t len;
  while (read(fds[0], &len, sizeof len) == sizeof len) {
    std::string d(len, '\0');
    if (read(fds[0], d.data(), len) != static_cast<ssize_t>(len)) break;
    out.push_back(d);
  }
  close(fds[0]);
  waitpid(pid, &status, 0);
  return out;
}

TEST(LogDestSyslogIntegration, SystemLogReceivesUserFacilityLines) {
  int status = 0;
  std::vector<std::string> got = syslogDatagrams(status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "no mount namespace for a private /dev/log";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got.size(), 3u);
  // <facility * 8 + severity>: user (1) with error, informational and debug.
  EXPECT_THAT(got[0], StartsWith("<11>"));
  EXPECT_THAT(got[0], EndsWith("]: Net: failed"));
  EXPECT_THAT(got[1], StartsWith("<14>"));
  EXPECT_THAT(got[1], EndsWith("]: Net: connected"));
  EXPECT_THAT(got[2], StartsWith("<15>"));
  EXPECT_THAT(got[0], ::testing::HasSubstr(" qtmtest["));
}

}  // namespace
