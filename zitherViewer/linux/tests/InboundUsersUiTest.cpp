// The local server's authentication and users pages in qtmconnect, over the
// qtmserver double's status menu and its configuration helper, down to the
// document the server stores: the switch to the password scheme with the
// standard user's password typed into its dialog, and back again past the
// question about the stored passwords; a system user of the fixture accounts
// (libnss_wrapper) added and made view-only; the administrator's new
// password. The pages and their dialogs in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LocalServerSteps.h"
#include "MainWindowSteps.h"
#include "UiSession.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/MBuf.h"
#include "plat/XmlConfig/XmlConfig.h"
#include "svr/TolmarAuthUtil.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::LocalServer;
using uitesthelp::paramBlock;
using uitesthelp::settledScreenshot;
using uitesthelp::storedDocuments;
using uitesthelp::waitShown;

// The server's "updateFeatures" payload in hex: each feature with both flags set.
std::string featuresHex(const std::vector<std::string>& names) {
  std::string bytes;
  bytes += char(names.size() >> 8);
  bytes += char(names.size() & 0xff);
  for (const std::string& n : names) bytes += char(n.size()) + n + char(1) + char(1);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string fixtureText() {
  std::ifstream in(std::string(QTM_SOURCE_DIR) + "/libs/zitherSui/tests/data/users-config.xml");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stored document read back as a configuration.
std::unique_ptr<plat::Configuration> readBack(const std::string& doc) {
  auto config = std::make_unique<plat::Configuration>("stored");
  config->setLogChanges(false);
  plat::XmlConfig::fromXml(*config, doc.c_str(), nullptr);
  return config;
}

std::string textOf(const std::string& doc, const char* name) {
  return readBack(doc)->get(name)->getValueStr().c_str();
}

plat::MBuf bytesOf(const std::string& doc, const char* name) {
  plat::MBuf bytes;
  readBack(doc)->getBinaryParam(name)->getValue(bytes);
  return bytes;
}

// Whether the stored value is a salted hash of the password (not the
// reversible form legacy viewers need).
bool saltedHashOf(const plat::MBuf& stored, const char* password) {
  return stored.size() == 87 &&
         std::string(reinterpret_cast<const char*>(stored.data()), 3) == "P2a" &&
         svr::TolmarAuthUtil::checkPassword(password, int32_t(stored.size()), stored.data(), "t");
}

// Waits for a stored document that `ok` accepts; "" after the limit.
template <typename F>
std::string waitForStored(LocalServer& server, F ok, const std::string& what) {
  std::string found;
  const bool came = uitest::waitUntil(
      [&] {
        const auto docs = storedDocuments(server);
        if (docs.empty() || !ok(docs.back())) return false;
        found = docs.back();
        return true;
      },
      30000);
  if (!came) std::printf("waited in vain for a stored document with %s\n", what.c_str());
  return found;
}

// One run of qtmconnect with the double as its local server, opened on the
// local server's settings area.
struct InboundRun {
  LocalServer server;
  std::unique_ptr<uitest::AppRun> app;
  unsigned long window = 0;

  // `doc` is the configuration the helper answers with, `features` what the
  // server offers; `env` goes to qtmconnect as well.
  void open(uitest::XServer& x, const std::string& look, const std::string& doc,
            const std::vector<std::string>& features, std::vector<std::string> env = {}) {
    const std::string fixture = server.installDir() + "/fixture-config.xml";
    std::ofstream(fixture) << doc;
    server.set("serverUi.on.requestOptions", "showOptions\t");
    server.set("configHelper.fixture", fixture);
    server.set("serverUi.send.1", "raw\tupdateFeatures\t" + featuresHex(features));
    env.push_back("QTM_TEST_SERVER_INSTALL_DIR=" + server.installDir());
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    app = std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions{true, {"_ServerMode=user", "_SuiTimeout=8000"}, env});
    server.usePipeIn(app->runtimeDir());
    // A second run on the same X server, on a busy machine, can take its time.
    window = app->waitForWindow(60000);
    ASSERT_NE(window, 0u) << app->log();
    uitesthelp::passStartUpDialogue(*app);

    uitest::progress("opening the inbound area");
    EXPECT_EQ(app->linkCommand("click sideBarSettingsButton"), "1\n\n");
    ASSERT_TRUE(uitesthelp::waitForControl(*app, "sideBarInboundSettingsButton"))
        << app->lastControls();
    EXPECT_EQ(app->linkCommand("click sideBarInboundSettingsButton"), "1\n\n");
    ASSERT_TRUE(server.start(uitest::testLogDir() + "/inbound-users-peer-" + look + ".log"));
    ASSERT_TRUE(waitShown(*app, "settingsCard_usersAndPerms")) << app->log();
  }

  bool click(uitest::XServer& x, const std::string& key) { return clickOn(*app, x, window, key); }
  bool shows(const std::string& key, bool want = true) { return waitShown(*app, key, want); }

  // Waits until the page reports the line (a field's "text ..." or
  // "length ...") in the keyed control's state.
  bool holds(const std::string& key, const std::string& line) {
    std::string state;
    const bool came = uitest::waitUntil(
        [&] {
          state = app->linkCommand("state " + key);
          return state.find("\n" + line + "\n") != std::string::npos;
        },
        30000);
    if (!came)
      std::printf("waited in vain for %s to hold \"%s\": %s\n", key.c_str(), line.c_str(),
                  state.c_str());
    return came;
  }

  // Opens a dialog with its button, takes its picture and cancels it.
  void lookAtDialog(uitest::XServer& x, const std::string& button, const std::string& frame,
                    const std::string& picture) {
    ASSERT_TRUE(click(x, button));
    ASSERT_TRUE(shows(frame)) << app->log();
    settledScreenshot(x, window, picture);
    ASSERT_TRUE(click(x, "permissionDialogCancel"));
    ASSERT_TRUE(shows(frame, false)) << app->log();
  }

  // Types the password and its repetition into the open password dialog,
  // takes its picture when named, and saves.
  void typePassword(uitest::XServer& x, const std::string& password,
                    const std::string& picture = "") {
    ASSERT_TRUE(shows("editPasswordFrame")) << app->log();
    // The page may take typed keys after a later press: each field must
    // hold the whole password before the next step.
    for (const char* field : {"tolmarAuthPasswordTextField", "tolmarAuthRepeatTextField"}) {
      ASSERT_TRUE(uitest::clickThenType(*app, x, field, "type " + password));
      ASSERT_TRUE(holds(field, "length " + std::to_string(password.size())));
    }
    if (!picture.empty()) settledScreenshot(x, window, picture);
    ASSERT_TRUE(click(x, "permissionDialogSave"));
    ASSERT_TRUE(shows("editPasswordFrame", false)) << app->log();
  }
};

TEST(InboundUsers, ThePasswordSchemeWithTheStandardPasswordReachesTheServer) {
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    InboundRun run;
    // The methods the authentication page offers.
    run.open(x, look, fixtureText(), {"SystemAuth", "SecurityTolmarAuth"});
    if (HasFatalFailure()) return;
    uitest::AppRun& app = *run.app;

    uitest::progress("the users page");
    ASSERT_TRUE(run.click(x, "settingsCard_usersAndPerms"));
    ASSERT_TRUE(run.shows("principalTile1")) << app.log();
    settledScreenshot(x, run.window, "inbound-users-" + look + ".png");
    run.lookAtDialog(x, "addUserPermissions", "addSysAuthFrame",
                     "inbound-users-add-system-" + look + ".png");
    if (HasFatalFailure()) return;

    uitest::progress("the authentication page");
    EXPECT_EQ(app.linkCommand("click settingsBreadcrumbHome"), "1\n\n");
    ASSERT_TRUE(run.shows("settingsCard_authentication")) << app.log();
    ASSERT_TRUE(run.click(x, "settingsCard_authentication"));
    ASSERT_TRUE(run.shows("settingsDropDown_Authentication")) << app.log();
    settledScreenshot(x, run.window, "inbound-authentication-" + look + ".png");

    uitest::progress("switching to the password scheme");
    ASSERT_TRUE(run.click(x, "settingsDropDown_Authentication"));
    ASSERT_TRUE(run.shows("settingsDropDown_AuthenticationItem1")) << app.log();
    // The server lists its methods in a fixed order: the system's own two
    // accounts schemes, then the password scheme.
    ASSERT_TRUE(run.click(x, "settingsDropDown_AuthenticationItem2"));
    run.typePassword(x, "s3cret-pw", "inbound-edit-password-" + look + ".png");
    if (HasFatalFailure()) return;
    const std::string doc = waitForStored(
        run.server,
        [](const std::string& d) {
          return paramBlock(d, "Authentication").find("TolmarAuth\" priority=\"10\"") !=
                 std::string::npos;
        },
        "the password scheme");
    ASSERT_FALSE(doc.empty()) << app.log();
    EXPECT_EQ(textOf(doc, "Authentication"), "TolmarAuth");
    EXPECT_TRUE(saltedHashOf(bytesOf(doc, "Password"), "s3cret-pw"))
        << "the standard user's password as a salted hash: " << paramBlock(doc, "Password");
    EXPECT_EQ(doc.find("s3cret-pw"), std::string::npos) << "the password was stored in the clear";
    EXPECT_EQ(bytesOf(doc, "ViewOnlyPassword").size(), 0);
    EXPECT_EQ(bytesOf(doc, "AdminPassword").size(), 0);

    uitest::progress("leaving the password scheme, keeping the password");
    ASSERT_TRUE(run.click(x, "settingsDropDown_Authentication"));
    ASSERT_TRUE(run.shows("settingsDropDown_AuthenticationItem0")) << app.log();
    ASSERT_TRUE(run.click(x, "settingsDropDown_AuthenticationItem0"));
    ASSERT_TRUE(run.shows("messageDialog")) << app.log();
    settledScreenshot(x, run.window, "inbound-remove-passwords-" + look + ".png");
    ASSERT_TRUE(run.click(x, "dialogNoButton"));
    ASSERT_TRUE(run.shows("messageDialog", false)) << app.log();
    const std::string back = waitForStored(
        run.server,
        [](const std::string& d) { return textOf(d, "Authentication") == "SystemAuth"; },
        "the system's accounts scheme");
    ASSERT_FALSE(back.empty()) << app.log();
    EXPECT_TRUE(saltedHashOf(bytesOf(back, "Password"), "s3cret-pw")) << "the password was kept";
    run.server.stop();
  }
}

// An account of the fixture files, found through libnss_wrapper by
// qtmconnect (and the configuration helper it starts).
TEST(InboundUsers, ASystemUserAddedAsViewOnlyReachesThePermissions) {
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  const std::string accounts = std::string(QTM_SOURCE_DIR) + "/libs/smisc/tests/data";
  const char* asan = std::getenv("ASAN_OPTIONS");
  InboundRun run;
  run.open(x, "light", fixtureText(), {"SystemAuth", "SecurityTolmarAuth"},
           {"LD_PRELOAD=libnss_wrapper.so", "NSS_WRAPPER_PASSWD=" + accounts + "/passwd",
            "NSS_WRAPPER_GROUP=" + accounts + "/group",
            // Libraries opened with RTLD_DEEPBIND do not run under the sanitizers.
            "NSS_WRAPPER_DISABLE_DEEPBIND=1",
            // The sanitizer's runtime must accept a library loaded before it.
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
  if (HasFatalFailure()) return;
  uitest::AppRun& app = *run.app;

  ASSERT_TRUE(run.click(x, "settingsCard_usersAndPerms"));
  ASSERT_TRUE(run.shows("principalTile1")) << app.log();
  uitest::progress("adding the account 42");
  ASSERT_TRUE(run.click(x, "addUserPermissions"));
  ASSERT_TRUE(run.shows("addSysAuthFrame")) << app.log();
  ASSERT_TRUE(uitest::clickThenType(app, x, "sysAuthNameTextField", "type 42"));
  ASSERT_TRUE(run.holds("sysAuthNameTextField", "text 42"));
  ASSERT_TRUE(run.click(x, "permissionDialogSave"));
  ASSERT_TRUE(run.shows("addSysAuthFrame", false)) << app.log();
  ASSERT_FALSE(
      waitForStored(
          run.server,
          [](const std::string& d) { return textOf(d, "Permissions").rfind("42:", 0) == 0; },
          "the account 42")
          .empty())
      << app.log();

  // Sorted by what the list shows: "Answer Account (42)" comes first.
  uitest::progress("making it view-only");
  ASSERT_TRUE(run.click(x, "principalTile1"));
  ASSERT_TRUE(run.shows("permissionGroupDropDown")) << app.log();
  ASSERT_TRUE(run.click(x, "permissionGroupDropDown"));
  ASSERT_TRUE(run.shows("permissionGroupDropDownItem0")) << app.log();
  ASSERT_TRUE(run.click(x, "permissionGroupDropDownItem0"));
  const std::string doc = waitForStored(
      run.server,
      [](const std::string& d) { return textOf(d, "Permissions").rfind("42:ls,", 0) == 0; },
      "the account 42 view-only");
  ASSERT_FALSE(doc.empty()) << (storedDocuments(run.server).empty()
                                    ? std::string("nothing stored")
                                    : textOf(storedDocuments(run.server).back(), "Permissions"));
  // The others as they were; "ls" is the view-only group's letters.
  EXPECT_EQ(textOf(doc, "Permissions"), "42:ls,daemon:s,jane:chklprstw,%staff:ls");
  // The accounts by their real names where they have one.
  settledScreenshot(x, run.window, "inbound-users-view-only-light.png");
  run.server.stop();
}

// With an administrator password and no view-only one, the administrator's
// row edits the administrator's password, not the view-only user's.
TEST(InboundUsers, TheAdministratorsNewPasswordReplacesOnlyTheirs) {
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    std::string doc = fixtureText();
    auto replace = [&doc](const std::string& from, const std::string& to) {
      const size_t at = doc.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      doc.replace(at, from.size(), to);
    };
    replace("<value data=\"SystemAuth\" priority=\"0\"/>",
            "<value data=\"TolmarAuth\" priority=\"0\"/>");
    const std::string oldHash =
        svr::TolmarAuthUtil::makeStoredPasswordHex("0ld-admin-pw", false).get();
    replace("<value data=\"\" priority=\"0\"/>\n</binary>\n<bool   name=\"AcceptKeyEvents\"",
            "<value data=\"\" priority=\"0\"/>\n    <value data=\"" + oldHash +
                "\" priority=\"10\"/>\n</binary>\n<bool   name=\"AcceptKeyEvents\"");
    InboundRun run;
    run.open(x, look, doc, {"SystemAuth", "SecurityTolmarAuth", "ExtendedTolmarAuth"});
    if (HasFatalFailure()) return;
    uitest::AppRun& app = *run.app;

    uitest::progress("the password users");
    ASSERT_TRUE(run.click(x, "settingsCard_usersAndPerms"));
    // Global, the standard user, the administrator, the guest.
    ASSERT_TRUE(run.shows("principalTile3")) << app.log();
    ASSERT_TRUE(run.click(x, "principalTile2"));
    settledScreenshot(x, run.window, "inbound-users-passwords-" + look + ".png");
    // Only the view-only user can still be added.
    run.lookAtDialog(x, "addUserPermissions", "addTolmarAuthFrame",
                     "inbound-users-add-password-user-" + look + ".png");
    if (HasFatalFailure()) return;

    uitest::progress("the administrator's new password");
    ASSERT_TRUE(run.click(x, "principalEditPassword2"));
    run.typePassword(x, "N3w-admin-pw");
    if (HasFatalFailure()) return;
    const std::string stored = waitForStored(
        run.server,
        [](const std::string& d) {
          return saltedHashOf(bytesOf(d, "AdminPassword"), "N3w-admin-pw");
        },
        "the administrator's new password");
    ASSERT_FALSE(stored.empty()) << app.log();
    EXPECT_EQ(bytesOf(stored, "ViewOnlyPassword").size(), 0) << "the view-only user stays without";
    EXPECT_EQ(bytesOf(stored, "Password").size(), 0) << "the standard user's is untouched";
    EXPECT_EQ(textOf(stored, "Authentication"), "TolmarAuth");
    EXPECT_EQ(stored.find("N3w-admin-pw"), std::string::npos);
    run.server.stop();
  }
}

}  // namespace
