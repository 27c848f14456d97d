/*
 * Checks the delays HostedBackoff hands out, its immediate and scheduled resets, its upper limit
 * and its log lines. The table test replays steps on a fake clock, so waits of a minute cost no
 * time, and then compares the delay left for the next call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeClock.h"
#include "LogCapture.h"
#include "hosted/HostedBackoff.h"

namespace {

// A step: move the clock (seconds), then act; next() answers are checked.
struct Step {
  enum Op { Next, Reset, Schedule } op;
  int32_t arg;       // maxSecs for Next
  int32_t want;      // next()'s answer
  int64_t waitSecs;  // clock moves first
};

constexpr auto N = Step::Next;
constexpr auto R = Step::Reset;
constexpr auto S = Step::Schedule;

TEST(HostedBackoff, Sequences) {
  // delayAfter is the stored delay, not yet capped by the next call's maximum. Doubling starts
  // from the value returned: 160 would become 320, is capped to 300 and leaves 600; a 5 capped to
  // 3 leaves 6.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int32_t delayAfter;
  } cases[] = {
      {"doubles to the maximum",
       {{N, 300, 5, 0},
        {N, 300, 10, 0},
        {N, 300, 20, 0},
        {N, 300, 40, 0},
        {N, 300, 80, 0},
        {N, 300, 160, 0},
        {N, 300, 300, 0},
        {N, 300, 300, 0}},
       600},
      {"doubling starts from the capped value", {{N, 3, 3, 0}, {N, 300, 6, 0}}, 12},
      {"zero sticks until a reset",
       {{N, 0, 0, 0}, {N, 300, 0, 0}, {R, 0, 0, 0}, {N, 300, 5, 0}},
       10},
      {"a scheduled reset not yet due is cancelled",
       {{N, 300, 5, 0}, {N, 300, 10, 0}, {S, 0, 0, 0}, {N, 300, 20, 30}, {N, 300, 40, 61}},
       80},
      {"a scheduled reset that came due applies",
       {{N, 300, 5, 0}, {N, 300, 10, 0}, {S, 0, 0, 0}, {N, 300, 5, 61}},
       10},
      {"exactly 60 s is not later", {{N, 300, 5, 0}, {S, 0, 0, 0}, {N, 300, 10, 60}}, 20},
      {"a second schedule keeps the first time",
       {{N, 300, 5, 0}, {S, 0, 0, 0}, {S, 0, 0, 50}, {N, 300, 5, 11}},
       10},
      {"reset at 5 s keeps a scheduled reset", {{S, 0, 0, 0}, {R, 0, 0, 0}, {N, 300, 5, 0}}, 10},
      {"the largest maximum saturates",
       {{N, 2147483647, 5, 0},
        {N, 1073741824, 10, 0},
        {N, 1073741824, 20, 0},
        {N, 1073741824, 40, 0},
        {N, 1073741824, 80, 0},
        {N, 1073741824, 160, 0},
        {N, 1073741824, 320, 0},
        {N, 2147483647, 640, 0}},
       1280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plattest::FakeClock clock;
    hosted::HostedBackoff backoff(&clock);
    for (size_t i = 0; i < c.steps.size(); i++) {
      const Step& s = c.steps[i];
      // The clock moves before the action, so a wait counts towards a reset scheduled in an
      // earlier step. Scheduled at 0, a reset is not due at 60 s but is at 61 s. A next() at 30 s
      // cancels it, so the call at 91 s still doubles to 40.
      clock.advanceMs(s.waitSecs * 1000);
      if (s.op == N)
        EXPECT_EQ(backoff.next(s.arg), s.want) << "step " << i;
      else if (s.op == R)
        backoff.reset();
      else
        backoff.scheduleReset();
    }
    EXPECT_EQ(backoff.delaySecs(), c.delayAfter);
  }
}

TEST(HostedBackoff, NearTheLargestDelayItNeverWraps) {
  hosted::HostedBackoff backoff;
  int32_t last = 0;
  // Doubling from 5 gives 1342177280 on call 29 and would pass the 32-bit limit on call 30, so 40
  // calls go well beyond it. A wrapped value would be smaller than the last and fail the
  // comparison.
  for (int i = 0; i < 40; i++) {
    int32_t d = backoff.next(2147483647);
    EXPECT_GE(d, last);
    last = d;
  }
  EXPECT_EQ(last, 2147483647);
  EXPECT_EQ(backoff.next(2147483647), 2147483647);
}

TEST(HostedBackoff, LogsEachChangeOnce) {
  plat::test::LogCapture capture("HostedBackoff", 100);
  plattest::FakeClock clock;
  hosted::HostedBackoff backoff(&clock);
  backoff.scheduleReset();
  backoff.scheduleReset();
  backoff.next(3);
  backoff.reset();
  std::vector<std::string> texts = capture.textsFrom("HostedBackoff");
  // Four calls give three lines: the second scheduleReset changes nothing and stays silent.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("Reset scheduled, will reset backoff in 60s"), std::string::npos);
  EXPECT_NE(texts[1].find("Returned 3s (max: 3s)"), std::string::npos);
  EXPECT_NE(texts[2].find("Reset to 5s"), std::string::npos);
}

}  // namespace
