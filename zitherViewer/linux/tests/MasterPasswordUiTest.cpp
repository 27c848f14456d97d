// The master password in qtmconnect's main window against its own address
// book, with the file store and a saved record: set and
// changed through the privacy page's dialogs, typed with xdotool, and
// "passwords.json" following; removing it where the keyring is the default
// says that the move is not made yet and changes nothing. A connection to a
// record whose password is sealed asks for the master password first. Each
// dialog in both themes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "RA4PasswordServer.h"
#include "ScriptedRfbServer.h"
#include "UiSession.h"
#include "ab/PasswordStoreLocal.h"
#include "entVwr/PasswordStoreMgr.h"
#include "os/PersistentStore.h"
#include "plat/Timer.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::settledScreenshot;
using uitesthelp::waitShown;

const char kRecord[] = "00000000-0000-4000-8000-00000000000a";

// The whole file; "" when there is none.
std::string storedText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool waitFileHas(const std::string& path, const std::string& text, bool want = true) {
  const bool ok = uitest::waitUntil(
      [&] { return (storedText(path).find(text) != std::string::npos) == want; }, 30000);
  if (!ok)
    std::printf("waited in vain for %s to %s \"%s\":\n%s\n", path.c_str(), want ? "hold" : "lose",
                text.c_str(), storedText(path).c_str());
  return ok;
}

// Into the field of the keyed control, seen whole before the next step.
bool typeIntoField(uitest::AppRun& app, uitest::XServer& x, const std::string& key,
                   const std::string& text) {
  return uitest::typeInto(app, x, key + "TextField", text);
}

TEST(MasterPassword, SetAndChangedThroughTheDialogsInBothThemes) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    uitest::Profile profile;
    const std::string folder = uitesthelp::rootProfileFolder(profile);
    const std::string store = folder + "/config.d/qtmconnect.d/passwords.json";
    std::filesystem::create_directories(folder + "/ViewerStore");
    std::filesystem::create_directories(folder + "/config.d/qtmconnect.d");
    uitesthelp::writeText(folder + "/ViewerStore/" + kRecord + ".tolmar",
                          std::string("Uuid=") + kRecord + "\nHost=desk.example\n");
    uitesthelp::writeText(folder + "/config.d/qtmconnect", "PasswordStore=File\n");
    std::vector<std::string> env = {profile.env()};
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow(60000);
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::passStartUpDialogue(app);
    EXPECT_EQ(app.linkCommand("click sideBarSettingsButton"), "1\n\n");
    ASSERT_TRUE(uitesthelp::waitForControl(app, "sideBarOutboundSettingsButton"));
    EXPECT_EQ(app.linkCommand("click sideBarOutboundSettingsButton"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "settingsCard_outPrivacy")) << app.log();
    ASSERT_TRUE(clickOn(app, x, window, "settingsCard_outPrivacy"));
    ASSERT_TRUE(waitShown(app, "masterPasswordOnCheckbox")) << app.log();

    uitest::progress("a first master password");
    ASSERT_TRUE(clickOn(app, x, window, "masterPasswordOnCheckbox"));
    ASSERT_TRUE(waitShown(app, "editMasterPasswordDialog")) << app.log();
    settledScreenshot(x, window, "master-password-set-" + look + ".png");
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordNew", "first-m1"));
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordConfirm", "first-m1"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitShown(app, "editMasterPasswordDialog", false)) << app.log();
    EXPECT_TRUE(waitFileHas(store, "masterPublic"));
    ASSERT_TRUE(waitShown(app, "masterPasswordChange")) << app.log();
    settledScreenshot(x, window, "master-password-section-" + look + ".png");

    uitest::progress("a wrong current password, then the change");
    const std::string sealed = storedText(store);
    ASSERT_TRUE(clickOn(app, x, window, "masterPasswordChange"));
    ASSERT_TRUE(waitShown(app, "masterPasswordCurrentTextField")) << app.log();
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordCurrent", "not-it"));
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordNew", "second-m2"));
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordConfirm", "second-m2"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitShown(app, "editMasterPasswordError")) << app.log();
    EXPECT_EQ(uitesthelp::label(app, "editMasterPasswordError"), "Incorrect master password.");
    EXPECT_EQ(storedText(store), sealed);
    settledScreenshot(x, window, "master-password-change-error-" + look + ".png");
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordCurrent", "first-m1"));
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordNew", "second-m2"));
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordConfirm", "second-m2"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitShown(app, "editMasterPasswordDialog", false)) << app.log();
    EXPECT_TRUE(uitest::waitUntil([&] { return storedText(store) != sealed; }, 30000))
        << "waited for the store to be sealed anew";

    uitest::progress("the remove and forgotten dialogs");
    ASSERT_TRUE(clickOn(app, x, window, "masterPasswordOnCheckbox"));
    ASSERT_TRUE(waitShown(app, "removeMasterPasswordDialog")) << app.log();
    settledScreenshot(x, window, "master-password-remove-" + look + ".png");
    ASSERT_TRUE(clickOn(app, x, window, "forgottenMasterPassword"));
    ASSERT_TRUE(waitShown(app, "forgotMasterPasswordDialog")) << app.log();
    settledScreenshot(x, window, "master-password-forgotten-" + look + ".png");
    ASSERT_TRUE(clickOn(app, x, window, "forgotMasterPasswordCancel"));
    ASSERT_TRUE(waitShown(app, "forgotMasterPasswordDialog", false)) << app.log();
    // With no saved password, nothing waits on the keyring: the master
    // password goes with the file, and the keyring is the store again.
    ASSERT_TRUE(typeIntoField(app, x, "masterPasswordCurrent", "second-m2"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitShown(app, "removeMasterPasswordDialog", false)) << app.log();
    EXPECT_TRUE(waitFileHas(store, "masterPublic", false));
    EXPECT_TRUE(app.waitForLog("PasswordStoreMgr: Saved passwords: Keychain"));
    // No typed password reached the log or a saved file.
    for (const char* secret : {"first-m1", "second-m2", "not-it"}) {
      EXPECT_EQ(app.log().find(secret), std::string::npos) << secret;
      EXPECT_EQ(storedText(store).find(secret), std::string::npos) << secret;
    }
  }
}

// The record's password "saved-pw9" sealed under the master password, as the
// address book's file store keeps it.
void sealPassword(const std::string& folder, const char* uuid, const char* master) {
  plat::TimerManager timers(true);
  os::PersistentStoreFile files(folder.c_str());
  ab::PasswordStoreLocal store(&files, "File", 1000, 60000);
  store.setMasterPassword(nullptr, master);
  plat::Uuid id;
  plat::Uuid::parse(id, uuid);
  store.set(entVwr::PasswordStoreMgr::entryName(id).c_str(), "saved-pw9");
}

TEST(MasterPassword, AConnectionAsksForItThenUsesTheSavedPassword) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    // Version 5 with an RA4 suite asking for a user name and a password.
    rfbtest::ScriptedRfbServer server(rfbtest::ScriptedRfbServer::Transport::Loopback, 120000);
    rfbsectest::RA4PasswordServer ra4;
    server.run([&ra4](rfbtest::ScriptedRfbServer::Peer& peer) {
      try {
        ra4.serve(peer);
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
    uitest::Profile profile;
    const std::string folder = uitesthelp::rootProfileFolder(profile);
    std::filesystem::create_directories(folder + "/ViewerStore");
    std::filesystem::create_directories(folder + "/config.d/qtmconnect.d");
    uitesthelp::writeText(folder + "/ViewerStore/" + kRecord + ".tolmar",
                          std::string("Uuid=") + kRecord +
                              "\nHost=127.0.0.1::" + std::to_string(server.port()) +
                              "\nFriendlyName=desk\nUserName=bob\nVerifyId=0\n");
    uitesthelp::writeText(folder + "/config.d/qtmconnect", "PasswordStore=File\n");
    sealPassword(folder + "/config.d/qtmconnect.d", kRecord, "mast-er1");
    std::vector<std::string> env = {profile.env()};
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {"RsaModulusBits=1024"}, env});
    const unsigned long window = app.waitForWindow(60000);
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::passStartUpDialogue(app);
    uitesthelp::openDevicePage(app);
    ASSERT_TRUE(uitesthelp::waitForControl(app, "deviceTile_desk")) << app.lastControls();

    uitest::progress("double-clicked, the master password is asked for");
    int cx = 0, cy = 0;
    ASSERT_TRUE(uitest::pressPoint(app, "deviceTile_desk", cx, cy));
    ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                       std::to_string(cx) + " " + std::to_string(cy - 20) +
                                       " click --repeat 2 --delay 80 1"));
    ASSERT_TRUE(waitShown(app, "enterMasterPasswordDialog")) << app.log();
    settledScreenshot(x, window, "master-password-enter-" + look + ".png");

    uitest::progress("a wrong master password, then the right one");
    ASSERT_TRUE(typeIntoField(app, x, "enterMasterPassword", "not-it"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitShown(app, "enterMasterPasswordError")) << app.log();
    EXPECT_EQ(uitesthelp::label(app, "enterMasterPasswordError"), "Incorrect master password.");
    settledScreenshot(x, window, "master-password-enter-error-" + look + ".png");
    // The refused password is gone from the field, and OK waits for another.
    EXPECT_NE(app.linkCommand("state enterMasterPasswordTextField").find("\nlength 0\n"),
              std::string::npos);
    EXPECT_NE(app.linkCommand("state enterMasterPasswordOk").find("\nenabled 0\n"),
              std::string::npos);
    EXPECT_FALSE(ra4.opened);
    ASSERT_TRUE(typeIntoField(app, x, "enterMasterPassword", "mast-er1"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitShown(app, "enterMasterPasswordDialog", false)) << app.log();
    ASSERT_TRUE(uitest::iterateUntil([&] { return ra4.opened.load(); }, 60000))
        << "waited for the server to take the saved password\n"
        << app.log();
    uitesthelp::endConnectionProcess(app);
    server.wait();
    EXPECT_EQ(ra4.credentials, "bob/saved-pw9");
    for (const char* secret : {"mast-er1", "not-it", "saved-pw9"})
      EXPECT_EQ(app.log().find(secret), std::string::npos) << secret;
  }
}

}  // namespace
