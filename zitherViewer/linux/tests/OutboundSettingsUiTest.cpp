// The viewer's own settings in qtmconnect, as a new user reaches them: the
// outbound area over the address book's settings module, a SOCKS proxy set
// through the page and a recording folder chosen in the file chooser, each
// read back from the saved configuration file; the cards and every page in
// both themes and the cards in French.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FilePanel.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::settledScreenshot;
using uitesthelp::waitShown;

// Every user configuration file of the profile, joined.
std::string savedConfiguration(const std::string& home) {
  std::string all;
  const std::filesystem::path dir = uitest::profileFolderFor(home) + "/config.d";
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

bool waitSaved(const std::string& home, const std::string& line) {
  const bool found = uitest::waitUntil(
      [&] { return savedConfiguration(home).find(line) != std::string::npos; }, 30000);
  if (!found)
    std::printf("waited in vain for \"%s\" in the saved configuration:\n%s\n", line.c_str(),
                savedConfiguration(home).c_str());
  return found;
}

// From the main window's start to the viewer's settings cards.
void openOutboundArea(uitest::AppRun& app) {
  uitesthelp::passStartUpDialogue(app);
  EXPECT_EQ(app.linkCommand("click sideBarSettingsButton"), "1\n\n");
  ASSERT_TRUE(uitesthelp::waitForControl(app, "sideBarOutboundSettingsButton"))
      << app.lastControls();
  EXPECT_EQ(app.linkCommand("click sideBarOutboundSettingsButton"), "1\n\n");
  ASSERT_TRUE(waitShown(app, "settingsCard_outPrivacy")) << app.log();
}

const char* const kPages[][2] = {
    {"outPrivacy", "forgetAllSensitiveData"}, {"appearance", "appearancePage"},
    {"outPrinting", "printingInfo"},          {"recording", "recordingChooseFolder"},
    {"outTroubleshooting", "logLocation"},    {"outProxy", "proxySystem"},
};

TEST(OutboundSettings, APageSetProxyAndAChosenFolderAreSavedInBothThemes) {
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    std::vector<std::string> env;
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow(60000);
    ASSERT_NE(window, 0u) << app.log();
    openOutboundArea(app);
    EXPECT_EQ(uitesthelp::label(app, "settingsHeaderTitle"), "Outbound Connection Settings");
    settledScreenshot(x, window, "outbound-settings-cards-" + look + ".png");

    for (const auto& page : kPages) {
      uitest::progress("the page of %s", page[0]);
      ASSERT_TRUE(clickOn(app, x, window, std::string("settingsCard_") + page[0]));
      ASSERT_TRUE(waitShown(app, page[1])) << app.log();
      settledScreenshot(x, window,
                        std::string("outbound-settings-") + page[0] + "-" + look + ".png");
      if (std::string(page[0]) == "outProxy" && look == "light") {
        uitest::progress("a SOCKS proxy through the page");
        ASSERT_TRUE(clickOn(app, x, window, "proxyCustom"));
        ASSERT_TRUE(waitShown(app, "proxyServerTextField")) << app.log();
        ASSERT_TRUE(uitest::typeInto(app, x, "proxyServerTextField", "socks.example:1080"));
        ASSERT_TRUE(clickOn(app, x, window, "proxyType"));
        ASSERT_TRUE(waitShown(app, "proxyTypeItem1")) << app.log();
        ASSERT_TRUE(clickOn(app, x, window, "proxyTypeItem1"));
        EXPECT_TRUE(waitSaved(app.home(), "ProxyServer=socks://socks.example:1080"));
        settledScreenshot(x, window, "outbound-settings-outProxy-custom-light.png");
      }
      if (std::string(page[0]) == "recording" && look == "light") {
        uitest::progress("a recording folder through the file chooser");
        const std::string folder = app.home() + "/recordings";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(clickOn(app, x, window, "recordingChooseFolder"));
        unsigned long chooser = 0;
        ASSERT_TRUE(uitest::waitUntil(
            [&] {
              chooser = uitest::findWindowNamed(x.display(),
                                                "Choose default storage folder for recorded files");
              return chooser != 0;
            },
            30000))
            << "waited for the folder chooser";
        ASSERT_TRUE(uitesthelp::chooseFolder(app, x, chooser, folder + "/"));
        EXPECT_TRUE(waitSaved(app.home(), "SessionRecordStorageFolder=" + folder));
        EXPECT_TRUE(uitest::waitUntil(
            [&] {
              return uitesthelp::label(app, "recordingExample").find(folder + "/SERVER NAME_") !=
                     std::string::npos;
            },
            30000))
            << "waited for the example to name the chosen folder";
      }
      EXPECT_EQ(app.linkCommand("click settingsBreadcrumbHome"), "1\n\n");
      ASSERT_TRUE(waitShown(app, "settingsCard_outPrivacy")) << app.log();
    }
    // Nothing the page set carries a password in the clear.
    EXPECT_EQ(savedConfiguration(app.home()).find("ProxyPassword=socks"), std::string::npos);
  }
}

TEST(OutboundSettings, TheCardsInFrench) {
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {}, {"LOCPATH=" + locales, "LANG=fr_FR.UTF-8"}});
  const unsigned long window = app.waitForWindow(60000);
  ASSERT_NE(window, 0u) << app.log();
  openOutboundArea(app);
  EXPECT_EQ(uitesthelp::label(app, "settingsHeaderTitle"), "Paramètres des connexions sortantes");
  settledScreenshot(x, window, "outbound-settings-fr.png");
  ASSERT_TRUE(clickOn(app, x, window, "settingsCard_outProxy"));
  ASSERT_TRUE(waitShown(app, "proxySystem")) << app.log();
  settledScreenshot(x, window, "outbound-settings-outProxy-fr.png");
  // The recording page's buttons hold their French labels whole.
  ASSERT_TRUE(clickOn(app, x, window, "settingsBreadcrumbHome"));
  ASSERT_TRUE(clickOn(app, x, window, "settingsCard_recording"));
  ASSERT_TRUE(waitShown(app, "recordingShowInFolder")) << app.log();
  std::string cut = app.linkCommand("cuttexts");
  while (!cut.empty() && cut.back() == '\n') cut.pop_back();
  EXPECT_EQ(cut, "");
  settledScreenshot(x, window, "outbound-settings-recording-fr.png");
}

}  // namespace
