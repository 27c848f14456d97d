// The elevation prompt end to end: qtmconnect connects to a scripted 4.1
// server offering elevation, the toolbar's elevate button opens the prompt,
// credentials typed with xdotool reach the server, and the password is not
// offered again nor typed into the remote desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// What the server saw, shared with its thread.
struct Seen {
  std::mutex lock;
  std::vector<rfbtest::ElevateRequest> requests;
  int keys = 0;
  std::atomic<bool> shown{false};

  std::vector<rfbtest::ElevateRequest> elevations() {
    std::lock_guard<std::mutex> g(lock);
    return requests;
  }
  int keyEvents() {
    std::lock_guard<std::mutex> g(lock);
    return keys;
  }
};

void serve(Peer& peer, Seen& seen) {
  try {
    vwrtest::serveHandshake(peer, 4, 1, nullptr, {"Elevate", "Elevated"});
    int bytes = 4;
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type == 0) bytes = r.pf.bpp / 8;
      if (r.type == 3) break;
    }
    // A plain grey desktop.
    const rfb::Rect frame(0, 0, 640, 480);
    peer.rawUpdate({{frame, std::vector<uint8_t>(static_cast<size_t>(640 * 480 * bytes), 0x60)}});
    seen.shown = true;
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      std::lock_guard<std::mutex> g(seen.lock);
      if (r.type == 4) {
        seen.keys++;
      } else if (r.type == 18 && r.text == "Elevate") {
        seen.requests.push_back(rfbtest::parseElevateRequest(r));
        peer.elevateResult(true, "");
      }
    }
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

using uitest::waitUntil;
using uitest::xdotool;

bool waitForControl(uitest::AppRun& app, const std::string& key, bool shown = true) {
  const std::string want = shown ? "shown 1" : "shown 0";
  return waitUntil([&] { return app.linkCommand("state " + key).rfind(want, 0) == 0; }, 60000);
}

// The whole window once the dialog has faded in.
void screenshot(uitest::AppRun& app, const uitest::XServer& x, const char* name) {
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                    std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Starts a session and opens the prompt from the toolbar.
struct PromptRun {
  uitest::XServer x{true};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
  Seen seen;
  std::unique_ptr<uitest::AppRun> app;

  explicit PromptRun(std::vector<std::string> env = {}) {
    if (!x.ok()) return;
    server.run([this](Peer& peer) { serve(peer, seen); });
    app = std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions{
               true,
               {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0", "Quality=High"},
               std::move(env)});
  }
  ~PromptRun() {
    if (app) app->stop();
    server.wait();
  }
  // Presses the toolbar's button once the server offers elevation.
  void openPrompt() {
    ASSERT_TRUE(waitUntil([&] { return seen.shown.load(); }, 60000)) << app->log();
    // Until the page's driver listens, each command is answered with an error.
    ASSERT_TRUE(waitUntil(
        [&] {
          return app->linkCommand("state toolbarElevateButton").find("enabled 1") !=
                 std::string::npos;
        },
        60000))
        << app->log();
    // The toolbar may draw again as the desktop arrives: press once the
    // press finds the button.
    ASSERT_TRUE(waitUntil([&] { return app->linkCommand("click toolbarElevateButton") == "1\n\n"; },
                          30000));
    ASSERT_TRUE(waitForControl(*app, "elevationDialog")) << app->log();
  }
  std::string state(const std::string& key) { return app->linkCommand("state " + key); }
  // A real click in the middle of a keyed control, so that it takes the focus.
  bool clickOn(const std::string& key) {
    if (!uitest::pointerTo(*app, x, key)) return false;
    // The first click may only bring the window forward.
    for (int i = 0; i < 2; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!xdotool(x, "click 1")) return false;
    }
    // Keys sent before the page took the press would go nowhere.
    return uitest::waitForFocus(*app, key);
  }
};

TEST(ElevationPrompt, CredentialsTypedInThePromptReachTheServerOnce) {
  PromptRun run;
  ASSERT_TRUE(run.x.ok());
  uitest::AppRun& app = *run.app;
  run.openPrompt();
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_NE(run.state("elevationUsernameTextField").find("enabled 0"), std::string::npos);

  ASSERT_EQ(app.linkCommand("click elevationOptionWithCred"), "1\n\n");
  ASSERT_TRUE(waitUntil([&] {
    return run.state("elevationUsernameTextField").find("enabled 1") != std::string::npos;
  }));
  ASSERT_TRUE(run.clickOn("elevationUsernameTextField"));
  EXPECT_TRUE(xdotool(run.x, "type --delay 40 admin"));
  // The page takes keys and clicks in queues of their own: a click that
  // comes before the last key is in would take that key to the next field.
  EXPECT_TRUE(waitUntil([&] {
    return run.state("elevationUsernameTextField").find("text admin\n") != std::string::npos;
  })) << run.state("elevationUsernameTextField");
  ASSERT_TRUE(run.clickOn("elevationPasswordTextField"));
  EXPECT_TRUE(xdotool(run.x, "type --delay 40 Sesame-9Q"));
  screenshot(app, run.x, "elevation-prompt-light");

  ASSERT_EQ(app.linkCommand("click elevationElevateButton"), "1\n\n");
  ASSERT_TRUE(waitUntil([&] { return !run.seen.elevations().empty(); })) << app.log();
  std::vector<rfbtest::ElevateRequest> got = run.seen.elevations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].withCredentials);
  EXPECT_EQ(got[0].user, "admin");
  EXPECT_EQ(got[0].password, "Sesame-9Q");
  // Typing into the prompt is not typing into the remote desktop.
  EXPECT_EQ(run.seen.keyEvents(), 0);
  EXPECT_TRUE(waitForControl(app, "elevationDialog", false));

  // A second prompt keeps the name but asks for the password again; its
  // cancel sends nothing to the server.
  run.openPrompt();
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_NE(run.state("elevationUsernameTextField").find("text admin\n"), std::string::npos);
  EXPECT_TRUE(waitUntil([&] {
    return app.linkCommand("state elevationPasswordTextField").find("enabled 1") !=
           std::string::npos;
  }));
  ASSERT_EQ(app.linkCommand("click elevationCancelButton"), "1\n\n");
  EXPECT_TRUE(app.waitForLog("Elevation cancelled by the user")) << app.log();
  EXPECT_EQ(run.seen.elevations().size(), 1u);
  EXPECT_EQ(app.log().find("Sesame-9Q"), std::string::npos) << "the password reached the log";
}

TEST(ElevationPrompt, WithoutCredentialsTheRemoteUserIsAsked) {
  PromptRun run({"GTK_THEME=Adwaita:dark"});
  ASSERT_TRUE(run.x.ok());
  uitest::AppRun& app = *run.app;
  run.openPrompt();
  if (::testing::Test::HasFatalFailure()) return;
  screenshot(app, run.x, "elevation-prompt-dark");
  ASSERT_EQ(app.linkCommand("click elevationElevateButton"), "1\n\n");
  ASSERT_TRUE(waitUntil([&] { return !run.seen.elevations().empty(); })) << app.log();
  std::vector<rfbtest::ElevateRequest> got = run.seen.elevations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].withCredentials);
  EXPECT_EQ(got[0].user, "");
  EXPECT_EQ(got[0].password, "");
}

}  // namespace
