// The product's About text in qtmconnect: the main window's About dialog
// (account settings, signed in against the cloud double) shows the text the
// address book sends, and a session's application-menu About item opens the
// native About dialog once, a second choice replacing it. Without an
// account the settings offer About beside their title.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CloudDouble.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using uitesthelp::label;
using uitesthelp::waitShown;

constexpr const char* kToken = "pt-token-ann-7f3e9a";

// "N name" lines of the native "dialogs" answer with that name.
int countDialogs(uitest::AppRun& app, const std::string& name) {
  const std::string all = "\n" + app.linkCommand("native dialogs");
  int n = 0;
  for (size_t at = all.find(" " + name + "\n"); at != std::string::npos;
       at = all.find(" " + name + "\n", at + 1))
    ++n;
  return n;
}

// The number of the last dialog with that name; empty when none.
std::string dialogNumber(uitest::AppRun& app, const std::string& name) {
  const std::string all = "\n" + app.linkCommand("native dialogs");
  const size_t at = all.rfind(" " + name + "\n");
  if (at == std::string::npos) return "";
  const size_t start = all.rfind('\n', at) + 1;
  return all.substr(start, at - start);
}

bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(NativeAbout, TheMainWindowsAboutDialogShowsTheProductsText) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  hosted::test::CloudDouble cloud;
  cloud.start();
  cloud.control(std::string(R"({"op":"auth","partialTokens":{")") + kToken +
                R"(":"ann@example.com"}})");
  uitest::TempDir dir;
  for (const char* theme : {"Light", "Dark"}) {
    SCOPED_TRACE(theme);
    uitest::Profile profile;
    const std::string traffic = dir.path() + "/" + theme + ".traffic";
    uitest::AppOptions o(true, {"-signInToken", std::string("Theme=") + theme},
                         {profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                          "QTM_TEST_CHANNEL_LOG=" + traffic,
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path() + "/no-bus"});
    o.hasInput = true;
    o.input = std::string(kToken) + "\n";
    uitest::AppRun app(x, o);
    ASSERT_TRUE(waitShown(app, "signedInIcon")) << app.log();
    ASSERT_EQ(app.linkCommand("click sideBarSettingsButton"), "1\n\n") << app.log();
    ASSERT_TRUE(waitShown(app, "accountAbout")) << app.log();
    ASSERT_EQ(app.linkCommand("click accountAbout"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "aboutDialog")) << app.log();
    const std::string title = label(app, "aboutTitle");
    EXPECT_EQ(title.rfind("About Tessaly Rezuroz ", 0), 0u) << title;
    EXPECT_GT(title.size(), std::string("About Tessaly Rezuroz ").size()) << "no version";
    // The page got the native text (it shows it as sanitised HTML, which
    // the test link does not read back as a label).
    const std::string pages = uitesthelp::fileText(traffic);
    const size_t html = pages.find("setHtml");
    ASSERT_NE(html, std::string::npos) << "no About text reached the page";
    EXPECT_NE(pages.find("text-align:left", html), std::string::npos);
    EXPECT_NE(pages.find("All rights reserved.", html), std::string::npos);
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0);
    const std::string shade = std::string(theme) == "Dark" ? "dark" : "light";
    EXPECT_TRUE(uitest::saveWindowPng(
        x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/main-about-" + shade + ".png"));
  }
}

// With no account (none can be signed in to here) the settings offer About
// beside their title: pressed with the pointer, closed with Return, then
// with Escape.
TEST(NativeAbout, WithoutAnAccountTheSettingsOfferAbout) {
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    std::vector<std::string> env;
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow(60000);
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::passStartUpDialogue(app);
    ASSERT_TRUE(waitShown(app, "sideBarSettingsButton")) << app.log();
    ASSERT_TRUE(uitesthelp::clickOn(app, x, window, "sideBarSettingsButton"));
    ASSERT_TRUE(waitShown(app, "outboundAbout")) << app.log();
    for (const char* key : {"Return", "Escape"}) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(uitesthelp::clickOn(app, x, window, "outboundAbout"));
      ASSERT_TRUE(waitShown(app, "aboutDialog")) << app.log();
      const std::string title = label(app, "aboutTitle");
      EXPECT_EQ(title.rfind("About Tessaly Rezuroz ", 0), 0u) << title;
      if (std::string(key) == "Return")
        uitesthelp::settledScreenshot(x, window, "main-about-no-account-" + look + ".png");
      ASSERT_TRUE(uitest::xdotool(x, std::string("key ") + key));
      ASSERT_TRUE(waitShown(app, "aboutDialog", false)) << app.log();
    }
    EXPECT_TRUE(app.running()) << app.log();
  }
}

// A desktop, then whatever the viewer sends until it goes.
void serve(Peer& peer) {
  vwrtest::serveHandshake(peer, 4, 1);
  rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
  for (;;) {
    rfbtest::ClientRecord r = peer.readClientMessage();
    if (r.type == 0) pf = r.pf;
    if (r.type == 3) break;
  }
  const rfb::Rect frame(0, 0, 640, 480);
  peer.rawUpdate({{frame, std::vector<uint8_t>(size_t(640 * 480 * (pf.bpp / 8)), 0x50)}});
  try {
    for (;;) peer.readClientMessage();
  } catch (const plat::Exception&) {
    // The viewer has gone.
  }
}

TEST(NativeAbout, ASessionsAboutItemOpensOneNativeAboutDialog) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  server.run([](Peer& peer) { serve(peer); });
  uitest::AppRun app(x,
                     {true, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(app.waitForLog("Application started")) << app.log();
  // The menu bar comes with the session.
  ASSERT_TRUE(waitFor([&] {
    return app.linkCommand("native menubar listitems").find("About") != std::string::npos;
  })) << app.log();
  // A person picks About once the session's window shows its desktop.
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0);
  EXPECT_EQ(countDialogs(app, "aboutdlg"), 0);
  EXPECT_EQ(app.linkCommand("native menubar About"), "1\n\n");
  ASSERT_TRUE(waitFor([&] { return countDialogs(app, "aboutdlg") == 1; })) << app.log();
  // Its window: the native dialog with the product's text.
  unsigned long about = 0;
  ASSERT_TRUE(waitFor([&] {
    return (about = uitest::findWindowNamed(x.display(), "Tessaly Rezuroz - ", true)) != 0;
  })) << app.log();
  EXPECT_GT(uitest::waitForDrawing(x.display(), about), 0);
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), about,
                                    std::string(QTM_SCREENSHOT_DIR) + "/session-about.png"));
  // A second choice replaces it: still one, a new one, after the old one
  // went (each dialog gets a number of its own).
  const std::string first = dialogNumber(app, "aboutdlg");
  EXPECT_EQ(app.linkCommand("native menubar About"), "1\n\n");
  std::string number;
  EXPECT_TRUE(waitFor([&] {
    number = dialogNumber(app, "aboutdlg");
    return !number.empty() && number != first && countDialogs(app, "aboutdlg") == 1;
  })) << "waited for one About dialog other than dialog "
      << first << ":\n"
      << app.linkCommand("native dialogs");
  const std::string state = app.linkCommand("native state " + number);
  EXPECT_EQ(state.rfind("shown 1", 0), 0u) << state;
  app.stop();
}

}  // namespace
