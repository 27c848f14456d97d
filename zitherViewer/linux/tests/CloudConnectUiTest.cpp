// qtmconnect started with a cloud endpoint ("[hosted:NAME/SECRET/PRINCIPAL]")
// reaches, through the cloud double, a rendezvous listener serving the
// shared pre-shared-key server end, and shows exactly the server's picture;
// with relaying forbidden and the direct path broken it ends with the relay
// text, and without an account with the sign-in one. The endpoint's secret
// never reaches the log or the pages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CloudDouble.h"
#include "CloudListeningComputer.h"
#include "DesktopPicture.h"
#include "MainWindowSteps.h"
#include "RunPlain.h"
#include "UiSession.h"
#include "rfb/CipherSuites.h"

namespace {

using cloudui::colourAt;
using cloudui::kH;
using cloudui::kW;
using cloudui::ListeningComputer;
using cloudui::signIn;
using uitesthelp::fileText;

constexpr const char* kSecret = "pr1ncipal-S3cret";
// The masked form differs only in its middle part, where **** stands in for the secret, so a
// search for either string tells the two apart.
const std::string kEndpoint = std::string("[hosted:viewer-one/") + kSecret + "/server-two]";
const char* const kMasked = "[hosted:viewer-one/****/server-two]";

// The text of the session's message box, once it holds `text`; "" after the limit.
std::string waitForMessage(uitest::AppRun& app, const std::string& text, int limitMs = 90000) {
  std::string state;
  // EXPECT records a timeout without ending the test, so the caller still runs its own checks on
  // the log and the exit status. Each try overwrites state, which leaves the last answer for the
  // failure text.
  EXPECT_TRUE(uitest::waitUntil(
      [&] {
        state = app.linkCommand("state msgBoxText", 5000);
        return state.find(text) != std::string::npos;
      },
      limitMs))
      << "waited for the message \"" << text << "\"; the box says: " << state << "\n"
      << app.log();
  return state;
}

// Each test gets a fresh X server, cloud double and traffic file. A test first waits for a
// ListeningComputer to be present, then prepares a profile and calls start(), and checks
// secretKept() once the session has got as far as it should.
class CloudConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    cloud.start();
  }

  // qtmconnect for the endpoint with the double's configuration, every
  // message of its pages recorded.
  std::unique_ptr<uitest::AppRun> start(const uitest::Profile& profile,
                                        std::vector<std::string> args = {}) {
    // The endpoint goes in front of whatever the test adds and the fixed settings go last. With
    // {"AllowCloudRelay=0"} the order is endpoint, AllowCloudRelay=0, Quality=High,
    // _CloudVerifyId=Trust.
    args.insert(args.begin(), kEndpoint);
    args.insert(args.end(), {"Quality=High", "_CloudVerifyId=Trust"});
    return std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions(true, args,
                              {profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                               "QTM_TEST_CHANNEL_LOG=" + traffic}));
  }

  // Neither the log nor the pages' messages hold the secret.
  void secretKept(uitest::AppRun& app) {
    const std::string log = app.log();
    EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
    // Finding the masked line proves that the log covers the connection attempt; without it, an
    // empty log would pass the search for the secret. The check for empty page traffic below
    // serves the same end.
    EXPECT_NE(log.find(std::string("Connecting to ") + kMasked + " (Hosted)"), std::string::npos)
        << log;
    const std::string pages = fileText(traffic);
    EXPECT_FALSE(pages.empty()) << "no page traffic was recorded";
    EXPECT_EQ(pages.find(kSecret), std::string::npos) << "the secret went to a page";
  }

  uitest::XServer x{false};
  hosted::test::CloudDouble cloud;
  uitest::TempDir dir;
  // Initialised from dir, so it has to be declared after it.
  const std::string traffic = dir.path() + "/pages.traffic";
};

TEST_F(CloudConnect, ACloudEndpointShowsTheServersPictureExactly) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  // Its thread works on the fixture's cloud until the destructor joins it, so the computer must be
  // gone before the fixture is; a local of the test is.
  ListeningComputer computer(cloud, false);
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.present.load(); }, 30000))
      << "waited for the listener's poll: " << computer.report();
  uitest::Profile profile;
  // The credentials file has to be in the profile before the program starts on it.
  signIn(uitesthelp::rootProfileFolder(profile));
  std::unique_ptr<uitest::AppRun> app = start(profile);

  // The server end asks for a user name and password.
  ASSERT_TRUE(uitesthelp::waitForControl(*app, "authScreenUserNameInputFieldTextField", 900))
      << "waited for the password prompt: " << computer.report() << "\n"
      << app->log();
  EXPECT_EQ(app->linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
  EXPECT_EQ(app->linkCommand("settext authScreenPasswordInputFieldTextField right"), "1\n\n");
  EXPECT_EQ(app->linkCommand("click authScreenContinueButton"), "1\n\n");
  // The server end sets shown only when the viewer asks for another update after a picture was
  // sent, so a screenshot taken from here on has a whole picture to compare.
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.shown.load(); }, 90000))
      << "waited for the viewer to hold the picture: " << computer.report() << "\n"
      << app->log();

  // Only pre-shared-key suites were offered.
  const std::vector<uint32_t> offered = computer.offered();
  // The loop below would pass on an empty list without checking a suite.
  EXPECT_FALSE(offered.empty());
  for (uint32_t suite : offered) EXPECT_TRUE(rfb::cipherSuiteUsesPsk(suite)) << suite;

  const std::string shot = dir.path() + "/shot.png";
  uitesthelp::Result r =
      uitesthelp::runPlain({"-screenshot", std::to_string(app->pid()), shot}, app->sessionEnv());
  EXPECT_EQ(r.status, 0) << r.out << app->log();
  // No pixel may differ from colourAt, the function the server end drew with. At (8, 0), for
  // instance, blue is 8 * 255 / 320 = 6, green is 0 and red is 200, as 8 / 8 = 1 is odd.
  EXPECT_EQ(uitesthelp::pngDifferences(shot, kW, kH, colourAt), 0);

  // The session, once started, audits its cloud connection.
  EXPECT_TRUE(uitest::waitUntil([&] {
    // The list is fetched anew on each try, and an entry under another principal does not count.
    auto audits = cloud.control(R"({"op":"audit"})")->getArray("audits");
    for (int i = 0; i < audits->size(); i++)
      if (std::string(audits->get(i)->asObject().get("principal")->asString().c_str()) ==
          "viewer-one")
        return true;
    return false;
  })) << "waited for the viewer's audit";
  secretKept(*app);
  // The page was told the endpoint, masked.
  EXPECT_NE(fileText(traffic).find(kMasked), std::string::npos);
  const int status = app->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->log();
}

TEST_F(CloudConnect, RelayingForbiddenWithTheDirectPathBrokenEndsWithItsText) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  // Here breakIce is true, which takes away the direct path, and AllowCloudRelay=0 below rules out
  // the relay, so the viewer has no way left to the computer.
  ListeningComputer computer(cloud, true);
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.present.load(); }, 30000))
      << "waited for the listener's poll: " << computer.report();
  uitest::Profile profile;
  signIn(uitesthelp::rootProfileFolder(profile));
  std::unique_ptr<uitest::AppRun> app = start(profile, {"AllowCloudRelay=0"});
  const std::string text =
      "Establishing a peer-to-peer connection failed, and Tessaly Rezuroz has been configured "
      "not to allow relayed connections.";
  waitForMessage(*app, text);
  // The flag is set when the listener hands over a connection, so false means that the server end
  // never got one.
  EXPECT_FALSE(computer.accepted.load()) << computer.report();
  EXPECT_NE(app->log().find("Connection ended: " + text), std::string::npos) << app->log();
  secretKept(*app);
  app->linkCommand("click msgBoxFirstButton");
  // The program has to end by itself after the click, with status 0; stop() would not show that.
  const int status = app->waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->log();
}

TEST_F(CloudConnect, WithoutStoredCredentialsItEndsAskingForTheAccount) {
  // The computer listens here too, so that the session's end comes from the missing account and
  // not from an absent peer.
  ListeningComputer computer(cloud, false);
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.present.load(); }, 30000))
      << "waited for the listener's poll: " << computer.report();
  uitest::Profile profile;
  // No signIn() comes before this start. As the test writes nothing into the profile folder, it
  // needs no root check either.
  std::unique_ptr<uitest::AppRun> app = start(profile);
  const std::string text = "Please sign in to your Tessaly account.";
  waitForMessage(*app, text);
  EXPECT_NE(app->log().find("close: [ConnectRequireSignIn] " + text), std::string::npos)
      << app->log();
  EXPECT_FALSE(computer.shown.load()) << "the session went past the sign-in check";
  // This also requires the masked "Connecting to" line, so the endpoint must have been logged even
  // though the sign-in check ends the session.
  secretKept(*app);
  app->linkCommand("click msgBoxFirstButton");
  const int status = app->waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->log();
}

}  // namespace
