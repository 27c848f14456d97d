// The session's audio object without a connection: the receiver factory it
// gives the session, and AudioVolume set, read and saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeAudioSink.h"
#include "LogCapture.h"
#include "cmisc/Audio.h"
#include "os/AppInfo.h"
#include "plat/Configuration.h"
#include "qvutil/ConfigStore.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"

namespace {

struct Recorder : cmisc::CAudio::Callback {
  int prompts = 0, changes = 0;
  void promptForAudio() override { prompts++; }
  void volumeChanged() override { changes++; }
};

// The factory must be on offer exactly as long as an enabled CAudio lives. The inner block
// destroys the audio object while the session is still there to be asked again.
TEST(CAudio, GivesTheSessionItsFactoryWhileEnabled) {
  struct Case {
    const char* enable;
    bool offered;
  };
  const Case cases[] = {{"1", true}, {"0", false}};
  for (const Case& c : cases) {
    // Set before the session and the audio object are made, so both start with the case's value.
    plat::Configuration::global()->set("_AudioEnable", c.enable, plat::kPriorityPreference);
    vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
    aud::test::FakeAudioSink sink;
    Recorder rec;
    {
      cmisc::CAudio audio(&session, &rec, &sink);
      EXPECT_EQ(session.getMediaReceivers(nullptr) != nullptr, c.offered) << c.enable;
      EXPECT_EQ(audio.receiverFactory() != nullptr, c.offered);
      if (c.offered) {
        auto* f = dynamic_cast<rtp::SinkAudioReceiverFactory*>(session.getMediaReceivers(nullptr));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->sink(), &sink);
        EXPECT_STREQ(f->mediaType(), "audio");
      }
      EXPECT_FALSE(audio.hasAudio());  // no connection yet
    }
    EXPECT_EQ(session.getMediaReceivers(nullptr), nullptr);
  }
  // The global configuration outlives the test, so the value is taken out again for the tests that
  // follow.
  plat::Configuration::global()->get("_AudioEnable")->unset(plat::kPriorityPreference);
}

// A remembered volume goes to the preference priority and an unremembered one to the session's
// own, which wins. After 40 unremembered and 70 remembered, the session still plays at 40 while 70
// waits as the preference.
TEST(CAudio, TheVolumeByPriority) {
  struct Case {
    std::vector<std::pair<int, bool>> calls;  // volume, remembered
    int current;
    int atPreference;  // the value at priority 10, -1 for none
  };
  const Case cases[] = {
      {{}, 0, -1},
      {{{100, true}}, 100, 100},
      {{{100, true}, {0, false}}, 0, 100},
      {{{40, false}}, 40, -1},
      {{{40, false}, {70, true}}, 40, 70},
  };
  for (const Case& c : cases) {
    vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
    aud::test::FakeAudioSink sink;
    Recorder rec;
    cmisc::CAudio audio(&session, &rec, &sink);
    for (auto [v, remember] : c.calls) audio.setVolume(v, remember);
    EXPECT_EQ(audio.getVolume(), c.current);
    plat::IntParameter* p = session.config().getIntParam("AudioVolume");
    ASSERT_TRUE(p);
    EXPECT_EQ(
        p->hasValueAt(plat::kPriorityPreference) ? *p->valueAt(plat::kPriorityPreference) : -1,
        c.atPreference);
  }
}

TEST(CAudio, AFailedSaveIsLoggedAndKeepsTheVolume) {
  // No configuration store in the process, and a store whose user folder is
  // a plain file, so nothing can be written under it.
  if (!os::getAppName(true)[0]) os::setAppName("qtmconnect");
  // The process id keeps test processes running at the same time off each other's file.
  const std::filesystem::path blocker =
      std::filesystem::temp_directory_path() / ("caudio-file-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // store is pointed at it.
  std::ofstream(blocker) << "not a folder\n";
  for (bool withStore : {false, true}) {
    SCOPED_TRACE(withStore ? "a file where the folder should be" : "no store");
    // Declared before the session and the audio object, so the store outlives both within a pass.
    std::unique_ptr<qvutil::ConfigStoreFile> store;
    if (withStore)
      store = std::make_unique<qvutil::ConfigStoreFile>(nullptr, nullptr, blocker.c_str());
    plat::test::LogCapture log("CAudio", 1000);
    vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
    aud::test::FakeAudioSink sink;
    Recorder rec;
    cmisc::CAudio audio(&session, &rec, &sink);
    audio.setVolume(100, true);
    audio.saveVolume();
    const std::vector<std::string> lines = log.textsFrom("CAudio");
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 tests for a prefix; the reason after it is compared in
    // full only for the pass without a store.
    EXPECT_EQ(lines[0].rfind("Unable to save audio volume setting: ", 0), 0u) << lines[0];
    if (!withStore)
      EXPECT_EQ(lines[0], "Unable to save audio volume setting: no configuration store");
    EXPECT_EQ(audio.getVolume(), 100);
  }
  std::filesystem::remove(blocker);
}

// A connection's audio track reduced to its volume manager.
struct FakeTrackAudio : cmisc::CAudio {
  using cmisc::CAudio::CAudio;
  // Null until the audio track "arrives", which lets a case set the volume before there is
  // anything to play.
  aud::AudioVolumeMgr* mgr = nullptr;
  aud::AudioVolumeMgr* connectionVolumeMgr() const override { return mgr; }
};

// The session's events passed on as the audio module does.
struct Forward : vwr::CModule {
  cmisc::CAudio* audio;
  Forward(vwr::CSession* s, cmisc::CAudio* a) : vwr::CModule(s), audio(a) {}
  void settingsChanged() override { audio->settingsChanged(); }
};

// "muted" as the module reports it on each volume change, and the volume the
// connection plays at then.
struct MutedRecorder : cmisc::CAudio::Callback {
  // Filled in after construction, because the audio object needs its callback first and the
  // callback needs the audio object.
  cmisc::CAudio* audio = nullptr;
  aud::AudioVolumeMgr* mgr = nullptr;
  std::vector<bool> muted;
  std::vector<int> played;
  void promptForAudio() override {}
  void volumeChanged() override {
    muted.push_back(audio->getVolume() == 0);
    played.push_back(mgr->getVolume());
  }
};

// The AudioVolume line of the store's user file, "" without one.
std::string savedLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("AudioVolume", 0) == 0) return line;
  // A file that does not exist reads as no lines and ends here too.
  return "";
}

// Plays a list of calls against a real store in a fresh folder, then compares both priorities, the
// volume in force, the saved line and the notices. When 0 is remembered after an unremembered 100,
// the preference becomes 0, but 100 stays in force and is what gets saved. That call still gives a
// notice, hence three entries. A volume set before the audio arrives gives none until the arrival.
TEST(CAudio, VolumeOnTheConnectionByCallAndPriority) {
  // kArrives attaches the volume manager, kMute sets and saves as one step, and kSetAt20 writes
  // the parameter directly, past CAudio and without saving.
  enum Kind { kArrives, kMute, kSetAt20 };
  struct Call {
    Kind kind;
    int volume = 0;
    bool remember = false;
  };
  struct Case {
    const char* name;
    std::vector<Call> calls;
    int at10, at20;  // -1: not set at that priority
    int current;
    const char* saved;  // the store's line, "" when nothing was saved
    std::vector<bool> muted;
    std::vector<int> played;
  };
  const Case cases[] = {
      {"audio arrives at the default", {{kArrives}}, -1, -1, 0, "", {true}, {0}},
      {"mute [false, false]",
       {{kArrives}, {kMute, 100, false}},
       -1,
       100,
       100,
       "AudioVolume=100",
       {true, false},
       {0, 100}},
      {"[true, true] after [false, false] keeps the session's own value",
       {{kArrives}, {kMute, 100, false}, {kMute, 0, true}},
       0,
       100,
       100,
       "AudioVolume=100",
       {true, false, false},
       {0, 100, 100}},
      {"mute [false, true] alone",
       {{kArrives}, {kMute, 100, true}},
       100,
       -1,
       100,
       "AudioVolume=100",
       {true, false},
       {0, 100}},
      {"only 0 counts as muted",
       {{kArrives}, {kSetAt20, 40}},
       -1,
       40,
       40,
       "",
       {true, false},
       {0, 40}},
      {"remembered before audio arrives",
       {{kMute, 100, true}, {kArrives}},
       100,
       -1,
       100,
       "AudioVolume=100",
       {false},
       {100}},
  };
  if (!os::getAppName(true)[0]) os::setAppName("qtmconnect");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("caudio-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left, since an old
    // AudioVolume line would pass for a saved one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      qvutil::ConfigStoreFile store(nullptr, nullptr, dir.c_str());
      const std::string userFile = store.userFile();
      vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
      aud::test::FakeAudioSink sink;
      aud::AudioVolumeMgr mgr;
      MutedRecorder rec;
      FakeTrackAudio audio(&session, &rec, &sink);
      rec.audio = &audio;
      rec.mgr = &mgr;
      Forward forward(&session, &audio);
      // Without this registration session.settingsChanged() would not reach the audio object, and
      // the kSetAt20 case would see no change.
      session.registerModule(&forward, true);
      plat::IntParameter* p = session.config().getIntParam("AudioVolume");
      ASSERT_TRUE(p);
      for (const Call& call : c.calls) {
        if (call.kind == kArrives) {
          // Attached before the announcement, so that the volume manager is there when
          // audioChanged looks for it.
          audio.mgr = &mgr;
          audio.audioChanged();
        } else if (call.kind == kMute) {
          audio.setVolume(call.volume, call.remember);
          audio.saveVolume();
        } else {
          p->setInt(call.volume, vwr::CSession::kSettingsPriority);
          // Setting the parameter alone is not enough here; the session has to pass the change on
          // to its modules.
          session.settingsChanged();
        }
      }
      EXPECT_TRUE(audio.hasAudio());
      EXPECT_EQ(audio.getVolume(), c.current);
      // The parameter and the connection must agree, whichever way the volume was set.
      EXPECT_EQ(mgr.getVolume(), c.current);
      // -1 stands for no value, which keeps it apart from a stored 0, as in the third case.
      auto at = [&](int priority) { return p->hasValueAt(priority) ? *p->valueAt(priority) : -1; };
      EXPECT_EQ(at(plat::kPriorityPreference), c.at10);
      EXPECT_EQ(at(vwr::CSession::kSettingsPriority), c.at20);
      EXPECT_EQ(savedLine(userFile), c.saved);
      EXPECT_EQ(rec.muted, c.muted);
      EXPECT_EQ(rec.played, c.played);
      // Taken out while both still exist, so the session never holds a pointer to a destroyed
      // module.
      session.registerModule(&forward, false);
    }
    // Runs after the block above has closed the store.
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
