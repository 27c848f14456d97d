// qtmconnect asks, in its session window, about a server's security and for
// its password, against the scripted RFB server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RA4PasswordServer.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"
#include "rfb/PixelFormat.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

const uint8_t kChallenge[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};

// What a server saw of the keyboard, shared with its thread.
struct KeysSeen {
  std::mutex lock;
  std::vector<uint32_t> keys;  // keysym | 0x80000000 when down

  std::vector<uint32_t> copy() {
    std::lock_guard<std::mutex> g(lock);
    return keys;
  }
};

// 3.8 with the DES challenge; opened: the right password arrived. With
// seen, every key the viewer sends afterwards is kept there.
void serveDes(Peer& peer, std::atomic<bool>& opened, const char* password = "secret",
              KeysSeen* seen = nullptr) {
  try {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    if (peer.offerTypes({2}) != 2) throw plat::Exception("wrong type chosen");
    if (!peer.passwordChallenge(password, kChallenge)) {
      peer.securityResult(1, "Password refused by the server");
      vwrtest::readUntilClosed(peer);
      return;
    }
    opened = true;
    peer.securityResult(0);
    peer.startFraming();
    peer.readClientInit();
    peer.serverInit(320, 200, rfb::PixelFormat::rgb888(), "scripted");
    if (!seen) {
      vwrtest::readUntilClosed(peer);
      return;
    }
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type != 4) continue;
      std::lock_guard<std::mutex> g(seen->lock);
      seen->keys.push_back(r.key | (r.down ? 0x80000000u : 0));
    }
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

// Waits until the page lists the keyed control; a page that stops answering
// ends the wait at the limit too.
bool waitForControl(uitest::AppRun& app, const std::string& key, int limitMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

void screenshot(uitest::AppRun& app, const uitest::XServer& x, const char* name) {
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  // The window grows to the dialogs' size first, then the page draws again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // A size change of its own makes the web view draw at the new size.
  for (const char* size : {" 1270 710", " 1280 720"}) {
    uitest::xdotool(x, "windowsize " + std::to_string(window) + size);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                    std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
}

TEST(SessionPrompts, PasswordTypedInTheWindowReachesTheServer) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  std::atomic<bool> opened{false};
  server.run([&](Peer& peer) { serveDes(peer, opened); });
  uitest::AppRun app(x,
                     {true, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(waitForControl(app, "authScreenPasswordInputFieldTextField")) << app.log();
  EXPECT_EQ(app.linkCommand("state authScreenUserNameInputFieldTextField").rfind("shown 0", 0), 0u);
  screenshot(app, x, "session-prompt-password");
  // Typed once the field has the keyboard; Return once it holds it all.
  ASSERT_TRUE(uitest::typeInto(app, x, "authScreenPasswordInputFieldTextField", "secret"))
      << app.log();
  std::string state;
  for (int i = 0; i < 50; i++) {
    state = app.linkCommand("state authScreenContinueButton");
    if (state.find("enabled 1") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(state.find("enabled 1"), std::string::npos) << state << app.log();
  EXPECT_TRUE(uitest::xdotool(x, "key Return"));
  for (int i = 0; i < 300 && !opened; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(opened) << app.log();
  const std::string log = app.log();
  EXPECT_EQ(log.find("secret"), std::string::npos) << "the password reached the log";
  app.stop();
  server.wait();
}

// The password typed into the prompt is the one the toolbar's menu types
// into the remote desktop.
TEST(SessionPrompts, ThePasswordTypedInThePromptIsTypedAgainFromTheToolbar) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  std::atomic<bool> opened{false};
  KeysSeen seen;
  server.run([&](Peer& peer) { serveDes(peer, opened, "s3cret", &seen); });
  // Typing is offered on every desktop, not only the logon one.
  uitest::AppRun app(x, {true,
                         {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0",
                          "PasswordKeystrokesEnable=1"}});
  ASSERT_TRUE(waitForControl(app, "authScreenPasswordInputFieldTextField")) << app.log();
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField s3cret"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "toolbarMenuButton")) << app.log();
  EXPECT_TRUE(opened);
  EXPECT_EQ(app.linkCommand("click toolbarMenuButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "toolbarMenu_sendPasswdKeystrokes", 10000))
      << "the menu does not offer to type the password\n"
      << app.log();
  const size_t before = seen.copy().size();
  EXPECT_EQ(app.linkCommand("click toolbarMenu_sendPasswdKeystrokes"), "1\n\n");
  std::vector<uint32_t> want;
  for (char c : std::string("s3cret")) {
    want.push_back(uint32_t(c) | 0x80000000u);
    want.push_back(uint32_t(c));
  }
  std::vector<uint32_t> typed;
  for (int i = 0; i < 100 && typed != want; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint32_t> all = seen.copy();
    typed.assign(all.begin() + std::min(before, all.size()), all.end());
  }
  EXPECT_EQ(typed, want);
  const std::string log = app.log();
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the password reached the log";
  app.stop();
  server.wait();
}

TEST(SessionPrompts, UnencryptedServerIsRefusedFromItsWarning) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  std::atomic<bool> opened{false};
  server.run([&](Peer& peer) { serveDes(peer, opened); });
  uitest::AppRun app(x, {true, {"127.0.0.1::" + std::to_string(server.port())}});
  ASSERT_TRUE(waitForControl(app, "rejectDialog")) << app.log();
  screenshot(app, x, "session-prompt-unencrypted");
  // The process may end before it answers the click.
  app.linkCommand("click authScreenCloseButton");
  ASSERT_TRUE(app.waitForLog("Authentication cancelled", 30000)) << app.log();
  EXPECT_FALSE(opened);
  // The user's own refusal needs no explanation: the process ends.
  int status = app.waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  server.wait();
}

// Refused, the password is asked for again with the server's reason; Cancel
// there ends the process quietly.
TEST(SessionPrompts, AWrongPasswordIsAskedForAgainWithTheServersReason) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  std::atomic<bool> opened{false};
  server.run([&](Peer& peer) { serveDes(peer, opened); });
  uitest::AppRun app(x,
                     {true, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(waitForControl(app, "authScreenPasswordInputFieldTextField")) << app.log();
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField guess"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  server.wait();
  server.run([&](Peer& peer) { serveDes(peer, opened); });
  ASSERT_TRUE(waitForControl(app, "authScreenFailure")) << app.log();
  std::string text = app.linkCommand("state authScreenFailure");
  EXPECT_NE(text.find("Password refused by the server"), std::string::npos) << text;
  EXPECT_EQ(app.linkCommand("state msgBoxDialog").rfind("shown 0", 0), 0u);
  app.linkCommand("click authScreenCloseButton");
  int status = app.waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  EXPECT_FALSE(opened);
  server.wait();
}

// Runs the RA4 server's script for the next viewer; one that goes away
// early ends it.
void serveRa4(ScriptedRfbServer& server, rfbsectest::RA4PasswordServer& ra4) {
  server.run([&ra4](Peer& peer) {
    try {
      ra4.serve(peer);
    } catch (const plat::Exception&) {
      // The viewer went away.
    }
  });
}

// Version 5.0 with an RA4 suite: the server presents an identity, so the
// viewer asks about it before the password. A small viewer key keeps its
// first-run key generation short.
std::vector<std::string> ra4Args(const ScriptedRfbServer& server,
                                 std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"127.0.0.1::" + std::to_string(server.port()),
                                   "RsaModulusBits=1024"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SessionPrompts, ANewIdentityIsAcceptedThenUserAndPasswordReachTheServer) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  rfbsectest::RA4PasswordServer ra4;
  serveRa4(server, ra4);
  uitest::AppRun app(x, {true, ra4Args(server)});
  ASSERT_TRUE(waitForControl(app, "identityDialog")) << app.log();
  EXPECT_EQ(app.linkCommand("state catchphraseBlock").rfind("shown 1", 0), 0u);
  EXPECT_EQ(app.linkCommand("state authScreenPasswordInputFieldTextField").rfind("shown 0", 0), 0u);
  screenshot(app, x, "session-prompt-identity-new");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  // Then the method's question, with a user name.
  ASSERT_TRUE(waitForControl(app, "authScreenUserNameInputFieldTextField")) << app.log();
  EXPECT_EQ(app.linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
  EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField pa55-Zq7"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
  for (int i = 0; i < 600 && !ra4.opened; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(ra4.opened) << app.log();
  app.stop();
  server.wait();
  EXPECT_EQ(ra4.credentials, "alice/pa55-Zq7");
  const std::string log = app.log();
  const size_t at = log.find("pa55-Zq7");
  EXPECT_EQ(at, std::string::npos)
      << "the password reached the log: " << log.substr(at > 400 ? at - 400 : 0, 800);
}

// Keys alone, as a user answers: Enter on "Device not recognized" is Next
// step, and the password prompt follows; Enter on a changed identity is no
// yes (the dialog stays), its Escape the way out.
TEST(SessionPrompts, EnterGoesOnPastANewIdentityButNotPastAChangedOne) {
  // A window manager: the window is activated as a user's click does.
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a changed identity" : "a new identity");
    ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
    rfbsectest::RA4PasswordServer ra4;
    serveRa4(server, ra4);
    std::vector<std::string> more;
    if (changed) more.push_back("IdHash=01-02-03-04-05-06-07-08");
    uitest::AppRun app(x, {true, ra4Args(server, more)});
    ASSERT_TRUE(waitForControl(app, "identityDialog")) << app.log();
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(window)));
    ASSERT_TRUE(uitest::waitForFocus(app, "identityDialog"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    if (!changed) {
      EXPECT_TRUE(waitForControl(app, "authScreenUserNameInputFieldTextField"))
          << "waited for Enter to go on to the password prompt\n"
          << app.log();
      app.stop();
      server.wait();
      continue;
    }
    // Enter is no answer here: no prompt follows, the question stays, and
    // Escape cancels.
    EXPECT_FALSE(waitForControl(app, "authScreenUserNameInputFieldTextField", 3000))
        << "Enter went on past a changed identity";
    EXPECT_TRUE(waitForControl(app, "identityDialog", 2000));
    ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
    EXPECT_TRUE(app.waitForLog("Authentication cancelled", 30000)) << app.log();
    app.waitForExit(60000);
    server.wait();
    EXPECT_TRUE(ra4.credentials.empty());
  }
}

TEST(SessionPrompts, AChangedIdentityIsRefusedFromItsDialog) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  rfbsectest::RA4PasswordServer ra4;
  serveRa4(server, ra4);
  // The identity this server was expected to have is another one.
  uitest::AppRun app(
      x, {true, ra4Args(server, {"IdHash=01-02-03-04-05-06-07-08"}), {"GTK_THEME=Adwaita:dark"}});
  ASSERT_TRUE(waitForControl(app, "identityDialog")) << app.log();
  screenshot(app, x, "session-prompt-identity-changed-dark");
  app.linkCommand("click authScreenCloseButton");
  ASSERT_TRUE(app.waitForLog("Authentication cancelled", 30000)) << app.log();
  int status = app.waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  server.wait();
  EXPECT_TRUE(ra4.credentials.empty());
}

// Two connection processes in a row for the same typed address, with one
// profile: the first accepts the server's new identity; the server's key
// changes; the second is asked about a changed identity, not a new one.
TEST(SessionPrompts, AKeyChangedSinceTheLastProcessIsAskedAboutAsChanged) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  // One port for both processes: the same server to the viewer.
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  rfbsectest::RA4PasswordServer first;
  serveRa4(server, first);
  {
    uitest::AppRun app(x, {true, ra4Args(server), {profile.env()}});
    ASSERT_TRUE(waitForControl(app, "identityDialog")) << app.log();
    EXPECT_TRUE(app.waitForLog(": status 1, encryption status 0")) << app.log();
    EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "authScreenUserNameInputFieldTextField")) << app.log();
    EXPECT_EQ(app.linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
    EXPECT_EQ(app.linkCommand("settext authScreenPasswordInputFieldTextField pa55-Zq7"), "1\n\n");
    EXPECT_EQ(app.linkCommand("click authScreenContinueButton"), "1\n\n");
    for (int i = 0; i < 600 && !first.opened; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(first.opened) << app.log();
    app.stop();
  }
  server.wait();
  EXPECT_EQ(first.credentials, "alice/pa55-Zq7");

  rfbsectest::RA4PasswordServer second;
  second.key = 1;
  serveRa4(server, second);
  uitest::AppRun app(x, {true, ra4Args(server), {profile.env()}});
  ASSERT_TRUE(waitForControl(app, "identityDialog")) << app.log();
  EXPECT_TRUE(app.waitForLog(": status 3, encryption status 0")) << app.log();
  EXPECT_EQ(app.log().find(": status 1, encryption status 0"), std::string::npos) << app.log();
  app.linkCommand("click authScreenCloseButton");
  ASSERT_TRUE(app.waitForLog("Authentication cancelled", 30000)) << app.log();
  int status = app.waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  server.wait();
  EXPECT_TRUE(second.credentials.empty());
}

// Every question of the window as the test page shows it, in both themes:
// pictures to look at, and each one draws its dialog.
TEST(SessionPrompts, EveryQuestionInBothThemes) {
  // A managed window draws without being resized first.
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* prompt;
    const char* dialog;
  };
  const Case cases[] = {
      {"new", "identityDialog"},
      {"duplicate", "identityDialog"},
      {"changed", "identityDialog"},
      {"missing", "identityDialog"},
      {"preshared", "identityDialog"},
      {"ard", "rejectDialog"},
      {"unencrypted", "rejectDialog"},
      {"password", "userPasswordAuthDialog"},
      {"password-user", "userPasswordAuthDialog"},
      {"password-refused", "userPasswordAuthDialog"},
  };
  for (const char* theme : {"light", "dark"}) {
    for (const Case& c : cases) {
      const std::string name = std::string("prompt-") + c.prompt + "-" + theme;
      SCOPED_TRACE(name);
      uitest::AppRun app(
          x, {true, {std::string("_TestPage=controls,prompt=") + c.prompt + ",theme=" + theme}});
      ASSERT_TRUE(waitForControl(app, c.dialog)) << app.log();
      unsigned long window = app.waitForWindow();
      ASSERT_NE(window, 0u);
      // Fonts and transitions settle before the picture.
      EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << "the window shows nothing";
      EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                        std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
    }
  }
}

}  // namespace
