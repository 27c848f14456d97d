/*
 * Checks the operating system layer: status texts, kernel version parsing, notifications, power
 * events and platform services. The tests use small recording classes that append what they are
 * told to a vector, which is then compared in order. The power monitor, the installed power source
 * and the current platform services are process-wide, so the tests that change them put them back
 * before they end. Tests of observers also depend on scope, because leaving a block is what ends a
 * registration or an activity.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "os/Notifications.h"
#include "os/OsStatus.h"
#include "os/OsVersion.h"
#include "os/PowerMonitor.h"
#include "os/SystemServices.h"
#include "plat/Exception.h"

namespace {

// The lookup goes by exact value. The codes -66666 and -66688 lie just beyond named ones and still
// give the generic text, as does 0, which has no success wording of its own. The number is printed
// in signed decimal, even for codes made of four characters.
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
  // With an empty call name the ": " separator is dropped too, so the text starts directly with
  // the status wording.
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
  // The running kernel differs between machines, so only a positive major number can be expected.
  EXPECT_GT(os::getOsVersion().major, 0);
}

// Stores the name before it throws, so a failing delivery is counted as well. The flag is cleared
// before the throw, which makes exactly one delivery fail.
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
  // Only the addresses of these two matter: they serve as distinct sender identities.
  int sender = 0, other = 0;
  {
    os::NotificationRegister reg(&cb, center);
    center.post("wake", nullptr);
    EXPECT_TRUE(cb.seen.empty());  // nothing until a name is added
    reg.addName("wake");
    // A name added with a sender matches that sender alone, while "wake", added without one,
    // matches any. Of the three posts that follow, "lock" from other is dropped, which leaves two
    // entries.
    reg.addName("lock", &sender);
    center.post("wake", &other);
    center.post("lock", &other);
    center.post("lock", &sender);
    EXPECT_EQ(cb.seen, (std::vector<std::string>{"wake", "lock"}));
  }
  center.post("wake", nullptr);
  EXPECT_EQ(cb.seen.size(), 2u);  // removed with the register
}

// The first post records "tick" and throws, the second records it normally. Two entries and a
// single log line show that the exception neither leaves post() nor unregisters the observer.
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
  // Points at the owning pointer rather than at the register, so that reset() destroys the
  // register and leaves its holder empty.
  std::unique_ptr<os::NotificationRegister>* victim = nullptr;
  void notification(os::NotificationRegister&, const os::Notification&) override {
    victim->reset();
  }
};

TEST(Notifications, ObserverRemovedDuringDeliveryIsNotTold) {
  os::LocalNotificationCenter center;
  Dropper dropper;
  Counter counter;
  // Registration order matters here: the dropper has to be told first, so that the second register
  // is already gone when its turn in the same post comes.
  os::NotificationRegister first(&dropper, center, "n");
  auto second = std::make_unique<os::NotificationRegister>(&counter, center, "n");
  dropper.victim = &second;
  center.post("n", nullptr);
  EXPECT_TRUE(counter.seen.empty());
}

// Several recorders can share one log, which makes the order between them visible. The log is held
// by reference and must outlive them.
class Recorder : public os::PowerMonitor::Callback {
 public:
  explicit Recorder(std::vector<std::string>& log, const char* name) : log_(log), name_(name) {}
  void systemPoweredOn() override { log_.push_back(name_ + " on"); }
  void systemWillSleep() override { log_.push_back(name_ + " sleep"); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// A slot is the caller's variable for its current callback, and setCallback swaps the old one for
// the new one in the monitor's list. The list holds a callback once, however many slots name it.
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
  // True announces sleep and false announces power on, both in the order of registration.
  m.prepareForSleep(true);
  m.prepareForSleep(false);
  EXPECT_EQ(log, (std::vector<std::string>{"a sleep", "b sleep", "a on", "b on"}));

  // Entries are not counted per slot: clearing slot3 drops a, although slot1 was given a as well.
  os::PowerMonitor::setCallback(slot3, nullptr, false);  // removes a's entry
  EXPECT_EQ(slot3, nullptr);
  EXPECT_EQ(m.callbackCount(), 1u);
  os::PowerMonitor::setCallback(slot2, &a, false);  // b out, a in
  log.clear();
  m.prepareForSleep(false);
  EXPECT_EQ(log, std::vector<std::string>{"a on"});
  // The monitor outlives a and b, so both must be off its list before this function returns.
  os::PowerMonitor::setCallback(slot1, nullptr, false);
  os::PowerMonitor::setCallback(slot2, nullptr, false);
  EXPECT_EQ(m.callbackCount(), 0u);
}

TEST(PowerMonitor, UnreachableBusIsLogged) {
  plat::test::LogCapture capture("PowerMonitor");
  os::PowerMonitor& m = os::PowerMonitor::instance();
  // The address must be in place before setCallback, whose true argument makes the monitor try to
  // start.
  m.setBusAddress("unix:path=/nonexistent/qtm-test-bus");
  std::vector<std::string> log;
  Recorder a(log, "a");
  os::PowerMonitor::Callback* slot = nullptr;
  os::PowerMonitor::setCallback(slot, &a, true);
  EXPECT_FALSE(m.isRunning());
  std::vector<std::string> texts = capture.textsFrom("PowerMonitor");
  // Stops the test here if nothing was logged, since texts[0] would then be out of range.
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

// Records what the services ask of the platform.
class RecordingServices : public os::PlatformServices {
 public:
  // Constructing this object makes it the current platform and destroying it brings the default
  // back, so just one should be alive at a time.
  RecordingServices() { setCurrent(this); }
  ~RecordingServices() override { setCurrent(nullptr); }

  uint64_t beginActivity(uint64_t options, const char* reason) override {
    calls.push_back("begin " + std::to_string(options) + " " + reason);
    // Tokens count up from 40, so the first activity gets 41 and the second 42. This lets a test
    // pair each end with its begin.
    return ++lastToken;
  }
  void endActivity(uint64_t token) override { calls.push_back("end " + std::to_string(token)); }
  bool setInfoValue(const char* key, int value) override {
    calls.push_back(std::string(key) + "=" + std::to_string(value));
    return true;
  }
  plat::String securityMessage(int32_t status) override {
    return plat::String(status == -25300 ? "The item could not be found." : "");
  }
  bool accessibilityTrusted(bool prompt) override {
    calls.push_back(prompt ? "trusted? prompt" : "trusted?");
    return trusted;
  }
  void touchDisplayStream(int width, int height, uint32_t pixelFormat) override {
    // Unpacks the pixel format from the highest byte down: 0x42475241 becomes "BGRA".
    calls.push_back("stream " + std::to_string(width) + "x" + std::to_string(height) + " " +
                    std::string{char(pixelFormat >> 24), char(pixelFormat >> 16),
                                char(pixelFormat >> 8), char(pixelFormat)});
  }

  std::vector<std::string> calls;
  uint64_t lastToken = 40;
  bool trusted = false;
};

TEST(SystemServices, ActivityIsBegunOnceAndEndedWithItsHolder) {
  RecordingServices services;
  {
    os::ProcessActivity activity;
    EXPECT_FALSE(activity.active());
    activity.begin();
    EXPECT_TRUE(activity.active());
    // A second begin gives up the first activity.
    activity.begin();
  }
  // "end 41" stands before the second begin: the old activity is ended first, so two never
  // overlap. "end 42" comes from the destructor at the end of the block.
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"begin 16777215 Background tasks", "end 41",
                                      "begin 16777215 Background tasks", "end 42"}));
}

TEST(SystemServices, WhatTheServicesAskOfThePlatform) {
  RecordingServices services;
  os::setLsUiElement(true);
  os::setLsUiElement(false);
  os::checkAccessibilityTrusted(true);
  EXPECT_FALSE(os::isAccessibilityTrusted());
  // The answer changes between two otherwise equal calls, which shows that it is asked for anew
  // and not cached.
  services.trusted = true;
  EXPECT_TRUE(os::isAccessibilityTrusted());
  os::requestScreenRecordingAccess();
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"LSUIElement=1", "LSUIElement=0", "trusted? prompt",
                                      "trusted?", "trusted?", "stream 1x1 BGRA"}));
  EXPECT_STREQ(os::secErrorText(-25300).get(), "The item could not be found.");
}

// No recording object is alive here, so the default platform answers: activities never become
// active, info values are refused, error texts are empty and accessibility counts as granted. The
// last two calls merely have to return.
TEST(SystemServices, LinuxAnswers) {
  os::ProcessActivity activity;
  activity.begin();
  EXPECT_FALSE(activity.active());
  EXPECT_FALSE(os::PlatformServices::current().setInfoValue("LSUIElement", 1));
  EXPECT_STREQ(os::secErrorText(-25300).get(), "");
  EXPECT_TRUE(os::isAccessibilityTrusted());
  os::checkAccessibilityTrusted(true);
  os::requestScreenRecordingAccess();
}

}  // namespace
