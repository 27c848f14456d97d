// Two qtmconnect main windows on two profiles signed in to one account of
// the cloud double, each on an X server of its own: a record one adds (by
// connecting to a typed address) reaches the other's device list at its
// next poll; edits of two fields of one record made in both before either
// hears of the other's merge field by field; and an edit whose push was
// cut off by kill -9 is pushed once the program runs again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CloudDouble.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using uitesthelp::clickOn;
using uitesthelp::waitForControl;
using uitesthelp::waitShown;
using Peer = ScriptedRfbServer::Peer;

constexpr const char* kBook = "/directory/directory/1.0/addressbook";
// The account both computers sign in to, whose book the double keeps.
constexpr const char* kAccount = "ann@example.com/SERVER";

// One computer: its X server, profile and running program.
struct Computer {
  uitest::XServer x{true, "1400x900x24"};
  uitest::Profile profile;
  std::unique_ptr<uitest::AppRun> app;
  unsigned long window = 0;

  std::string folder() const { return uitesthelp::rootProfileFolder(profile); }
  std::string store() const { return folder() + "/ViewerStore"; }

  // The record files of the store, joined.
  std::string records() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(store(), ec))
      if (e.path().extension() == ".tolmar")
        all += e.path().filename().string() + ":\n" + uitesthelp::fileText(e.path().string());
    return all;
  }
  // The page's device list: the names joined with " | ".
  std::string devices() { return uitesthelp::label(*app, "keepwayDevices"); }
};

class CloudSync : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    cloud.control(R"({"op":"auth","partialTokens":{"pt-sync-a-41c2":"ann@example.com",)"
                  R"("pt-sync-b-9d07":"ann@example.com"}})");
    // No teams: the device list is the user's own records.
    cloud.control(R"({"op":"directory","reset":true,"teamList":[]})");
    // Polls every 3 s, so that a change reaches the other computer soon.
    cloud.control(
        R"({"op":"bootstrap","extraParameters":[["enterprise/sync-poll-interval","3000"]]})");
  }

  // The program on the computer's profile, on the device page; signed in
  // with a token of its own, or (none) as the profile was.
  void start(Computer& c, const std::string& token = "") {
    std::vector<std::string> args{"WarnUnencrypted=0"};
    if (!token.empty()) args.push_back("-signInToken");
    // No session bus: the tokens stay in the profile, not a keyring.
    uitest::AppOptions o(true, args,
                         {c.profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path() + "/no-bus"});
    o.hasInput = !token.empty();
    o.input = token + "\n";
    c.app = std::make_unique<uitest::AppRun>(c.x, o);
    c.window = c.app->waitForWindow(60000);
    ASSERT_NE(c.window, 0u) << c.app->log();
    ASSERT_TRUE(waitShown(*c.app, "signedInIcon")) << c.app->log();
    uitesthelp::closeSignIn(*c.app);
    uitesthelp::openDevicePage(*c.app);
  }

  void prepare(Computer& c) {
    std::filesystem::create_directories(c.store());
    std::filesystem::create_directories(c.folder() + "/config.d");
    uitesthelp::writeText(c.folder() + "/config.d/preferences.json",
                          "{\"showOnboarding\": false, \"showAllTips\": false, "
                          "\"serverUiGridView\": false}");
  }

  // The cloud's server records, "FIELD=VALUE" lines per entry.
  std::string inCloud() {
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
    plat::SharedPtr<plat::JsonValue> book = reply->get("books")->asObject().find(kAccount);
    if (!book) return "";
    std::string all;
    for (const plat::JsonMember& m : book->asObject().get("entries")->asObject().members()) {
      all += std::string(m.name.c_str()) + ":\n";
      for (const plat::JsonMember& f : m.value->asObject().get("data")->asObject().members())
        all += std::string(f.name.c_str()) + "=" + f.value->asString().c_str() + "\n";
    }
    return all;
  }
  // The one record's identifier in the cloud; "" unless there is one.
  std::string cloudId() {
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
    plat::SharedPtr<plat::JsonValue> book = reply->get("books")->asObject().find(kAccount);
    if (!book) return "";
    std::string id;
    int n = 0;
    for (const plat::JsonMember& m : book->asObject().get("entries")->asObject().members()) {
      id = m.name.c_str();
      n++;
    }
    return n == 1 ? id : "";
  }
  // The requests of one method for the entry.
  int requests(const std::string& id, const std::string& method) {
    auto all = cloud.requests(std::string(kBook) + "/" + id);
    int n = 0;
    for (int i = 0; i < all->size(); i++)
      n += std::string(all->get(i)->asObject().get("method")->asString().c_str()) == method;
    return n;
  }

  // Types `text` over a field of the device's Properties and enters it.
  void editProperty(Computer& c, const std::string& device, const std::string& field,
                    const std::string& text) {
    uitest::AppRun& app = *c.app;
    const std::string options = "deviceOptions_" + device;
    ASSERT_TRUE(waitForControl(app, options)) << c.devices() << "\n" << app.lastControls();
    ASSERT_TRUE(clickOn(app, c.x, c.window, options));
    ASSERT_TRUE(waitShown(app, options + "Menu_properties")) << app.log();
    ASSERT_TRUE(clickOn(app, c.x, c.window, options + "Menu_properties"));
    ASSERT_TRUE(waitShown(app, field + "Pencil")) << app.log();
    ASSERT_TRUE(clickOn(app, c.x, c.window, field + "Pencil"));
    ASSERT_TRUE(uitest::typeInto(app, c.x, field + "TextField", text));
    ASSERT_TRUE(uitest::xdotool(c.x, "key Return"));
    ASSERT_TRUE(clickOn(app, c.x, c.window, "deviceSettingsClose_general"));
    ASSERT_TRUE(uitesthelp::waitForControlGone(app, "deviceSettingsClose_general")) << app.log();
  }

  hosted::test::CloudDouble cloud;
  uitest::TempDir dir;
};

TEST_F(CloudSync, TwoComputersOfOneAccountShareAddsMergeEditsAndKeepAnEditAcrossAKill) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  Computer a, b;
  ASSERT_TRUE(a.x.ok() && b.x.ok());
  prepare(a);
  prepare(b);
  start(a, "pt-sync-a-41c2");
  start(b, "pt-sync-b-9d07");
  if (HasFatalFailure()) return;

  uitest::progress("a record added on one computer reaches the other");
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  server.run([](Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    const rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
    std::vector<uint8_t> picture(size_t(320) * 200 * (pf.bpp / 8), 0x5a);
    peer.rawUpdate({{rfb::Rect(0, 0, 320, 200), picture}});
    vwrtest::readUntilUpdateRequest(peer);
    peer.closeReason("Server shutting down", 3, "ServerShutdown");
    vwrtest::readUntilClosed(peer);
  });
  const std::string address = "127.0.0.1::" + std::to_string(server.port());
  ASSERT_EQ(a.app->linkCommand("settext appBarDeviceSearchBarTOLMARTextFieldTextField " + address),
            "1\n\n");
  ASSERT_TRUE(uitest::clickThenType(*a.app, a.x, uitesthelp::kSearchCardField, "key End Return"));
  ASSERT_TRUE(a.app->waitForLog("Session ended: Server shutting down", 60000)) << a.app->log();
  EXPECT_TRUE(server.wait()) << server.error();
  uitesthelp::endConnectionProcess(*a.app);
  if (HasFatalFailure()) return;
  // The typed address goes from the search field, which filtered the list.
  EXPECT_EQ(a.app->linkCommand("click appBarDeviceSearchBarClear"), "1\n\n");
  uitesthelp::openDevicePage(*a.app);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(uitest::waitUntil([&] { return !cloudId().empty(); }, 30000))
      << "waited for the record in the cloud\n"
      << a.records() << a.app->log();
  const std::string id = cloudId();
  ASSERT_TRUE(
      uitest::waitUntil([&] { return b.devices().find(address) != std::string::npos; }, 30000))
      << "waited for the other computer's device list to show " << address << ": " << b.devices()
      << "\n"
      << b.records() << b.app->log();
  // The password never goes up; the tag stays in the files.
  EXPECT_EQ(inCloud().find("Password"), std::string::npos) << inCloud();
  EXPECT_NE(b.records().find("Host=" + address + "\n"), std::string::npos) << b.records();

  uitest::progress("edits of two fields, made in both, merge");
  // Listings are answered "unchanged" meanwhile: neither hears of the other's
  // edit before pushing its own, so the second push meets the first's tag.
  cloud.control(std::string(R"({"op":"rule","path":")") + kBook +
                R"(","method":"GET","status":304})");
  editProperty(a, address, "deviceFriendlyName", "Bench-A");
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return inCloud().find("FriendlyName=Bench-A") != std::string::npos; }, 30000))
      << "waited for the name in the cloud\n"
      << inCloud() << a.app->log();
  const std::string moved = "127.0.0.2::" + std::to_string(server.port());
  editProperty(b, address, "deviceHost", moved);
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return inCloud().find("Host=" + moved + "\n") != std::string::npos; }, 30000))
      << "waited for the host in the cloud\n"
      << inCloud() << b.app->log();
  EXPECT_NE(inCloud().find("FriendlyName=Bench-A"), std::string::npos) << inCloud();
  // The conflict read after the refused push.
  EXPECT_EQ(requests(id, "GET"), 1) << "no conflict met\n" << b.app->log();
  cloud.control(R"({"op":"clearRules"})");
  for (Computer* c : {&a, &b})
    EXPECT_TRUE(uitest::waitUntil(
        [&] {
          const std::string r = c->records();
          return r.find("FriendlyName=Bench-A\n") != std::string::npos &&
                 r.find("Host=" + moved + "\n") != std::string::npos;
        },
        30000))
        << "waited for both fields in the store\n"
        << c->records() << c->app->log();
  EXPECT_TRUE(
      uitest::waitUntil([&] { return a.devices().find("Bench-A") != std::string::npos; }, 30000))
      << a.devices();

  uitest::progress("an edit cut off by kill -9 is pushed after the restart");
  // The push is never answered: the program dies with it outstanding.
  const int before = requests(id, "PUT");
  cloud.control(std::string(R"({"op":"rule","path":")") + kBook + "/" + id +
                R"(","method":"PUT","silence":true})");
  editProperty(b, "Bench-A", "deviceFriendlyName", "Bench-B");
  ASSERT_TRUE(uitest::waitUntil([&] { return requests(id, "PUT") > before; }, 30000))
      << "waited for the push to start\n"
      << b.app->log();
  ASSERT_NE(b.records().find("FriendlyName=Bench-B\n"), std::string::npos) << b.records();
  ASSERT_EQ(kill(b.app->pid(), SIGKILL), 0);
  b.app->waitForExit(30000);
  cloud.control(R"({"op":"clearRules"})");
  EXPECT_EQ(inCloud().find("Bench-B"), std::string::npos) << inCloud();
  start(b);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(uitest::waitUntil(
      [&] { return inCloud().find("FriendlyName=Bench-B\n") != std::string::npos; }, 30000))
      << "waited for the restarted program's push\n"
      << inCloud() << b.app->log();
  EXPECT_NE(inCloud().find("Host=" + moved + "\n"), std::string::npos) << inCloud();
  EXPECT_TRUE(uitest::waitUntil(
      [&] { return a.records().find("FriendlyName=Bench-B\n") != std::string::npos; }, 30000))
      << "waited for the other computer to hear of it\n"
      << a.records() << a.app->log();
}

}  // namespace
