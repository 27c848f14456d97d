// The audio module through headless interface windows: "enabled" and
// "muted" to every window of the session, "mute" from the page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeAudioSink.h"
#include "HeadlessWindows.h"
#include "entVwr/CModuleZitherAudio.h"
#include "vwr/CSession.h"

namespace {

using V = ztw::DataTypesVariant;
using ztw::Pair;
using ztw::test::DecodedReply;
using Calls = std::vector<std::pair<std::string, V>>;

constexpr const char* kCh = entVwr::CModuleZitherAudio::kChannel;

struct AudioPage {
  ztw::test::HeadlessWindows w;
  ztw::MultiWindowManager& manager = ztw::MultiWindowManager::inst();
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  aud::test::FakeAudioSink sink;
  entVwr::CModuleZitherAudio module{&session, &sink};

  AudioPage() { session.registerModule(&module, true); }
  ~AudioPage() { session.registerModule(&module, false); }
  int64_t subWindow() {
    int64_t id = manager.createWindow(plat::String("connectedViewerSubWindow"), Pair{10, 10},
                                      Pair{1280, 720});
    w.announce(id);
    return id;
  }
  DecodedReply call(const char* method, const V& args) {
    return ztw::test::decodeReply(w.engine(0)->call(kCh, method, args).reply);
  }
  plat::String stored() { return session.config().find("AudioVolume")->getValueStr(); }
};

TEST(ZitherAudio, StateToEveryWindowAndMuteFromThePage) {
  AudioPage p;
  // "enabled" is only ever true: at construction, and to each window that
  // announces itself, followed by "muted". Every call reaches every window.
  const Calls enabled = {{"enabled", V(true)}};
  const Calls announced = {{"enabled", V(true)}, {"muted", V(true)}};
  EXPECT_EQ(p.w.received(0, kCh), enabled);
  const int64_t sub = p.subWindow();
  EXPECT_EQ(p.w.received(sub, kCh), announced);
  Calls off = {{"enabled", V(true)}, {"enabled", V(true)}, {"muted", V(true)}};
  EXPECT_EQ(p.w.received(0, kCh), off);
  // A started session tells every window again; a change of audio without
  // any tells nothing.
  p.module.sessionStarted();
  p.module.audioChanged();
  off.insert(off.end(), announced.begin(), announced.end());
  EXPECT_EQ(p.w.received(0, kCh), off);
  Calls subOff = announced;
  subOff.insert(subOff.end(), announced.begin(), announced.end());
  EXPECT_EQ(p.w.received(sub, kCh), subOff);

  // Unmuting from the question is kept at the preference's priority and
  // told to every window.
  EXPECT_EQ(p.call("mute", V(V::List{V(false), V(true)})).kind, DecodedReply::kSuccess);
  EXPECT_STREQ(p.stored().c_str(), "100");
  EXPECT_TRUE(p.session.config().find("AudioVolume")->hasValueAt(plat::kPriorityPreference));
  Calls unmuted = off, subUnmuted = subOff;
  unmuted.push_back({"muted", V(false)});
  subUnmuted.push_back({"muted", V(false)});
  EXPECT_EQ(p.w.received(0, kCh), unmuted);
  EXPECT_EQ(p.w.received(sub, kCh), subUnmuted);

  // Any other shape is the channel's error and changes nothing.
  for (const V& bad : {V(int32_t(0)), V("no"), V(), V(false), V(V::List{V(true)}),
                       V(V::List{V(true), V("yes")}), V(V::List{V(true), V(true), V(true)})}) {
    EXPECT_EQ(p.call("mute", bad).kind, DecodedReply::kError);
    EXPECT_STREQ(p.stored().c_str(), "100");
  }
  EXPECT_EQ(p.w.received(0, kCh), unmuted);

  // The toolbar's mute sets the session's own value and saves the current one.
  EXPECT_EQ(p.call("mute", V(V::List{V(true), V(false)})).kind, DecodedReply::kSuccess);
  EXPECT_STREQ(p.stored().c_str(), "0");
}

TEST(ZitherAudio, AModuleThatWentHearsOfNoLaterWindow) {
  ztw::test::HeadlessWindows w;
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  aud::test::FakeAudioSink sink;
  std::make_unique<entVwr::CModuleZitherAudio>(&session, &sink).reset();
  const int64_t id = ztw::MultiWindowManager::inst().createWindow(
      plat::String("connectedViewerSubWindow"), Pair{10, 10}, Pair{640, 480});
  w.announce(id);
  EXPECT_TRUE(w.received(id, kCh).empty());
}

}  // namespace
