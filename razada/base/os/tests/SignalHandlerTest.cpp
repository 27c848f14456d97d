// Signals reach callbacks from the loop, last registered first, and the
// handled set is blocked and reset around fork.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "io/FdManager.h"
#include "os/SignalHandler.h"

namespace {

// Recorders share one log, so its order shows the order of the calls. The then hook runs inside
// the dispatch, after the entry is written, which lets a test change the registrations in the
// middle of it.
struct Recorder : os::SignalHandler::Callback {
  Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void onSignal(int signum) override {
    log_->push_back(name_ + ":" + std::to_string(signum));
    if (then) then();
  }
  std::vector<std::string>* log_;
  std::string name_;
  std::function<void()> then;
};

// Signals are delivered to callbacks only from runOnce, so the loop is turned until the condition
// holds or 30 seconds have passed.
void runUntil(io::FdSelectManager& m, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < end) m.runOnce(20);
}

// With a null new action, sigaction only reads the present one and changes nothing.
bool hasDefaultAction(int signum) {
  struct sigaction sa;
  sigaction(signum, nullptr, &sa);
  return sa.sa_handler == SIG_DFL;
}

TEST(SignalHandler, CallsLastRegisteredFirstOncePerSignal) {
  io::FdSelectManager m;
  std::vector<std::string> log;
  Recorder a(&log, "A"), b(&log, "B");
  auto& sh = os::SignalHandler::inst();
  sh.setHandler(SIGUSR1, &a, true);
  sh.setHandler(SIGUSR1, &b, true);
  // Two signals before the loop runs: two bytes, two passes.
  raise(SIGUSR1);
  raise(SIGUSR1);
  runUntil(m, [&] { return log.size() >= 4; });
  // One more turn after the fourth entry, so that a surplus call would show up as a fifth.
  m.runOnce(20);
  // SIGUSR1 is 10 on common Linux platforms. B registered last and so comes first, in each of the
  // two passes.
  EXPECT_EQ(log, (std::vector<std::string>{"B:10", "A:10", "B:10", "A:10"}));
  sh.setHandler(SIGUSR1, &a, false);
  sh.setHandler(SIGUSR1, &b, false);
}

TEST(SignalHandler, CallbackRemovedDuringDispatchIsNotCalled) {
  io::FdSelectManager m;
  std::vector<std::string> log;
  Recorder a(&log, "A"), b(&log, "B");
  auto& sh = os::SignalHandler::inst();
  sh.setHandler(SIGUSR2, &a, true);
  sh.setHandler(SIGUSR2, &b, true);
  // B runs first and takes A off the list while the same signal is still being handed out; A must
  // then be passed over, though it was registered when the signal arrived.
  b.then = [&] { sh.setHandler(SIGUSR2, &a, false); };
  raise(SIGUSR2);
  runUntil(m, [&] { return !log.empty(); });
  m.runOnce(20);
  EXPECT_EQ(log, (std::vector<std::string>{"B:12"}));
  sh.setHandler(SIGUSR2, &b, false);
}

TEST(SignalHandler, DefaultActionBackOnlyWhenLastCallbackGoes) {
  io::FdSelectManager m;
  std::vector<std::string> log;
  Recorder a(&log, "A"), b(&log, "B");
  auto& sh = os::SignalHandler::inst();
  sh.setHandler(SIGUSR1, &a, true);
  sh.setHandler(SIGUSR1, &b, true);
  EXPECT_FALSE(hasDefaultAction(SIGUSR1));
  // B still needs the signal, so the handler has to stay after A goes.
  sh.setHandler(SIGUSR1, &a, false);
  EXPECT_FALSE(hasDefaultAction(SIGUSR1));
  sh.setHandler(SIGUSR1, &b, false);
  EXPECT_TRUE(hasDefaultAction(SIGUSR1));
}

TEST(SignalHandler, ForkedChildResetsHandledSignalsToDefault) {
  io::FdSelectManager m;
  std::vector<std::string> log;
  Recorder a(&log, "A");
  auto& sh = os::SignalHandler::inst();
  sh.setHandler(SIGCHLD, &a, true);
  sh.setHandler(SIGTERM, &a, true);
  os::SignalHandler::MaskSave save;
  // Blocked before the fork, so the child cannot run the parent's handlers before it has reset
  // them.
  sh.blockSignals(save);
  // The highest handled signal number: with SIGCHLD 17 and SIGTERM 15 it is 17.
  EXPECT_EQ(save.maxSignal, SIGCHLD > SIGTERM ? SIGCHLD : SIGTERM);
  const pid_t pid = fork();
  if (pid == 0) {
    // The reset comes before the mask is restored; the other way round, a signal could still reach
    // an inherited handler.
    os::SignalHandler::resetToDefault(save);
    os::SignalHandler::restoreMask(save);
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    const bool ok = hasDefaultAction(SIGCHLD) && hasDefaultAction(SIGTERM) &&
                    !sigismember(&now, SIGTERM) && !sigismember(&now, SIGCHLD);
    // The child's verdict travels in its exit code, as a test failure recorded in the child would
    // not reach the parent.
    _exit(ok ? 0 : 1);
  }
  // Comes before the assertion, which would otherwise return on a failed fork with the signals
  // still blocked.
  os::SignalHandler::restoreMask(save);
  ASSERT_GT(pid, 0);
  int status = 0;
  // SIGCHLD is handled here, so the child's own exit can interrupt the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent's own handlers stay.
  EXPECT_FALSE(hasDefaultAction(SIGTERM));
  sh.setHandler(SIGCHLD, &a, false);
  sh.setHandler(SIGTERM, &a, false);
}

TEST(SignalHandler, SignalsFollowANewLoopAfterTheOldOneEnds) {
  auto& sh = os::SignalHandler::inst();
  std::vector<std::string> log;
  Recorder a(&log, "A");
  {
    io::FdSelectManager first;
    // A is registered while the first loop lives and never again. Its entry after B's shows that
    // the registration outlasts that loop and that the second loop serves it too.
    sh.setHandler(SIGUSR1, &a, true);
  }
  io::FdSelectManager second;
  Recorder b(&log, "B");
  sh.setHandler(SIGUSR1, &b, true);
  raise(SIGUSR1);
  runUntil(second, [&] { return log.size() >= 2; });
  EXPECT_EQ(log, (std::vector<std::string>{"B:10", "A:10"}));
  sh.setHandler(SIGUSR1, &a, false);
  sh.setHandler(SIGUSR1, &b, false);
}

}  // namespace
