// The local server's authentication and users pages in qtmconnect, over the
// qtmserver double's status menu and its configuration helper: the pages in
// both themes, and the switch to the password scheme with the standard
// user's password typed into its dialog, down to the document the server
// stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LocalServerSteps.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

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

TEST(InboundUsers, ThePasswordSchemeWithTheStandardPasswordReachesTheServer) {
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    LocalServer server;
    server.set("serverUi.on.requestOptions", "showOptions\t");
    server.set("configHelper.fixture",
               std::string(QTM_SOURCE_DIR) + "/libs/zitherSui/tests/data/users-config.xml");
    // The methods the authentication page offers.
    server.set("serverUi.send.1",
               "raw\tupdateFeatures\t" + featuresHex({"SystemAuth", "SecurityTolmarAuth"}));
    std::vector<std::string> env = {"QTM_TEST_SERVER_INSTALL_DIR=" + server.installDir()};
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {"_ServerMode=user", "_SuiTimeout=8000"}, env});
    server.usePipeIn(app.runtimeDir());
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::passStartUpDialogue(app);

    uitest::progress("opening the inbound area");
    EXPECT_EQ(app.linkCommand("click sideBarSettingsButton"), "1\n\n");
    ASSERT_TRUE(uitesthelp::waitForControl(app, "sideBarInboundSettingsButton"))
        << app.lastControls();
    EXPECT_EQ(app.linkCommand("click sideBarInboundSettingsButton"), "1\n\n");
    ASSERT_TRUE(server.start(uitest::testLogDir() + "/inbound-users-peer-" + look + ".log"));
    ASSERT_TRUE(waitShown(app, "settingsCard_usersAndPerms")) << app.log();

    uitest::progress("the users page");
    ASSERT_TRUE(clickOn(app, x, window, "settingsCard_usersAndPerms"));
    ASSERT_TRUE(waitShown(app, "principalTile1")) << app.log();
    settledScreenshot(x, window, "inbound-users-" + look + ".png");
    ASSERT_TRUE(clickOn(app, x, window, "addUserPermissions"));
    ASSERT_TRUE(waitShown(app, "addSysAuthFrame")) << app.log();
    settledScreenshot(x, window, "inbound-users-add-system-" + look + ".png");
    ASSERT_TRUE(clickOn(app, x, window, "permissionDialogCancel"));
    ASSERT_TRUE(waitShown(app, "addSysAuthFrame", false)) << app.log();

    uitest::progress("the authentication page");
    EXPECT_EQ(app.linkCommand("click settingsBreadcrumbHome"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "settingsCard_authentication")) << app.log();
    ASSERT_TRUE(clickOn(app, x, window, "settingsCard_authentication"));
    ASSERT_TRUE(waitShown(app, "settingsDropDown_Authentication")) << app.log();
    settledScreenshot(x, window, "inbound-authentication-" + look + ".png");

    uitest::progress("switching to the password scheme");
    ASSERT_TRUE(clickOn(app, x, window, "settingsDropDown_Authentication"));
    ASSERT_TRUE(waitShown(app, "settingsDropDown_AuthenticationItem1")) << app.log();
    // The server lists its methods in a fixed order: the system's own two
    // accounts schemes, then the password scheme.
    ASSERT_TRUE(clickOn(app, x, window, "settingsDropDown_AuthenticationItem2"));
    ASSERT_TRUE(waitShown(app, "editPasswordFrame")) << app.log();
    ASSERT_TRUE(uitest::clickThenType(app, x, "tolmarAuthPasswordTextField", "type s3cret-pw"));
    ASSERT_TRUE(uitest::clickThenType(app, x, "tolmarAuthRepeatTextField", "type s3cret-pw"));
    settledScreenshot(x, window, "inbound-edit-password-" + look + ".png");
    ASSERT_TRUE(clickOn(app, x, window, "permissionDialogSave"));
    ASSERT_TRUE(waitShown(app, "editPasswordFrame", false)) << app.log();
    ASSERT_TRUE(uitest::waitUntil(
        [&] {
          const auto docs = storedDocuments(server);
          return !docs.empty() &&
                 paramBlock(docs.back(), "Authentication").find("TolmarAuth\" priority=\"10\"") !=
                     std::string::npos;
        },
        30000))
        << "waited for a stored document with the password scheme\n"
        << app.log();
    const std::string pw = paramBlock(storedDocuments(server).back(), "Password");
    EXPECT_NE(pw.find("priority=\"10\""), std::string::npos) << pw;
    EXPECT_EQ(pw.find("s3cret-pw"), std::string::npos) << "the password was stored in the clear";
    server.stop();
  }
}

}  // namespace
