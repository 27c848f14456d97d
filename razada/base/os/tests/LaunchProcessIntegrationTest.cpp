// Launching the small test program for real: descriptor layouts, environment,
// exec failures, waiting and detaching.
#include <fcntl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "OsTestSupport.h"
#include "io/FdManager.h"
#include "os/LaunchProcess.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/StrUtil.h"
#include "rdr/CopyStream.h"
#include "rdr/FdInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

os::LaunchProcess::Params childParams(std::initializer_list<const char*> args) {
  os::LaunchProcess::Params p;
  p.addArg(ostest::testChildPath());
  for (const char* a : args) p.addArg(a);
  return p;
}

std::string capture(os::LaunchProcess& lp, int* status = nullptr) {
  plat::String out = lp.captureOutput(status, 5000);
  return out.c_str();
}

std::string identity(int fd) {
  struct stat st;
  if (fstat(fd, &st) < 0) return "closed";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(LaunchProcess, SwappedRedirectionsEndUpExchanged) {
  int p[2], q[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(q, O_CLOEXEC), 0);
  const std::string idP = identity(p[0]), idQ = identity(q[0]);
  const int a = p[0], b = q[0];
  os::LaunchProcess lp(childParams({"fds", std::to_string(a).c_str(), std::to_string(b).c_str()}));
  // Child descriptor a gets b's pipe and b gets a's: each source is the other's target.
  lp.setRedirect(a, b);
  lp.setRedirect(b, a);
  int status = -1;
  const std::string out = capture(lp, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "fd " + std::to_string(a) + " " + idQ + "\nfd " + std::to_string(b) + " " + idP + "\n");
  close(p[1]);
  close(q[1]);
}

TEST(LaunchProcess, ChildGetsOnlyTheRedirectedDescriptors) {
  // An inheritable descriptor of ours stays out of the child with closeFrom.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  struct Case {
    int32_t closeFrom;
    bool open;
  } cases[] = {{-1, true}, {3, false}};
  for (const Case& c : cases) {
    auto p = childParams({"fds", std::to_string(leaky).c_str()});
    p.closeFrom = c.closeFrom;
    os::LaunchProcess lp(p);
    const std::string out = capture(lp);
    EXPECT_EQ(out.find("closed") == std::string::npos, c.open) << out;
  }
  close(leaky);
  // Close-on-exec descriptors never reach the child.
  int fds[2];
  os::pipeNoInherit(fds);
  os::LaunchProcess lp(childParams({"fds", std::to_string(fds[0]).c_str()}));
  EXPECT_EQ(capture(lp), "fd " + std::to_string(fds[0]) + " closed\n");
  close(fds[0]);
  close(fds[1]);
}

TEST(LaunchProcess, StandardInputAndOutputDefaultToDevNull) {
  os::LaunchProcess lp(childParams({"fds", "0"}));
  EXPECT_EQ(capture(lp), "fd 0 " + identity(open("/dev/null", O_RDONLY | O_CLOEXEC)) + "\n");
}

TEST(LaunchProcess, MissingProgramFailsInTheParent) {
  os::LaunchProcess::Params p;
  p.addArg("/nonexistent/prog");
  os::LaunchProcess lp(p);
  try {
    lp.launch();
    FAIL() << "launched";
  } catch (plat::SystemException& e) {
    EXPECT_THAT(e.msg(), StartsWith("execve(/nonexistent/prog)"));
    EXPECT_EQ(e.err(), ENOENT);
  }
  // The failed child has been collected.
  EXPECT_EQ(lp.pid(), -1);
}

TEST(LaunchProcess, PathSearchChecksANameWithASlashAsItIs) {
  const std::string dir = std::string(plat::tempDir()) + "/lp-search-" + std::to_string(getpid());
  plat::mkDirs(dir.c_str());
  const std::string file = dir + "/tool";
  plat::FilePtr(file.c_str(), plat::FilePtr::kWrite).flush();
  chmod(file.c_str(), 0644);
  os::LaunchProcess::Params p;
  p.addArg(file.c_str());
  p.searchPath = true;
  os::LaunchProcess lp(p);
  try {
    lp.launch();
    FAIL() << "launched";
  } catch (plat::SystemException& e) {
    EXPECT_THAT(e.msg(), HasSubstr("does not exist or is not executable"));
    EXPECT_EQ(e.err(), ENOENT);
  }
  plat::rmDirNoThrow(dir.c_str(), true);
}

TEST(LaunchProcess, EnvironmentValuesWinAndDroppedNamesAreNotInherited) {
  setenv("QTM_LP_KEEP", "inherited", 1);
  setenv("QTM_LP_OVER", "inherited", 1);
  setenv("QTM_LP_DROP", "inherited", 1);
  auto p = childParams({"env", "QTM_LP_KEEP", "QTM_LP_OVER", "QTM_LP_DROP"});
  p.env[plat::String("QTM_LP_OVER")] = plat::String("given");
  p.unsetEnv.emplace_back("QTM_LP_DROP");
  {
    os::LaunchProcess lp(p);
    EXPECT_EQ(capture(lp), "QTM_LP_KEEP=inherited\nQTM_LP_OVER=given\nQTM_LP_DROP unset\n");
  }
  p.clearEnv = true;
  os::LaunchProcess lp(p);
  EXPECT_EQ(capture(lp), "QTM_LP_KEEP unset\nQTM_LP_OVER=given\nQTM_LP_DROP unset\n");
  unsetenv("QTM_LP_KEEP");
  unsetenv("QTM_LP_OVER");
  unsetenv("QTM_LP_DROP");
}

TEST(LaunchProcess, StatusIsExitCodeOrMinusSignal) {
  struct Case {
    std::vector<const char*> args;
    int status;
  } cases[] = {
      {{"exit", "0"}, 0},
      {{"exit", "3"}, 3},
      {{"kill-self", "15"}, -SIGTERM},
  };
  for (const Case& c : cases) {
    os::LaunchProcess::Params p;
    p.addArg(ostest::testChildPath());
    for (const char* a : c.args) p.addArg(a);
    os::LaunchProcess lp(p);
    lp.launch();
    int status = 99;
    EXPECT_TRUE(lp.wait(&status, 20000));
    EXPECT_EQ(status, c.status);
    EXPECT_THROW(lp.wait(&status, 0), plat::Exception);
  }
}

TEST(LaunchProcess, AttachedChildIsWaitedForOnDestruction) {
  pid_t pid;
  {
    os::LaunchProcess lp(childParams({"sleep", "300"}));
    lp.launch();
    pid = lp.pid();
    EXPECT_FALSE(lp.wait(nullptr, 0));
  }
  EXPECT_TRUE(reaped(pid));
}

TEST(LaunchProcess, DetachLevelOneHandsTheChildToTheReaper) {
  io::FdSelectManager m(true);
  auto p = childParams({"sleep", "100"});
  p.dl = 1;
  pid_t pid;
  {
    os::LaunchProcess lp(p);
    lp.launch();
    pid = lp.pid();
  }
  // The signal pipe stays on the loop that first took it: in this program
  // that may be the main loop an earlier test made, so turn that one too.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (os::detachedCount() && std::chrono::steady_clock::now() < end) {
    m.runOnce(20);
    g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_TRUE(reaped(pid));
}

TEST(LaunchProcess, DetachLevelTwoRunsAGrandchild) {
  auto p = childParams({"print", "detached"});
  p.dl = 2;
  os::LaunchProcess lp(p);
  int childFd = 1;
  rdr::FdInStreamOwn in(lp.makePipe(0, childFd));
  lp.launch();
  EXPECT_EQ(lp.pid(), -1);
  rdr::MemOutStream out;
  EXPECT_TRUE(rdr::copyStream(in, out, true));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.length()), "detached");
  EXPECT_THROW(lp.wait(nullptr, 0), plat::Exception);
}

struct WriteMarker : os::LaunchProcess::ChildSetup {
  explicit WriteMarker(int fd) : fd_(fd) {}
  void childSetup(os::LaunchProcess*, int) override {
    [[maybe_unused]] ssize_t n = write(fd_, "set", 3);
  }
  int fd_;
};

TEST(LaunchProcess, LaunchWithoutProgramRunsOnlyTheSetup) {
  int fds[2];
  os::pipeNoInherit(fds);
  WriteMarker marker(fds[1]);
  os::LaunchProcess::Params p;
  os::LaunchProcess lp(p, &marker);
  // The setup writes through the inherited write end under its own number.
  lp.setRedirect(fds[1], fds[1]);
  lp.launch();
  int status = -1;
  EXPECT_TRUE(lp.wait(&status, 20000));
  EXPECT_EQ(status, 0);
  char buf[8] = {};
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "set");
  close(fds[0]);
}

TEST(LaunchProcess, CaptureOutputTimesOut) {
  os::LaunchProcess lp(childParams({"sleep", "1500"}));
  try {
    lp.captureOutput(nullptr, 200);
    FAIL() << "finished";
  } catch (plat::TimedOut& e) {
    EXPECT_STREQ(e.msg(), "Timed out waiting for process to exit");
  }
}

TEST(LaunchProcess, RunProgramSearchesPathAndAnswersTheStatus) {
  EXPECT_EQ(os::runProgram({plat::String("sh"), plat::String("-c"), plat::String("exit 4")}), 4);
}

TEST(LaunchProcess, InputPipeFeedsADetachedChild) {
  const std::string path = std::string(plat::tempDir()) + "/lp-input-" + std::to_string(getpid());
  const int fd = os::launchWithInputPipe(
      {plat::String("/bin/sh"), plat::String("-c"), plat::String(("cat > " + path).c_str())});
  ASSERT_EQ(write(fd, "fed", 3), 3);
  close(fd);
  std::string got;
  for (int i = 0; i < 500 && got != "fed"; i++) {
    usleep(20000);
    plat::MBuf data;
    plat::FilePtr f(path.c_str(), plat::FilePtr::kRead, plat::FilePtr::kNoThrow);
    if (f.isOpen()) {
      f.readAll(data, 100);
      got.assign(reinterpret_cast<const char*>(data.data()), data.size());
    }
  }
  EXPECT_EQ(got, "fed");
  unlink(path.c_str());
}

}  // namespace
