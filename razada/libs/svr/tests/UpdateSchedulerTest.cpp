#include <gtest/gtest.h>

#include <vector>

#include "FakeClock.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "rfb/Region.h"
#include "svr/SServer.h"
#include "svr/UpdateScheduler.h"

namespace {

using rfb::Rect;
using rfb::Region;

// Answers update requests as told and records the updates it is sent.
class RecordingServer : public svr::SServer {
 public:
  void setPixelBuffer(rfb::FullFramePixelBuffer*) override {}
  void setColourMapEntries(int, int) override {}
  void serverCutText(int32_t, const char*) override {}
  void bell() override {}
  bool isUpdateRequested() override { return requested; }
  void desktopFailure(const plat::Exception&) override {}
  void closeClients(const rfb::ConnClose&) override {}
  void fbUpdate(const rfb::UpdateInfo& info) override {
    requested = false;
    if (failNext) {
      failNext = false;
      throw plat::Exception("link down");
    }
    updates.push_back(info.changed);
  }
  void setCursorImage(const rfb::Cursor*) override {}
  void setCursorPos(plat::Point) override {}
  void localInput() override {}
  void setBlankRegion(const rfb::Region&) override {}

  bool requested = false;
  bool failNext = false;
  std::vector<Region> updates;
};

class UpdateSchedulerTest : public ::testing::Test {
 protected:
  UpdateSchedulerTest() : timers_(true, &clock_) {
    setParam("UpdatePeriod", "25");
    setParam("UpdateBatchDelay", "1");
    scheduler_.setServer(&server_);
  }
  ~UpdateSchedulerTest() override {
    plat::Configuration::global()->find("UpdatePeriod")->resetToDefault(false);
    plat::Configuration::global()->find("UpdateBatchDelay")->resetToDefault(false);
  }

  static void setParam(const char* name, const char* value) {
    ASSERT_TRUE(plat::Configuration::global()->set(name, value, plat::kPriorityPreference)) << name;
  }
  void change(int x) {
    scheduler_.addChanged(Region(Rect(x, 0, x + 1, 1)));
    scheduler_.schedule();
  }
  void advance(int ms) {
    clock_.advanceMs(ms);
    timers_.processTimers();
  }

  plattest::FakeClock clock_;
  plat::TimerManager timers_;
  RecordingServer server_;
  svr::UpdateScheduler scheduler_;
};

TEST_F(UpdateSchedulerTest, withoutARequestChangesWaitAndGoTogether) {
  change(0);
  advance(1);
  change(5);
  advance(50);
  EXPECT_TRUE(server_.updates.empty());
  server_.requested = true;
  scheduler_.tryUpdate();
  ASSERT_EQ(server_.updates.size(), 1u);
  Region both(Rect(0, 0, 1, 1));
  both.assignUnion(Rect(5, 0, 6, 1));
  EXPECT_TRUE(server_.updates[0] == both);
}

TEST_F(UpdateSchedulerTest, batchDelayThenMinimumPeriod) {
  server_.requested = true;
  change(0);
  advance(0);
  EXPECT_TRUE(server_.updates.empty()) << "sent before the batch delay";
  advance(1);
  ASSERT_EQ(server_.updates.size(), 1u);

  server_.requested = true;
  change(1);
  advance(1);
  EXPECT_EQ(server_.updates.size(), 1u) << "sent inside the minimum period";
  advance(23);
  EXPECT_EQ(server_.updates.size(), 1u);
  advance(1);
  EXPECT_EQ(server_.updates.size(), 2u) << "the period's end sends what waited";
}

TEST_F(UpdateSchedulerTest, requestWhileAnUpdateIsDueIsAnsweredAtOnce) {
  change(0);
  advance(1);
  EXPECT_TRUE(server_.updates.empty());
  server_.requested = true;
  scheduler_.tryUpdate();
  EXPECT_EQ(server_.updates.size(), 1u);
  // Nothing new since: a second request waits for changes.
  server_.requested = true;
  advance(30);
  scheduler_.tryUpdate();
  EXPECT_EQ(server_.updates.size(), 1u);
}

TEST_F(UpdateSchedulerTest, zeroPeriodAndZeroDelay) {
  setParam("UpdatePeriod", "0");
  setParam("UpdateBatchDelay", "0");
  for (int i = 0; i < 3; ++i) {
    server_.requested = true;
    change(i);
    advance(0);
    EXPECT_EQ(server_.updates.size(), static_cast<size_t>(i + 1)) << "batch expiry sends at once";
  }
}

TEST_F(UpdateSchedulerTest, noServerAndFailingSendLeaveItWorking) {
  scheduler_.setServer(nullptr);
  change(0);
  advance(1);
  scheduler_.setServer(&server_);
  server_.requested = true;
  server_.failNext = true;
  scheduler_.tryUpdate();
  EXPECT_TRUE(server_.updates.empty());
  server_.requested = true;
  change(3);
  advance(30);
  ASSERT_EQ(server_.updates.size(), 1u);
}

}  // namespace
