/*
 * Drives an AudioVolumeMgr with recorders that append to one shared log, so a single comparison
 * shows who was called, with which volume and in what order. The manager is given the recorders'
 * addresses and the recorders hold the log's, so log and recorders are declared first and outlive
 * the manager. A recorder can also run a hook that changes the callback list in the middle of a
 * notification. The last test checks the state kept by the playback base class.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aud/AudioPlayback.h"
#include "aud/AudioVolumeMgr.h"

namespace aud {
namespace {

struct Recorder : AudioVolumeMgr::Callback {
  Recorder(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
  void volumeChanged(AudioVolumeMgr* mgr) override {
    log->push_back(name + "=" + std::to_string(mgr->getVolume()));
    if (onChange) onChange();
  }
  void volumeMgrDestroyed(AudioVolumeMgr*) override { log->push_back(name + " gone"); }
  std::string name;
  std::vector<std::string>* log;
  std::function<void()> onChange;
};

TEST(AudioVolumeMgr, ClampsAndTellsOthersInOrder) {
  std::vector<std::string> log;
  Recorder a("a", &log), b("b", &log), c("c", &log);
  {
    AudioVolumeMgr mgr;
    EXPECT_EQ(mgr.getVolume(), 100);
    mgr.registerCallback(&a, true);
    mgr.registerCallback(&b, true);
    mgr.registerCallback(&c, true);
    mgr.setVolume(150);
    EXPECT_TRUE(log.empty());  // already 100
    // The second argument names the callback to leave out: -5 is clamped to 0, a and c are told, b
    // is not.
    mgr.setVolume(-5, &b);
    EXPECT_EQ(mgr.getVolume(), 0);
    mgr.registerCallback(&a, false);
    mgr.registerCallback(&a, false);  // not registered: nothing
    mgr.setVolume(50);
    // The volume is 50 already, so this adds no second pair of entries.
    mgr.setVolume(50);
  }
  // The "gone" entries come from the manager's end at the inner brace, which tells just the
  // callbacks still registered.
  EXPECT_EQ(log, (std::vector<std::string>{"a=0", "c=0", "b=50", "c=50", "b gone", "c gone"}));
}

TEST(AudioVolumeMgr, CallbacksMayChangeTheListWhileCalled) {
  std::vector<std::string> log;
  Recorder a("a", &log), c("c", &log), d("d", &log);
  auto b = std::make_unique<Recorder>("b", &log);
  AudioVolumeMgr mgr;
  // a removes and destroys b, which must not be called this time; c adds d,
  // which is called from the next change on; c then removes itself.
  a.onChange = [&] {
    // Taken off the list before it is destroyed, since the manager knows b by its address alone.
    mgr.registerCallback(b.get(), false);
    b.reset();
  };
  c.onChange = [&] {
    mgr.registerCallback(&d, true);
    mgr.registerCallback(&c, false);
  };
  mgr.registerCallback(&a, true);
  mgr.registerCallback(b.get(), true);
  mgr.registerCallback(&c, true);
  mgr.setVolume(10);
  // The hook has done its work and b is null now; left in place, it would pass that null to the
  // manager on the next change.
  a.onChange = nullptr;
  mgr.setVolume(20);
  EXPECT_EQ(log, (std::vector<std::string>{"a=10", "c=10", "a=20", "d=20"}));
  mgr.registerCallback(&a, false);
  mgr.registerCallback(&d, false);
}

TEST(AudioPlayback, BaseKeepsWhatItsCreatorGave) {
  struct Playback : AudioPlayback {
    using AudioPlayback::AudioPlayback;
    void write(const void*, int) override {}
    int getBufferedTicks() override { return 0; }
    void updateVolume() override {}
  };
  Playback p(nullptr, 100, 2000, "Speakers");
  EXPECT_STREQ(p.deviceName.c_str(), "Speakers");
  EXPECT_EQ(p.bufferHintMs, 100);
  EXPECT_EQ(p.hardLimitMs, 2000);
  EXPECT_FALSE(p.paused);
  p.setPaused(true);
  EXPECT_TRUE(p.paused);
  // A null device name stays "no name", which the conversion to bool reports.
  Playback none(nullptr, 0, 0, nullptr);
  EXPECT_FALSE(static_cast<bool>(none.deviceName));
  AudioUnderrun u;
  EXPECT_STREQ(u.type(), "AudioUnderrun");
}

}  // namespace
}  // namespace aud
