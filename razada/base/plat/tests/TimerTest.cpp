/*
 * Tests plat::Timer and plat::TimerManager, mostly on a FakeClock that moves only when a test
 * advances it, which makes due times exact. A started timer joins the current manager of its
 * thread; processTimers then fires what is due and returns the milliseconds to the next timer, 0
 * if one is due already or -1 if none is left. The bool returned by the expiry callback decides
 * whether the timer repeats. Many tests start, cancel or destroy timers inside such a callback,
 * where the manager is halfway through its due timers. The death tests cover the rules for nesting
 * managers, and the last two tests use the system clock and a second thread.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "FakeClock.h"
#include "plat/Timer.h"

namespace {

using plat::Timer;
using plat::TimerManager;
using plattest::FakeClock;

// A timer owner whose behaviour on expiry is set by the test.
struct Owner : Timer::Callback {
  explicit Owner(std::vector<int>* log = nullptr, int id = 0) : timer(this), log(log), id(id) {}
  bool timerExpired(Timer* t) override {
    EXPECT_EQ(t, &timer);
    // Count and log come before onExpiry because that function may destroy this Owner; no member
    // may be touched after it returns.
    ++fired;
    if (log) log->push_back(id);
    // When onExpiry is set, its result decides about the repeat and the `repeat` field is ignored.
    return onExpiry ? onExpiry() : repeat;
  }
  Timer timer;
  std::vector<int>* log;
  int id;
  int fired = 0;
  bool repeat = false;
  std::function<bool()> onExpiry;
};

struct EarliestLog : TimerManager::Callback {
  // Keeps each reported wait in order, so tests can check both the values and how many calls were
  // made.
  void earliestChanged(int32_t waitMs) override { waits.push_back(waitMs); }
  std::vector<int32_t> waits;
};

class TimerTest : public ::testing::Test {
 protected:
  FakeClock clock;
  // Declared after the clock so that it is destroyed first and does not outlive the clock it
  // points to. The false means it is not nested, which requires that the thread has no manager
  // yet.
  TimerManager manager{false, &clock};
};

TEST_F(TimerTest, EqualDueTimesFireInStartOrder) {
  std::vector<int> log;
  Owner a(&log, 1), b(&log, 2), c(&log, 3);
  // Started as 2, 1, 3, on purpose not the order of construction, so the expected log can come
  // only from the order of the start calls.
  b.timer.start(10);
  a.timer.start(10);
  c.timer.start(10);
  clock.advanceMs(10);
  EXPECT_EQ(manager.processTimers(), 0);
  EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
  EXPECT_FALSE(a.timer.isRunning());
}

TEST_F(TimerTest, TimersFireInDueOrderWhateverTheStartOrder) {
  std::mt19937 rng(7);
  std::vector<int> log;
  std::vector<std::unique_ptr<Owner>> owners;
  std::vector<int> intervals;
  for (int i = 0; i < 200; ++i) {
    // The id equals the start position, so among equal intervals the ids in the log must rise.
    owners.push_back(std::make_unique<Owner>(&log, i));
    intervals.push_back(static_cast<int>(rng() % 1000));
    owners.back()->timer.start(intervals.back());
  }
  // One millisecond at a time, so each run holds only equal due times.
  for (int ms = 0; ms <= 1000; ++ms) {
    // Runs before the clock moves, so that intervals of 0 fire at time 0, and the last pass is at
    // 1000 ms, past the longest interval of 999.
    manager.processTimers();
    clock.advanceMs(1);
  }
  ASSERT_EQ(log.size(), 200u);
  for (size_t i = 1; i < log.size(); ++i) {
    const int prev = log[i - 1], cur = log[i];
    ASSERT_TRUE(intervals[prev] < intervals[cur] ||
                (intervals[prev] == intervals[cur] && prev < cur))
        << "position " << i;
  }
  EXPECT_EQ(manager.processTimers(), -1);
}

TEST_F(TimerTest, ZeroIntervalFiresOnTheNextRunAndRepeatsOncePerRun) {
  Owner once, again;
  again.repeat = true;
  once.timer.start(0);
  again.timer.start(0);
  EXPECT_EQ(once.fired, 0);
  EXPECT_EQ(manager.processTimers(), 0);
  EXPECT_EQ(once.fired, 1);
  EXPECT_EQ(again.fired, 1);
  // Each run fires the repeating timer just once although it is due again at once. A run that went
  // on until nothing was due would never end.
  EXPECT_EQ(manager.processTimers(), 0);
  EXPECT_EQ(manager.processTimers(), 0);
  EXPECT_EQ(once.fired, 1);
  EXPECT_EQ(again.fired, 3);
  EXPECT_TRUE(again.timer.isRunning());
}

TEST_F(TimerTest, HalfAMillisecondEarlyWaitsOneMillisecond) {
  Owner o;
  o.timer.start(1);
  // 5000 ticks are half a millisecond. The wait is rounded up to 1; rounding down to 0 would make
  // an event loop spin until the timer is due. Even with one tick left the answer is still 1.
  clock.advanceTicks(5000);
  EXPECT_EQ(manager.processTimers(), 1);
  EXPECT_EQ(o.fired, 0);
  clock.advanceTicks(4999);
  EXPECT_EQ(manager.processTimers(), 1);
  clock.advanceTicks(1);
  EXPECT_EQ(manager.processTimers(), 0);
  EXPECT_EQ(o.fired, 1);
}

TEST_F(TimerTest, WaitsAreRoundedUpAndReported) {
  EXPECT_EQ(manager.processTimers(), -1);
  EXPECT_EQ(manager.nextWaitMs(), -1);
  int64_t now = -1;
  EXPECT_EQ(manager.nextWaitMs(&now), -1);
  // The current time is handed out even when no timer runs; the fake clock starts at 0.
  EXPECT_EQ(now, 0);

  Owner o;
  o.timer.start(250);
  clock.advanceTicks(3);
  // 2499997 ticks are left, or 249.9997 ms, which rounds up to 250.
  EXPECT_EQ(manager.nextWaitMs(&now), 250);
  EXPECT_EQ(now, 3);
  EXPECT_EQ(o.timer.remaining(), 250 * plat::kTicksPerMs - 3);
  EXPECT_EQ(manager.processTimers(), 250);
  clock.advanceMs(300);
  // An overdue timer gives a wait of 0, while remaining() goes below zero and shows how late it
  // is.
  EXPECT_EQ(manager.nextWaitMs(), 0);
  EXPECT_LT(o.timer.remaining(), 0);
}

TEST_F(TimerTest, LongestWaitIsCappedAtInt32Max) {
  Owner o;
  o.timer.start(INT32_MAX);
  clock.advanceTicks(-5 * plat::kTicksPerMs);  // now is 5 ms before the start
  // The true wait is INT32_MAX + 5 ms, which does not fit the return type and would turn negative,
  // the range used for "no timer", if it wrapped.
  EXPECT_EQ(manager.nextWaitMs(), INT32_MAX);
}

TEST_F(TimerTest, CancellingADueTimerFromACallbackKeepsItFromFiring) {
  std::vector<int> log;
  Owner first(&log, 1), second(&log, 2), third(&log, 3);
  // All three timers are due in the same run, so this cancels one that the run has yet to reach.
  first.onExpiry = [&] {
    second.timer.cancel();
    return false;
  };
  first.timer.start(5);
  second.timer.start(5);
  third.timer.start(5);
  clock.advanceMs(5);
  manager.processTimers();
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
  EXPECT_FALSE(second.timer.isRunning());
}

TEST_F(TimerTest, DueTimerStillCountsAsRunningUntilItsTurn) {
  Owner first, second;
  bool secondRunning = false;
  first.onExpiry = [&] {
    // Both timers are due by now, and the second waits behind the first in the same run.
    secondRunning = second.timer.isRunning();
    return false;
  };
  first.timer.start(1);
  second.timer.start(2);
  clock.advanceMs(2);
  manager.processTimers();
  EXPECT_TRUE(secondRunning);
  EXPECT_EQ(second.fired, 1);
}

TEST_F(TimerTest, DestroyingAnotherDueTimerFromACallbackIsSafe) {
  Owner first;
  auto victim = std::make_unique<Owner>();
  first.onExpiry = [&] {
    victim->timer.cancel();
    // Frees the memory of a timer that is due in this very run, so the manager must hold no
    // pointer to it afterwards.
    victim.reset();
    return false;
  };
  first.timer.start(0);
  victim->timer.start(0);
  manager.processTimers();
  EXPECT_EQ(first.fired, 1);
  EXPECT_EQ(victim, nullptr);
}

TEST_F(TimerTest, DestroyingARunningTimerTakesItOutOfTheManager) {
  Owner keeper;
  keeper.timer.start(20);
  {
    // Destroyed while running, without a cancel. If the manager kept it, the run at 20 ms would
    // call into an object that is gone.
    Owner shortLived;
    shortLived.timer.start(10);
  }
  clock.advanceMs(20);
  EXPECT_EQ(manager.processTimers(), 0);
  EXPECT_EQ(keeper.fired, 1);
  EXPECT_EQ(manager.processTimers(), -1);
}

TEST_F(TimerTest, CallbackMayDestroyItsOwnTimer) {
  auto self = std::make_unique<Owner>();
  Owner other;
  self->onExpiry = [&] {
    // After this the manager must not touch the timer whose callback it is in, and must still find
    // its way to the next due timer.
    self.reset();
    return false;
  };
  self->timer.start(0);
  other.timer.start(0);
  manager.processTimers();
  EXPECT_EQ(self, nullptr);
  EXPECT_EQ(other.fired, 1);
}

TEST_F(TimerTest, RestartWithNewIntervalInsideCallbackWins) {
  Owner o;
  o.onExpiry = [&] {
    // Both the start call and the result true ask for another expiry. The explicit start wins, so
    // the timer is next due at 10 + 70 = 80 ms and not at 20.
    o.timer.start(70);
    return true;
  };
  o.timer.start(10);
  clock.advanceMs(10);
  manager.processTimers();
  EXPECT_EQ(o.timer.intervalMs(), 70);
  EXPECT_EQ(o.timer.remaining(), 70 * plat::kTicksPerMs);
  clock.advanceMs(69);
  manager.processTimers();
  EXPECT_EQ(o.fired, 1);
  clock.advanceMs(1);
  manager.processTimers();
  EXPECT_EQ(o.fired, 2);
}

TEST_F(TimerTest, TimerStartedInACallbackWaitsForTheNextRun) {
  Owner later, starter;
  starter.onExpiry = [&] {
    // Already due when started, yet left for the next run. Otherwise callbacks that start timers
    // with interval 0 could keep one run going forever.
    later.timer.start(0);
    return false;
  };
  starter.timer.start(0);
  manager.processTimers();
  EXPECT_EQ(later.fired, 0);
  EXPECT_TRUE(later.timer.isRunning());
  manager.processTimers();
  EXPECT_EQ(later.fired, 1);
}

TEST_F(TimerTest, RepeatingTimerKeepsItsPhase) {
  Owner o;
  o.repeat = true;
  o.timer.start(100);
  clock.advanceMs(103);  // the loop woke 3 ms late
  manager.processTimers();
  // The next due time is counted from the previous one: 100 + 100 = 200, and at 103 ms that leaves
  // 97. Lateness does not add up over repeats.
  EXPECT_EQ(o.timer.remaining(), 97 * plat::kTicksPerMs);
}

TEST_F(TimerTest, AfterAStallARepeatingTimerFiresOnceAndRestartsFromNow) {
  Owner o;
  o.repeat = true;
  o.timer.start(100);
  clock.advanceMs(1000);
  manager.processTimers();
  EXPECT_EQ(o.fired, 1);
  // The next due time in phase, 200 ms, has long passed at 1000, so the timer counts anew from
  // now. The missed expiries are not made up.
  EXPECT_EQ(o.timer.remaining(), 100 * plat::kTicksPerMs);
  EXPECT_EQ(manager.processTimers(), 100);
}

TEST_F(TimerTest, EarliestChangedFollowsTheHeadOfTheList) {
  EarliestLog cb;
  manager.setCallback(&cb);
  Owner a, b, c;
  a.timer.start(50);
  b.timer.start(80);  // not the earliest: no call
  c.timer.start(20);
  // The first start gives 50 and the one of 20 ms takes over the head of the list; 80 changes
  // nothing at the head.
  EXPECT_EQ(cb.waits, (std::vector<int32_t>{50, 20}));
  cb.waits.clear();

  b.timer.cancel();  // not the head
  EXPECT_TRUE(cb.waits.empty());
  clock.advanceMs(5);
  c.timer.cancel();
  // With the head gone, the timer due at 50 ms is next, and at 5 ms it has 45 left. An empty list
  // is reported as -1.
  EXPECT_EQ(cb.waits, (std::vector<int32_t>{45}));
  a.timer.cancel();
  EXPECT_EQ(cb.waits, (std::vector<int32_t>{45, -1}));
  a.timer.cancel();  // not running: nothing
  EXPECT_EQ(cb.waits.size(), 2u);
  // The manager belongs to the fixture and outlives the local cb, so the pointer is taken back.
  manager.setCallback(nullptr);
}

TEST_F(TimerTest, EarliestChangedAfterEachRun) {
  EarliestLog cb;
  manager.setCallback(&cb);
  Owner once, repeating;
  repeating.repeat = true;
  once.timer.start(10);
  repeating.timer.start(30);
  cb.waits.clear();
  clock.advanceMs(10);
  manager.processTimers();
  // One call for the whole run, made with the wait after it: the repeating timer is due at 30, 20
  // ms from now.
  EXPECT_EQ(cb.waits, (std::vector<int32_t>{20}));
  clock.advanceMs(20);
  manager.processTimers();
  EXPECT_EQ(cb.waits, (std::vector<int32_t>{20, 30}));
  repeating.timer.cancel();
  EXPECT_EQ(cb.waits.back(), -1);
  // A run that finds nothing due does not call.
  cb.waits.clear();
  once.timer.start(10);
  // The start itself reported a new earliest timer, so the log is emptied again before the run
  // under test.
  cb.waits.clear();
  manager.processTimers();
  EXPECT_TRUE(cb.waits.empty());
  manager.setCallback(nullptr);
}

TEST_F(TimerTest, RunningTheManagerFromInsideACallbackLosesNoTimer) {
  std::vector<int> log;
  Owner a(&log, 1), b(&log, 2), c(&log, 3);
  a.onExpiry = [&] {
    manager.processTimers();  // as a nested loop would
    return false;
  };
  a.timer.start(0);
  b.timer.start(0);
  c.timer.start(0);
  manager.processTimers();
  // The outer run had all three due when the inner one began. Each must fire exactly once and in
  // order, whichever run gets to it.
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(b.timer.isRunning());
  EXPECT_FALSE(c.timer.isRunning());
}

TEST_F(TimerTest, DestroyingTheManagerStopsItsTimers) {
  Owner a, b;
  {
    // Becomes the thread's current manager, so the timers started below belong to it and not to
    // the fixture's manager.
    TimerManager nested(true, &clock);
    a.timer.start(100);
    b.timer.start(0);
  }
  EXPECT_FALSE(a.timer.isRunning());
  EXPECT_FALSE(b.timer.isRunning());
  EXPECT_EQ(TimerManager::currentOrNull(), &manager);
  // Stopped timers start again on the manager now current.
  a.timer.start(0);
  manager.processTimers();
  EXPECT_EQ(a.fired, 1);
}

TEST_F(TimerTest, NestedManagerTakesOverUntilDestroyed) {
  Owner outer, inner;
  outer.timer.start(10);
  {
    TimerManager nested(true, &clock);
    EXPECT_EQ(&TimerManager::current(), &nested);
    inner.timer.start(10);
    clock.advanceMs(10);
    nested.processTimers();
    EXPECT_EQ(inner.fired, 1);
    // Due at the same moment, but it is still with the outer manager, which has not run.
    EXPECT_EQ(outer.fired, 0);
    // A timer of the outer manager can be cancelled and restarted from here.
    outer.timer.start(0);
    nested.processTimers();
    EXPECT_EQ(outer.fired, 1);
  }
  EXPECT_EQ(TimerManager::currentOrNull(), &manager);
  // Shows that the restart moved the timer: the outer manager's list is empty.
  EXPECT_EQ(manager.processTimers(), -1);
}

TEST(TimerManagerDeathTest, SecondManagerMustBeNested) {
  TimerManager first;
  // The expected text is a regular expression matched against the failed check, hence the escaped
  // bars. The statement runs in a child process, so `first` lives on here.
  EXPECT_DEATH(TimerManager second(false), "nested \\|\\| !thrInst");
}

TEST(TimerManagerDeathTest, StartingWithoutAManagerFails) {
  ASSERT_EQ(TimerManager::currentOrNull(), nullptr);
  Owner o;
  EXPECT_DEATH(o.timer.start(1), "thrInst");
}

TEST(TimerManagerDeathTest, DestroyingManagersOutOfOrderFails) {
  // Managers must go in reverse order of creation; here the first is destroyed while the second is
  // current.
  EXPECT_DEATH(
      {
        auto first = std::make_unique<TimerManager>();
        TimerManager second(true);
        first.reset();
      },
      "thrInst == this");
}

TEST(TimerManagerTest, SystemClockDrivesTimersByDefault) {
  // Built without a clock argument, so real time passes and the loop below has to sleep.
  TimerManager manager;
  Owner o;
  o.timer.start(1);
  int32_t wait;
  while ((wait = manager.processTimers()) > 0) plat::sleepMs(wait);
  EXPECT_EQ(o.fired, 1);
  EXPECT_EQ(manager.processTimers(), -1);
}

TEST(TimerManagerTest, EachThreadHasItsOwnManager) {
  TimerManager mine;
  // Starts as non-null, so a null afterwards proves that the thread looked and found no manager of
  // its own.
  TimerManager* seen = &mine;
  std::thread([&] { seen = TimerManager::currentOrNull(); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(TimerManager::currentOrNull(), &mine);
}

}  // namespace
