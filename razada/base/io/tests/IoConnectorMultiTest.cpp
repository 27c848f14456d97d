#include "io/IoConnectorMulti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeIo.h"
#include "plat/Exception.h"

namespace {

using iotest::FakeConnector;
using Events = std::vector<std::string>;

struct Owner : io::IoConnected {
  Events* events;
  io::Io* io = nullptr;
  std::string failure;
  int progress = 0;
  explicit Owner(Events* e) : events(e) {}
  ~Owner() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector*, io::Io* i) override {
    io = i;
    events->push_back("connected");
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    failure = e.msg();
    events->push_back("failed");
  }
  void ioConnectProgress(io::IoConnector*) override { progress++; }
};

class IoConnectorMultiTest : public ::testing::Test {
 protected:
  iotest::ManualClock clock;
  plat::TimerManager timers{true, &clock};
  iotest::FakeIoLog log;
  Events events;
  Owner owner{&events};
  std::vector<FakeConnector*> subs;

  std::unique_ptr<io::IoConnectorMulti> make(int n, int32_t delayMs) {
    auto m = std::make_unique<io::IoConnectorMulti>(delayMs);
    for (int i = 0; i < n; i++) {
      subs.push_back(new FakeConnector(("c" + std::to_string(i)).c_str(), &events));
      m->add(subs.back());
    }
    return m;
  }
  void advance(int ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
};

TEST_F(IoConnectorMultiTest, SingleConnectorStartsAtOnceAndPassesResultThrough) {
  auto m = make(1, 10);
  m->connect(&owner);
  EXPECT_EQ(events, (Events{"start c0"}));
  EXPECT_EQ(timers.nextWaitMs(), -1);
  subs[0]->fail("refused");
  EXPECT_EQ(owner.failure, "refused");
}

TEST_F(IoConnectorMultiTest, FailureStartsNextAtOnceAndOnlyTheLastFailureIsReported) {
  auto m = make(3, 10);
  m->connect(&owner);
  advance(5);
  subs[0]->fail("first");
  EXPECT_EQ(events, (Events{"start c0", "start c1"}));
  advance(9);
  EXPECT_EQ(events.size(), 2u);
  advance(1);
  EXPECT_EQ(events, (Events{"start c0", "start c1", "start c2"}));
  subs[2]->fail("third");
  subs[1]->fail("second");
  EXPECT_EQ(owner.failure, "second");
  EXPECT_EQ(events.back(), "failed");
}

TEST_F(IoConnectorMultiTest, OwnerHearsFailureOnlyAfterEveryAttemptFailed) {
  auto m = make(3, 10);
  m->connect(&owner);
  advance(10);
  advance(10);
  subs[0]->fail("a");
  subs[1]->fail("b");
  EXPECT_TRUE(owner.failure.empty());
  subs[2]->fail("c");
  EXPECT_EQ(owner.failure, "c");
}

TEST_F(IoConnectorMultiTest, NegativeDelayStartsNextOnlyAfterFailure) {
  auto m = make(2, -1);
  m->connect(&owner);
  advance(100000);
  EXPECT_EQ(events, (Events{"start c0"}));
  subs[0]->fail("x");
  EXPECT_EQ(events, (Events{"start c0", "start c1"}));
  subs[1]->fail("y");
  EXPECT_EQ(owner.failure, "y");
}

TEST_F(IoConnectorMultiTest, WinnerAndLosersAreDeletedBeforeOwnerHearsAndTimerStops) {
  auto m = make(3, 10);
  m->connect(&owner);
  advance(10);
  subs[1]->succeed(new iotest::FakeIo("won", &log));
  EXPECT_EQ(events, (Events{"start c0", "start c1", "delete c2", "delete c1", "delete c0", "connected"}));
  advance(100);
  EXPECT_EQ(events.back(), "connected");
  ASSERT_NE(owner.io, nullptr);
  EXPECT_STREQ(owner.io->displayName(), "won");
}

TEST_F(IoConnectorMultiTest, ProgressReachesOwnerOnce) {
  auto m = make(2, 10);
  m->connect(&owner);
  advance(10);
  subs[0]->progress();
  subs[1]->progress();
  subs[0]->progress();
  EXPECT_EQ(owner.progress, 1);
}

TEST_F(IoConnectorMultiTest, BlockingFormTriesInOrder) {
  {
    auto m = make(3, 10);
    subs[0]->blockingError = "one";
    subs[1]->blockingError = "two";
    subs[2]->blockingResult = new iotest::FakeIo("third", &log);
    io::Io* io = m->connect();
    EXPECT_STREQ(io->displayName(), "third");
    io->shutdown(false, false);
  }
  subs.clear();
  auto m = make(2, 10);
  subs[0]->blockingError = "one";
  subs[1]->blockingError = "two";
  try {
    m->connect();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "two");
  }
}

}  // namespace
