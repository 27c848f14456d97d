#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "os/Notifications.h"
#include "os/OsStatus.h"
#include "os/OsVersion.h"
#include "os/PowerMonitor.h"
#include "plat/Exception.h"

namespace {

TEST(OsStatus, KnownAndUnknownCodes) {
  struct Case {
    int32_t status;
    const char* text;
  } cases[] = {
      {-66681, "kAudioQueueErr_CannotStart (-66681)"},
      {-66687, "kAudioQueueErr_InvalidBuffer (-66687)"},
      {-66667, "kAudioQueueErr_InvalidTapType (-66667)"},
      {-66632, "kAudioQueueErr_EnqueueDuringReset (-66632)"},
      {0x73746f70, "kAudioHardwareNotRunningError (1937010544)"},  // 'stop'
      {0x21686f67, "kAudioDevicePermissionsError (560492391)"},    // '!hog'
      {-66666, "Unknown error (-66666)"},
      {-66688, "Unknown error (-66688)"},
      {0, "Unknown error (0)"},
  };
  for (const Case& c : cases) EXPECT_STREQ(os::osStatusText(c.status).get(), c.text);
}

TEST(OsStatus, ExceptionText) {
  os::OSStatusException e("AudioQueueStart", -66681);
  EXPECT_STREQ(e.msg(), "AudioQueueStart: kAudioQueueErr_CannotStart (-66681)");
  EXPECT_STREQ(e.type(), "OSStatus");
  EXPECT_EQ(e.status(), -66681);
  EXPECT_STREQ(os::OSStatusException("", 7).msg(), "Unknown error (7)");
}

TEST(OsVersion, ParsesKernelReleases) {
  struct Case {
    const char* release;
    int major, minor, patch;
  } cases[] = {
      {"6.1.0-13-amd64", 6, 1, 0},
      {"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133},
      {"4.19", 4, 19, 0},
      {"10", 10, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"99999999999.2.3", INT32_MAX, 2, 3},
  };
  for (const Case& c : cases) {
    os::OsVersion v = os::parseOsVersion(c.release);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
    EXPECT_EQ(v.patch, c.patch) << c.release;
    EXPECT_FALSE(v.server);
  }
  EXPECT_GT(os::getOsVersion().major, 0);
}

class Counter : public os::NotificationCallback {
 public:
  std::vector<std::string> seen;
  bool throwNext = false;
  void notification(os::NotificationRegister&, const os::Notification& n) override {
    seen.push_back(n.name);
    if (throwNext) {
      throwNext = false;
      throw plat::Exception("callback failed");
    }
  }
};

TEST(Notifications, NamesAndSenders) {
  os::LocalNotificationCenter center;
  Counter cb;
  int sender = 0, other = 0;
  {
    os::NotificationRegister reg(&cb, center);
    center.post("wake", nullptr);
    EXPECT_TRUE(cb.seen.empty());  // nothing until a name is added
    reg.addName("wake");
    reg.addName("lock", &sender);
    center.post("wake", &other);
    center.post("lock", &other);
    center.post("lock", &sender);
    EXPECT_EQ(cb.seen, (std::vector<std::string>{"wake", "lock"}));
  }
  center.post("wake", nullptr);
  EXPECT_EQ(cb.seen.size(), 2u);  // removed with the register
}

TEST(Notifications, ExceptionIsLoggedAndDeliveryGoesOn) {
  plat::test::LogCapture capture("osNSUtil");
  os::LocalNotificationCenter center;
  Counter cb;
  os::NotificationRegister reg(&cb, center, "tick");
  cb.throwNext = true;
  center.post("tick", nullptr);
  center.post("tick", nullptr);
  EXPECT_EQ(cb.seen.size(), 2u);
  EXPECT_EQ(capture.textsFrom("osNSUtil"),
            std::vector<std::string>{"Unhandled exception: callback failed"});
}

// An observer that drops another one while a notification is delivered.
class Dropper : public os::NotificationCallback {
 public:
  std::unique_ptr<os::NotificationRegister>* victim = nullptr;
  void notification(os::NotificationRegister&, const os::Notification&) override {
    victim->reset();
  }
};

TEST(Notifications, ObserverRemovedDuringDeliveryIsNotTold) {
  os::LocalNotificationCenter center;
  Dropper dropper;
  Counter counter;
  os::NotificationRegister first(&dropper, center, "n");
  auto second = std::make_unique<os::NotificationRegister>(&counter, center, "n");
  dropper.victim = &second;
  center.post("n", nullptr);
  EXPECT_TRUE(counter.seen.empty());
}

class Recorder : public os::PowerMonitor::Callback {
 public:
  explicit Recorder(std::vector<std::string>& log, const char* name) : log_(log), name_(name) {}
  void systemPoweredOn() override { log_.push_back(name_ + " on"); }
  void systemWillSleep() override { log_.push_back(name_ + " sleep"); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(PowerMonitor, SlotsAndDeliveryOrder) {
  os::PowerMonitor& m = os::PowerMonitor::instance();
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  os::PowerMonitor::Callback* slot1 = nullptr;
  os::PowerMonitor::Callback* slot2 = nullptr;
  os::PowerMonitor::Callback* slot3 = nullptr;
  os::PowerMonitor::setCallback(slot1, &a, false);
  os::PowerMonitor::setCallback(slot2, &b, false);
  os::PowerMonitor::setCallback(slot3, &a, false);  // already listed: one entry
  EXPECT_EQ(m.callbackCount(), 2u);
  m.prepareForSleep(true);
  m.prepareForSleep(false);
  EXPECT_EQ(log, (std::vector<std::string>{"a sleep", "b sleep", "a on", "b on"}));

  os::PowerMonitor::setCallback(slot3, nullptr, false);  // removes a's entry
  EXPECT_EQ(slot3, nullptr);
  EXPECT_EQ(m.callbackCount(), 1u);
  os::PowerMonitor::setCallback(slot2, &a, false);  // b out, a in
  log.clear();
  m.prepareForSleep(false);
  EXPECT_EQ(log, std::vector<std::string>{"a on"});
  os::PowerMonitor::setCallback(slot1, nullptr, false);
  os::PowerMonitor::setCallback(slot2, nullptr, false);
  EXPECT_EQ(m.callbackCount(), 0u);
}

TEST(PowerMonitor, UnreachableBusIsLogged) {
  plat::test::LogCapture capture("PowerMonitor");
  os::PowerMonitor& m = os::PowerMonitor::instance();
  m.setBusAddress("unix:path=/nonexistent/qtm-test-bus");
  std::vector<std::string> log;
  Recorder a(log, "a");
  os::PowerMonitor::Callback* slot = nullptr;
  os::PowerMonitor::setCallback(slot, &a, true);
  EXPECT_FALSE(m.isRunning());
  std::vector<std::string> texts = capture.textsFrom("PowerMonitor");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "Cannot monitor for power events!");
  os::PowerMonitor::setCallback(slot, nullptr, false);
  m.setBusAddress(nullptr);
}

TEST(PowerMonitor, InstalledAsThePlatformSource) {
  os::PowerMonitor::install();
  EXPECT_EQ(plat::PowerEvents::installed(), &os::PowerMonitor::instance());
  plat::PowerEvents::install(nullptr);
}

}  // namespace
