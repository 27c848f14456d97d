#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "SettingsTranscripts.h"
#include "TestLocales.h"
#include "orrinSettings/OrrinRecordingSettings.h"
#include "orrinSettings/OrrinSettings.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "plat/Time.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace {

using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;

class FixedClock : public plat::Clock {
 public:
  explicit FixedClock(int64_t wall) : wall_(wall) {}
  int64_t monotonicNow() const override { return 0; }
  int64_t timeNow() const override { return wall_; }

 private:
  int64_t wall_;
};

class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
    ::tzset();
  }
  ~Env() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
    ::tzset();
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

struct NoSave : orrinSettings::OrrinSaveSettingsCb {
  void saveSettings(plat::Configuration&) override { saves++; }
  int saves = 0;
};

const char kOut[] = "com.tessaly.connect/outboundSettings";
const char kIn[] = "com.tessaly.connect/outboundSettingsCb";

// The recording settings, and a bridge guarding the folder, over one
// configuration on the outbound pair, with the time fixed (in UTC).
struct Recording {
  loctest::LocaleParamScope english{"en_US"};
  Env tz{"TZ", "UTC0"};
  ztw::test::HeadlessWindows w;
  plat::Configuration config{"T"};
  FixedClock clock{plat::makeTime(2026, 3, 5, 7, 9, 30)};
  std::vector<std::string> opened;
  NoSave saver;
  std::unique_ptr<ztw::UiChannelHelper> channel;
  std::unique_ptr<orrinSettings::OrrinSettings> bridge;
  std::unique_ptr<orrinSettings::OrrinRecordingSettings> recording;

  explicit Recording(const char* folder) {
    config.newStringParam("SessionRecordStorageFolder", "d", "");
    for (const char* flag : {"SessionRecordAllSessions", "SessionRecordAllowUserControl",
                             "SessionRecordAllowDirOverride", "SessionRecordNewFileOnIncrease"})
      config.newBoolParam(flag, "d", false);
    if (folder) config.find("SessionRecordStorageFolder")->setParam(folder, 10);
    channel = std::make_unique<ztw::UiChannelHelper>(plat::String(kOut), plat::String(kIn));
    bridge = std::make_unique<orrinSettings::OrrinSettings>(&config, channel.get(), &saver, nullptr,
                                                            10, false);
    orrinSettings::OrrinRecordingSettings::guardStorageFolder(*bridge);
    recording = std::make_unique<orrinSettings::OrrinRecordingSettings>(
        &config, channel.get(),
        [this](const char* f) {
          opened.emplace_back(f);
          return true;
        },
        &clock);
    channel->addHandler("initConfig", [this](const V&) {
      channel->invoke("configReady", V());
      return V();
    });
  }
  ~Recording() {
    recording.reset();
    bridge.reset();
    channel.reset();
  }
  DecodedReply call(const char* method, const V& arg = V()) {
    return ztw::test::decodeReply(w.main.call(kIn, method, arg).reply);
  }
  // The last "requestRecordingLocationResult": folder and example.
  std::pair<std::string, std::string> location() {
    auto sent = w.received(0, kOut);
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == "requestRecordingLocationResult") {
        const V::List& l = it->second.getList();
        return {l.at(0).getString().get(), l.at(1).getString().get()};
      }
    return {};
  }
};

TEST(OrrinRecordingSettings, TheFolderIsMadeAndTheExampleNamedFromTheServerNameAndTime) {
  plattest::ScratchDir home;
  ::mkdir((home / "Videos").c_str(), 0700);
  ::mkdir((home / "cfg").c_str(), 0700);
  Env homeEnv("HOME", home.path().c_str());
  Env cfg("XDG_CONFIG_HOME", (home / "cfg").c_str());
  struct Case {
    const char* what;
    std::string folder;  // the parameter at 10; empty: none
    std::string expectedFolder;
    std::string expectedExample;
  } cases[] = {
      {"empty: the recorder's default, made at once", "", home / "Videos/Tessaly",
       home / "Videos/Tessaly/SERVER NAME_20260305_0709.webm"},
      {"a folder of the user's", home / "rec", home / "rec",
       home / "rec/SERVER NAME_20260305_0709.webm"},
      {"one ending in a slash is joined without another", home / "slash/", home / "slash/",
       home / "slash/SERVER NAME_20260305_0709.webm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r(c.folder.empty() ? nullptr : c.folder.c_str());
    EXPECT_TRUE(plat::isDirectory(c.expectedFolder.c_str()));
    DecodedReply reply = r.call("requestRecordingLocation");
    ASSERT_EQ(reply.kind, DecodedReply::kSuccess) << reply.message;
    EXPECT_TRUE(reply.result.isNull());
    EXPECT_EQ(r.location(), std::make_pair(c.expectedFolder, c.expectedExample));
    ASSERT_EQ(r.call("openRecordingLocation").kind, DecodedReply::kSuccess);
    EXPECT_EQ(r.opened, std::vector<std::string>{c.expectedFolder});
  }
}

TEST(OrrinRecordingSettings, AFolderThatCannotBeMadeIsLoggedAndARelativeOneNeverOpened) {
  plattest::ScratchDir dir;
  plattest::writeFile(dir / "file", "x");
  // Below a file: no folder can be made there, and the object is still built.
  Recording blocked((dir / "file/rec").c_str());
  EXPECT_EQ(blocked.call("requestRecordingLocation").kind, DecodedReply::kSuccess);
  EXPECT_EQ(blocked.location().first, dir / "file/rec");

  Recording relative("recordings");
  DecodedReply reply = relative.call("openRecordingLocation");
  EXPECT_EQ(reply.kind, DecodedReply::kError);
  EXPECT_NE(reply.message.find("File URL requires absolute path"), std::string::npos)
      << reply.message;
  EXPECT_TRUE(relative.opened.empty());
  ::rmdir("recordings");
}

TEST(OrrinRecordingSettings, TheBridgeSavesOnlyAFolderThatExistsAndCanBeWritten) {
  plattest::ScratchDir dir;
  ::mkdir((dir / "ok").c_str(), 0700);
  ::mkdir((dir / "readonly").c_str(), 0500);
  plattest::writeFile(dir / "file", "x");
  struct Case {
    std::string folder;
    bool saved;
  } cases[] = {
      {dir / "ok", true},         {"", true},  // back to the default folder
      {dir / "missing", false},   {dir / "file", false},
      {"relative/folder", false}, {dir / "readonly", ::geteuid() == 0},  // root may write anywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Recording r((dir / "before").c_str());
    DecodedReply reply =
        r.call("setParamValue",
               V(V::List{V("SessionRecordStorageFolder"), V(c.folder.c_str()), V(false)}));
    const std::string now = r.config.find("SessionRecordStorageFolder")->getValueStr().get();
    if (c.saved) {
      EXPECT_EQ(reply.kind, DecodedReply::kSuccess) << reply.message;
      EXPECT_EQ(now, c.folder);
      EXPECT_EQ(r.saver.saves, 1);
    } else {
      EXPECT_EQ(reply.kind, DecodedReply::kError);
      EXPECT_NE(reply.message.find(c.folder), std::string::npos) << reply.message;
      EXPECT_EQ(now, dir / "before");
      EXPECT_EQ(r.saver.saves, 0);
    }
  }
  // Other parameters are not checked.
  Recording r(nullptr);
  EXPECT_EQ(
      r.call("setParamValue", V(V::List{V("SessionRecordAllSessions"), V("1"), V(false)})).kind,
      DecodedReply::kSuccess);
}

// The page's side of these exchanges is app/settings/tests/outbound_transcripts.test.ts.
TEST(OrrinRecordingSettings, GoldenTranscriptsOfTheRecordingPage) {
  // The recording category's names, as the page asks them.
  const V request(V::List{V("SessionRecordAllSessions"), V("SessionRecordAllowUserControl"),
                          V("SessionRecordAllowDirOverride"), V("SessionRecordNewFileOnIncrease"),
                          V("SessionRecordStorageFolder")});
  // Fixed folders, so that the file is the same on every machine.
  Recording r("/tmp/");
  std::vector<std::string> recorded{settingstest::recordTranscript(
      r.w.main, "recording: the location, a refused folder and a saved one", kOut, kIn,
      {{"initConfig", V()},
       {"requestRecordingLocation", V()},
       {"requestParams", request},
       {"setParamValue", V(V::List{V("SessionRecordStorageFolder"), V("relative"), V(false)})},
       {"setParamValue", V(V::List{V("SessionRecordStorageFolder"), V("/tmp"), V(false)})},
       {"requestRecordingLocation", V()},
       {"requestParams", request}})};
  EXPECT_STREQ(r.config.find("SessionRecordStorageFolder")->getValueStr().get(), "/tmp");
  ztw::test::expectTranscriptFile(
      QTM_SOURCE_DIR "/testdata/recording_transcripts.json",
      settingstest::transcriptFile(
          "Exchanges of the recording page with the recording settings and a settings bridge "
          "over one configuration, at 07:09 UTC on 5 March 2026, written by "
          "OrrinRecordingSettingsTest.cpp (QTM_UPDATE_TRANSCRIPTS=1) and replayed by the app's "
          "settings tests, in hex of the channel value encoding.",
          recorded));
}

}  // namespace
