/*
 * Drives AbsoluteTimer through a TimerManager on a fake clock, so hours pass without real waiting.
 * A test starts the timer with a wall-clock deadline, moves the clock and lets the manager run
 * what is due; the receiver records the firings. A fake power source, installed for the fixture's
 * lifetime, shows whether the timer is registered for wake-ups and can deliver one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "FakeClock.h"
#include "plat/AbsoluteTimer.h"

namespace {

using plat::AbsoluteTimer;
using plat::kTicksPerMs;
using plat::PowerCallback;
using plat::PowerEvents;
using plat::TimerManager;
using plattest::FakeClock;

// In milliseconds; deadlines are in ticks, so they need a further factor of kTicksPerMs.
constexpr int64_t kMinute = 60000;

// Stands in for the system's power notifications.
class FakePowerEvents : public PowerEvents {
 public:
  // slot holds the caller's present registration, which is dropped first. A null callback
  // therefore just unregisters, and a callback that is already listed leaves slot null.
  void setCallback(PowerCallback*& slot, PowerCallback* callback, bool start) override {
    ++calls;
    if (slot)
      listeners.erase(std::remove(listeners.begin(), listeners.end(), slot), listeners.end());
    slot = nullptr;
    if (callback && std::find(listeners.begin(), listeners.end(), callback) == listeners.end()) {
      listeners.push_back(callback);
      slot = callback;
      if (start) started = true;
    }
  }
  void wake() {
    // A woken callback may register or unregister, which changes listeners and would invalidate
    // the loop's iterators, so the loop walks a copy.
    auto copy = listeners;
    for (PowerCallback* cb : copy) cb->powerWake();
  }
  std::vector<PowerCallback*> listeners;
  bool started = false;
  int calls = 0;
};

struct Receiver : AbsoluteTimer::Callback {
  void absoluteTimerFired(AbsoluteTimer* t) override {
    // The firing is recorded before onFire runs, so a hook that restarts the timer does not
    // disturb the count.
    fired.push_back(t);
    if (onFire) onFire();
  }
  std::vector<AbsoluteTimer*> fired;
  std::function<void()> onFire;
};

class AbsoluteTimerTest : public ::testing::Test {
 protected:
  AbsoluteTimerTest() { PowerEvents::install(&power); }
  ~AbsoluteTimerTest() override { PowerEvents::install(nullptr); }

  // Runs the loop until `ms` of monotonic time have passed, a step per due timer.
  void runFor(int64_t ms) {
    const int64_t end = clock.monotonicNow() + ms * kTicksPerMs;
    for (;;) {
      const int32_t wait = manager.processTimers();
      // 0 asks for another turn at once, a negative value means that no timer is left, and a
      // positive one is the wait in milliseconds.
      if (wait == 0) continue;
      const int64_t left = (end - clock.monotonicNow()) / kTicksPerMs;
      if (wait < 0 || wait > left) {
        // The last turn after the jump lets a timer due exactly at the end still run.
        clock.advanceMs(left);
        manager.processTimers();
        return;
      }
      clock.advanceMs(wait);
      ++wakeUps;
    }
  }

  // Members are destroyed in reverse order, so timer goes before the receiver, power source,
  // manager and clock.
  FakeClock clock;
  TimerManager manager{false, &clock};
  FakePowerEvents power;
  Receiver receiver;
  AbsoluteTimer timer{&receiver};
  int wakeUps = 0;
};

// Ticks are 10000 to the millisecond: 60001 ticks are 6.0001 ms and round up to 7. A deadline not
// yet passed gives a wait from 5 to 300000 ms, and 0 is kept for one that has passed.
TEST(AbsoluteTimerWaitTest, RemainingTimeIsRoundedUpAndBounded) {
  struct Case {
    int64_t deadline, now;
    int32_t wait;
  } cases[] = {
      {1000, 1001, 0},                 // passed
      {1000, 1000, 5},                 // due now: the shortest wait
      {10000, 0, 5},                   // 1 ms
      {60000, 0, 6},                   // 6 ms stays
      {60001, 0, 7},                   // part of a ms rounds up
      {3000000000LL, 0, 300000},       // 5 minutes
      {3000000001LL, 0, 300000},       // longer waits are cut
      {36000000000LL, 0, 300000},      // one hour
      {INT64_MAX, INT64_MIN, 300000},  // no overflow
      {INT64_MIN, INT64_MAX, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AbsoluteTimer::waitMs(c.deadline, c.now), c.wait) << c.deadline << " " << c.now;
}

TEST_F(AbsoluteTimerTest, DeadlineOneMillisecondAheadWaitsFive) {
  timer.start(clock.timeNow() + kTicksPerMs);
  EXPECT_EQ(manager.nextWaitMs(), 5);
  clock.advanceMs(5);
  manager.processTimers();
  ASSERT_EQ(receiver.fired.size(), 1u);
  EXPECT_EQ(receiver.fired[0], &timer);
}

// Being due to the tick does not count as passed, so the shortest wait of 5 ms is armed and the
// firing comes when it ends.
TEST_F(AbsoluteTimerTest, DeadlineEqualToNowFiresOnTheFollowingExpiry) {
  const int64_t deadline = clock.timeNow();
  timer.start(deadline);
  EXPECT_EQ(manager.nextWaitMs(), 5);
  clock.advanceMs(5);
  manager.processTimers();
  EXPECT_EQ(receiver.fired.size(), 1u);
  EXPECT_FALSE(timer.isRunning());
  EXPECT_EQ(timer.deadline(), deadline);  // kept after firing
  EXPECT_TRUE(power.listeners.empty());
}

TEST_F(AbsoluteTimerTest, PastDeadlineFiresOnTheNextTurn) {
  timer.start(clock.timeNow() - 1);
  EXPECT_EQ(manager.processTimers(), 0);
  EXPECT_EQ(receiver.fired.size(), 1u);
}

TEST_F(AbsoluteTimerTest, HourAwayIsCoveredInFiveMinuteSteps) {
  const int64_t deadline = clock.timeNow() + 60 * kMinute * kTicksPerMs;
  timer.start(deadline);
  EXPECT_EQ(manager.nextWaitMs(), 300000);
  // Eleven full steps cover 55 minutes. The twelfth wait of 300000 ms exceeds the 299999 ms left,
  // so runFor cuts it short and does not count it.
  runFor(60 * kMinute - 1);
  EXPECT_TRUE(receiver.fired.empty());
  EXPECT_EQ(wakeUps, 11);
  // After 1 ms the clock stands exactly on the deadline, which re-arms for 5 ms; the firing at 6
  // ms fits into the 10.
  runFor(10);
  EXPECT_EQ(receiver.fired.size(), 1u);
  EXPECT_GT(clock.timeNow(), deadline);
  runFor(60 * kMinute);
  EXPECT_EQ(receiver.fired.size(), 1u);  // once only
}

TEST_F(AbsoluteTimerTest, DeadlinePassedDuringSleepFiresOnWake) {
  timer.start(clock.timeNow() + 30 * kMinute * kTicksPerMs);
  EXPECT_TRUE(power.started);
  ASSERT_EQ(power.listeners.size(), 1u);
  clock.sleepMs(45 * kMinute);
  power.wake();
  // The wake makes the timer due at once, but the manager's next turn is still needed to fire it.
  EXPECT_EQ(manager.nextWaitMs(), 0);
  manager.processTimers();
  EXPECT_EQ(receiver.fired.size(), 1u);
  EXPECT_TRUE(power.listeners.empty());
}

TEST_F(AbsoluteTimerTest, WakeBeforeTheDeadlineWaitsFromTheNewTime) {
  timer.start(clock.timeNow() + 4 * kMinute * kTicksPerMs);
  clock.sleepMs(3 * kMinute);
  power.wake();
  // Of the 4 minutes, 3 passed asleep; the wait must shrink to 1 instead of staying as it was
  // armed.
  EXPECT_EQ(manager.nextWaitMs(), kMinute);
  runFor(kMinute + 5);
  EXPECT_EQ(receiver.fired.size(), 1u);
}

TEST_F(AbsoluteTimerTest, WallClockSetForwardFiresAtTheNextStep) {
  timer.start(clock.timeNow() + 60 * kMinute * kTicksPerMs);
  clock.setWall(clock.timeNow() + 120 * kMinute * kTicksPerMs);
  // The change of wall clock does not shorten the step already armed, so the new time is noticed
  // when the 5 minutes end.
  runFor(5 * kMinute - 1);
  EXPECT_TRUE(receiver.fired.empty());
  runFor(1);
  EXPECT_EQ(receiver.fired.size(), 1u);
}

TEST_F(AbsoluteTimerTest, WallClockSetBackIsFollowed) {
  timer.start(clock.timeNow() + 10 * kMinute * kTicksPerMs);
  clock.setWall(clock.timeNow() - 60 * kMinute * kTicksPerMs);
  runFor(60 * kMinute);
  EXPECT_TRUE(receiver.fired.empty());
  // Setting the clock back by 60 minutes puts the deadline 70 minutes away; the extra 5 ms cover
  // the re-arming when the clock lands exactly on it.
  runFor(10 * kMinute + 5);
  EXPECT_EQ(receiver.fired.size(), 1u);
}

TEST_F(AbsoluteTimerTest, RestartReplacesTheDeadlineAndKeepsOneRegistration) {
  timer.start(clock.timeNow() + kMinute * kTicksPerMs);
  timer.start(clock.timeNow() + 2 * kMinute * kTicksPerMs);
  EXPECT_EQ(power.listeners.size(), 1u);
  runFor(kMinute + 10);
  EXPECT_TRUE(receiver.fired.empty());
  runFor(kMinute);
  EXPECT_EQ(receiver.fired.size(), 1u);
}

TEST_F(AbsoluteTimerTest, CancelStopsAndUnregisters) {
  timer.cancel();  // not running: nothing to do
  EXPECT_EQ(power.calls, 0);
  timer.start(clock.timeNow() + kMinute * kTicksPerMs);
  timer.cancel();
  EXPECT_FALSE(timer.isRunning());
  EXPECT_EQ(timer.deadline(), 0);
  EXPECT_TRUE(power.listeners.empty());
  runFor(2 * kMinute);
  EXPECT_TRUE(receiver.fired.empty());
  // -1 shows that the manager holds no timer either, not just that the receiver stayed quiet.
  EXPECT_EQ(manager.processTimers(), -1);
}

TEST_F(AbsoluteTimerTest, DestroyingARunningTimerUnregisters) {
  {
    AbsoluteTimer shortLived(&receiver);
    shortLived.start(clock.timeNow() + kMinute * kTicksPerMs);
    EXPECT_EQ(power.listeners.size(), 1u);
  }
  EXPECT_TRUE(power.listeners.empty());
  EXPECT_EQ(manager.processTimers(), -1);
}

TEST_F(AbsoluteTimerTest, CallbackMayStartTheTimerAgain) {
  // The timer must already count as stopped when the callback runs, or the new start would be lost
  // when the firing is finished.
  receiver.onFire = [&] { timer.start(clock.timeNow() + kMinute * kTicksPerMs); };
  timer.start(clock.timeNow());
  runFor(10);
  EXPECT_EQ(receiver.fired.size(), 1u);
  EXPECT_TRUE(timer.isRunning());
  EXPECT_EQ(power.listeners.size(), 1u);
  // The first firing is at 5 ms, so the new deadline is at 60005 ms. Landing on it re-arms for 5
  // ms, and the second firing comes at 60010 ms, exactly where this run ends.
  runFor(kMinute);
  EXPECT_EQ(receiver.fired.size(), 2u);
}

TEST(AbsoluteTimerNoPowerTest, WorksWithoutPowerNotifications) {
  // Relies on the fixture's destructor having removed its fake power source.
  ASSERT_EQ(PowerEvents::installed(), nullptr);
  FakeClock clock;
  TimerManager manager(false, &clock);
  Receiver receiver;
  AbsoluteTimer timer(&receiver);
  timer.start(clock.timeNow() + 7 * kTicksPerMs);
  clock.advanceMs(7);
  EXPECT_EQ(manager.processTimers(), 0);  // due to the tick: re-armed for 5 ms
  EXPECT_TRUE(receiver.fired.empty());
  clock.advanceMs(5);
  manager.processTimers();
  EXPECT_EQ(receiver.fired.size(), 1u);
}

}  // namespace
