// Log lines of a forked child reach the parent over a named-message channel.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "plat/LogSrcViaIpc.h"
#include "plat/Time.h"

namespace {

plat::LogSrc netLog("Net");
const std::string kLongName(300, 'S');
plat::LogSrc longLog(kLongName.c_str());
plat::LogSrcViaIpc childLog("Child");

// The child: routes everything to the parent, logs what the test asks for
// before and after the parent is ready, and ends when the parent hangs up.
[[noreturn]] void runChild(int fd, int mode) {
  {
    io::FdSelectManager loop;
    struct Quit : io::MsgIpc::Callback {
      void msgIpcShutdown(io::MsgIpc*) override { done = true; }
      bool done = false;
    } quit;
    io::MsgIpc channel(&quit, "parent", false);
    channel.ioAccept(new io::FdIo(fd, true));
    plat::LogDestIpc& dest = plat::LogDestIpc::instance();
    dest.setPrefix("4242");
    dest.setIpc(&channel);
    // Only the test's own sources, so that the queue holds exactly what they log.
    plat::setLogOverride("Net:ipc:200,S*:ipc:200");
    if (mode == 0) {
      netLog.info("early info");
      netLog.debug("early debug");
      netLog.status("early status");
      longLog.info("long source");
      netLog.info("%s", std::string(2000, 'm').c_str());
    } else {
      for (int i = 0; i < 1005; i++) netLog.info("line %d", i);
    }
    bool sentLate = false;
    while (!quit.done) {
      loop.runOnce(50);
      if (!sentLate && dest.queued() == 0 && mode == 0) {
        netLog.info("late info");
        netLog.debug("late debug");
        sentLate = true;
      }
    }
    dest.setIpc(nullptr);
  }
  _exit(0);
}

class LogForwardTest : public ::testing::Test {
 protected:
  // Starts the child and attaches its channel at the level; collects the
  // parent's "Child" lines until `count` arrived.
  std::vector<std::string> exchange(int mode, int level, size_t count) {
    int fds[2];
    os::socketPairNoInherit(fds);
    pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      runChild(fds[1], mode);
    }
    ::close(fds[1]);
    std::vector<std::string> lines;
    {
      plat::test::LogCapture capture("Child", 1000);
      io::FdSelectManager loop;
      io::MsgIpc channel(nullptr, "child", false);
      channel.ioAccept(new io::FdIo(fds[0], true));
      childLog.attach(&channel, true, level);
      const int64_t end = plat::monotonicNow() + 30000 * plat::kTicksPerMs;
      for (;;) {
        lines.clear();
        for (const std::string& t : capture.textsFrom("Child"))
          if (t.rfind("4242: Net", 0) == 0 || t.rfind("4242: S", 0) == 0 ||
              t.rfind("4242: LogDestIpc", 0) == 0)
            lines.push_back(t);
        if (lines.size() >= count || plat::monotonicNow() > end) break;
        loop.runOnce(50);
      }
      // A little longer, so that lines that should not come get their chance.
      for (int i = 0; i < 5; i++) loop.runOnce(20);
      lines.clear();
      for (const std::string& t : capture.textsFrom("Child"))
        if (t.rfind("4242: Net", 0) == 0 || t.rfind("4242: S", 0) == 0 ||
            t.rfind("4242: LogDestIpc", 0) == 0)
          lines.push_back(t);
      childLog.attach(&channel, false);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return lines;
  }
};

TEST_F(LogForwardTest, EarlyLinesArriveInOrderFilteredAndCut) {
  std::vector<std::string> lines = exchange(0, plat::LogSrc::kInfo, 5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "4242: Net: early info");
  EXPECT_EQ(lines[1], "4242: Net: early status");
  std::string source = ("4242: " + kLongName).substr(0, 255);
  EXPECT_EQ(lines[2], source + ": long source");
  EXPECT_EQ(lines[3], "4242: Net: " + std::string(1024, 'm'));
  EXPECT_EQ(lines[4], "4242: Net: late info");
}

TEST_F(LogForwardTest, QueueOverflowEndsWithOneOverflowLine) {
  std::vector<std::string> lines = exchange(1, plat::LogSrc::kInfo, 1001);
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines[0], "4242: Net: line 0");
  EXPECT_EQ(lines[999], "4242: Net: line 999");
  EXPECT_EQ(lines[1000], "4242: LogDestIpc: Too many messages, discarding further ones");
}

}  // namespace
