// The elevation prompt end to end: qtmconnect connects to a scripted 5.0
// server that encrypts with the RA4 suite and offers elevation, the
// toolbar's elevate button opens the prompt, credentials typed with xdotool
// reach the server, and the password is not offered again nor typed into
// the remote desktop. Over loopback TCP without encryption (a 4.1 server
// with type None) the same prompt sends nothing and says why.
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

#include "RA4PasswordServer.h"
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

const std::vector<std::string> kOffers = {"Elevate", "Elevated"};
constexpr const char* kPassword = "Sesame-9Q";
constexpr const char* kSignInPassword = "pa55-Zq7";

// After ServerInit: a desktop, then the viewer's messages noted.
void serveDesktop(Peer& peer, Seen& seen) {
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

// Starts a session and opens the prompt from the toolbar. Encrypted: the
// RA4 suite at 5.0, whose identity and sign-in questions are answered
// first; otherwise type None at 4.1.
struct PromptRun {
  uitest::XServer x{true};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
  Seen seen;
  rfbsectest::RA4PasswordServer ra4;
  bool encrypted;
  bool signedIn = false;
  std::unique_ptr<uitest::AppRun> app;

  explicit PromptRun(bool encrypted = true, std::vector<std::string> env = {})
      : encrypted(encrypted) {
    if (!x.ok()) return;
    ra4.width = 640;
    ra4.height = 480;
    ra4.offers = kOffers;
    ra4.session = [this](Peer& peer) { serveDesktop(peer, seen); };
    server.run([this, encrypted](Peer& peer) {
      try {
        if (encrypted) {
          ra4.serve(peer);
        } else {
          vwrtest::serveHandshake(peer, 4, 1, nullptr, kOffers);
          serveDesktop(peer, seen);
        }
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
    std::vector<std::string> args = {"127.0.0.1::" + std::to_string(server.port()), "Quality=High"};
    // A small viewer key keeps its first-run key generation short.
    args.push_back(encrypted ? "RsaModulusBits=1024" : "WarnUnencrypted=0");
    app = std::make_unique<uitest::AppRun>(x, uitest::AppOptions{true, args, std::move(env)});
  }
  ~PromptRun() {
    if (app) app->stop();
    server.wait();
  }
  // Accepts the server's new identity and signs in.
  void signIn() {
    signedIn = true;
    if (!encrypted) return;
    ASSERT_TRUE(waitForControl(*app, "identityDialog")) << app->log();
    ASSERT_EQ(app->linkCommand("click authScreenContinueButton"), "1\n\n");
    ASSERT_TRUE(waitForControl(*app, "authScreenUserNameInputFieldTextField")) << app->log();
    ASSERT_EQ(app->linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
    ASSERT_EQ(app->linkCommand(std::string("settext authScreenPasswordInputFieldTextField ") +
                               kSignInPassword),
              "1\n\n");
    ASSERT_EQ(app->linkCommand("click authScreenContinueButton"), "1\n\n");
  }
  // Presses the toolbar's button once the server offers elevation.
  void openPrompt() {
    if (!signedIn) signIn();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return seen.shown.load(); }, 60000))
        << "waiting for the viewer to ask for the desktop\n"
        << app->log();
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
  // Chooses to give credentials and types them into the prompt.
  void typeCredentials() {
    ASSERT_EQ(app->linkCommand("click elevationOptionWithCred"), "1\n\n");
    ASSERT_TRUE(waitUntil([&] {
      return state("elevationUsernameTextField").find("enabled 1") != std::string::npos;
    }));
    // Each field clicked as a user does and typed once it has the keyboard;
    // the next step once it holds all of it. The page takes keys and clicks
    // in queues of their own: a click before the last key is in would take
    // that key to the next field, and keys still on their way at the test
    // link's press (which no key waits for) would reach the desktop under
    // the prompt.
    EXPECT_TRUE(uitest::typeInto(*app, x, "elevationUsernameTextField", "admin"))
        << state("elevationUsernameTextField");
    EXPECT_TRUE(uitest::typeInto(*app, x, "elevationPasswordTextField", kPassword));
  }
  // No secret typed in this run is in the log.
  void expectNoSecretLogged() {
    const std::string log = app->log();
    for (const char* secret : {kPassword, kSignInPassword}) {
      const size_t at = log.find(secret);
      EXPECT_EQ(at, std::string::npos)
          << secret << " reached the log: " << log.substr(at > 400 ? at - 400 : 0, 800);
    }
  }
  std::string state(const std::string& key) { return app->linkCommand("state " + key); }
  // A real press of a button, as the user's would come: after the keys
  // typed before it, whose last releases may still be on their way to the
  // page (a press through the test link would go ahead of them, and the
  // prompt's close would hand them to the remote desktop).
  bool press(const std::string& key) {
    return uitest::pointerTo(*app, x, key) && xdotool(x, "click 1");
  }
};

TEST(ElevationPrompt, CredentialsTypedInThePromptReachTheServerOnce) {
  PromptRun run;
  ASSERT_TRUE(run.x.ok());
  uitest::AppRun& app = *run.app;
  run.openPrompt();
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_NE(run.state("elevationUsernameTextField").find("enabled 0"), std::string::npos);
  run.typeCredentials();
  if (::testing::Test::HasFatalFailure()) return;
  screenshot(app, run.x, "elevation-prompt-light");

  ASSERT_TRUE(run.press("elevationElevateButton"));
  ASSERT_TRUE(waitUntil([&] { return !run.seen.elevations().empty(); }))
      << "waiting for the server to see the request\n"
      << app.log();
  std::vector<rfbtest::ElevateRequest> got = run.seen.elevations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].withCredentials);
  EXPECT_EQ(got[0].user, "admin");
  EXPECT_EQ(got[0].password, kPassword);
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
  EXPECT_EQ(run.ra4.credentials, std::string("alice/") + kSignInPassword);
  run.expectNoSecretLogged();
}

TEST(ElevationPrompt, WithoutCredentialsTheRemoteUserIsAsked) {
  PromptRun run(true, {"GTK_THEME=Adwaita:dark"});
  ASSERT_TRUE(run.x.ok());
  uitest::AppRun& app = *run.app;
  run.openPrompt();
  if (::testing::Test::HasFatalFailure()) return;
  screenshot(app, run.x, "elevation-prompt-dark");
  ASSERT_TRUE(run.press("elevationElevateButton"));
  ASSERT_TRUE(waitUntil([&] { return !run.seen.elevations().empty(); }))
      << "waiting for the server to see the request\n"
      << app.log();
  std::vector<rfbtest::ElevateRequest> got = run.seen.elevations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].withCredentials);
  EXPECT_EQ(got[0].user, "");
  EXPECT_EQ(got[0].password, "");
}

// Loopback TCP may be a local relay's that goes on across the network:
// without encryption the credentials stay here and the user is told why.
TEST(ElevationPrompt, OverUnencryptedLoopbackTheCredentialsAreRefused) {
  PromptRun run(false);
  ASSERT_TRUE(run.x.ok());
  uitest::AppRun& app = *run.app;
  run.openPrompt();
  if (::testing::Test::HasFatalFailure()) return;
  run.typeCredentials();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run.press("elevationElevateButton"));
  ASSERT_TRUE(waitForControl(app, "msgBoxText")) << "waiting for the failure box\n" << app.log();
  EXPECT_NE(app.linkCommand("state msgBoxText")
                .find("Elevation failed: Elevation needs an encrypted connection"),
            std::string::npos)
      << app.linkCommand("state msgBoxText");
  screenshot(app, run.x, "elevation-refused-unencrypted");
  ASSERT_EQ(app.linkCommand("click msgBoxFirstButton"), "1\n\n");
  EXPECT_TRUE(waitForControl(app, "msgBoxDialog", false)) << "the box did not go when answered";
  EXPECT_TRUE(run.seen.elevations().empty()) << "the request reached the server";
  EXPECT_EQ(run.seen.keyEvents(), 0);
  run.expectNoSecretLogged();
}

}  // namespace
