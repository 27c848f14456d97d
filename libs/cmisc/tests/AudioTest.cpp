// The session's audio object without a connection: the receiver factory it
// gives the session, and AudioVolume set, read and saved.
#include <gtest/gtest.h>

#include "FakeAudioSink.h"
#include "LogCapture.h"
#include "cmisc/Audio.h"
#include "plat/Configuration.h"
#include "vwr/CSession.h"

namespace {

struct Recorder : cmisc::CAudio::Callback {
  int prompts = 0, changes = 0;
  void promptForAudio() override { prompts++; }
  void volumeChanged() override { changes++; }
};

TEST(CAudio, GivesTheSessionItsFactoryWhileEnabled) {
  struct Case {
    const char* enable;
    bool offered;
  };
  const Case cases[] = {{"1", true}, {"0", false}};
  for (const Case& c : cases) {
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
  plat::Configuration::global()->get("_AudioEnable")->unset(plat::kPriorityPreference);
}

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
  // No configuration store in this process: the save fails.
  plat::test::LogCapture log("CAudio", 1000);
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  aud::test::FakeAudioSink sink;
  Recorder rec;
  cmisc::CAudio audio(&session, &rec, &sink);
  audio.setVolume(100, true);
  audio.saveVolume();
  EXPECT_EQ(
      log.textsFrom("CAudio"),
      std::vector<std::string>{"Unable to save audio volume setting: no configuration store"});
  EXPECT_EQ(audio.getVolume(), 100);
}

}  // namespace
