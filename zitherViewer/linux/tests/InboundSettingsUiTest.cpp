// The local server's settings in qtmconnect, as a new user reaches them:
// the inbound area over the qtmserver double's status menu and its
// configuration helper, a setting changed on the connectivity page by a
// pointer click, and the document the server stores and its "reload"; the
// area and two pages in both themes.
#include <gtest/gtest.h>

#include <string>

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

TEST(InboundSettings, AConnectivityChangeReachesTheServerInBothThemes) {
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    LocalServer server;
    // Asked for its settings, the server shows them at no section.
    server.set("serverUi.on.requestOptions", "showOptions\t");
    server.set("configHelper.fixture",
               std::string(QTM_SOURCE_DIR) + "/zitherViewer/linux/tests/data/inbound-config.xml");
    std::vector<std::string> env = {"QTM_TEST_SERVER_INSTALL_DIR=" + server.installDir()};
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {"_ServerMode=user", "_SuiTimeout=8000"}, env});
    server.usePipeIn(app.runtimeDir());
    // The second run on this X server showed its window after 30 s at load 30.
    const unsigned long window = app.waitForWindow(60000);
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::passStartUpDialogue(app);

    uitest::progress("opening the inbound area with the server off");
    EXPECT_EQ(app.linkCommand("click sideBarSettingsButton"), "1\n\n");
    ASSERT_TRUE(uitesthelp::waitForControl(app, "sideBarInboundSettingsButton"))
        << app.lastControls();
    EXPECT_EQ(app.linkCommand("click sideBarInboundSettingsButton"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "myDeviceOffButton")) << app.log();
    EXPECT_EQ(uitesthelp::label(app, "settingsHeaderTitle"), "Inbound Connection Settings");
    if (look == "light") settledScreenshot(x, window, "inbound-settings-off-light.png");

    uitest::progress("the server's status menu connecting");
    ASSERT_TRUE(server.start(uitest::testLogDir() + "/inbound-settings-peer-" + look + ".log"));
    ASSERT_TRUE(waitShown(app, "settingsCard_connections")) << app.log();
    settledScreenshot(x, window, "inbound-settings-" + look + ".png");

    uitest::progress("the connectivity page");
    ASSERT_TRUE(clickOn(app, x, window, "settingsCard_connections"));
    ASSERT_TRUE(waitShown(app, "settingsCheckbox_AllowCloudRfbCheckbox")) << app.log();
    EXPECT_EQ(uitesthelp::label(app, "settingsCategoryTitle"), "Connectivity");
    ASSERT_TRUE(uitest::waitUntil([&] { return !server.received("requestOptions").empty(); }))
        << "waited for the server to be asked for its settings";
    settledScreenshot(x, window, "inbound-settings-connectivity-" + look + ".png");

    uitest::progress("allowing no cloud connections");
    ASSERT_TRUE(clickOn(app, x, window, "settingsCheckbox_AllowCloudRfbCheckbox"));
    ASSERT_TRUE(uitest::waitUntil([&] { return !server.received("reload").empty(); }, 30000))
        << "waited for \"reload\" on the server's pipe\n"
        << app.log();
    const std::vector<std::string> docs = storedDocuments(server);
    ASSERT_FALSE(docs.empty()) << "the configuration helper stored nothing";
    const std::string block = paramBlock(docs.back(), "AllowCloudRfb");
    EXPECT_NE(block.find("<value data=\"0\" priority=\"10\"/>"), std::string::npos) << block;
    // Nothing else was written at the settings' priority.
    EXPECT_EQ(paramBlock(docs.back(), "QueryConnect").find("priority=\"10\""), std::string::npos);

    uitest::progress("the privacy page");
    EXPECT_EQ(app.linkCommand("click settingsBreadcrumbHome"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "settingsCard_inPrivacy")) << app.log();
    EXPECT_EQ(app.linkCommand("click settingsCard_inPrivacy"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "inboundDisconnectAction")) << app.log();
    settledScreenshot(x, window, "inbound-settings-privacy-" + look + ".png");
    server.stop();
  }
}

}  // namespace
