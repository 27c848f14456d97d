/*
 * Checks that objects handed to DeferredDeleter are deleted by a later processTimers() call and
 * not inside schedule(). Tracked writes its id to a shared log when destroyed, so the log shows
 * both when and in what order deletion happens. A nextWaitMs() of -1 shows that no timer is
 * pending.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeClock.h"
#include "plat/DeferredDeleter.h"

namespace {

struct Tracked {
  Tracked(std::vector<int>* log, int id) : log(log), id(id) {}
  ~Tracked() {
    log->push_back(id);
    if (chained) plat::DeferredDeleter<Tracked>::schedule(chained);
  }
  std::vector<int>* log;
  int id;
  std::unique_ptr<Tracked> chained;
};

class DeferredDeleterTest : public ::testing::Test {
 protected:
  // Declared before the manager, which is given its address, so that it is built first and
  // destroyed after it.
  plattest::FakeClock clock;
  plat::TimerManager manager{true, &clock};
  std::vector<int> deleted;
};

TEST_F(DeferredDeleterTest, DeletesOnTheNextTurnAndEmptiesTheOwner) {
  auto a = std::make_unique<Tracked>(&deleted, 1);
  auto b = std::make_unique<Tracked>(&deleted, 2);
  plat::DeferredDeleter<Tracked>::schedule(a);
  plat::DeferredDeleter<Tracked>::schedule(std::move(b));
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(deleted.empty());
  manager.processTimers();
  EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
  EXPECT_EQ(manager.nextWaitMs(), -1);
}

TEST_F(DeferredDeleterTest, AnEmptyOwnerSchedulesNothing) {
  std::unique_ptr<Tracked> none;
  plat::DeferredDeleter<Tracked>::schedule(none);
  EXPECT_EQ(manager.nextWaitMs(), -1);
}

TEST_F(DeferredDeleterTest, AnObjectThatHandsOnAnotherWhileDeletedLeavesItForTheTurnAfter) {
  auto a = std::make_unique<Tracked>(&deleted, 1);
  a->chained = std::make_unique<Tracked>(&deleted, 2);
  plat::DeferredDeleter<Tracked>::schedule(a);
  // Only 1 is logged here: what a running destructor schedules waits for the next turn.
  manager.processTimers();
  EXPECT_EQ(deleted, (std::vector<int>{1}));
  manager.processTimers();
  EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
}

}  // namespace
