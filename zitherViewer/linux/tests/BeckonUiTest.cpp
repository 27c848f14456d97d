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

#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "DesktopPicture.h"
#include "MainWindowSteps.h"
#include "PskSession.h"
#include "RunPlain.h"
#include "TestDaemon.h"
#include "UiSession.h"
#include "V5ServerRole.h"
#include "hosted/HostedConfig.h"
#include "hosted/RfbOfferCallback.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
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

// The end user's disposable application: once the double holds a Beckon
// session whose viewer principal polls, it connects as the session's
// server principal and serves RFB with the shared PSK server end.
class EndUser {
 public:
  explicit EndUser(hosted::test::CloudDouble& cloud) : thread_([this, &cloud] { run(cloud); }) {}
  ~EndUser() {
    stop_ = true;
    thread_.join();
  }
  EndUser(const EndUser&) = delete;
  EndUser& operator=(const EndUser&) = delete;

  std::atomic<bool> served{false};
  std::vector<uint32_t> offered() {
    std::lock_guard<std::mutex> hold(lock_);
    return offered_;
  }
  std::string code() {
    std::lock_guard<std::mutex> hold(lock_);
    return code_;
  }
  std::string report() {
    std::lock_guard<std::mutex> hold(lock_);
    return report_;
  }

 private:
  struct Connected : io::IoConnected {
    void ioConnected(io::IoConnector*, io::Io* io) override {
      this->io.reset(dynamic_cast<hosted::HostedIo*>(io));
    }
    void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }
    std::unique_ptr<hosted::HostedIo> io;
    std::string failure;
  };

  void run(hosted::test::CloudDouble& cloud) {
    hosted::test::CloudClient client(cloud);
    std::string viewer, server;
    // The technician's session, and its listener's open poll.
    client.runUntil(
        [&] {
          auto all = cloud.control(R"({"op":"beckon"})");
          auto order = all->getArray("order");
          if (order->size() == 0) return stop_.load();
          auto s = all->get("sessions")->asObject().get(order->get(0)->asString().c_str());
          viewer = s->asObject().get("principalName")->asString().c_str();
          server = s->asObject().get("serverPrincipalName")->asString().c_str();
          {
            std::lock_guard<std::mutex> hold(lock_);
            code_ = s->asObject().get("code")->asString().c_str();
          }
          auto l =
              cloud.control(R"({"op":"polls"})")->get("listeners")->asObject().find(viewer.c_str());
          return stop_.load() || (l.get() && l->asObject().get("polling")->asBool().value());
        },
        120000);
    if (stop_) return;
    std::string bytes = io::test::readFile(cloud.packagePath());
    plat::SharedPtr<hosted::HostedConfig> config(
        new hosted::HostedConfig(bytes.data(), bytes.size(), nullptr, server.c_str(), "end-user",
                                 nullptr, nullptr, nullptr));
    hosted::RfbOfferCallback offers(nullptr);
    std::unique_ptr<hosted::test::PskServerEnd> end;
    Connected connected;
    {
      hosted::HostedConnFactory factory(config, &offers);
      std::unique_ptr<hosted::HostedIoConnector> connector =
          factory.createConnector(viewer.c_str(), nullptr, nullptr, 7, -1, -1);
      connector->connect(&connected);
      client.runUntil(
          [&] {
            if (connected.io && !end) {
              hosted::test::RfbRun run{cs::kRA4PskOnly_128};
              run.timeoutMs = 120000;
              run.then = [this](rfbtest::V5ServerRole& role) {
                served = true;
                hosted::test::sendUpdateAndDrain(role);
              };
              end = std::make_unique<hosted::test::PskServerEnd>(connected.io.get(),
                                                                 connected.io->flags(), run);
            }
            std::lock_guard<std::mutex> hold(lock_);
            if (end) offered_ = end->offered();
            report_ = connected.failure + (end ? " server: " + end->refusal() + end->error() : "");
            return stop_.load();
          },
          3600000);
      end.reset();
      connected.io.reset();
    }
    client.runUntil([] { return false; }, 200);
    io::SctpIo::abandonAll();
  }

  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint32_t> offered_;
  std::string code_, report_;
  std::thread thread_;
};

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

}  // namespace
