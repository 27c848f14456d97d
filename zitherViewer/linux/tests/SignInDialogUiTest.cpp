// The sign-in dialog of qtmconnect's main window against the cloud double:
// a person presses "Sign in", types with the keyboard and ends signed in
// with a password, a TOTP code, a backup code or a device approval; a wrong
// password and code show their messages, a request that never answers ends
// on the time-out page, and signing out opens the dialog again, which
// Escape leaves. No password, code or token reaches the log, the HTTP
// archive or the pages' recorded messages. The pages are shot in both
// themes and in French.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CloudDouble.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "UiSession.h"
#include "plat/Json.h"

namespace {

using uitesthelp::fileText;
using uitesthelp::label;
using uitesthelp::waitForControl;
using uitesthelp::waitForControlGone;
using uitesthelp::waitShown;

constexpr const char* kAnnPassword = "correct horse";
constexpr const char* kWrongPassword = "wrong horse 5";
constexpr const char* kTotpPassword = "totp pass 8a";
constexpr const char* kTotpCode = "739154";
constexpr const char* kBackupPassword = "backup pass 3c";
constexpr const char* kBackupCode = "58203917";
constexpr const char* kWrongBackupCode = "11110000";
constexpr const char* kFactorsPassword = "factor pass";

const char* const kIncorrect =
    "Either the email address was not recognised, or the password was incorrect";
const char* const kTimedOut = "Authentication timed out, please enter your password again.";

// The users of the double beside its own ann@ and factors@ (TOTP, backup
// code and device approval: the device page).
const std::string kUsers =
    std::string(R"({"op":"auth","users":{)") + R"("totp@example.com":{"password":")" +
    kTotpPassword +
    R"(","id":"u-totp","products":["enterprise"],)"
    R"("contactData":{"firstName":"Tara","lastName":"Otis"},)"
    R"("factors":[{"type":"TOTP","id":"f-totp","factorName":"Phone","code":")" +
    kTotpCode +
    R"("}]},)"
    R"("backup@example.com":{"password":")" +
    kBackupPassword +
    R"(","id":"u-backup","products":["enterprise"],)"
    R"("contactData":{"firstName":"Bo","lastName":"Kim"},)"
    R"("factors":[{"type":"BACKUP_CODES","id":"f-backup",)"
    R"("codesCreatedAt":"2025-02-03T04:05:06Z","codeDigits":8,"code":")" +
    kBackupCode + R"("}]}}})";

// Whether `word` stands in `text` on its own: not inside a longer run of
// letters and digits (a code's digits may well occur inside a number).
bool holdsWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]));
    const size_t end = at + word.size();
    const bool after = end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]));
    if (!before && !after) return true;
  }
  return false;
}

class SignInDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
    ASSERT_TRUE(x.ok());
    cloud.start();
    cloud.control(kUsers);
    folder = uitesthelp::rootProfileFolder(profile);
    std::filesystem::create_directories(folder + "/config.d");
    uitesthelp::writeText(folder + "/config.d/preferences.json",
                          R"({"showOnboarding": false, "showAllTips": false})");
  }

  std::unique_ptr<uitest::AppRun> start(std::vector<std::string> env = {}) {
    env.insert(env.end(), {profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                           "QTM_TEST_CHANNEL_LOG=" + traffic,
                           // No Secret Service: the tokens stay in the profile's file. On
                           // the server's bare bus one would be started without a default
                           // collection, and storing would wait for a prompt.
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path() + "/no-bus"});
    auto app =
        std::make_unique<uitest::AppRun>(x, uitest::AppOptions(true, {"_HttpHarDump=1"}, env));
    window = app->waitForWindow();
    EXPECT_NE(window, 0u) << app->log();
    return app;
  }

  // The app bar's "Sign in", pressed with the pointer; the dialog's e-mail
  // field then has the focus.
  bool openDialog(uitest::AppRun& app) {
    if (!uitesthelp::clickOn(app, x, window, "signInPopUpButton")) return false;
    return uitest::waitForFocus(app, "signInUserNameTextField");
  }

  // Typed as a person does: into the e-mail field, Tab to the password,
  // Enter.
  void typeSignIn(uitest::AppRun& app, const std::string& email, const std::string& password) {
    ASSERT_TRUE(uitest::clickThenType(app, x, "signInUserNameTextField",
                                      "key ctrl+a type --delay 20 '" + email + "'"))
        << app.lastControls();
    ASSERT_TRUE(uitest::xdotool(x, "key Tab"));
    ASSERT_TRUE(uitest::waitForFocus(app, "signInPasswordTextField"));
    ASSERT_TRUE(uitest::xdotool(x, "key ctrl+a type --delay 20 '" + password + "'"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  }

  void typeCode(uitest::AppRun& app, const std::string& code) {
    ASSERT_TRUE(uitest::clickThenType(app, x, "signInCodeInputTextField",
                                      "key ctrl+a type --delay 20 '" + code + "'"))
        << app.lastControls();
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  }

  // The label, once it reads `want`; what it last read otherwise.
  std::string waitLabel(uitest::AppRun& app, const std::string& key, const std::string& want,
                        int limitMs = 60000) {
    std::string got;
    uitest::waitUntil(
        [&] {
          got = label(app, key);
          return got == want;
        },
        limitMs);
    if (got != want)
      std::printf("waited in vain for %s to read \"%s\"\n", key.c_str(), want.c_str());
    return got;
  }

  // The dialog gone and the account card showing the user; then signed out
  // from the card, which opens the dialog again (the focus in its e-mail
  // field).
  void signedInThenOut(uitest::AppRun& app, const std::string& email, const std::string& name) {
    ASSERT_TRUE(waitShown(app, "signedInIcon")) << app.log();
    EXPECT_TRUE(waitForControlGone(app, "signInDialog")) << "waited for the dialog to go";
    ASSERT_TRUE(uitest::pointerTo(app, x, "signedInIcon"));
    ASSERT_TRUE(waitShown(app, "signInPopoverEmail")) << app.lastControls();
    EXPECT_EQ(label(app, "signInPopoverEmail"), email);
    EXPECT_EQ(label(app, "signInPopoverName"), name);
    EXPECT_EQ(app.linkCommand("click signInPopoverSignOut"), "1\n\n");
    ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " 40 300"));
    ASSERT_TRUE(waitShown(app, "signInPopUpButton")) << app.log();
    ASSERT_TRUE(waitForControl(app, "signInDialog")) << "the sign-out opens the dialog again";
    ASSERT_TRUE(uitest::waitForFocus(app, "signInUserNameTextField"));
  }

  // The bearer tokens the program sent the double.
  std::set<std::string> tokensSent() {
    std::set<std::string> tokens;
    auto all = cloud.requests();
    for (int i = 0; i < all->size(); i++) {
      auto headers = all->get(i)->asObject().getArray("headers");
      for (int h = 0; headers && h < headers->size(); h++) {
        plat::JsonArray& pair = headers->get(h)->asArray();
        const std::string value = pair.get(1)->asString().c_str();
        if (value.rfind("Bearer ", 0) == 0) tokens.insert(value.substr(7));
      }
    }
    return tokens;
  }

  // Neither the run's log, nor its HTTP archive, nor the pages' messages
  // hold a password, a code or a token.
  void secretsKept(uitest::AppRun& app, const std::vector<std::string>& secrets) {
    const std::string har = fileText(folder + "/config.d/qtmconnect.d/httpRequests.har");
    EXPECT_NE(har.find("/auth/authentication/1.1/sessions"), std::string::npos)
        << "the archive holds no sign-in";
    const std::string log = app.log();
    const std::string pages = fileText(traffic);
    EXPECT_NE(pages.find("< com.tessaly.connect/signInCbChannel secret beginSignIn"),
              std::string::npos)
        << "no sign-in was recorded";
    std::vector<std::string> all = secrets;
    const std::set<std::string> tokens = tokensSent();
    EXPECT_FALSE(tokens.empty()) << "no request carried a token";
    all.insert(all.end(), tokens.begin(), tokens.end());
    for (const std::string& s : all) {
      EXPECT_FALSE(holdsWord(log, s)) << "the log holds " << s;
      EXPECT_FALSE(holdsWord(har, s)) << "the HTTP archive holds " << s;
      EXPECT_FALSE(holdsWord(pages, s)) << "a page was told " << s;
    }
  }

  uitest::XServer x{true};
  hosted::test::CloudDouble cloud;
  uitest::Profile profile;
  uitest::TempDir dir;
  std::string folder;
  const std::string traffic = dir.path() + "/pages.traffic";
  unsigned long window = 0;
};

TEST_F(SignInDialog, APasswordSignsInAfterAWrongOneAndSigningOutOpensTheDialogAgain) {
  std::unique_ptr<uitest::AppRun> app = start();
  EXPECT_EQ(app->linkCommand("dialogs").find("signInDialog:"), std::string::npos)
      << "a start asks nobody to sign in";
  // Escape leaves the dialog; "Sign in" opens it again.
  ASSERT_TRUE(openDialog(*app)) << app->lastControls();
  ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
  ASSERT_TRUE(waitForControlGone(*app, "signInDialog")) << "waited for Escape to close it";
  ASSERT_TRUE(openDialog(*app)) << app->lastControls();

  typeSignIn(*app, "ann@example.com", kWrongPassword);
  EXPECT_EQ(waitLabel(*app, "signInErrorMsg", kIncorrect), kIncorrect);
  EXPECT_NE(app->linkCommand("state signInPasswordTextField").find("\nlength 0\n"),
            std::string::npos)
      << "the password field is emptied";
  typeSignIn(*app, "ann@example.com", kAnnPassword);
  signedInThenOut(*app, "ann@example.com", "Ann Smith");
  ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
  EXPECT_TRUE(waitForControlGone(*app, "signInDialog")) << "waited for Escape to close it";
  EXPECT_EQ(cloud.requests("/auth/authentication/1.1/sessions")->size(), 2);
  secretsKept(*app, {kAnnPassword, kWrongPassword});
}

TEST_F(SignInDialog, EachSecondFactorSignsIn) {
  cloud.control(R"({"op":"auth","pollsUntilActive":2})");
  std::unique_ptr<uitest::AppRun> app = start();
  ASSERT_TRUE(openDialog(*app)) << app->lastControls();

  // TOTP: five digits are refused on the page, six go.
  typeSignIn(*app, "totp@example.com", kTotpPassword);
  ASSERT_TRUE(waitShown(*app, "signInFactor_totp")) << app->log();
  typeCode(*app, std::string(kTotpCode).substr(0, 5));
  EXPECT_EQ(waitLabel(*app, "signInCodeInputError", "Please enter a code"), "Please enter a code");
  typeCode(*app, kTotpCode);
  signedInThenOut(*app, "totp@example.com", "Tara Otis");

  // A backup code: a wrong one is the cloud's refusal, the right one goes.
  typeSignIn(*app, "backup@example.com", kBackupPassword);
  ASSERT_TRUE(waitShown(*app, "signInFactor_backup")) << app->log();
  typeCode(*app, kWrongBackupCode);
  EXPECT_EQ(waitLabel(*app, "signInErrorMsg", "The code is incorrect"), "The code is incorrect");
  typeCode(*app, kBackupCode);
  signedInThenOut(*app, "backup@example.com", "Bo Kim");

  // A device approval: the page waits until the double approves (its
  // second poll, 5 s apart).
  typeSignIn(*app, "factors@example.com", kFactorsPassword);
  ASSERT_TRUE(waitShown(*app, "signInDevicePage")) << app->log();
  EXPECT_EQ(app->linkCommand("dialogs").find("signInCodeInputTextField:"), std::string::npos);
  // "Resend message" sends the approval e-mail once more.
  const std::string sendPath =
      "/auth/authentication/1.1/credentials/me/secondFactors/f-device/send";
  ASSERT_TRUE(uitesthelp::clickOn(*app, x, window, "signInResendMessage"));
  EXPECT_TRUE(uitest::waitUntil([&] { return cloud.requests(sendPath)->size() == 2; }))
      << "waited for the second approval e-mail";
  ASSERT_TRUE(waitShown(*app, "signedInIcon", true, 90000)) << app->log();
  EXPECT_GE(cloud.requests("/auth/authentication/1.1/credentials/me/devices/me/status")->size(), 2)
      << "signed in before the double approved";
  signedInThenOut(*app, "factors@example.com", "");
  secretsKept(*app, {kTotpPassword, kTotpCode, kBackupPassword, kBackupCode, kWrongBackupCode,
                     kFactorsPassword});
}

TEST_F(SignInDialog, ACodeNeverAnsweredEndsOnTheTimeOutPage) {
  // The factors' window closes 8 s after the password: the code goes
  // before, its request is held, and its end comes past the window.
  cloud.control(R"({"op":"auth","preauthSeconds":8})");
  std::unique_ptr<uitest::AppRun> app = start();
  ASSERT_TRUE(openDialog(*app)) << app->lastControls();
  typeSignIn(*app, "totp@example.com", kTotpPassword);
  ASSERT_TRUE(waitShown(*app, "signInFactor_totp")) << app->log();
  cloud.control(R"({"op":"rule","path":"/auth/authentication/1.1/sessions","method":"POST",)"
                R"("silence":true})");
  typeCode(*app, kTotpCode);
  EXPECT_EQ(waitLabel(*app, "signInErrorMsg", kTimedOut, 90000), kTimedOut) << app->log();
  EXPECT_TRUE(waitShown(*app, "signInUserNameTextField"));
  EXPECT_FALSE(uitesthelp::shown(*app, "signedInIcon"));
  cloud.control(R"({"op":"clearRules"})");
  // A new sign-in is taken at once.
  typeSignIn(*app, "ann@example.com", kAnnPassword);
  ASSERT_TRUE(waitShown(*app, "signedInIcon")) << app->log();
  secretsKept(*app, {kTotpPassword, kTotpCode, kAnnPassword});
}

// Without a cloud (the built-in configuration has no trust anchors yet) the
// address book has no cloud module: the dialog says so instead of waiting.
TEST_F(SignInDialog, WithoutACloudTheDialogSaysSigningInIsUnavailable) {
  auto app = std::make_unique<uitest::AppRun>(x, uitest::AppOptions(true, {}, {profile.env()}));
  window = app->waitForWindow();
  ASSERT_NE(window, 0u) << app->log();
  ASSERT_TRUE(app->waitForLog("No cloud account")) << app->log();
  ASSERT_TRUE(openDialog(*app)) << app->lastControls();
  typeSignIn(*app, "ann@example.com", kAnnPassword);
  const std::string text = "Signing in is not available in this installation.";
  EXPECT_EQ(waitLabel(*app, "signInErrorMsg", text), text);
  EXPECT_FALSE(holdsWord(app->log(), kAnnPassword)) << "the log holds the password";
}

// A desktop whose only https handler records what it is given, so that no
// browser starts: the XDG folders of the runs that are given `env()`.
struct RecordingBrowser {
  RecordingBrowser() {
    for (const char* sub : {"/data/applications", "/config", "/bin"})
      std::filesystem::create_directories(dir.path() + sub);
    const std::string recorder = dir.path() + "/bin/recorder";
    uitesthelp::writeText(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record + "\"\n");
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    uitesthelp::writeText(dir.path() + "/data/applications/recorder.desktop",
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder +
                              " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
    uitesthelp::writeText(dir.path() + "/config/mimeapps.list",
                          "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
                          "x-scheme-handler/http=recorder.desktop\n");
  }
  std::vector<std::string> env() const {
    return {"XDG_DATA_HOME=" + dir.path() + "/data", "XDG_CONFIG_HOME=" + dir.path() + "/config"};
  }
  // The addresses opened so far, once there are n.
  std::vector<std::string> opened(size_t n) const {
    std::vector<std::string> lines;
    uitest::waitUntil(
        [&] {
          lines.clear();
          std::string text = fileText(record);
          for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
          return lines.size() >= n;
        },
        20000);
    if (lines.size() < n) std::printf("waited in vain for %zu opened addresses\n", n);
    return lines;
  }

  uitest::TempDir dir;
  const std::string record = dir.path() + "/opened.txt";
};

// The dialog's and the account card's links reach the desktop's browser;
// a link handed over while signed in asks first, and No keeps the account.
TEST_F(SignInDialog, LinksOpenInTheBrowserAndALinkWhileSignedInAsksFirst) {
  RecordingBrowser browser;
  std::unique_ptr<uitest::AppRun> app = start(browser.env());
  ASSERT_TRUE(openDialog(*app)) << app->lastControls();
  ASSERT_TRUE(uitesthelp::clickOn(*app, x, window, "signInForgotPassword"));
  std::vector<std::string> opened = browser.opened(1);
  ASSERT_EQ(opened.size(), 1u) << app->log();
  EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];
  EXPECT_NE(opened[0].find("/forgot-password"), std::string::npos) << opened[0];

  typeSignIn(*app, "ann@example.com", kAnnPassword);
  ASSERT_TRUE(waitShown(*app, "signedInIcon")) << app->log();
  ASSERT_TRUE(uitest::pointerTo(*app, x, "signedInIcon"));
  ASSERT_TRUE(waitShown(*app, "signInPopoverManageAccount")) << app->lastControls();
  EXPECT_EQ(app->linkCommand("click signInPopoverManageAccount"), "1\n\n");
  opened = browser.opened(2);
  ASSERT_EQ(opened.size(), 2u) << app->log();
  EXPECT_EQ(opened[1].rfind("https://", 0), 0u) << opened[1];
  ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " 40 300"));

  // A link's later launch, with the address book's pipe.
  std::vector<std::string> env = browser.env();
  env.insert(env.end(), {profile.env(), "QTM_TEST_AB_PIPE_DIR=" + app->runtimeDir(),
                         "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath()});
  uitest::AppRun launch(x, {true, {"UseAddressBook=1", "-uri", "tolmar://host.example:5901"}, env});
  const int status = launch.waitForExit(30000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << launch.log();
  ASSERT_TRUE(waitForControl(*app, "messageDialog")) << app->log();
  // The page was asked, naming the server as the address book masks it.
  const std::string pages = fileText(traffic);
  const size_t asked = pages.find("askSignOutForLink");
  ASSERT_NE(asked, std::string::npos) << "the page was not asked";
  EXPECT_NE(pages.find("host.example::5901", asked), std::string::npos);
  ASSERT_TRUE(uitesthelp::clickOn(*app, x, window, "dialogNoButton"));
  EXPECT_TRUE(app->waitForLog("Staying signed in: not connecting to the link's server"))
      << app->log();
  EXPECT_TRUE(waitForControlGone(*app, "messageDialog"));
  EXPECT_TRUE(uitesthelp::shown(*app, "signedInIcon"));
  EXPECT_FALSE(uitesthelp::shown(*app, "signInPopUpButton"));
  EXPECT_EQ(cloud.control(R"({"op":"auth"})")->get("sessions")->asObject().size(), 1)
      << "the account's session was deleted";
  EXPECT_EQ(browser.opened(2).size(), 2u);
}

// Every page of the dialog in both themes and in French: pictures to look at.
TEST_F(SignInDialog, PagesInBothThemesAndInFrench) {
  // No device approval comes while the pictures are taken.
  cloud.control(R"({"op":"auth","pollsUntilActive":100000})");
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  struct Look {
    const char* name;
    std::vector<std::string> env;
  };
  const Look looks[] = {
      {"light", {}},
      {"dark", {"GTK_THEME=Adwaita:dark"}},
      {"fr", {"LOCPATH=" + locales, "LANG=fr_FR.UTF-8"}},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    std::unique_ptr<uitest::AppRun> app = start(look.env);
    auto shot = [&](const std::string& page, const std::string& key) {
      ASSERT_TRUE(waitShown(*app, key)) << app->lastControls();
      // The dialog's transitions end, and the overlay scrollbars that the
      // pointer's last move showed fade, before the picture.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      uitest::waitForDrawing(x.display(), window);
      EXPECT_TRUE(uitest::saveWindowPng(
          x.display(), window,
          std::string(QTM_SCREENSHOT_DIR) + "/sign-in-" + page + "-" + look.name + ".png"));
    };
    auto click = [&](const std::string& key) {
      ASSERT_TRUE(waitShown(*app, key)) << app->lastControls();
      EXPECT_EQ(app->linkCommand("click " + key), "1\n\n");
    };
    auto signIn = [&](const std::string& email, const std::string& password) {
      EXPECT_EQ(app->linkCommand("settext signInUserNameTextField " + email), "1\n\n");
      EXPECT_EQ(app->linkCommand("pressenter signInPasswordTextField " + password), "1\n\n");
    };
    ASSERT_TRUE(openDialog(*app)) << app->lastControls();
    shot("page", "signInUserNameTextField");
    click("signInWithSso");
    shot("sso", "signInSsoEmailTextField");
    click("signInSsoGoBack");
    click("signInProxyButton");
    shot("proxy", "proxyPage");
    click("signInProxyBack");
    signIn("ann@example.com", kWrongPassword);
    EXPECT_TRUE(uitest::waitUntil([&] { return !label(*app, "signInErrorMsg").empty(); }))
        << "waited for the wrong password's message";
    shot("error", "signInErrorMsg");
    signIn("factors@example.com", kFactorsPassword);
    shot("device", "signInDevicePage");
    ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
    ASSERT_TRUE(waitForControlGone(*app, "signInDialog")) << "waited for Escape to close it";
    ASSERT_TRUE(openDialog(*app)) << app->lastControls();
    signIn("totp@example.com", kTotpPassword);
    ASSERT_TRUE(waitShown(*app, "signInFactor_totp")) << app->log();
    EXPECT_EQ(app->linkCommand("settext signInCodeInputTextField 739"), "1\n\n");
    shot("factor", "signInCodeInputError");
  }
}

}  // namespace
