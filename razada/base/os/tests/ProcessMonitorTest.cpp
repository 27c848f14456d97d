// Reaping detached children, waiting with a limit, and the monitor's callback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "io/FdManager.h"
#include "os/ProcessMonitor.h"
#include "plat/Exception.h"

namespace {

// The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes copies
// of its buffered output.
pid_t spawn(int exitCode, int sleepMs = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (sleepMs) usleep(static_cast<useconds_t>(sleepMs) * 1000);
    _exit(exitCode);
  }
  return pid;
}

// Waits until the child has exited without reaping it.
void waitZombie(pid_t pid) {
  // WNOWAIT leaves the zombie in place for the code under test to collect. The retry is for signal
  // handlers that interrupt the wait.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

// ECHILD means somebody else has already collected the child. If it is still a zombie, this call
// reaps it itself and returns false, so ask only once.
bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Waits by the clock, not by loop turns: a turn can end early on any signal.
void runUntil(io::FdSelectManager& m, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < end) m.runOnce(20);
}

// The raw values are wait statuses: a signal number sits in the low bits and an exit code one byte
// higher, so 2 << 8 is exit status 2. Status 0 gives an empty text.
TEST(ProcessMonitor, ExitTextNamesSignalOrStatus) {
  struct Case {
    int raw;
    const char* text;
  } cases[] = {
      {SIGTERM, "child 42 (prog) exited with signal SIGTERM"},
      {2 << 8, "child 42 (prog) exited with status 2"},
      {0, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(os::exitText(42, "prog", c.raw).get(), c.text);
  EXPECT_STREQ(os::exitText(7, nullptr, SIGKILL).get(),
               "child 7 (<unknown>) exited with signal SIGKILL");
  EXPECT_EQ(os::signalName(0), nullptr);
  EXPECT_STREQ(os::signalName(SIGCHLD), "SIGCHLD");
}

// A tenth of 200 is 20, raised to the floor of 50; a tenth of 5000 is 500 and stays; a tenth of
// 30000 is 3000, cut to 1000.
TEST(ProcessMonitor, PollStepIsATenthWithinBounds) {
  EXPECT_EQ(os::PidCleanup::pollStep(200), 50);
  EXPECT_EQ(os::PidCleanup::pollStep(5000), 500);
  EXPECT_EQ(os::PidCleanup::pollStep(30000), 1000);
}

TEST(ProcessMonitor, DetachedChildThatHasExitedIsReapedAtOnce) {
  io::FdSelectManager m;
  const size_t before = os::detachedCount();
  const pid_t pid = spawn(0);
  // With the child certain to be a zombie, detachPid must collect it itself; the loop is never run
  // here.
  waitZombie(pid);
  os::detachPid(pid);
  EXPECT_EQ(os::detachedCount(), before);
  EXPECT_TRUE(reaped(pid));
}

TEST(ProcessMonitor, DetachedChildIsReapedOnSigchld) {
  io::FdSelectManager m;
  // The 100 ms sleep keeps the child alive past detachPid, so it has to be counted and then reaped
  // from the loop.
  const pid_t pid = spawn(3, 100);
  os::detachPid(pid);
  EXPECT_EQ(os::detachedCount(), 1u);
  runUntil(m, [] { return os::detachedCount() == 0; });
  EXPECT_EQ(os::detachedCount(), 0u);
  EXPECT_TRUE(reaped(pid));
}

TEST(ProcessMonitor, WaitTimeoutGivesUpOnARunningChild) {
  io::FdSelectManager m;
  const pid_t pid = spawn(0, 1000);
  os::PidCleanup pc(pid, "sleeper");
  // Running out of time keeps the pid, so the same object can wait again; -1 then waits without a
  // limit, and success resets the pid to -1.
  EXPECT_FALSE(pc.waitTimeout(nullptr, 200));
  EXPECT_EQ(pc.pid(), pid);
  int raw = -1;
  EXPECT_TRUE(pc.waitTimeout(&raw, -1));
  EXPECT_EQ(raw, 0);
  EXPECT_EQ(pc.pid(), -1);
}

TEST(ProcessMonitor, WaitErrorForgetsThePid) {
  os::PidCleanup pc(spawn(0), "x");
  // Collecting the child here first makes the later wait fail. The pid must be forgotten even
  // then, as the system may give the number to another process.
  waitpid(pc.pid(), nullptr, 0);
  EXPECT_THROW(pc.wait(nullptr, 0), plat::SystemException);
  EXPECT_EQ(pc.pid(), -1);
}

// The status here is not a raw wait status: an exit code comes as it is, a signal as its negative
// number.
struct ExitRecorder : os::ProcessMonitor::Callback {
  void processExited(os::ProcessMonitor*, int status) override {
    calls++;
    last = status;
  }
  int calls = 0;
  int last = 0;
};

TEST(ProcessMonitor, AlreadyExitedChildIsReportedFromTheFirstTick) {
  io::FdSelectManager m;
  const pid_t pid = spawn(5);
  // The child is dead before the monitor exists, so no later SIGCHLD will announce it. The
  // constructor must not call back either; the report comes from the loop.
  waitZombie(pid);
  ExitRecorder rec;
  os::ProcessMonitor mon(pid, &rec, "five");
  EXPECT_EQ(rec.calls, 0);
  runUntil(m, [&] { return rec.calls > 0; });
  EXPECT_EQ(rec.calls, 1);
  EXPECT_EQ(rec.last, 5);
}

TEST(ProcessMonitor, KilledChildReportsMinusTheSignal) {
  io::FdSelectManager m;
  // The 20 second sleep is shorter than the 30 second limit of runUntil, so if the kill had no
  // effect the child would report 0 and fail the comparison.
  const pid_t pid = spawn(0, 20000);
  ExitRecorder rec;
  os::ProcessMonitor mon(pid, &rec, "victim");
  mon.kill(SIGTERM);
  runUntil(m, [&] { return rec.calls > 0; });
  EXPECT_EQ(rec.last, -SIGTERM);
  EXPECT_TRUE(reaped(pid));
}

TEST(ProcessMonitor, KillOfAVanishedChildStopsTheCallback) {
  io::FdSelectManager m;
  const pid_t pid = spawn(0);
  ExitRecorder rec;
  auto mon = std::make_unique<os::ProcessMonitor>(pid, nullptr, "gone");
  // Reaped behind the monitor's back: the pid no longer exists.
  waitpid(pid, nullptr, 0);
  mon->setCallback(&rec);
  mon->kill(SIGTERM);
  EXPECT_EQ(mon->pid(), -1);
  runUntil(m, [&] { return os::detachedCount() == 0; });
  // Destroyed before the count is checked, so that a callback from the destructor would be noticed
  // as well.
  mon.reset();
  EXPECT_EQ(rec.calls, 0);
}

TEST(ProcessMonitor, OuterLoopStillHearsSigchldAfterANestedLoopEnds) {
  io::FdSelectManager m;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child must close its copy of the write end, or its read would never see end of file when
    // the parent closes the other copy.
    close(gate[1]);
    char c;
    while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(4);
  }
  close(gate[0]);
  ExitRecorder rec;
  os::ProcessMonitor mon(pid, &rec, "outer");
  // Lets the monitor take its first look while the child is still blocked, so the exit is news
  // that comes later.
  m.runOnce(0);
  {
    // The reaper looks at the signal pipe on each detach and wait step.
    io::FdSelectManager nested(true);
    const pid_t other = spawn(0);
    os::PidCleanup cleanup(other, "nested");
    EXPECT_TRUE(cleanup.waitTimeout(nullptr, 5000));
    const pid_t detached = spawn(0);
    waitZombie(detached);
    os::detachPid(detached);
    nested.runOnce(0);
  }
  EXPECT_EQ(rec.calls, 0);
  // End of file lets the child exit with 4, now that the nested loop is gone and only the outer
  // one can hear of it.
  close(gate[1]);
  runUntil(m, [&] { return rec.calls > 0; });
  EXPECT_EQ(rec.calls, 1);
  EXPECT_EQ(rec.last, 4);
}

}  // namespace
