// A technician's viewer session on a Beckon endpoint against the cloud
// double, with the test as the end user: the end user's application
// connects through the broker to the session's viewer principal and serves
// RFB with the shared pre-shared-key server end; the viewer offers the
// PSK-only suites alone, audits the session's start in its log, closes for
// a second connection of the end user and takes it, and the session is
// deleted with the close reason once the viewer closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "V5ServerSuite.h"
#include "bkVwr/BkSessionDeleter.h"
#include "bkVwr/CModuleZitherBeckon.h"
#include "cmisc/CModuleSecurityRA4Psk.h"
#include "hosted/HostedConfig.h"
#include "hosted/RfbOfferCallback.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CModuleHosted.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/IpResolver.h"
#include "native/HostedIo.h"
#include "native/HostedIoConnector.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"
#include "rfb/CipherSuites.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
namespace cs = rfb::cipherSuite;

std::string text(const plat::SharedPtr<plat::JsonValue>& v) { return v->asString().c_str(); }

// What the session tells its modules: the reasons its connections closed
// for, and how often it started.
struct Watch : vwr::CModule {
  using CModule::CModule;
  void connectionChanged(vwr::CConn* conn, bool up) override {
    if (!up) closes.push_back(conn->closeReason().msg());
  }
  void sessionStarted() override { started++; }
  std::vector<std::string> closes;
  int started = 0;
};

// The end user's disposable application: its own cloud configuration with
// the session's server principal, connecting to the viewer principal.
class EndUser : io::IoConnected {
 public:
  EndUser(CloudDouble& cloud, const std::string& principal) : offers_(nullptr) {
    std::string bytes = io::test::readFile(cloud.packagePath());
    config_.reset(new hosted::HostedConfig(bytes.data(), bytes.size(), nullptr, principal.c_str(),
                                           "end-user-secret", nullptr, nullptr, nullptr));
    factory_ = std::make_unique<hosted::HostedConnFactory>(config_, &offers_);
  }
  ~EndUser() override {
    server.reset();
    io.reset();
    connector_.reset();
    factory_.reset();
  }
  // Connects to the viewer and serves RFB with suite on what comes up.
  void connect(const std::string& viewer, uint32_t suite) {
    suite_ = suite;
    connector_ = factory_->createConnector(viewer.c_str(), nullptr, nullptr, 7, -1, -1);
    connector_->connect(this);
  }
  std::unique_ptr<hosted::HostedIo> io;
  std::unique_ptr<hosted::test::PskServerEnd> server;
  std::string failure;

 private:
  void ioConnected(io::IoConnector*, io::Io* connected) override {
    server.reset();
    io.reset(dynamic_cast<hosted::HostedIo*>(connected));
    server = std::make_unique<hosted::test::PskServerEnd>(
        io.get(), io->flags(),
        hosted::test::RfbRun{suite_, suite_ != cs::kRA4PskOnly_128 && suite_ != cs::kRA4PskOnly_256,
                             true});
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }

  plat::SharedPtr<hosted::HostedConfig> config_;
  hosted::RfbOfferCallback offers_;
  std::unique_ptr<hosted::HostedConnFactory> factory_;
  std::unique_ptr<hosted::HostedIoConnector> connector_;
  uint32_t suite_ = 0;
};

plat::SharedPtr<vwr::ServerRec> record(const char* host) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setHost(host);
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

class BeckonEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    rfbtest::useEnglishTexts();
    cloud.start();
    client = std::make_unique<CloudClient>(cloud);
  }
  void TearDown() override {
    if (session) {
      session->close(false, true);
      client->runUntil([&] { return session->ended(); }, 5000);
    }
    users.clear();
    client->runUntil([] { return false; }, 200);
    for (auto& m : modules) session->registerModule(m.get(), false);
    modules.clear();
    security.reset();
    session.reset();
    client->runUntil([] { return false; }, 300);
    client.reset();
    io::IpResolverMgr::resetInstance();
  }
  void own(vwr::CModule* m) {
    modules.emplace_back(m);
    session->registerModule(m, true);
  }
  // A signed-in session on the endpoint with the cloud modules, the
  // RA4-PSK suites of the cloud feature and the Beckon module.
  void makeSession(const char* host = "[beckon:team-1]") {
    session = std::make_unique<vwr::CSession>(&owner, record(host));
    session->setReconnectDelayMs(100);
    hostedremoteaccess::CHostedConnMgr::Options options;
    options.config = client->config;
    options.vault = &noVault;
    hosted =
        new hostedremoteaccess::CModuleHosted(session.get(), nullptr, nullptr, &store, options);
    own(hosted);
    own(new cmisc::CModuleSecurityRA4Psk(session.get(), &keys));
    hostedremoteaccess::CredentialsRecord r;
    r.email = plat::String("tech@example.com");
    r.sessionToken = plat::SecureString(plat::String("technician-session-token"));
    r.session = plat::String("S1");
    hosted->connMgr().credentials()->setSession(r, false);
    watch = new Watch(session.get());
    own(watch);
    beckon = new bkVwr::CModuleZitherBeckon(session.get(), &verifier, hosted);
    own(beckon);
    security = std::make_unique<vwrtest::TestSecurity>(*session, &verifier);
  }
  void waitForCode() {
    ASSERT_TRUE(client->runUntil([&] { return !codes().empty() || session->ended(); }))
        << "waited for the session's code";
    ASSERT_FALSE(session->ended()) << session->closeReason().msg();
    // The end user can reach the viewer principal once its poll is open.
    const std::string viewer = text(sessionAtDouble().get("principalName"));
    ASSERT_TRUE(client->runUntil([&] {
      auto l =
          cloud.control(R"({"op":"polls"})")->get("listeners")->asObject().find(viewer.c_str());
      return l.get() && l->asObject().get("polling")->asBool().value();
    })) << "waited for the viewer principal's poll";
  }
  plat::JsonObject& sessionAtDouble() {
    auto all = cloud.control(R"({"op":"beckon"})");
    held = all;
    return all->get("sessions")->asObject().get(sid().c_str())->asObject();
  }
  std::string sid() { return beckon->engine().session()->sessionId(); }
  EndUser& endUser(const char* principal = nullptr) {
    std::string p = principal ? principal : "bk-server-1";
    users.push_back(std::make_unique<EndUser>(cloud, p));
    return *users.back();
  }
  bool started() { return session->desktopName() == "clouddesk" && session->updatesEnded() > 0; }

  // The page's calls on the Beckon channel, as method and text (or bool).
  std::vector<std::string> page() {
    std::vector<std::string> out;
    for (const auto& [method, arg] : windows.received(0, kChannel))
      out.push_back(method + " " +
                    (arg.kind() == ztw::DataTypesVariant::kBool
                         ? std::string(arg.getBool() ? "true" : "false")
                         : std::string(arg.getString().c_str())));
    return out;
  }
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const std::string& call : page())
      if (call.rfind("displayCode ", 0) == 0 && call.size() > 12) out.push_back(call.substr(12));
    return out;
  }

  static constexpr const char* kChannel = bkVwr::CModuleZitherBeckon::kChannel;
  ztw::test::HeadlessWindows windows;
  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  hostedremoteaccess::CloudTokenVault noVault{false};
  vwrtest::Owner owner;
  vwrtest::AcceptingVerifier verifier;
  rfbsectest::MemoryKeyStore keys{&rfbsectest::testKey(1)};
  std::unique_ptr<vwr::CSession> session;
  std::vector<std::unique_ptr<vwr::CModule>> modules;
  std::unique_ptr<vwrtest::TestSecurity> security;
  hostedremoteaccess::CModuleHosted* hosted = nullptr;
  bkVwr::CModuleZitherBeckon* beckon = nullptr;
  Watch* watch = nullptr;
  std::vector<std::unique_ptr<EndUser>> users;
  plat::SharedPtr<plat::JsonObject> held;
};

TEST_F(BeckonEndToEnd, TheEndUserJoinsWithTheCodeAndTheSessionIsDeletedAtTheEnd) {
  plat::test::LogCapture log;
  makeSession();
  session->connect();
  waitForCode();
  EXPECT_TRUE(session->serverRec()->getField("NoPersist")) << "a Beckon record is not saved";
  const std::string code = codes().back();
  // The page waits for the code from the start of the attempt.
  std::vector<std::string> shown = page();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], "displayCode ");
  EXPECT_EQ(shown[1], "show true");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "displayCode " + code), shown.end());
  EXPECT_NE(
      std::find(shown.begin(), shown.end(), "setDownloadUrl https://beckon.example.com/download"),
      shown.end());
  plat::JsonObject& atDouble = sessionAtDouble();
  EXPECT_EQ(text(atDouble.get("code")), code);
  const std::string viewer = text(atDouble.get("principalName"));
  const std::string token = text(atDouble.get("principalToken"));
  EXPECT_EQ(text(atDouble.get("team")), "team-1");

  EndUser& user = endUser();
  user.connect(viewer, cs::kRA4PskOnly_128);
  ASSERT_TRUE(client->runUntil([&] { return started() || session->ended(); }, 60000))
      << "waited for the first update; session " << session->closeReason().msg() << "; end user "
      << user.failure << (user.server ? " " + user.server->error() : "");
  ASSERT_FALSE(session->ended()) << session->closeReason().msg();
  ASSERT_TRUE(user.server);
  EXPECT_EQ(user.server->offered(),
            (std::vector<uint32_t>{cs::kRA4PskOnly_128, cs::kRA4PskOnly_256}))
      << "only the PSK-only suites are offered";
  EXPECT_EQ(session->conn()->getSecurity()->getNumber(), cs::kRA4PskOnly_128);
  // The session's start reaches its log at the directory.
  ASSERT_TRUE(client->runUntil([&] { return sessionAtDouble().getArray("log")->size() == 1; }))
      << "waited for the audit event";
  plat::JsonObject& first = sessionAtDouble().getArray("log")->get(0)->asObject();
  EXPECT_EQ(text(first.get("type")), "Rezuroz");
  EXPECT_EQ(first.get("sequence")->asNumber().value(), 1);

  EXPECT_EQ(page().back(), "show false") << "the desktop shows once the session started";
  windows.clearSent();

  // The end user's application comes back while the first connection
  // stands: the viewer ends that one and takes the new one.
  EndUser& again = endUser();
  again.connect(viewer, cs::kRA4PskOnly_256);
  ASSERT_TRUE(client->runUntil([&] { return watch->started >= 2 || session->ended(); }, 60000))
      << "waited for the reconnection; session " << session->closeReason().msg();
  ASSERT_FALSE(watch->closes.empty());
  EXPECT_EQ(watch->closes[0], "The server is reconnecting to the session");
  EXPECT_EQ(session->conn()->getSecurity()->getNumber(), cs::kRA4PskOnly_256);
  for (const std::string& call : page()) {
    EXPECT_NE(call, "show true") << "a reconnection stays on the desktop";
    EXPECT_NE(call.rfind("displayCode", 0), 0u) << call;
  }
  client->runUntil([] { return false; }, 300);
  EXPECT_EQ(sessionAtDouble().getArray("log")->size(), 1)
      << "the reconnection is audited locally only";

  // The viewer closes; the address book deletes the session with the reason.
  session->close();
  ASSERT_TRUE(client->runUntil([&] { return session->ended(); })) << "waited for the close";
  EXPECT_STREQ(beckon->engine().closeReason(), "ViewerClosed");
  struct Done : bkVwr::BkSessionDeleter::DeletionCallback {
    void deletionFinished(bool ok) override { result = ok ? 1 : 0; }
    int result = -1;
  } done;
  hostedremoteaccess::CapsClient caps(client->config, *client->http);
  bkVwr::BkSessionDeleter deleter(caps, hosted->connMgr().credentials().get(), &done);
  deleter.deleteSession("team-1", sid().c_str(), beckon->engine().closeReason());
  ASSERT_TRUE(client->runUntil([&] { return done.result != -1; })) << "waited for the deletion";
  EXPECT_EQ(done.result, 1);
  EXPECT_EQ(text(sessionAtDouble().get("deleted")), "ViewerClosed");

  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(code), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find("technician-session-token"), std::string::npos) << line;
  }
}

// A server end that speaks only another suite finds none it can take: the
// viewer offered the PSK-only suites alone.
TEST_F(BeckonEndToEnd, AServerEndOfOtherSuitesIsRefused) {
  makeSession();
  session->setAutoReconnectAllowed(false);
  session->connect();
  waitForCode();
  EndUser& user = endUser();
  user.connect(text(sessionAtDouble().get("principalName")), cs::kRA4Psk_128);
  ASSERT_TRUE(client->runUntil([&] { return user.server && user.server->refused(); }, 60000))
      << "waited for the server end to refuse; " << user.failure;
  for (uint32_t suite : user.server->offered())
    EXPECT_TRUE(suite == cs::kRA4PskOnly_128 || suite == cs::kRA4PskOnly_256) << suite;
  EXPECT_EQ(session->desktopName(), "");
}

// An offer from another principal than the session's server principal ends
// the session for good.
TEST_F(BeckonEndToEnd, AnOfferFromAnotherPrincipalEndsTheSession) {
  makeSession();
  session->connect();
  waitForCode();
  EndUser& intruder = endUser("intruder");
  intruder.connect(text(sessionAtDouble().get("principalName")), cs::kRA4PskOnly_128);
  ASSERT_TRUE(client->runUntil([&] { return session->ended(); }, 60000))
      << "waited for the session to end";
  EXPECT_STREQ(beckon->engine().session()->error()->getErrorCode(), "RDVInvalidPrincipal");
  EXPECT_FALSE(session->autoReconnectAllowed());
}

// "disconnect" from the page while the code is awaited cancels the attempt.
TEST_F(BeckonEndToEnd, DisconnectWhileWaitingForTheCodeCancels) {
  cloud.control(
      R"({"op":"rule","path":"/directory/directory/1.0/teams/team-1/viewers","delayMs":3000})");
  makeSession();
  session->connect();
  ASSERT_TRUE(client->runUntil([&] { return !page().empty(); })) << "waited for the page";
  EXPECT_TRUE(codes().empty());
  auto reply = windows.main.call(kChannel, "disconnect", ztw::DataTypesVariant());
  const ztw::test::DecodedReply answer = ztw::test::decodeReply(reply.reply);
  EXPECT_EQ(answer.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_TRUE(answer.result.isNull());
  ASSERT_TRUE(client->runUntil([&] { return session->ended(); })) << "waited for the session's end";
  EXPECT_STREQ(session->closeReason().type(), "Cancelled");
  EXPECT_STREQ(session->closeReason().msg(), "Cancelled");
}

// The Beckon module goes while its connector still waits in the viewer
// session: the session it leaves behind stops listening, so an end user who
// connects later reaches nothing of the engine that went.
TEST_F(BeckonEndToEnd, TheEngineGoingStopsTheListenerItsConnectorKeeps) {
  makeSession();
  session->connect();
  waitForCode();
  const std::string viewer = text(sessionAtDouble().get("principalName"));
  plat::SharedPtr<bkVwr::BkVwrSession> kept = beckon->engine().session();
  auto it = std::find_if(modules.begin(), modules.end(),
                         [&](const std::unique_ptr<vwr::CModule>& m) { return m.get() == beckon; });
  ASSERT_NE(it, modules.end());
  session->registerModule(beckon, false);
  modules.erase(it);
  beckon = nullptr;
  EXPECT_EQ(kept->listener(), nullptr);
  EndUser& user = endUser();
  user.connect(viewer, cs::kRA4PskOnly_128);
  ASSERT_TRUE(client->runUntil([&] { return !user.failure.empty() || user.server; }, 60000))
      << "waited for the end user's attempt";
  EXPECT_FALSE(user.server) << "the end user reached a listener whose engine went";
}

// The close texts of the failure table, and which of them switch the
// session's reconnection off.
TEST_F(BeckonEndToEnd, FailuresBecomeTheirCloseTexts) {
  makeSession();
  session->connect();
  waitForCode();
  struct Case {
    std::string name;
    std::unique_ptr<plat::Exception> error;
    bool settled;
    const char* text;
    bool reconnectOff;
  };
  auto cloudError = [](const char* code) {
    return std::make_unique<hosted::HostedException>(hosted::HostedException::Application, code,
                                                     "from the service");
  };
  std::vector<Case> cases;
  cases.push_back({"no suite", std::make_unique<rfb::ConnClose>("x", "NoMatchingCipherSuites", 1),
                   true, "Your chosen encryption setting is not supported by this team.", false});
  cases.push_back({"not a technician", cloudError("DIRBkTechnicianRequired"), true,
                   "You must be a named technician for this team.", false});
  cases.push_back({"not joined",
                   std::make_unique<bkVwr::BkVwrSessionException>("DIRBkSessionNotJoined"), true,
                   "Timed out waiting for peer to join", true});
  cases.push_back({"not rejoined",
                   std::make_unique<bkVwr::BkVwrSessionException>("DIRBkSessionNotReconnected"),
                   true, "Timed out waiting for peer to rejoin", false});
  cases.push_back({"obsolete", cloudError("CAPSObsolete"), true, nullptr, true});
  for (const char* code : {"Network", "HTTPInternalServerError", "HTTPServiceUnavailable"})
    cases.push_back({code, cloudError(code), true, nullptr, false});
  cases.push_back({"another cloud error", cloudError("HTTPNotFound"), false, nullptr, false});
  cases.push_back(
      {"a plain error", std::make_unique<plat::Exception>("plain"), false, nullptr, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->setAutoReconnectAllowed(true);
    rfb::ConnClose reason("before", "Before", 3);
    EXPECT_EQ(beckon->engine().connectFailed(*c.error, reason), c.settled);
    if (c.text) EXPECT_STREQ(reason.msg(), c.text);
    if (!c.settled) EXPECT_STREQ(reason.msg(), "before");
    if (c.settled) EXPECT_STRNE(reason.msg(), "before");
    EXPECT_EQ(session->autoReconnectAllowed(), !c.reconnectOff);
  }
}

}  // namespace
