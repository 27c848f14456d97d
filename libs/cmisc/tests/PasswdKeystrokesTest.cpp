/*
 * Checks how long the password may be typed after startTimer(): the window closes after the
 * configured number of seconds, zero keeps it open, and a very long time is capped. Time is
 * simulated, so a test moves the clock and then has the timer manager run what is due, while done
 * counts the calls of the closing callback.
 */
#include <gtest/gtest.h>

#include <memory>

#include "FakeClock.h"
#include "SessionFixture.h"
#include "cmisc/PasswdKeystrokes.h"
#include "plat/Timer.h"
#include "vwr/CSession.h"

// The window in which the session's password may be typed, on a clock that
// moves only when the test says.
namespace {

struct Typing {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  vwrtest::Owner owner;
  vwr::CSession session{&owner, plat::SharedPtr<vwr::ServerRec>(new vwr::ServerRec)};
  std::unique_ptr<cmisc::PasswdKeystrokes> keystrokes =
      std::make_unique<cmisc::PasswdKeystrokes>(&session);
  int done = 0;

  explicit Typing(const char* seconds) {
    session.config().set("PasswordKeystrokesEnable", "1", 30);
    session.config().set("PasswordKeystrokesTime", seconds, 30);
    session.setPassword("pw");
    keystrokes->setDoneCallback([this] { done++; });
  }
  // Moving the clock runs no callback by itself; expired timers fire in processTimers().
  void advanceMs(int64_t ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
};

TEST(PasswdKeystrokes, TheWindowClosesOnceWhenItsTimeIsUp) {
  Typing t("30");
  ASSERT_TRUE(t.keystrokes->mayStart());
  EXPECT_FALSE(t.keystrokes->isEnabled());  // not started yet
  t.keystrokes->startTimer();
  EXPECT_TRUE(t.keystrokes->isEnabled());
  t.advanceMs(29999);
  EXPECT_TRUE(t.keystrokes->isEnabled());
  EXPECT_EQ(t.done, 0);
  t.advanceMs(1);
  EXPECT_FALSE(t.keystrokes->isEnabled());
  EXPECT_EQ(t.done, 1);
  // It does not repeat.
  t.advanceMs(60000);
  EXPECT_EQ(t.done, 1);
}

TEST(PasswdKeystrokes, ZeroMeansForeverAndLongTimesAreCapped) {
  Typing forever("0");
  forever.keystrokes->startTimer();
  forever.advanceMs(int64_t(1) << 40);
  EXPECT_TRUE(forever.keystrokes->isEnabled());
  EXPECT_EQ(forever.done, 0);

  // 2147484 seconds are 2147484000 ms, just over INT32_MAX (2147483647), so both times are held to
  // INT32_MAX ms and the window closes at exactly that point.
  for (const char* seconds : {"2147484", "2147483647"}) {
    SCOPED_TRACE(seconds);
    Typing capped(seconds);
    capped.keystrokes->startTimer();
    capped.advanceMs(INT32_MAX - 1);
    EXPECT_TRUE(capped.keystrokes->isEnabled());
    capped.advanceMs(1);
    EXPECT_FALSE(capped.keystrokes->isEnabled());
    EXPECT_EQ(capped.done, 1);
  }
}

TEST(PasswdKeystrokes, DestructionCancelsTheTimerAndItsCallback) {
  Typing t("5");
  t.keystrokes->startTimer();
  // done outlives the keystrokes object, so a callback that still came would be counted.
  t.keystrokes.reset();
  t.advanceMs(10000);
  EXPECT_EQ(t.done, 0);
}

}  // namespace
