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

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "DesktopPicture.h"
#include "MainWindowSteps.h"
#include "MemIo.h"
#include "RendezvousListener.h"
#include "RunPlain.h"
#include "UiSession.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/SctpIo.h"
#include "native/HostedIo.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"

namespace {

using uitesthelp::fileText;

// The server end's desktop (its ServerInit).
constexpr int kW = 320, kH = 200;
constexpr const char* kSecret = "pr1ncipal-S3cret";
const std::string kEndpoint = std::string("[hosted:viewer-one/") + kSecret + "/server-two]";
const char* const kMasked = "[hosted:viewer-one/****/server-two]";

void colourAt(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(x * 255 / kW);
  bgr[1] = static_cast<uint8_t>(y * 255 / kH);
  bgr[2] = static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 200 : 40);
}

// After ServerInit: the whole picture, in the viewer's pixel format, for
// each full update asked for (and the first of all), syncs answered.
// shown: the viewer asked again after the latest picture, so it holds it.
void servePicture(rfbtest::V5ServerRole& role, std::atomic<bool>& shown) {
  rfb::PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  bool sent = false;
  for (;;) {
    rfbtest::V5ServerRole::Msg m;
    try {
      m = role.readMsg();
    } catch (const plat::Exception&) {
      return;  // the viewer went
    }
    if (m.type == rfb::msgTypeSetPixelFormat && m.body.size() >= 19) {
      rdr::MemInStream in(m.body.data() + 3, 16);
      pf.read(in);
      sent = false;
      shown = false;
    } else if (m.type == rfb::msgTypeSync && m.body.size() >= 5 && m.body[4] == 0) {
      std::vector<uint8_t> echo(m.body.begin(), m.body.begin() + 4);
      echo.push_back(1);
      role.sendMsg(rfb::msgTypeSync, echo);
    } else if (m.type == rfb::msgTypeFramebufferUpdateRequest && m.body.size() >= 9) {
      if (sent) shown = true;
      if (sent && m.body[8] != 0) continue;  // incremental: nothing changed
      rfbtest::Bytes rect;
      rect.u16(0).u16(0).u16(kW).u16(kH).raw(uitesthelp::desktopBytes(pf, kW, kH, colourAt));
      role.sendMsg(rfb::msgTypeFramebufferUpdateStart, {});
      role.sendMsg(rfb::msgTypeRectFlag | rfb::encodingRaw, rect);
      role.sendMsg(rfb::msgTypeFramebufferUpdateEnd, {});
      sent = true;
    }
  }
}

// The computer that listens for cloud connections: the double's rendezvous
// listener and the shared pre-shared-key server end, on a thread that owns
// their loop.
class ListeningComputer {
 public:
  ListeningComputer(hosted::test::CloudDouble& cloud, bool breakIce)
      : thread_([this, &cloud, breakIce] { run(cloud, breakIce); }) {}
  ~ListeningComputer() {
    stop_ = true;
    thread_.join();
  }
  ListeningComputer(const ListeningComputer&) = delete;
  ListeningComputer& operator=(const ListeningComputer&) = delete;

  std::atomic<bool> present{false};
  std::atomic<bool> accepted{false};
  std::atomic<bool> shown{false};

  std::vector<uint32_t> offered() {
    std::lock_guard<std::mutex> hold(lock_);
    return offered_;
  }
  std::string report() {
    std::lock_guard<std::mutex> hold(lock_);
    return "accepted " + std::to_string(accepted.load()) + "; " + report_;
  }

 private:
  void run(hosted::test::CloudDouble& cloud, bool breakIce) {
    hosted::test::CloudClient client(cloud);
    rfbsectest::MemoryKeyStore keys{&rfbsectest::testKey(0)};
    std::unique_ptr<hosted::HostedIo> io;
    std::unique_ptr<hosted::test::PskServerEnd> server;
    {
      hosted::test::RendezvousListener listener(
          cloud,
          hosted::test::RendezvousListener::Options{.keySource = &keys, .breakIce = breakIce});
      listener.onAccept = [&](hosted::HostedIo* connection) {
        server.reset();
        io.reset(connection);
        hosted::test::RfbRun run{rfb::cipherSuite::kRA4Psk_128};
        run.then = [this](rfbtest::V5ServerRole& role) { servePicture(role, shown); };
        run.timeoutMs = 120000;
        server = std::make_unique<hosted::test::PskServerEnd>(connection, connection->flags(), run);
        accepted = true;
      };
      listener.start();
      client.runUntil(
          [&] {
            if (!present && listener.present()) present = true;
            std::lock_guard<std::mutex> hold(lock_);
            if (server) offered_ = server->offered();
            report_ = (listener.failures.empty() ? "" : "listener: " + listener.failures[0]) +
                      (server ? " server: " + server->refusal() + " " + server->error() : "");
            return stop_.load();
          },
          3600000);
      server.reset();
      io.reset();
    }
    // The dropped connections end on the loop's next turns; what still
    // waits for a peer that has gone is abandoned, as the program does at exit.
    client.runUntil([] { return false; }, 200);
    io::SctpIo::abandonAll();
  }

  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint32_t> offered_;
  std::string report_;
  std::thread thread_;
};

// Signs the profile in as another process of the account would: the
// credentials file with its token (there is no Secret Service here).
void signIn(const std::string& profileFolder) {
  const std::string dir = profileFolder + "/config.d/qtmconnect.d";
  std::filesystem::create_directories(dir);
  os::PersistentStoreFile store(dir.c_str());
  hostedremoteaccess::BedCacheFile file(&store, false);
  hostedremoteaccess::CloudTokenVault noVault(false);
  hostedremoteaccess::CCredentials credentials(nullptr, &file, 0, &noVault);
  hostedremoteaccess::CredentialsRecord r;
  r.email = plat::String("alex@example.com");
  r.sessionToken = plat::SecureString(plat::String("session-token-of-the-test"));
  r.session = plat::String("S1");
  credentials.setSession(r, false);
}

// The text of the session's message box, once it holds `text`; "" after the limit.
std::string waitForMessage(uitest::AppRun& app, const std::string& text, int limitMs = 90000) {
  std::string state;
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
    EXPECT_NE(log.find(std::string("Connecting to ") + kMasked + " (Hosted)"), std::string::npos)
        << log;
    const std::string pages = fileText(traffic);
    EXPECT_FALSE(pages.empty()) << "no page traffic was recorded";
    EXPECT_EQ(pages.find(kSecret), std::string::npos) << "the secret went to a page";
  }

  uitest::XServer x{false};
  hosted::test::CloudDouble cloud;
  uitest::TempDir dir;
  const std::string traffic = dir.path() + "/pages.traffic";
};

TEST_F(CloudConnect, ACloudEndpointShowsTheServersPictureExactly) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  ListeningComputer computer(cloud, false);
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.present.load(); }, 30000))
      << "waited for the listener's poll: " << computer.report();
  uitest::Profile profile;
  signIn(uitesthelp::rootProfileFolder(profile));
  std::unique_ptr<uitest::AppRun> app = start(profile);

  // The server end asks for a user name and password.
  ASSERT_TRUE(uitesthelp::waitForControl(*app, "authScreenUserNameInputFieldTextField", 900))
      << "waited for the password prompt: " << computer.report() << "\n"
      << app->log();
  EXPECT_EQ(app->linkCommand("settext authScreenUserNameInputFieldTextField alice"), "1\n\n");
  EXPECT_EQ(app->linkCommand("settext authScreenPasswordInputFieldTextField right"), "1\n\n");
  EXPECT_EQ(app->linkCommand("click authScreenContinueButton"), "1\n\n");
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.shown.load(); }, 90000))
      << "waited for the viewer to hold the picture: " << computer.report() << "\n"
      << app->log();

  // Only pre-shared-key suites were offered.
  const std::vector<uint32_t> offered = computer.offered();
  EXPECT_FALSE(offered.empty());
  for (uint32_t suite : offered) EXPECT_TRUE(rfb::cipherSuiteUsesPsk(suite)) << suite;

  const std::string shot = dir.path() + "/shot.png";
  uitesthelp::Result r = uitesthelp::runPlain({"-screenshot", std::to_string(app->pid()), shot});
  EXPECT_EQ(r.status, 0) << r.out << app->log();
  EXPECT_EQ(uitesthelp::pngDifferences(shot, kW, kH, colourAt), 0);

  // The session, once started, audits its cloud connection.
  EXPECT_TRUE(uitest::waitUntil([&] {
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
  EXPECT_FALSE(computer.accepted.load()) << computer.report();
  EXPECT_NE(app->log().find("Connection ended: " + text), std::string::npos) << app->log();
  secretKept(*app);
  app->linkCommand("click msgBoxFirstButton");
  const int status = app->waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->log();
}

TEST_F(CloudConnect, WithoutStoredCredentialsItEndsAskingForTheAccount) {
  ListeningComputer computer(cloud, false);
  ASSERT_TRUE(uitest::waitUntil([&] { return computer.present.load(); }, 30000))
      << "waited for the listener's poll: " << computer.report();
  uitest::Profile profile;
  std::unique_ptr<uitest::AppRun> app = start(profile);
  const std::string text = "Please sign in to your Tessaly account.";
  waitForMessage(*app, text);
  EXPECT_NE(app->log().find("close: [ConnectRequireSignIn] " + text), std::string::npos)
      << app->log();
  EXPECT_FALSE(computer.shown.load()) << "the session went past the sign-in check";
  secretKept(*app);
  app->linkCommand("click msgBoxFirstButton");
  const int status = app->waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->log();
}

}  // namespace
