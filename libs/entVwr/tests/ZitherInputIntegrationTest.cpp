#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "cmisc/Toolbar.h"
#include "entVwr/CModuleZitherDesktop.h"
#include "entVwr/CModuleZitherKeyHandler.h"
#include "entVwr/ZitherFeatures.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A keyboard whose records are keysyms already, as a platform's would give.
struct PlainKeyboard : entVwr::SessionKeyboard {
  explicit PlainKeyboard(vwr::CSession* s) : keyboard(s) {}
  std::vector<uint32_t> keysymsOf(const entVwr::KeyRecord& r) override { return {r.keysym}; }
  void send(const entVwr::KeyRecord& r) override { keyboard.keyEvent(r.keysym, r.keycode, r.down); }
  bool holds(uint32_t keycode) const override { return keyboard.held().count(keycode) != 0; }
  void setFocus(bool focus) override { keyboard.setFocus(focus); }
  void setPassThrough(bool v, bool m, bool s) override { passThrough = {v, m, s}; }
  vwr::CKeyboard keyboard;
  std::vector<bool> passThrough;
};

struct KeyHandler : entVwr::CModuleZitherKeyHandlerBase {
  using CModuleZitherKeyHandlerBase::CModuleZitherKeyHandlerBase;
  std::unique_ptr<entVwr::SessionKeyboard> makeKeyboard() override {
    return std::make_unique<PlainKeyboard>(session_);
  }
  PlainKeyboard* plain() const { return static_cast<PlainKeyboard*>(keyboard()); }
  // One key event of one record.
  bool key(uint32_t keysym, bool down) { return handleRecords({{keysym, keysym, 0, down}}); }
};

// A session in headless interface windows whose modules come from the
// application's features, against a 640 x 480 server that notes every key
// and pointer message it gets.
struct InputSession {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CFeatureMgr features;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  std::mutex mutex;
  std::vector<std::string> events;  // server thread

  explicit InputSession(bool connectNow = true) {
    rfbtest::useEnglishTexts();
    entVwr::createZitherInputFeatures(&features);
    features.setAllEnabled(true);
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
    features.registerSession(&session, true);
    server.run([this](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          char line[64];
          if (r.type == 4)
            std::snprintf(line, sizeof line, "key 0x%x %d", r.key, r.down ? 1 : 0);
          else if (r.type == 5)
            std::snprintf(line, sizeof line, "ptr %d,%d %u", r.position.x, r.position.y, r.buttons);
          else
            continue;
          std::lock_guard<std::mutex> lock(mutex);
          events.push_back(line);
        }
      } catch (const plat::Exception&) {
        // The client went away.
      }
    });
    if (connectNow) session.connect();
  }
  ~InputSession() {
    features.registerSession(&session, false);
    session.registerModule(&module, false);
    io::IpResolverMgr::resetInstance();
  }
  DecodedReply call(const char* method, const V& args, int64_t window = 0) {
    return ztw::test::decodeReply(
        w.engine(window)->call(entVwr::CModuleZitherDesktop::kChannel, method, args).reply);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  // Everything the server got up to and including the marker line, which
  // a hover at (7, 7) sends; the list is emptied.
  std::vector<std::string> upToMarker() {
    call("onPointerHover", V(V::List{V(7.0), V(7.0)}));
    std::vector<std::string> got;
    EXPECT_TRUE(vwrtest::runUntil(loop, [&] {
      std::lock_guard<std::mutex> lock(mutex);
      if (events.empty() || events.back() != "ptr 7,7 0") return false;
      got.assign(events.begin(), events.end() - 1);
      events.clear();
      return true;
    }));
    return got;
  }
  bool started() {
    return vwrtest::runUntil(loop, [&] { return module.started == 1; });
  }
  void finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

V list(std::initializer_list<V> values) { return V(V::List(values)); }

TEST(ZitherInput, ButtonsMapAndPositionsAreTruncatedAndHeldToTheDesktop) {
  InputSession t;
  ASSERT_TRUE(t.started());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* method;
    V args;
    const char* sent;  // null: nothing
  } cases[] = {
      {"buttonDown", list({V(int32_t(2)), V(10.7), V(20.2)}), "ptr 10,20 4"},
      {"buttonDown", list({V(int32_t(1)), V(-0.5), V(3.9)}), "ptr 0,3 1"},
      // The middle button: RFB's middle (X11 pastes with it).
      {"buttonDown", list({V(int32_t(4)), V(5.0), V(5.0)}), "ptr 5,5 2"},
      {"buttonDown", list({V(int32_t(3)), V(5.0), V(5.0)}), nullptr},
      {"buttonDown", list({V(int32_t(0)), V(5.0), V(5.0)}), nullptr},
      {"buttonDown", V(V::List{}), nullptr},
      {"buttonReleased", list({V(10.0), V(20.0)}), "ptr 10,20 0"},
      {"onPointerHover", list({V(99.9), V(-0.7)}), "ptr 99,0 0"},
      {"onPointerHover", V(V::List{}), nullptr},
      // Held to the remote desktop, whatever the window computed.
      {"buttonDown", list({V(int32_t(1)), V(5000.5), V(-20.7)}), "ptr 639,0 1"},
      {"buttonReleased", list({V(1e12), V(-1e12)}), "ptr 639,0 0"},
      {"onPointerHover", list({V(nan), V(479.99)}), "ptr 0,479 0"},
      // Elements after those read are ignored.
      {"onPointerHover", list({V(1.0), V(2.0), V("more")}), "ptr 1,2 0"},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    DecodedReply r = t.call(c.method, c.args);
    EXPECT_EQ(r.kind, DecodedReply::kSuccess) << c.method;
    EXPECT_EQ(r.result, V(V::List{})) << c.method;
    if (c.sent) want.push_back(c.sent);
  }
  EXPECT_EQ(t.upToMarker(), want);

  // Wrong kinds and short lists fail before anything is sent.
  struct Bad {
    const char* method;
    V args;
  } bad[] = {
      {"buttonDown", list({V(int64_t(1)), V(5.0), V(5.0)})},
      {"buttonDown", list({V(int32_t(1)), V(int32_t(5)), V(5.0)})},
      {"buttonDown", list({V(int32_t(1))})},
      {"onPointerHover", list({V(5.0)})},
      {"buttonReleased", V(5.0)},
      {"onPointerZoomUpdateEvent", list({V(0.0), V(54.0), V(5.0)})},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(t.call(b.method, b.args).kind, DecodedReply::kError) << b.method;
  EXPECT_EQ(t.upToMarker(), std::vector<std::string>{});
  t.finish();
}

TEST(ZitherInput, WheelPixelsBecomeWholeStepsAndTheRestAddsUp) {
  InputSession t;
  ASSERT_TRUE(t.started());
  auto wheel = [&](double dx, double dy) {
    EXPECT_EQ(t.call("onPointerZoomUpdateEvent", list({V(dx), V(dy), V(30.6), V(40.2)})).kind,
              DecodedReply::kSuccess);
  };
  // One notch of a wheel: one step down, pressed and released at the point.
  wheel(0, -54);
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"ptr 30,40 16", "ptr 30,40 0"}));
  // Smooth scrolling: small moves wait until they make a whole step.
  wheel(0, 20.25);
  wheel(0, 20.25);
  EXPECT_EQ(t.upToMarker(), std::vector<std::string>{});
  wheel(0, 13.5);
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"ptr 30,40 8", "ptr 30,40 0"}));
  // Several notches at once, and sideways.
  wheel(-108, 0);
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"ptr 30,40 64", "ptr 30,40 0", "ptr 30,40 64",
                                                      "ptr 30,40 0"}));
  wheel(54, 0);
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"ptr 30,40 32", "ptr 30,40 0"}));
  EXPECT_EQ(t.call("onPointerZoomUpdateEvent", V(V::List{})).kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.upToMarker(), std::vector<std::string>{});
  t.finish();
}

TEST(ZitherInput, ToolbarKeysNeedAConnectionAndTheirKinds) {
  InputSession t(false);
  // Before the connection exists the argument is not even looked at.
  DecodedReply early = t.call("keyDown", V());
  EXPECT_EQ(early.kind, DecodedReply::kSuccess);
  EXPECT_EQ(early.result, V(V::List{}));
  t.session.connect();
  ASSERT_TRUE(t.started());
  EXPECT_EQ(t.call("keyDown", V()).kind, DecodedReply::kError);
  EXPECT_EQ(t.call("keyDown", list({V(int32_t(65507)), V(int64_t(65507))})).kind,
            DecodedReply::kError);
  EXPECT_EQ(t.call("keyDown", list({V(int32_t(65507)), V(int32_t(65507))}), 0).kind,
            DecodedReply::kSuccess);
  EXPECT_EQ(t.call("keyUp", list({V(int32_t(65507))})).kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.call("keyDown", list({V(int32_t(65027)), V(int32_t(65027))})).kind,
            DecodedReply::kSuccess);
  EXPECT_EQ(t.call("keyUp", list({V(int32_t(65027))})).kind, DecodedReply::kSuccess);
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"key 0xffe3 1", "key 0xffe3 0",
                                                      "key 0xfe03 1", "key 0xfe03 0"}));
  t.finish();
}

TEST(ZitherInput, CloseSessionFromTheWindowClosesIt) {
  InputSession t;
  ASSERT_TRUE(t.started());
  DecodedReply r = t.call("closeSession", V(int32_t(5)));
  EXPECT_EQ(r.kind, DecodedReply::kSuccess);
  EXPECT_TRUE(r.result.isNull());
  EXPECT_TRUE(vwrtest::runUntil(t.loop, [&] { return t.owner.ended == 1; }));
  vwrtest::settle(t.loop);
  EXPECT_TRUE(t.server.wait()) << t.server.error();
}

TEST(ZitherInput, FeaturesMakeOneModuleEachPerSessionWhileEnabled) {
  InputSession t;
  auto* desktop = dynamic_cast<vwr::CFeature*>(t.features.findFeature("ZitherDesktop"));
  ASSERT_NE(desktop, nullptr);
  for (const char* name : {"ZitherDesktop", "ZitherSendCad", "ZitherBumpScrollSpeed"}) {
    auto* f = dynamic_cast<vwr::CFeature*>(t.features.findFeature(name));
    ASSERT_NE(f, nullptr) << name;
    EXPECT_NE(f->findModule(&t.session), nullptr) << name;
  }
  ASSERT_TRUE(t.started());
  desktop->setEnabled(false);
  EXPECT_EQ(desktop->findModule(&t.session), nullptr);
  // Its channel has gone with it.
  EXPECT_EQ(t.call("onPointerHover", list({V(3.0), V(3.0)})).kind, DecodedReply::kNotHandled);
  desktop->setEnabled(true);
  EXPECT_NE(desktop->findModule(&t.session), nullptr);
  EXPECT_EQ(t.upToMarker(), std::vector<std::string>{});
  t.finish();
}

// The key handler with a keyboard that needs no toolkit.
struct KeySession : InputSession {
  KeyHandler handler{&session};
  KeySession() { session.registerModule(&handler, true); }
  ~KeySession() { session.registerModule(&handler, false); }
  void handling(bool on) {
    auto r = ztw::test::decodeReply(w.engine(0)
                                        ->call(entVwr::CModuleZitherKeyHandler::kChannel,
                                               on ? "startHandlingKeys" : "stopHandlingKeys", V())
                                        .reply);
    EXPECT_EQ(r.kind, DecodedReply::kSuccess);
  }
  void subWindow() {
    ASSERT_EQ(w.manager.createWindow(plat::String("connectedViewerSubWindow"), ztw::Pair{0, 0},
                                     ztw::Pair{320, 200}),
              1);
    w.announce(1);
  }
  std::vector<std::string> shortcuts() {
    std::vector<std::string> names;
    for (const auto& c : w.received(0, entVwr::KeyboardShortcutTable::kChannel))
      names.push_back(c.first);
    return names;
  }
};

TEST(ZitherKeys, KeysGoToTheServerOnlyWhileTheInterfaceAsks) {
  KeySession t;
  // Before the session starts nothing is taken from the interface.
  EXPECT_FALSE(t.handler.key('a', true));
  ASSERT_TRUE(t.started());
  EXPECT_EQ(t.handler.plain()->passThrough, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(t.handler.key('a', true));
  EXPECT_FALSE(t.handler.key('a', false));
  t.handling(true);
  EXPECT_TRUE(t.handler.key('b', true));
  EXPECT_TRUE(t.handler.key('b', false));
  // Consumed even when the event gives no record.
  EXPECT_TRUE(t.handler.handleRecords({}));
  t.handling(false);
  EXPECT_FALSE(t.handler.key('c', true));
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"key 0x62 1", "key 0x62 0"}));
  t.finish();
}

TEST(ZitherKeys, ShortcutsAreCaughtWhetherOrNotTheInterfaceAsksForKeys) {
  KeySession t;
  ASSERT_TRUE(t.started());
  // Two monitors: Control+Tab has a next one to show.
  t.session.setMonitors({{rfb::Rect(0, 0, 320, 480), "a"}, {rfb::Rect(320, 0, 640, 480), "b"}});
  t.subWindow();
  const uint32_t F8 = 0xFFC5, ControlL = 0xFFE3, ControlR = 0xFFE4, Tab = 0xFF09;
  for (bool handling : {false, true}) {
    SCOPED_TRACE(handling);
    t.handling(handling);
    t.w.clearSent();
    EXPECT_EQ(t.handler.key(F8, true), handling);  // held back, or the interface's
    EXPECT_TRUE(t.handler.key('c', true));
    EXPECT_TRUE(t.handler.key('c', false));         // its press was no key for anyone
    EXPECT_TRUE(t.handler.key('i', true));          // still held: another action
    EXPECT_EQ(t.handler.key('C', true), handling);  // upper case matches nothing
    EXPECT_EQ(t.handler.key(F8, false), handling);
    EXPECT_EQ(t.handler.key('a', true), handling);  // F8 went up first
    EXPECT_EQ(t.handler.key(ControlR, true), handling);
    EXPECT_TRUE(t.handler.key(Tab, true));
    EXPECT_TRUE(t.handler.key(Tab, false));
    EXPECT_EQ(t.handler.key(ControlR, false), handling);
    EXPECT_EQ(t.handler.key(ControlL, true), handling);
    EXPECT_TRUE(t.handler.key(Tab, true));
    EXPECT_EQ(t.handler.key(ControlL, false), handling);
    EXPECT_EQ(t.shortcuts(),
              (std::vector<std::string>{"disconnect", "session_info", "select_next_monitor",
                                        "select_next_monitor"}));
    // Every session window hears them.
    EXPECT_EQ(t.w.received(1, entVwr::KeyboardShortcutTable::kChannel).size(), 4u);
  }
  // F8 served the shortcuts: the server never heard of it. Control is the
  // server's own modifier as well.
  EXPECT_EQ(t.upToMarker(),
            (std::vector<std::string>{"key 0x43 1", "key 0x61 1", "key 0xffe4 1", "key 0xffe4 0",
                                      "key 0xffe3 1", "key 0xffe3 0"}));
  t.finish();
}

TEST(ZitherKeys, F8IsHeldBackUntilTheNextKeySaysWhoseItIs) {
  KeySession t;
  ASSERT_TRUE(t.started());
  t.handling(true);
  const uint32_t F8 = 0xFFC5;
  struct Key {
    uint32_t keysym;
    bool down;
  };
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<std::string> sent;
    std::vector<std::string> shortcuts;
  } cases[] = {
      {"a chord", {{F8, true}, {'x', true}, {'x', false}, {F8, false}}, {}, {"maximise"}},
      {"a held key repeats",
       {{F8, true}, {F8, true}, {F8, true}, {'x', true}, {'x', false}, {F8, false}},
       {},
       {"maximise"}},
      {"F8 twice is one F8",
       {{F8, true}, {F8, false}, {F8, true}, {F8, false}},
       {"key 0xffc5 1", "key 0xffc5 0"},
       {}},
      {"F8 held with a key that is no shortcut",
       {{F8, true}, {'q', true}, {'q', false}, {F8, false}},
       {"key 0xffc5 1", "key 0x71 1", "key 0x71 0", "key 0xffc5 0"},
       {}},
      {"F8 alone, then another key",
       {{F8, true}, {F8, false}, {'q', true}, {'q', false}},
       {"key 0xffc5 1", "key 0xffc5 0", "key 0x71 1", "key 0x71 0"},
       {}},
      // This viewer has no chat: nothing to do, and nothing sent.
      {"a chord with nothing to do", {{F8, true}, {'a', true}, {'a', false}, {F8, false}}, {}, {}},
      {"after a chord, other keys alone",
       {{F8, true}, {'x', true}, {'x', false}, {'q', true}, {'q', false}, {F8, false}},
       {"key 0x71 1", "key 0x71 0"},
       {"maximise"}},
      // The second F8 of two is the server's, and no prefix.
      {"F8 sent, then a letter",
       {{F8, true}, {F8, false}, {F8, true}, {'x', true}, {'x', false}, {F8, false}},
       {"key 0xffc5 1", "key 0x78 1", "key 0x78 0", "key 0xffc5 0"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.w.clearSent();
    for (const Key& k : c.keys) EXPECT_TRUE(t.handler.key(k.keysym, k.down));
    EXPECT_EQ(t.upToMarker(), c.sent);
    EXPECT_EQ(t.shortcuts(), c.shortcuts);
  }
  t.finish();
}

// The session's F8 menu is reached by the mnemonic letters the table leaves
// free: F8 held and "o" runs "Pr&operties...", and neither key reaches the
// server; a disabled item's letter is an ordinary key after F8.
TEST(ZitherKeys, F8AndAnItemsMnemonicRunsTheF8MenusItem) {
  KeySession t;
  ASSERT_TRUE(t.started());
  t.handling(true);
  struct Chosen : ui::Menu::ActionCallback {
    void menuItemChosen(ui::Menu::Item* item) override { texts.push_back(item->text()); }
    std::vector<std::string> texts;
  } chosen;
  cmisc::F8Menu menu(&t.session);
  menu.section().addItem(0, "Pr&operties...", nullptr, &chosen, 0);
  ui::Menu::Item* later = menu.section().addItem(1, "&Quit", nullptr, &chosen, 0);
  menu.item(later)->setEnabled(false);
  const uint32_t F8 = 0xFFC5;
  for (auto [keysym, down] : {std::pair<uint32_t, bool>{F8, true},
                              {'o', true},
                              {'o', false},
                              {'i', true},
                              {'i', false},
                              {F8, false}})
    EXPECT_TRUE(t.handler.key(keysym, down));
  EXPECT_EQ(chosen.texts, std::vector<std::string>{"Pr&operties..."});
  EXPECT_EQ(t.shortcuts(), std::vector<std::string>{"session_info"}) << "the table comes first";
  EXPECT_EQ(t.upToMarker(), std::vector<std::string>{});
  // Without F8 the letter is typed; with it, a disabled item's letter too.
  t.w.clearSent();
  for (auto [keysym, down] : {std::pair<uint32_t, bool>{'o', true},
                              {'o', false},
                              {F8, true},
                              {'q', true},
                              {'q', false},
                              {F8, false}})
    EXPECT_TRUE(t.handler.key(keysym, down));
  EXPECT_EQ(chosen.texts.size(), 1u);
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"key 0x6f 1", "key 0x6f 0", "key 0xffc5 1",
                                                      "key 0x71 1", "key 0x71 0", "key 0xffc5 0"}));
  t.finish();
}

TEST(ZitherKeys, ControlTabWithNothingToDoIsTheServers) {
  KeySession t;
  ASSERT_TRUE(t.started());
  t.handling(true);
  const uint32_t ControlL = 0xFFE3, Tab = 0xFF09;
  // One monitor: no next one, so Control+Tab is the server's.
  EXPECT_TRUE(t.handler.key(ControlL, true));
  EXPECT_TRUE(t.handler.key(Tab, true));
  EXPECT_TRUE(t.handler.key(Tab, false));
  EXPECT_TRUE(t.handler.key(ControlL, false));
  EXPECT_EQ(t.shortcuts(), std::vector<std::string>{});
  EXPECT_EQ(t.upToMarker(), (std::vector<std::string>{"key 0xffe3 1", "key 0xff09 1",
                                                      "key 0xff09 0", "key 0xffe3 0"}));
  t.finish();
}

TEST(ZitherKeys, AnF8SentToTheServerGoesUpThereAfterTheFocusWent) {
  KeySession t;
  ASSERT_TRUE(t.started());
  t.handling(true);
  const uint32_t F8 = 0xFFC5;
  EXPECT_TRUE(t.handler.key(F8, true));
  EXPECT_TRUE(t.handler.key('q', true));  // no shortcut: F8 was the server's
  t.handling(false);
  EXPECT_FALSE(t.handler.key('q', false));
  // The interface has the releases too; the server gets them all the same.
  EXPECT_FALSE(t.handler.key(F8, false));
  EXPECT_FALSE(t.handler.key(F8, false));  // once only: nothing is held any more
  EXPECT_EQ(t.upToMarker(),
            (std::vector<std::string>{"key 0xffc5 1", "key 0x71 1", "key 0x71 0", "key 0xffc5 0"}));
  // A chord's keys, the interface taking the keys in between: nothing.
  t.handling(true);
  EXPECT_TRUE(t.handler.key(F8, true));
  EXPECT_TRUE(t.handler.key('i', true));  // "session_info": its dialog takes the keys
  t.handling(false);
  EXPECT_TRUE(t.handler.key('i', false));
  EXPECT_FALSE(t.handler.key(F8, false));
  EXPECT_EQ(t.shortcuts(), std::vector<std::string>{"session_info"});
  EXPECT_EQ(t.upToMarker(), std::vector<std::string>{});
  t.finish();
}

TEST(ZitherKeys, AFocusChangeForgetsThePrefixAndReleasesHeldKeys) {
  KeySession t;
  ASSERT_TRUE(t.started());
  t.subWindow();
  t.handling(true);
  EXPECT_TRUE(t.handler.key(0xFFC5, true));
  EXPECT_TRUE(t.handler.key('x', true));  // F8 x: "maximise"
  EXPECT_TRUE(t.handler.key('q', true));
  t.w.manager.focusWindow(1);
  // The prefix was forgotten: "c" is typed, not "disconnect".
  EXPECT_TRUE(t.handler.key('c', true));
  EXPECT_EQ(t.shortcuts(), std::vector<std::string>{"maximise"});
  t.w.manager.blurWindow(1);
  std::vector<std::string> got = t.upToMarker();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "key 0x71 1");
  EXPECT_EQ(got[1], "key 0x63 1");
  // The window lost the focus: what was held went up.
  std::vector<std::string> released(got.begin() + 2, got.end());
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<std::string>{"key 0x63 0", "key 0x71 0"}));
  t.finish();
}

TEST(ZitherKeys, PassThroughFollowsTheSessionSettings) {
  KeySession t;
  ASSERT_TRUE(t.started());
  struct Case {
    const char *send, *volume, *media, *special;
    std::vector<bool> want;
  } cases[] = {
      {"1", "1", "0", "0", {true, false, false}},
      {"1", "0", "1", "1", {false, true, true}},
      {"0", "1", "1", "1", {false, false, false}},
  };
  for (const Case& c : cases) {
    t.session.config().set("SendKeyEvents", c.send, 10);
    t.session.config().set("SendVolumeKeys", c.volume, 10);
    t.session.config().set("SendMediaKeys", c.media, 10);
    t.session.config().set("SendSpecialKeys", c.special, 10);
    t.handler.settingsChanged();
    EXPECT_EQ(t.handler.plain()->passThrough, c.want) << c.send << c.volume << c.media;
  }
  t.finish();
}

}  // namespace
