#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "LogCapture.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "cmisc/CSessionInfo.h"
#include "cmisc/ClipboardKeystrokes.h"
#include "cmisc/PasswdKeystrokes.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "vwr/CKeyboard.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

struct TextClipboard : vwr::Clipboard {
  std::optional<std::string> text() override { return value; }
  void setText(const std::string& t) override { value = t; }
  std::optional<std::string> value;
};

// A session connected to a server that keeps every input message until
// the connection ends; each step's events are checked in order at the end.
struct InputSession {
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  TextClipboard clipboard;
  std::vector<std::string> events;  // "key 0x61 1", "pointer 10,20 1", "cut text"

  // extra: what the server sends after the handshake.
  explicit InputSession(std::function<void(Peer&)> extra = nullptr) {
    rfbtest::useEnglishTexts();
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
    session.desktop().setClipboard(&clipboard);
    server.run([this, extra](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      if (extra) extra(peer);
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          char line[64];
          if (r.type == 4)
            std::snprintf(line, sizeof line, "key 0x%x %d", r.key, r.down ? 1 : 0);
          else if (r.type == 5)
            std::snprintf(line, sizeof line, "pointer %d,%d %u", r.position.x, r.position.y,
                          r.buttons);
          else if (r.type == 6)
            std::snprintf(line, sizeof line, "cut %s", r.text.c_str());
          else
            continue;
          events.push_back(line);
        }
      } catch (const plat::Exception&) {
        // The client went away.
      }
    });
    session.connect();
    EXPECT_TRUE(vwrtest::runUntil(loop, [this] { return module.started == 1; }));
  }
  ~InputSession() {
    session.registerModule(&module, false);
    io::IpResolverMgr::resetInstance();
  }
  // Closes the session; the events the server saw.
  std::vector<std::string> finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
    return events;
  }
};

std::vector<std::string> keys(std::initializer_list<std::pair<uint32_t, int>> list) {
  std::vector<std::string> out;
  for (auto [k, d] : list) {
    char line[32];
    std::snprintf(line, sizeof line, "key 0x%x %d", k, d);
    out.push_back(line);
  }
  return out;
}

// n presses and releases of a wheel button at (5, 5).
std::vector<std::string> wheelSteps(uint32_t button, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    out.push_back("pointer 5,5 " + std::to_string(button));
    out.push_back("pointer 5,5 0");
  }
  return out;
}

TEST(SessionInput, PointerAndWheelReachTheServer) {
  InputSession t;
  t.session.pointerEvent(rfb::Point(10, 20), 1, false);
  t.session.pointerEvent(rfb::Point(11, 21), 0, false);
  // Pan deltas: whole steps become press and release pairs, fractions stay.
  // Deltas too large to step through one by one send the most steps a call
  // may; one that is not a number sends nothing and clears its axis.
  const float inf = std::numeric_limits<float>::infinity();
  const int most = vwr::CSession::kMaxWheelSteps;
  struct Case {
    float dx, dy;
    std::vector<std::string> want;
    float restX, restY;
  };
  const Case cases[] = {
      {0, 2.5f, wheelSteps(16, 2), 0, 0.5f},
      {0, -1.0f, {}, 0, -0.5f},
      {0, -0.75f, wheelSteps(8, 1), 0, -0.25f},
      {1.25f, 0, wheelSteps(64, 1), 0.25f, -0.25f},
      {-1.5f, 0, wheelSteps(32, 1), -0.25f, -0.25f},
      {0, 1e30f, wheelSteps(16, most), -0.25f, 0},
      {0, 1000.5f, wheelSteps(16, most), -0.25f, 0.5f},
      {-inf, 0, wheelSteps(32, most), 0, 0.5f},
      {std::nanf(""), 1.0f, wheelSteps(16, 1), 0, 0.5f},
      {0.5f, -3e38f, wheelSteps(8, most), 0.5f, 0},
      {0.75f, 0.25f, wheelSteps(64, 1), 0.25f, 0.25f},
  };
  float rest[2] = {0, 0};
  std::vector<std::string> want = {"pointer 10,20 1", "pointer 11,21 0"};
  for (const Case& c : cases) {
    t.session.scrollWheel(rest, rfb::Point(5, 5), c.dx, c.dy);
    EXPECT_FLOAT_EQ(rest[0], c.restX) << c.dx << "," << c.dy;
    EXPECT_FLOAT_EQ(rest[1], c.restY) << c.dx << "," << c.dy;
    want.insert(want.end(), c.want.begin(), c.want.end());
  }
  EXPECT_EQ(t.session.pointerPosition(), rfb::Point(5, 5));
  EXPECT_EQ(t.finish(), want);
}

// View-only switches drop the events in the session; nothing reaches the
// server until they are on again.
TEST(SessionInput, ViewOnlyDropsEvents) {
  InputSession t;
  t.session.config().set("SendPointerEvents", "0", 30);
  t.session.config().set("SendKeyEvents", "0", 30);
  t.session.config().set("ClientCutText", "0", 30);
  t.session.pointerEvent(rfb::Point(1, 1), 1, false);
  t.session.keyEvent(0x61, true);
  t.session.clientCutText(3, "abc");
  t.session.config().set("SendPointerEvents", "1", 30);
  t.session.config().set("SendKeyEvents", "1", 30);
  t.session.config().set("ClientCutText", "1", 30);
  t.session.pointerEvent(rfb::Point(2, 2), 0, false);
  t.session.clientCutText(3, "xyz");
  EXPECT_EQ(t.finish(), (std::vector<std::string>{"pointer 2,2 0", "cut xyz"}));
}

// A key code that gives another keysym before its release releases the
// first; losing focus and closing leave no key down on the server.
TEST(SessionInput, KeysArePairedWithTheirReleases) {
  InputSession t;
  vwr::CKeyboard keyboard(&t.session);
  keyboard.setFocus(true);
  keyboard.keyEvent(0x61, 38, true);
  keyboard.keyEvent(0x62, 38, true);
  keyboard.keyEvent(0x41, 38, false);  // the release of what the press sent
  keyboard.keyEvent(0x63, 54, true);
  keyboard.setFocus(false);
  EXPECT_TRUE(keyboard.held().empty());
  t.session.sendCtrlAltDel();
  t.session.keyEvent(0x78, true);  // still down when the viewer closes
  std::vector<std::string> want = keys({{0x61, 1},
                                        {0x61, 0},
                                        {0x62, 1},
                                        {0x62, 0},
                                        {0x63, 1},
                                        {0x63, 0},
                                        {0xffe3, 1},
                                        {0xffe9, 1},
                                        {0xffff, 1},
                                        {0xffff, 0},
                                        {0xffe9, 0},
                                        {0xffe3, 0},
                                        {0x78, 1},
                                        {0x78, 0}});
  EXPECT_EQ(t.finish(), want);
}

// What the keys typed spells stays out of the log; a named key keeps its
// keysym and key code there.
TEST(SessionInput, TypedCharactersAreNotLogged) {
  plat::test::LogCapture log("CKeyboard", 1000);
  InputSession t;
  vwr::CKeyboard keyboard(&t.session);
  keyboard.setFocus(true);
  keyboard.keyEvent(0x73, 39, true);  // s
  keyboard.keyEvent(0x53, 39, true);  // S on the same key: s is released first
  keyboard.keyEvent(0x53, 39, false);
  keyboard.keyEvent(0x10020ac, 26, true);  // a Unicode keysym (the euro sign)
  keyboard.keyEvent(0x10020ac, 26, false);
  keyboard.keyEvent(0xffc2, 71, true);  // F5
  keyboard.keyEvent(0xffc2, 71, false);
  keyboard.setFocus(false);
  EXPECT_EQ(t.finish(), keys({{0x73, 1},
                              {0x73, 0},
                              {0x53, 1},
                              {0x53, 0},
                              {0x10020ac, 1},
                              {0x10020ac, 0},
                              {0xffc2, 1},
                              {0xffc2, 0}}));
  std::vector<std::string> keyLines;
  for (const std::string& text : log.textsFrom("CKeyboard"))
    if (text.rfind("keysym", 0) == 0) keyLines.push_back(text);
  EXPECT_EQ(keyLines, (std::vector<std::string>{
                          "keysym of a character down 1",
                          "keysym of a character release",
                          "keysym of a character down 1",
                          "keysym of a character down 0",
                          "keysym of a character down 1",
                          "keysym of a character down 0",
                          "keysym 0xffc2 keycode 0x47 down 1",
                          "keysym 0xffc2 keycode 0x47 down 0",
                      }));
}

// Keys pressed (one repeated by the keyboard) before key events were
// switched off: closing forgets them without sending anything.
TEST(SessionInput, ClosingWithKeysDownWhileKeyEventsAreOff) {
  InputSession t;
  t.session.keyEvent(0x61, true);
  t.session.keyEvent(0x61, true);
  t.session.keyEvent(0x62, true);
  t.session.keyEvent(0x62, false);
  t.session.config().set("SendKeyEvents", "0", 30);
  EXPECT_EQ(t.finish(), keys({{0x61, 1}, {0x61, 1}, {0x62, 1}, {0x62, 0}}));
}

// A key repeated while held is released once, by its own release; closing
// then has nothing left to release.
TEST(SessionInput, ARepeatedKeyIsReleasedOnce) {
  InputSession t;
  t.session.keyEvent(0x61, true);
  t.session.keyEvent(0x61, true);
  t.session.keyEvent(0x61, false);
  t.session.keyEvent(0x62, true);
  t.session.keyEvent(0x62, true);
  EXPECT_EQ(t.finish(), keys({{0x61, 1}, {0x61, 1}, {0x61, 0}, {0x62, 1}, {0x62, 1}, {0x62, 0}}));
}

TEST(SessionInput, ClipboardTyping) {
  InputSession t;
  t.session.config().set("ClipboardKeystrokesEnable", "1", 30);
  cmisc::ClipboardKeystrokes typing(&t.session);
  EXPECT_TRUE(typing.isEnabled());
  typing.send();  // no text: nothing
  t.clipboard.value = "ab\n";
  typing.send();
  t.clipboard.value = std::string(129, 'z');  // over the limit of 128: nothing
  typing.send();
  t.clipboard.value = std::string(128, 'z');
  typing.send();
  std::vector<std::string> want =
      keys({{0x61, 1}, {0x61, 0}, {0x62, 1}, {0x62, 0}, {0xff0d, 1}, {0xff0d, 0}});
  for (int i = 0; i < 128; i++) {
    std::vector<std::string> z = keys({{0x7a, 1}, {0x7a, 0}});
    want.insert(want.end(), z.begin(), z.end());
  }
  EXPECT_EQ(t.finish(), want);
}

// Logon-desktop-only typing follows the server's logon desktop state.
TEST(SessionInput, LogonDesktopMessageEnablesTyping) {
  InputSession t([](Peer& peer) {
    peer.enableExtension("LogonDesktop", true);
    peer.extensionMsg("LogonDesktop", {1});
  });
  cmisc::ClipboardKeystrokes typing(&t.session);  // enabled on the logon desktop only
  ASSERT_TRUE(vwrtest::runUntil(t.loop, [&] { return t.session.inLogonDesktop(); }));
  EXPECT_TRUE(typing.isEnabled());
  t.finish();
}

// Server clipboard text reaches the local clipboard unless ServerCutText
// is off.
TEST(SessionInput, ServerClipboardText) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    InputSession t([](Peer& peer) {
      // Once the test has set the switch and says so with a key.
      while (peer.readClientMessage().type != 4) {
      }
      peer.serverCutText("from server");
      peer.bell();
    });
    t.session.config().set("ServerCutText", on ? "1" : "0", 30);
    t.session.keyEvent(0x20, true);
    // The bell after the text marks that the text was handled.
    ASSERT_TRUE(vwrtest::runUntil(t.loop, [&] { return t.session.bells() == 1; }));
    EXPECT_EQ(t.clipboard.value.value_or("<none>"), on ? "from server" : "<none>");
    t.finish();
  }
}

TEST(SessionInput, TypingEnabledOnlyOnTheLogonDesktop) {
  vwrtest::Owner owner;
  vwr::CSession session(&owner, record());
  cmisc::ClipboardKeystrokes clip(&session);
  cmisc::PasswdKeystrokes passwd(&session);
  session.config().set("PasswordKeystrokesTime", "0", 30);
  EXPECT_FALSE(clip.isEnabled());  // default 2, not on the logon desktop
  EXPECT_FALSE(passwd.isEnabled());
  session.config().set("ClipboardKeystrokesEnable", "0", 30);
  session.config().set("PasswordKeystrokesEnable", "1", 30);
  EXPECT_FALSE(clip.isEnabled());
  EXPECT_TRUE(passwd.isEnabled());
}

TEST(SessionInput, PasswordTyping) {
  InputSession t;
  t.session.config().set("PasswordKeystrokesEnable", "1", 30);
  cmisc::PasswdKeystrokes typing(&t.session);
  EXPECT_FALSE(typing.mayStart());  // no password
  t.session.setPassword("p\tw");
  EXPECT_TRUE(typing.mayStart());
  // The window is closed until the timer runs.
  EXPECT_FALSE(typing.isEnabled());
  typing.startTimer();
  EXPECT_TRUE(typing.isEnabled());
  typing.send();  // a control character: nothing at all
  t.session.setPassword("pw");
  typing.send();
  EXPECT_EQ(t.finish(), keys({{0x70, 1}, {0x70, 0}, {0x77, 1}, {0x77, 0}}));
}

// The thirteen rows in their order, with the values a connected session
// knows; the rest hidden.
TEST(SessionInfo, RowsOfAConnectedSession) {
  InputSession t;
  std::vector<cmisc::SessionInfoRow> rows = cmisc::sessionInfo(t.session);
  ASSERT_EQ(rows.size(), 13u);
  auto value = [&](size_t i) { return rows[i].value.value_or("<hidden>"); };
  EXPECT_EQ(value(0), "scripted");
  EXPECT_EQ(value(1), "127.0.0.1");
  EXPECT_EQ(value(2), "640 x 480");
  EXPECT_NE(value(3), "<hidden>");
  EXPECT_EQ(value(5), "<hidden>");  // audio format
  EXPECT_NE(value(6), "<hidden>");  // the first encoding asked for
  EXPECT_EQ(value(8), "<hidden>");  // too little seen for a line speed
  EXPECT_EQ(value(9), "4.1");
  EXPECT_EQ(value(10), "None (no encryption)");
  for (const cmisc::SessionInfoRow& r : rows) EXPECT_FALSE(r.label.empty());
  t.finish();
}

}  // namespace
