// The native key dialogs in real qtmconnect sessions against the scripted
// version-5 server with method 3: a SoftHSM token's PIN typed wrong, then
// right, in the PIN dialog; a choice between the token's identity and a
// profile key file, with the token's certificate opened and closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowSteps.h"
#include "PubkeySteps.h"
#include "PubkeyV5Server.h"
#include "ScriptedRfbServer.h"
#include "UiSession.h"
#include "plat/Exception.h"
#include "pubKey/vwr/tests/SoftHsmFixture.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using uitest::waitUntil;
using uitest::xdotool;

constexpr const char* kWrongPin = "86420";

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// "bob" on the SoftHSM token "tok" (PIN 1234); the server knows it and the
// profile's key file "alice".
class AuthDialogs : public pkcs11test::SoftHsm {
 public:
  void SetUp() override {
    SoftHsm::SetUp();
    if (IsSkipped()) return;
    initToken("tok");
    addIdentity("tok", "01", "bob", "subjectAltName=email:bob@example.com");
    const std::string pem = dir_.path() + "/bob.crt";
    pkcs11test::run("openssl x509 -inform DER -in " + certPath("bob") + " -out " + pem);
    bob_ = pubkeysteps::keyIdOf(pem);
    ASSERT_EQ(bob_.size(), 32u) << "no token certificate";
  }

 protected:
  // One qtmconnect in a theme, up to the server's identity accepted.
  struct Run {
    Run(AuthDialogs& t, uitest::XServer& x, const uitest::Profile& profile, bool dark,
        std::vector<qvauthtest::KeyEntry> known, const std::string& module = pkcs11test::kSoftHsm,
        const std::vector<std::string>& moreEnv = {})
        : x(x) {
      srv.known = std::move(known);
      server.run([this](Peer& peer) {
        try {
          srv.serve(peer);
        } catch (const plat::Exception&) {
          // The viewer went away.
        }
      });
      std::vector<std::string> env = {profile.env(), "SOFTHSM2_CONF=" + t.conf_};
      if (dark) env.push_back("GTK_THEME=Adwaita:dark");
      env.insert(env.end(), moreEnv.begin(), moreEnv.end());
      // The user names from the certificates' common names; a small viewer
      // key keeps its first-run key generation short.
      app = std::make_unique<uitest::AppRun>(
          x,
          uitest::AppOptions{true,
                             {"127.0.0.1::" + std::to_string(server.port()), "RsaModulusBits=1024",
                              "CertificateUsername=cn", "Pkcs11Lib=" + module},
                             env});
    }
    ~Run() {
      if (app) app->stop();
      server.wait();
    }
    bool acceptIdentity() {
      return uitesthelp::waitShown(*app, "identityDialog") &&
             app->linkCommand("click authScreenContinueButton") == "1\n\n";
    }
    std::string native(const std::string& line) { return app->linkCommand("native " + line, 5000); }
    // The dialog (or its element) shows, or no longer does (hidden or gone).
    bool shown(const std::string& path, bool wanted = true) {
      const bool ok = waitUntil(
          [&] {
            const std::string state = native("state " + path);
            return wanted ? state.rfind("shown 1", 0) == 0
                          : state.rfind("shown 0", 0) == 0 || state == "0\n\n";
          },
          60000);
      if (!ok)
        std::printf("waited in vain for %s to be %s: %s\n", path.c_str(),
                    wanted ? "shown" : "hidden", native("state " + path).c_str());
      return ok;
    }
    // The dialog no longer exists.
    bool gone(const std::string& dialog) {
      return waitUntil([&] { return native("state " + dialog) == "0\n\n"; }, 30000);
    }
    bool enabled(const std::string& path, bool wanted = true) {
      return waitUntil([&] {
        return native("state " + path).find(wanted ? "enabled 1" : "enabled 0") !=
               std::string::npos;
      });
    }
    // The active window once it is the one titled so (a sheet takes the
    // focus when it shows; its parent shows the same title meanwhile).
    unsigned long active(const std::string& title) {
      const std::string d = "DISPLAY=" + x.display() + " xdotool ";
      unsigned long window = 0;
      const bool ok = waitUntil([&] {
        const std::string id = uitesthelp::commandOutput(d + "getactivewindow 2>/dev/null");
        window = std::strtoul(id.c_str(), nullptr, 10);
        return window && window != app->waitForWindow(1000) &&
               uitesthelp::commandOutput(d + "getwindowname " + std::to_string(window) +
                                         " 2>/dev/null") == title + "\n";
      });
      if (!ok) std::printf("waited in vain for the window \"%s\" to be active\n", title.c_str());
      return ok ? window : 0;
    }
    void screenshot(unsigned long window, const std::string& name, bool dark) {
      ASSERT_NE(window, 0u);
      EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << name << " shows nothing";
      EXPECT_TRUE(uitest::saveWindowPng(
          x.display(), window,
          std::string(QTM_SCREENSHOT_DIR) + "/" + name + "-" + (dark ? "dark" : "light") + ".png"));
    }
    bool opened() {
      return waitUntil([&] { return srv.opened.load(); }, 60000);
    }

    uitest::XServer& x;
    ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
    pubkeytest::PubkeyServer srv;
    std::unique_ptr<uitest::AppRun> app;
  };

  std::vector<uint8_t> bob_;
};

// The PIN typed into the token's dialog: a wrong one is told and typed
// again, the right one signs in.
TEST_F(AuthDialogs, ATokensPinTypedWrongThenRightSignsIn) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    uitest::Profile profile;
    Run run(*this, x, profile, dark, {{1, bob_, "bob"}});
    ASSERT_TRUE(run.acceptIdentity()) << run.app->log();
    ASSERT_TRUE(run.shown("AuthkeyPinDlg")) << run.app->log();
    const unsigned long pin = run.active("Tolmar Viewer - Unlock key");
    ASSERT_NE(pin, 0u) << run.native("dialogs");
    // OK waits for the token's shortest PIN.
    ASSERT_TRUE(run.enabled("AuthkeyPinDlg.main.buttons.ok", false))
        << run.native("lists AuthkeyPinDlg");
    ASSERT_TRUE(xdotool(x, std::string("type --delay 40 ") + kWrongPin));
    ASSERT_TRUE(run.enabled("AuthkeyPinDlg.main.buttons.ok"));
    ASSERT_TRUE(xdotool(x, "key --clearmodifiers Return"));
    ASSERT_TRUE(run.shown("AuthkeyPinDlg.main.error")) << run.app->log();
    const std::string error = run.native("state AuthkeyPinDlg.main.error.split.textLayout.text");
    EXPECT_NE(error.find("The PIN was incorrect."), std::string::npos) << error;
    // The tried PIN left the field.
    EXPECT_TRUE(run.enabled("AuthkeyPinDlg.main.buttons.ok", false));
    run.screenshot(pin, "session-pubkey-pin", dark);
    ASSERT_TRUE(xdotool(x, "type --delay 40 1234"));
    ASSERT_TRUE(run.enabled("AuthkeyPinDlg.main.buttons.ok"));
    ASSERT_TRUE(xdotool(x, "key --clearmodifiers Return"));
    ASSERT_TRUE(run.opened()) << "waited for the session to open" << run.app->log();
    // A PIN dialog done with goes, rather than staying on the session
    // window, disabled.
    EXPECT_TRUE(run.gone("AuthkeyPinDlg")) << run.native("state AuthkeyPinDlg");
    const std::string log = run.app->log();
    EXPECT_EQ(log.find(kWrongPin), std::string::npos) << "the PIN reached the log";
    run.app->stop();
    run.server.wait();
    EXPECT_EQ(joined(run.srv.messages), "query[2;-] signature[bob]");
    EXPECT_EQ(run.srv.verdicts, std::vector<bool>{true});
  }
}

// A reader with its own PIN pad whose C_Login never returns: the notice
// over the session's window stays cancellable, and its Cancel closes the
// token session and the attempt, the window still answering.
TEST_F(AuthDialogs, APinPadThatNeverAnswersIsCancelledFromItsNotice) {
  const std::string der = dir_.path() + "/pad.der", pem = dir_.path() + "/pad.crt";
  pkcs11test::run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + dir_.path() +
                  "/pad.key -outform DER -out " + der + " -subj /CN=pad");
  pkcs11test::run("openssl x509 -inform DER -in " + der + " -out " + pem);
  const std::vector<uint8_t> pad = pubkeysteps::keyIdOf(pem);
  ASSERT_EQ(pad.size(), 32u) << "no certificate for the fake token";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  Run run(*this, x, profile, false, {{1, pad, "pad"}}, QTM_FAKE_CRYPTOKI,
          {"FAKE_CK_PAD=1", "FAKE_CK_BLOCK=1", "FAKE_CK_CERT=" + der});
  ASSERT_TRUE(run.acceptIdentity()) << run.app->log();
  ASSERT_TRUE(run.shown("pin")) << run.app->log();
  EXPECT_EQ(run.native("state AuthkeyPinDlg"), "0\n\n") << "a PIN dialog for a PIN pad";
  const std::string reader = run.native("state pin.vert.reader");
  EXPECT_NE(reader.find("Fake reader"), std::string::npos) << reader;
  // The login is waiting on the pad by now. The window goes on answering:
  // the press is taken and the notice goes while C_Login still blocks.
  // (The cancelled attempt then ends the process, so nothing is asked of
  // it afterwards.)
  ASSERT_EQ(run.native("click pin.vert.buttons.cancel"), "1\n\n") << run.native("lists pin");
  EXPECT_TRUE(run.shown("pin", false)) << run.app->log();
  run.app->stop();
  run.server.wait();
  EXPECT_EQ(joined(run.srv.messages).find("signature["), std::string::npos)
      << joined(run.srv.messages);
  EXPECT_TRUE(run.srv.verdicts.empty());
}

// The choice between the token's identity and the profile's key file: the
// chosen one's certificate is looked at and closed by keyboard, then OK
// signs with it (the token after its PIN, the file at once).
TEST_F(AuthDialogs, AChoiceBetweenATokenAndAKeyFileWithTheCertificateLookedAt) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    bool dark;
    const char* row;    // a word of the chosen row
    const char* close;  // the key that closes the certificate
    const char* user;
    int fingerprintRow;  // of the SHA-256 one (bob's certificate has an alternative name)
  };
  const Case cases[] = {{false, "token", "Return", "bob", 4},
                        {true, "alice", "Escape", "alice", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark ? "dark" : "light");
    uitest::Profile profile;
    uitest::TempDir scratch;
    const std::vector<uint8_t> alice = pubkeysteps::keyFile(profile, scratch, "alice");
    ASSERT_EQ(alice.size(), 32u);
    Run run(*this, x, profile, c.dark, {{1, alice, "alice"}, {1, bob_, "bob"}});
    ASSERT_TRUE(run.acceptIdentity()) << run.app->log();
    ASSERT_TRUE(run.shown("authkeyChoiceDlg")) << run.app->log();
    const unsigned long choice = run.active("Select Identity");
    ASSERT_NE(choice, 0u) << run.native("dialogs");
    const std::string rows = run.native("listitems authkeyChoiceDlg.list");
    // Both identities, one a row.
    ASSERT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows;
    const size_t at = rows.find(c.row);
    ASSERT_NE(at, std::string::npos) << rows;
    const int row = int(std::count(rows.begin(), rows.begin() + long(at), '\n'));
    ASSERT_EQ(run.native("select authkeyChoiceDlg.list " + std::to_string(row)), "1\n\n");
    run.screenshot(choice, "session-pubkey-choice", c.dark);
    ASSERT_TRUE(run.enabled("authkeyChoiceDlg.buttons.cert"))
        << run.native("lists authkeyChoiceDlg");
    ASSERT_EQ(run.native("click authkeyChoiceDlg.buttons.cert"), "1\n\n");
    ASSERT_TRUE(run.shown("certificatePanel")) << run.app->log();
    const unsigned long panel = run.active("Certificate");
    ASSERT_NE(panel, 0u) << run.native("dialogs");
    const std::string subject = run.native("state certificatePanel.rows.0.item");
    EXPECT_NE(subject.find(std::string("CN=") + c.user), std::string::npos) << subject;
    // The fingerprints whole, each in two lines of as many bytes: run on,
    // the SHA-256 one wrapped into a third line that was cut off.
    const std::string crt =
        std::string(c.user) == "bob" ? dir_.path() + "/bob.crt" : scratch.path() + "/alice.crt";
    for (const char* digest : {"sha256", "sha1"}) {
      SCOPED_TRACE(digest);
      std::string want = uitesthelp::commandOutput("openssl x509 -noout -fingerprint -" +
                                                   std::string(digest) + " -in " + crt);
      want = want.substr(want.find('=') + 1);
      want.pop_back();
      const int index = c.fingerprintRow + (std::string(digest) == "sha1");
      const std::string state =
          run.native("state certificatePanel.rows." + std::to_string(index) + ".item");
      const size_t at = state.find("\nlabel ");
      ASSERT_NE(at, std::string::npos) << state;
      std::string shown = state.substr(at + 7, state.find('\n', at + 1) - at - 7);
      const size_t br = shown.find("<br/>");
      ASSERT_NE(br, std::string::npos) << shown;
      EXPECT_EQ(br, want.size() / 2) << shown;
      EXPECT_EQ(shown.replace(br, 5, ":"), want);
    }
    EXPECT_EQ(run.native("checklayout certificatePanel"), "\n\n");
    run.screenshot(panel, "session-pubkey-certificate", c.dark);
    ASSERT_TRUE(xdotool(x, std::string("key --clearmodifiers ") + c.close));
    ASSERT_TRUE(run.shown("certificatePanel", false)) << run.app->log();
    // The choice is as it was, and OK takes the row.
    EXPECT_NE(run.active("Select Identity"), 0u);
    ASSERT_TRUE(run.shown("authkeyChoiceDlg"));
    ASSERT_EQ(run.native("click authkeyChoiceDlg.buttons.ok"), "1\n\n");
    if (std::string(c.user) == "bob") {
      ASSERT_TRUE(run.shown("AuthkeyPinDlg")) << run.app->log();
      ASSERT_NE(run.active("Tolmar Viewer - Unlock key"), 0u);
      ASSERT_TRUE(xdotool(x, "type --delay 40 1234"));
      ASSERT_TRUE(run.enabled("AuthkeyPinDlg.main.buttons.ok"));
      ASSERT_TRUE(xdotool(x, "key --clearmodifiers Return"));
    }
    ASSERT_TRUE(run.opened()) << "waited for the session to open" << run.app->log();
    EXPECT_TRUE(run.shown("authkeyChoiceDlg", false));
    EXPECT_TRUE(run.gone("AuthkeyPinDlg")) << run.native("state AuthkeyPinDlg");
    run.app->stop();
    run.server.wait();
    EXPECT_EQ(joined(run.srv.messages), std::string("query[4;-] signature[") + c.user + "]");
    EXPECT_EQ(run.srv.verdicts, std::vector<bool>{true});
  }
}

}  // namespace
