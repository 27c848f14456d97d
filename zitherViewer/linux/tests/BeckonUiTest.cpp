// qtmconnect started on a Beckon Assist record ("[beckon:TEAM]") as a
// signed-in technician asks the cloud double's directory for the session,
// tells its session window the code, and takes the end user's application
// (the test, on a thread of its own) through the cloud with the PSK-only
// suites alone. The code never reaches the log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BeckonEndUser.h"
#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "DesktopPicture.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "PskSession.h"
#include "RunPlain.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "UiSession.h"
#include "V5ServerRole.h"
#include "bkVwr/BkSessionDeleter.h"
#include "entVwr/CModuleZitherAbBeckon.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedRequest.h"
#include "hosted/RfbOfferCallback.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/SctpIo.h"
#include "native/HostedIo.h"
#include "native/HostedIoConnector.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"
#include "rfb/CipherSuites.h"

namespace {

using uitesthelp::fileText;
namespace cs = rfb::cipherSuite;
using beckontest::EndUser;

// The profile signed in as another process of the account would leave it.
void signIn(const std::string& profileFolder) {
  const std::string dir = profileFolder + "/config.d/qtmconnect.d";
  std::filesystem::create_directories(dir);
  os::PersistentStoreFile store(dir.c_str());
  hostedremoteaccess::BedCacheFile file(&store, false);
  hostedremoteaccess::CloudTokenVault noVault(false);
  hostedremoteaccess::CCredentials credentials(nullptr, &file, 0, &noVault);
  hostedremoteaccess::CredentialsRecord r;
  r.email = plat::String("tech@example.com");
  r.sessionToken = plat::SecureString(plat::String("session-token-of-the-test"));
  r.session = plat::String("S1");
  credentials.setSession(r, false);
}

TEST(BeckonUi, ATechniciansConnectionProcessShowsTheCodeAndTheEndUserJoins) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x{false};
  ASSERT_TRUE(x.ok());
  hosted::test::CloudDouble cloud;
  cloud.start();
  uitest::TempDir dir;
  const std::string traffic = dir.path() + "/pages.traffic";
  EndUser user(cloud);
  uitest::Profile profile;
  signIn(uitesthelp::rootProfileFolder(profile));
  auto app = std::make_unique<uitest::AppRun>(
      x, uitest::AppOptions(true, {"[beckon:team-1]", "_CloudVerifyId=Trust"},
                            {profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                             "QTM_TEST_CHANNEL_LOG=" + traffic}));
  // The end user's server end asks for a user name and password.
  ASSERT_TRUE(uitesthelp::waitForControl(*app, "authScreenUserNameInputFieldTextField", 900))
      << "waited for the password prompt: " << user.report() << "\n"
      << app->log();
  EXPECT_EQ(app->linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
  EXPECT_EQ(app->linkCommand("settext authScreenPasswordInputFieldTextField right"), "1\n\n");
  EXPECT_EQ(app->linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(uitest::waitUntil([&] { return user.served.load(); }, 90000))
      << "waited for the session to start: " << user.report() << "\n"
      << app->log();
  EXPECT_EQ(user.offered(), (std::vector<uint32_t>{cs::kRA4PskOnly_128, cs::kRA4PskOnly_256}));
  const std::string code = user.code();
  ASSERT_EQ(code.size(), 9u);
  const std::string pages = fileText(traffic);
  EXPECT_NE(pages.find("com.tessaly.viewer/bkz"), std::string::npos) << "no Beckon page traffic";
  EXPECT_NE(pages.find(code), std::string::npos) << "the window was not told the code";
  EXPECT_EQ(app->log().find(code), std::string::npos) << app->log();
  const int status = app->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->log();
}

// A signed-in technician's connection process on a Beckon record, over the
// cloud double: its session window, once it shows the code.
struct CodeWindow {
  explicit CodeWindow(uitest::XServer& x, hosted::test::CloudDouble& cloud,
                      std::vector<std::string> env = {}) {
    signIn(uitesthelp::rootProfileFolder(profile));
    env.push_back(profile.env());
    env.push_back("QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath());
    app = std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions(true, {"[beckon:team-1]", "_CloudVerifyId=Trust"}, env));
    display = x.display();
  }
  // The session window by its title: the record's host.
  bool shown() {
    return uitesthelp::waitShown(*app, "bkzCodeBox0", true, 90000) && uitest::waitUntil([&] {
             return (window = uitest::findWindowNamed(display, "[beckon:team-1]")) != 0;
           });
  }
  std::string display;
  uitest::Profile profile;
  std::unique_ptr<uitest::AppRun> app;
  unsigned long window = 0;
};

// The code window as the technician leaves it: Escape, or Cancel, ends the
// process without a word (it showed a red "Cancelled" box, and Escape did
// nothing); an end user who never joins ends it with a box whose OK lies
// whole inside the window. Both themes.
TEST(BeckonUi, TheCodeWindowEndsQuietlyOnEscapeOrCancelAndItsErrorBoxFits) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x{true};
  ASSERT_TRUE(x.ok());
  hosted::test::CloudDouble cloud;
  cloud.start();
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    std::vector<std::string> env;
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    for (const char* way : {"Escape", "Cancel"}) {
      SCOPED_TRACE(way);
      CodeWindow w(x, cloud, env);
      ASSERT_TRUE(w.shown()) << w.app->log();
      ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(w.window)));
      if (std::string(way) == "Escape") {
        ASSERT_TRUE(uitest::waitForFocus(*w.app, "bkzWindow"));
        ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
      } else {
        ASSERT_TRUE(uitesthelp::clickOn(*w.app, x, w.window, "bkzCancel"));
      }
      const int status = w.app->waitForExit(60000);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "waited for the process to end after " << way << "\n"
          << w.app->log();
      EXPECT_EQ(w.app->log().find("why the session ended"), std::string::npos)
          << "a box said why the technician's own " << way << " ended the session";
    }
    // Nobody joins within 3 s.
    cloud.control(R"({"op":"beckon","joinBySecs":3})");
    CodeWindow w(x, cloud, env);
    ASSERT_TRUE(uitesthelp::waitShown(*w.app, "msgBoxFirstButton", true, 90000)) << w.app->log();
    ASSERT_TRUE(uitest::waitUntil([&] {
      return (w.window = uitest::findWindowNamed(x.display(), "[beckon:team-1]")) != 0;
    })) << "waited for the session window";
    // The window as the code left it (its size and least size), which a
    // window manager may keep when the box asks for more.
    ASSERT_TRUE(uitest::xdotool(x, "windowsize --sync " + std::to_string(w.window) + " 472 519"));
    ASSERT_TRUE(uitest::waitUntil([&] {
      std::vector<uint32_t> px;
      int ww = 0, wh = 0;
      return uitest::grabWindow(x.display(), w.window, px, ww, wh) && ww <= 472;
    })) << "waited for the window to keep the code's size";
    uitesthelp::settledScreenshot(x, w.window, "beckon-not-joined-" + look + ".png");
    int bx = 0, by = 0;
    ASSERT_TRUE(uitest::pressPoint(*w.app, "msgBoxFirstButton", bx, by));
    const std::string state = w.app->linkCommand("state msgBoxFirstButton");
    double bw = 0, bh = 0;
    const size_t at = state.find("\nsize ");
    ASSERT_TRUE(at != std::string::npos &&
                std::sscanf(state.c_str() + at, "\nsize %lf, %lf", &bw, &bh) == 2)
        << state;
    std::vector<uint32_t> px;
    int ww = 0, wh = 0;
    ASSERT_TRUE(uitest::grabWindow(x.display(), w.window, px, ww, wh));
    EXPECT_LE(bx + bw / 2, ww) << "the OK button ends past the window's right edge (" << ww << ")";
    EXPECT_LE(by + bh / 2, wh) << "the OK button ends past the window's bottom edge (" << wh << ")";
    EXPECT_TRUE(uitesthelp::clickOn(*w.app, x, w.window, "msgBoxFirstButton"));
    w.app->waitForExit(60000);
    cloud.control(R"({"op":"beckon","joinBySecs":600})");
  }
}

// What the address book's end of a launch pipe hears on "closeTempSession".
struct CloseReader : io::MsgIpc::Reader {
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    got.push_back(entVwr::readCloseTempSession(in));
    return true;
  }
  std::vector<entVwr::CloseTempSession> got;
};

// The session at the double once it exists: its id, else "".
std::string sessionId(hosted::test::CloudDouble& cloud, int index) {
  auto order = cloud.control(R"({"op":"beckon"})")->getArray("order");
  return order->size() > index ? order->get(index)->asString().c_str() : "";
}

std::string deletedReason(hosted::test::CloudDouble& cloud, const std::string& id) {
  auto s = cloud.control(R"({"op":"beckon"})")->get("sessions")->asObject().get(id.c_str());
  auto d = s->asObject().get("deleted");
  return d->kind() == plat::JsonKind::kString ? d->asString().c_str() : "<not deleted>";
}

// Connection processes of Beckon records under a parent playing the address
// book: "reloadCreds" reaches the Beckon module, "close" ends the session
// and the process says "closeTempSession" with "ViewerClosed", which the
// address book's deleter turns into the DELETE; a process killed outright
// says nothing and its session stays for the service to expire.
TEST(BeckonUi, TheLaunchPipeCarriesCloseTempSessionAndNothingAfterSigkill) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x{false};
  ASSERT_TRUE(x.ok());
  hosted::test::CloudDouble cloud;
  cloud.start();
  uitest::TempDir home;
  uitest::Profile profile;
  signIn(uitesthelp::rootProfileFolder(profile));
  entVwr::ConnectionProcess::Options options = uitesthelp::childOptions(x, home.path());
  options.env[plat::String("TOLMAR_PROFILE")] = plat::String(profile.name().c_str());
  options.env[plat::String("QTM_TEST_CLOUD_CONFIG")] = plat::String(cloud.packagePath().c_str());
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->ensureUuid();
  rec->setHost("[beckon:team-1]");
  rec->setField("NoPersist", "1");
  uitesthelp::Parent parent;
  auto wait = [&](const std::function<bool()>& done, int ms) {
    return vwrtest::runUntil(parent.loop, done, ms);
  };
  auto logs = [&] { return parent.allLog() + fileText(home.path() + "/child.out"); };

  CloseReader closes;
  std::unique_ptr<entVwr::ConnectionProcess> child =
      entVwr::launchConnectionProcess(*rec, &parent, options);
  child->channel().addReader("closeTempSession", &closes);
  ASSERT_TRUE(wait([&] { return !sessionId(cloud, 0).empty(); }, 90000))
      << "waited for the process's Beckon session\n"
      << logs();
  const std::string first = sessionId(cloud, 0);
  child->channel().writeMsg("reloadCreds");
  child->channel().endMsg();
  EXPECT_TRUE(wait([&] { return parent.logged("Reloading Beckon credentials..."); }, 30000))
      << logs();
  child->sendClose();
  ASSERT_TRUE(wait([&] { return !closes.got.empty(); }, 60000)) << "waited for closeTempSession\n"
                                                                << logs();
  EXPECT_EQ(closes.got[0].teamId, "team-1");
  EXPECT_EQ(closes.got[0].reason, "ViewerClosed");
  EXPECT_EQ(closes.got[0].sessionId, first);
  // The address book's part: the deletion with the reason.
  {
    // On the parent's loop: the cloud objects of a client of the double.
    const std::string bytes = io::test::readFile(cloud.packagePath());
    plat::SharedPtr<hosted::HostedConfig> config(new hosted::HostedConfig(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    hosted::HostedHttp http(config, &hosted::BedFormatCallback::instance());
    hostedremoteaccess::CapsClient caps(config, http);
    hostedremoteaccess::CapsRequest::DummyCapsCredProvider token;
    token.token = plat::SecureString(plat::String("address-book-token"));
    struct Done : bkVwr::BkSessionDeleter::DeletionCallback {
      void deletionFinished(bool ok) override { result = ok; }
      int result = -1;
    } done;
    bkVwr::BkSessionDeleter deleter(caps, &token, &done);
    const entVwr::CloseTempSession& m = closes.got[0];
    deleter.deleteSession(m.teamId.c_str(), m.sessionId.c_str(), m.reason.c_str());
    ASSERT_TRUE(wait([&] { return done.result != -1; }, 20000)) << "waited for the DELETE";
    EXPECT_EQ(done.result, 1);
  }
  EXPECT_EQ(deletedReason(cloud, first), "ViewerClosed");
  int status = -1;
  EXPECT_TRUE(wait([&] { return parent.gone; }, 30000)) << logs();
  EXPECT_TRUE(child->wait(&status, 20000));
  child->channel().removeReader(&closes);
  child.reset();

  // Killed outright: nothing is said and nothing deleted.
  CloseReader none;
  rec->ensureUuid();
  parent.gone = false;
  child = entVwr::launchConnectionProcess(*rec, &parent, options);
  child->channel().addReader("closeTempSession", &none);
  ASSERT_TRUE(wait([&] { return !sessionId(cloud, 1).empty(); }, 90000))
      << "waited for the second Beckon session\n"
      << logs();
  const std::string second = sessionId(cloud, 1);
  ::kill(child->pid(), SIGKILL);
  EXPECT_TRUE(wait([&] { return parent.gone; }, 30000)) << logs();
  wait([] { return false; }, 500);
  EXPECT_TRUE(none.got.empty());
  EXPECT_EQ(deletedReason(cloud, second), "<not deleted>");
  child->wait(&status, 20000);
  child->channel().removeReader(&none);
  child.reset();
}

}  // namespace
