// A Passjoin code typed into the main window's Passjoin page, with an
// account signed in against the cloud double: the double's directory answers
// the code with the computer's principal, and the connection process that
// the address book starts reaches, through the double's rendezvous, the
// computer listening under that principal. The code is on no command line
// and in no log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "CloudDouble.h"
#include "CloudListeningComputer.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::waitShown;

// The code the double's directory knows (directory.py), and the principal
// its answer names.
constexpr const char* kCode = "123456789";
constexpr const char* kPrincipal = "principal-0";

TEST(PassjoinConnect, ATypedCodeConnectsThroughTheDirectorysAnswer) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  hosted::test::CloudDouble cloud;
  cloud.start();
  cloudui::ListeningComputer computer(cloud, false, kPrincipal);
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.present.load(); }, 30000))
      << "waited for the listener's poll: " << computer.report();
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  // Signed in at start with a sign-in token the double knows.
  cloud.control(R"({"op":"auth","partialTokens":{"pt-passjoin-1":"ann@example.com"}})");
  std::filesystem::create_directories(folder + "/config.d");
  uitesthelp::writeText(folder + "/config.d/preferences.json",
                        R"({"showOnboarding": false, "showAllTips": false})");
  // No Secret Service: the tokens stay in the profile's file.
  uitest::TempDir dir;
  uitest::AppOptions options(true, {"-signInToken"},
                             {profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path() + "/no-bus"});
  options.hasInput = true;
  options.input = "pt-passjoin-1\n";
  uitest::AppRun app(x, options);
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  ASSERT_TRUE(waitShown(app, "signedInIcon")) << app.log();
  ASSERT_TRUE(clickOn(app, x, window, "sideBarPassjoinButton")) << app.lastControls();
  ASSERT_TRUE(waitShown(app, "passjoinCodeBox0")) << app.log();
  ASSERT_TRUE(clickOn(app, x, window, "passjoinCodeBox0"));
  ASSERT_TRUE(uitest::waitForFocus(app, "passjoinCodeBox0"));
  ASSERT_TRUE(uitest::xdotool(x, std::string("type --delay 60 ") + kCode));
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));

  // The connection process, and what its command line says.
  int child = 0;
  ASSERT_TRUE(uitest::waitUntil(
      [&] {
        const std::string log = app.log();
        const size_t at = log.find("Started connection process ");
        return at != std::string::npos &&
               std::sscanf(log.c_str() + at, "Started connection process %d for", &child) == 1;
      },
      30000))
      << "waited for the connection process\n"
      << app.log();
  std::string cmdline;
  for (const std::string& arg : uitest::procCommandLine(child)) cmdline += arg + " ";
  ASSERT_FALSE(cmdline.empty()) << "the connection process ended at once\n" << app.log();
  EXPECT_EQ(cmdline.find(kCode), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("[passjoin:****]"), std::string::npos) << cmdline;

  // Through the double's rendezvous the connection reaches the computer
  // that listens under the principal the directory's answer named.
  ASSERT_TRUE(uitest::iterateUntil([&] { return computer.accepted.load(); }, 90000))
      << "waited for the computer to take the connection: " << computer.report() << "\n"
      << app.log();
  EXPECT_EQ(cloud.requests(std::string("/directory/directory/1.0/server-codes/") + kCode)->size(),
            1);
  EXPECT_EQ(app.log().find(kCode), std::string::npos) << "the code reached the log";
  uitesthelp::endConnectionProcess(app);
}

}  // namespace
