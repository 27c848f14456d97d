// A viewer session's cloud modules against the cloud double: server ids and
// Passjoin codes through its directory, the user texts and reconnection
// switch of their failures, the connection manager's factory and held
// connection information, and the secrets kept out of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BootstrapFixture.h"
#include "CloudClient.h"
#include "CloudDouble.h"
#include "CloudRfbSession.h"
#include "FakeCaps.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "RendezvousListener.h"
#include "ScratchDir.h"
#include "SessionFixture.h"
#include "V5ServerSuite.h"
#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CModuleSecVerify.h"
#include "cmisc/CModuleSecurityRA4Psk.h"
#include "cmisc/Identities.h"
#include "cmisc/SecurityDlg.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CFeatureHosted.h"
#include "hostedremoteaccess/CModuleHosted.h"
#include "hostedremoteaccess/CloudConfig.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/Passjoin.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "io/IpResolver.h"
#include "loc/Localize.h"
#include "native/HostedIo.h"
#include "os/PersistentStore.h"
#include "plat/Time.h"
#include "rfb/CipherSuites.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hostedremoteaccess::CHostedConnMgr;
using hostedremoteaccess::CModuleHosted;
using hostedremoteaccess::CModulePassjoin;
using hostedremoteaccess::PassjoinConnector;
using hostedremoteaccess::SvrConnInfo;

constexpr const char* kUnknownId = "ABCDEF-GHJKm-npqrst";
constexpr const char* kKnownId = "abcdef-ghijk-mnopqr";
constexpr const char* kCode = "123456789";
constexpr const char* kEndpoint = "[hosted:viewer-one/s3cret/server-two]";

// The texts the session shows, in order.
struct StatusModule : vwr::CModule {
  using CModule::CModule;
  void showStatus(const char* text) override {
    if (text) texts.push_back(text);
  }
  std::vector<std::string> texts;
};

plat::SharedPtr<vwr::ServerRec> record(const char* host) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setHost(host);
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

std::string connectionJson(const char* serverId, const char* principal = "principal-0") {
  return std::string(R"({"principalName":"srv@cloud.invalid","principalToken":"tok",)") +
         R"("principalPassword":"pw","viewerId":"viewer-7",)" +
         R"("principalExpiryTime":"2030-01-01T00:00:00Z","server":{"entryId":)" +
         R"("0123456789abcdef0123456789abcdef","serverId":")" + serverId +
         R"(","name":"Computer 0","teamId":"team-1","serverPrincipal":")" + principal +
         R"(","data":{}}})";
}

// The directory's answer to a Passjoin code, naming the computer's principal.
std::string passjoinJson(const char* principal) {
  return std::string(R"({"principalName":"viewer@cloud.invalid","principalToken":"pj-tok",)") +
         R"("principalPassword":"pj-pw","id":"viewer-pj","joinBy":"2030-01-01T00:00:00Z",)" +
         R"("serverId":"srv-0","serverPrincipalName":")" + principal + R"("})";
}

constexpr int64_t kHourTicks = 3600 * plat::kTicksPerMs * 1000;

// The directory's connection information for the known server: its
// principal, reached as "one@cloud.invalid", until the expiry time.
SvrConnInfo knownServerInfo(int64_t expiry) {
  SvrConnInfo info;
  info.principalName = plat::String("one@cloud.invalid");
  info.svr.host = plat::String(kKnownId);
  info.svr.serverPrincipal = plat::String("principal-0");
  info.principalExpiryTime = expiry;
  return info;
}

// Requests to the broker's connectivity check, of any principal.
int connectivityChecks(CloudDouble& cloud) {
  auto all = cloud.requests();
  int n = 0;
  for (int i = 0; i < all->size(); i++) {
    const plat::String path = all->get(i)->asObject().get("path")->asString();
    if (std::strncmp(path.c_str(), "/broker/1.6/connectivity/", 25) == 0) n++;
  }
  return n;
}

// Whether the double's audit service heard from the principal.
bool audited(CloudDouble& cloud, const char* principal) {
  auto audits = cloud.control(R"({"op":"audit"})")->getArray("audits");
  for (int i = 0; i < audits->size(); i++)
    if (std::strcmp(audits->get(i)->asObject().get("principal")->asString().c_str(), principal) ==
        0)
      return true;
  return false;
}

class CloudSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    client = std::make_unique<CloudClient>(cloud);
  }
  void TearDown() override {
    if (session) {
      session->close(false, true);
      client->runUntil([&] { return session->ended(); }, 5000);
    }
    modules.clear();
    session.reset();
    // Connections the cloud clients dropped end on the loop's next turns.
    client->runUntil([] { return false; }, 300);
    client.reset();
    io::IpResolverMgr::resetInstance();
  }

  // A session for the address with the cloud modules (and Passjoin's).
  void makeSession(const char* host, bool signedIn = true) {
    session = std::make_unique<vwr::CSession>(&owner, record(host));
    session->setReconnectDelayMs(60000);
    status = new StatusModule(session.get());
    CHostedConnMgr::Options options;
    options.config = client->config;
    options.vault = &noVault;
    options.clock = clock;
    hosted = new CModuleHosted(session.get(), viewerKeys, nullptr, &store, options);
    own(status);
    own(hosted);
    own(new CModulePassjoin(session.get(), &hosted->connMgr()));
    if (signedIn) {
      hostedremoteaccess::CredentialsRecord r;
      r.email = plat::String("alex@example.com");
      r.sessionToken = plat::SecureString(plat::String("session-token-not-secret"));
      r.session = plat::String("S1");
      hosted->connMgr().credentials()->setSession(r, false);
    }
  }
  void own(vwr::CModule* m) {
    modules.emplace_back(m);
    session->registerModule(m, true);
  }
  void connectUntilEnded() {
    session->connect();
    ASSERT_TRUE(client->runUntil(
        [&] { return session->ended() || session->closeReason().type()[0]; }, 30000))
        << "waited for the session's attempt to fail";
  }
  bool shown(const char* id) {
    const char* text = loc::translate(id, nullptr, 0, false);
    return std::find(status->texts.begin(), status->texts.end(), text) != status->texts.end();
  }

  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  hostedremoteaccess::CloudTokenVault noVault{false};
  vwrtest::Owner owner;
  std::unique_ptr<vwr::CSession> session;
  std::vector<std::unique_ptr<vwr::CModule>> modules;
  StatusModule* status = nullptr;
  CModuleHosted* hosted = nullptr;
  crypto::RsaPublicKeyGetter* viewerKeys = nullptr;
  const plat::Clock* clock = nullptr;
};

TEST_F(CloudSessionTest, AnUnknownServerIdEndsWithItsTextAndNoReconnection) {
  makeSession(kUnknownId);
  connectUntilEnded();
  EXPECT_TRUE(shown("hostedremoteaccess_status_resolving"));
  EXPECT_STREQ(session->closeReason().msg(),
               loc::translate("hostedremoteaccess_conn_err_no_server", nullptr, 0, false));
  EXPECT_FALSE(session->autoReconnectAllowed());
}

TEST_F(CloudSessionTest, AServerIdWhoseComputerIsNotListeningKeepsReconnection) {
  cloud.control(std::string(R"({"op":"rule","path":"/directory/directory/1.0/servers/)") +
                kKnownId + R"(/connection","status":200,"json":)" + connectionJson(kKnownId) + "}");
  makeSession(kKnownId);
  connectUntilEnded();
  EXPECT_STREQ(session->closeReason().msg(),
               loc::translate("hostedremoteaccess_conn_err_not_listening", nullptr, 0, false));
  EXPECT_TRUE(session->autoReconnectAllowed());
  // The directory's answer is held, its team is the session's, and the
  // broker was asked for the entry's principal.
  const SvrConnInfo* held = hosted->connMgr().getServerConnInfo();
  ASSERT_NE(held, nullptr);
  EXPECT_STREQ(held->viewerId.c_str(), "viewer-7");
  EXPECT_EQ(session->teamIds().count("team-1"), 1u);
  EXPECT_TRUE(shown("hostedremoteaccess_status_discovering") ||
              shown("hostedremoteaccess_status_offering"));
}

TEST_F(CloudSessionTest, APassjoinCodeIsAskedForAsTypedAndKeptOutOfTheLog) {
  plat::test::LogCapture log;
  const std::string address = std::string("[passjoin:") + kCode + "]";
  makeSession(address.c_str());
  connectUntilEnded();
  EXPECT_NE(std::find(status->texts.begin(), status->texts.end(), "Making Passjoin connection!"),
            status->texts.end());
  EXPECT_NE(session->serverRec()->getField("NoPersist"), nullptr);
  EXPECT_STREQ(session->serverRec()->host(), address.c_str()) << "the record keeps the address";
  // The directory named principal-0, which nobody serves.
  EXPECT_STREQ(session->closeReason().msg(),
               loc::translate("hostedremoteaccess_conn_err_not_listening", nullptr, 0, false));
  EXPECT_EQ(cloud.requests(std::string("/directory/directory/1.0/server-codes/") + kCode)->size(),
            1);
  bool connectingLine = false;
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(kCode), std::string::npos) << line;
    if (line.find("Connecting to [passjoin:****] (Hosted)") != std::string::npos)
      connectingLine = true;
  }
  EXPECT_TRUE(connectingLine);
}

TEST_F(CloudSessionTest, ABadPassjoinCodeFailsOnceWithoutACloudConnection) {
  makeSession("[passjoin:000]");
  connectUntilEnded();
  EXPECT_STREQ(session->closeReason().type(), "Hosted") << session->closeReason().msg();
  EXPECT_EQ(session->attempts(), 1);
  EXPECT_NE(std::string(session->closeReason().msg()).find("Not Found"), std::string::npos)
      << session->closeReason().msg();
  EXPECT_EQ(hosted->connMgr().factory(), nullptr) << "no cloud connector was made";
}

TEST_F(CloudSessionTest, ACloudEndpointConnectsToItsPrincipalWithItsOwnCredentials) {
  plat::test::LogCapture log;
  makeSession("[hosted:viewer-one/s%2F3cret/server-two]");
  connectUntilEnded();
  ASSERT_TRUE(hosted->connMgr().connConfig().get());
  EXPECT_STREQ(hosted->connMgr().connConfig()->principalName(), "viewer-one");
  EXPECT_STREQ(hosted->connMgr().connConfig()->principalSecret(), "s/3cret");
  EXPECT_STREQ(session->closeReason().msg(),
               loc::translate("hostedremoteaccess_conn_err_not_listening", nullptr, 0, false));
  for (const std::string& line : log.lines())
    EXPECT_EQ(line.find("3cret"), std::string::npos) << line;
}

// Cancelling the Passjoin connector before and after the directory's answer:
// nothing is told afterwards.
TEST_F(CloudSessionTest, CancellingAPassjoinConnectorCallsNothingBack) {
  makeSession("example.com");
  struct Told : io::IoConnected {
    void ioConnected(io::IoConnector*, io::Io* io) override {
      calls++;
      io->shutdown(false, false);
    }
    void ioConnectFailed(io::IoConnector*, const plat::Exception&) override { calls++; }
    int calls = 0;
  } told;
  struct Inner : PassjoinConnector::Callback {
    std::unique_ptr<io::IoConnector> makeConnector(const SvrConnInfo& info) override {
      made++;
      return manager->createConnector(info);
    }
    CHostedConnMgr* manager = nullptr;
    int made = 0;
  } inner;
  inner.manager = &hosted->connMgr();
  for (bool afterAnswer : {false, true}) {
    SCOPED_TRACE(afterAnswer ? "after the answer" : "before the answer");
    cloud.control(std::string(R"({"op":"rule","path":"/directory/directory/1.0/server-codes/)") +
                  kCode + R"(","delayMs":)" + (afterAnswer ? "0" : "300") + R"(,"times":1})");
    PassjoinConnector connector(hosted->connMgr().capsClient(), hosted->connMgr().credentials(),
                                kCode, &inner);
    EXPECT_STREQ(connector.displayName(false).c_str(), "Hosted");
    connector.connect(&told);
    ASSERT_TRUE(client->runUntil([&] { return connector.requestPending(); }, 5000));
    if (afterAnswer) {
      ASSERT_TRUE(client->runUntil([&] { return connector.hasInner(); }, 10000))
          << "waited for the directory's answer";
    }
    connector.cancel();
    client->runUntil([] { return false; }, 600);
    EXPECT_EQ(told.calls, 0);
    EXPECT_EQ(inner.made, afterAnswer ? 1 : 0);
  }
}

TEST_F(CloudSessionTest, TheManagerKeepsOneFactoryPerPrincipalAndItsInformationUntilExpiry) {
  makeSession("example.com");
  CHostedConnMgr& mgr = hosted->connMgr();
  SvrConnInfo info = knownServerInfo(plat::timeNow() + kHourTicks);
  auto a = mgr.createConnector(info);
  hosted::HostedConnFactory* first = mgr.factory();
  SvrConnInfo::setSecret(info.principalPassword, "pw-2");
  auto b = mgr.createConnector(info);
  EXPECT_EQ(mgr.factory(), first) << "same principal, same factory";
  EXPECT_STREQ(mgr.connConfig()->principalSecret(), "pw-2");
  info.principalName = plat::String("two@cloud.invalid");
  auto c = mgr.createConnector(info);
  EXPECT_NE(mgr.factory(), nullptr);
  EXPECT_STREQ(mgr.connConfig()->principalName(), "two@cloud.invalid");
  ASSERT_NE(mgr.getServerConnInfo(), nullptr);
  // Expired information is dropped.
  info.principalExpiryTime = plat::timeNow() - 1;
  auto d = mgr.createConnector(info);
  EXPECT_EQ(mgr.getServerConnInfo(), nullptr);
  // Without a cloud connection the identity check is the ordinary one.
  int level = -1;
  EXPECT_FALSE(mgr.trustPolicy(session.get(), {}, level));
  EXPECT_STREQ(mgr.extraText(session.get()),
               loc::translate("hra_cmodulehosted_online_services", nullptr, 0, false));
}

// Held information counts up to and including its expiry time, by the
// manager's clock.
TEST_F(CloudSessionTest, HeldInformationLastsUpToAndIncludingItsExpiry) {
  plattest::FakeClock fake;
  clock = &fake;
  makeSession("example.com");
  CHostedConnMgr& mgr = hosted->connMgr();
  const int64_t expiry = fake.timeNow() + kHourTicks;
  const SvrConnInfo info = knownServerInfo(expiry);
  auto connector = mgr.createConnector(info);
  struct {
    int64_t at;
    bool held;
  } cases[] = {{expiry - 1, true}, {expiry, true}, {expiry + 1, false}, {expiry, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at - expiry);
    fake.setWall(c.at);
    EXPECT_EQ(mgr.getServerConnInfo() != nullptr, c.held);
  }
}

// One manager serves one server: information naming another one is refused
// and changes nothing held.
TEST_F(CloudSessionTest, TheManagerRefusesASecondServer) {
  makeSession("example.com");
  CHostedConnMgr& mgr = hosted->connMgr();
  const SvrConnInfo info = knownServerInfo(plat::timeNow() + kHourTicks);
  auto first = mgr.createConnector(info);
  hosted::HostedConnFactory* factory = mgr.factory();
  SvrConnInfo other = info;
  other.svr.host = plat::String(kUnknownId);
  other.principalName = plat::String("two@cloud.invalid");
  EXPECT_THROW(mgr.createConnector(other), plat::Exception);
  ASSERT_NE(mgr.getServerConnInfo(), nullptr);
  EXPECT_STREQ(mgr.getServerConnInfo()->svr.host.get(), kKnownId);
  EXPECT_EQ(mgr.factory(), factory);
  EXPECT_STREQ(mgr.connConfig()->principalName(), "one@cloud.invalid");
}

// The identity prompt: counts its openings and accepts.
struct AcceptingDlgs : cmisc::SecurityDlgFactory {
  struct Dlg : cmisc::SecurityDlg {
    explicit Dlg(AcceptingDlgs* f) : f(f) {}
    void show(int id, int, const char*, const char*, const char*, const char* extra, int) override {
      f->shown.push_back(id);
      f->extra = extra ? extra : "";
      f->callback->securityDlgDone(0, true, false, false);
    }
    AcceptingDlgs* f;
  };
  std::unique_ptr<cmisc::SecurityDlg> create(vwr::CSession*,
                                             cmisc::SecurityDlgCallback* cb) override {
    callback = cb;
    return std::make_unique<Dlg>(this);
  }
  cmisc::SecurityDlgCallback* callback = nullptr;
  std::vector<int> shown;
  std::string extra;
};

// A viewer session reaches the listening computer of a cloud endpoint
// through the double, completes the pre-shared-key handshake and meets the
// cloud's identity policy; without an account it ends at once.
class CloudEndToEnd : public CloudSessionTest {
 protected:
  void TearDown() override {
    end();
    listener.reset();
    CloudSessionTest::TearDown();
  }

  // Ends the session and the server's end, keeping the listener: a new one
  // would find the double still holding the old one's poll.
  void end() {
    if (session) {
      session->close(false, true);
      client->runUntil([&] { return session->ended(); }, 5000);
    }
    server.reset();
    accepted.reset();
    client->runUntil([] { return false; }, 200);
    modules.clear();
    prompts.reset();
    session.reset();
    client->runUntil([] { return false; }, 300);
    cmisc::SecurityDlgFactory::install(nullptr);
  }

  // Returns once the session started or ended.
  void run(bool signedIn, const char* host = kEndpoint) {
    if (!listener) {
      listener = std::make_unique<hosted::test::RendezvousListener>(
          cloud, hosted::test::RendezvousListener::Options{.keySource = &serverKeys});
      // The shared pre-shared-key server end serves what the listener accepts.
      listener->onAccept = [this](hosted::HostedIo* io) {
        server.reset();
        accepted.reset(io);
        accepts++;
        server = std::make_unique<hosted::test::PskServerEnd>(
            io, io->flags(), hosted::test::RfbRun{rfb::cipherSuite::kRA4Psk_128, true});
      };
      listener->start();
    }
    ASSERT_TRUE(client->runUntil([&] { return listener->present(); }))
        << "waited for the listener's poll";
    dlgs.shown.clear();
    dlgs.extra.clear();
    cmisc::SecurityDlgFactory::install(&dlgs);
    viewerKeys = &keys;
    makeSession(host, signedIn);
    session->setReconnectDelayMs(reconnectDelayMs);
    own(new cmisc::CModuleSecVerify(session.get(), &identities, &hosted->connMgr()));
    own(new cmisc::CModuleSecurityRA4Psk(session.get(), &keys));
    prompts = std::make_unique<vwrtest::TestSecurity>(*session);
    session->connect();
    ASSERT_TRUE(client->runUntil(
        [&] { return session->ended() || session->desktopName() == "clouddesk"; }, 60000))
        << "waited for the session to start or end: accepted " << bool(accepted)
        << (listener->failures.empty() ? "" : " failed " + listener->failures[0]) << "; session "
        << session->closeReason().msg() << "; status "
        << (status->texts.empty() ? "" : status->texts.back()) << "; server "
        << (server ? server->error() : "none");
  }

  std::unique_ptr<hosted::test::RendezvousListener> listener;
  std::unique_ptr<hosted::HostedIo> accepted;
  std::unique_ptr<hosted::test::PskServerEnd> server;
  int accepts = 0;
  int reconnectDelayMs = 60000;
  AcceptingDlgs dlgs;
  cmisc::Identities identities;
  rfbsectest::MemoryKeyStore keys{&rfbsectest::testKey(1)};
  rfbsectest::MemoryKeyStore serverKeys{&rfbsectest::testKey(0)};
  std::unique_ptr<vwrtest::TestSecurity> prompts;
};

// _CloudVerifyId against a server never seen and one whose identity changed:
// the prompts shown (their identity status) and the identity kept.
TEST_F(CloudEndToEnd, CloudVerifyIdDecidesThePrompt) {
  struct Case {
    const char* policy;
    bool changed;
    std::vector<int> prompts;
  } cases[] = {
      {"Trust", false, {}},
      {"Trust", true, {}},
      {"Prompt", false, {cmisc::CModuleSecVerify::kIdNew}},
      {"Prompt", true, {cmisc::CModuleSecVerify::kIdChanged}},
      {"DontTrust", false, {cmisc::CModuleSecVerify::kIdNew}},
      {"DontTrust", true, {cmisc::CModuleSecVerify::kIdChanged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.policy) + (c.changed ? " changed" : " new"));
    hosted::test::ParamScope policy(CHostedConnMgr::cloudVerifyIdParam(), c.policy);
    const std::string host = cmisc::CModuleSecVerify::identityHost(kEndpoint);
    EXPECT_EQ(host.find("s3cret"), std::string::npos) << host;
    identities.removeHost(host.c_str());
    if (c.changed) identities.add("an-older-signature", host.c_str());
    run(true);
    ASSERT_EQ(session->desktopName(), "clouddesk")
        << session->closeReason().msg() << " "
        << (server ? server->refusal() + " " + server->error() : "");
    EXPECT_EQ(dlgs.shown, c.prompts);
    if (!c.prompts.empty()) EXPECT_EQ(dlgs.extra, hosted->connMgr().extraText(session.get()));
    // Every answer that let the session go on kept the server's identity.
    ASSERT_NE(identities.signatureOf(host.c_str()), nullptr);
    EXPECT_STRNE(identities.signatureOf(host.c_str()), "an-older-signature");
    // The session offered pre-shared-key suites alone, and ran on one.
    ASSERT_TRUE(session->conn() && session->conn()->getSecurity());
    EXPECT_TRUE(rfb::cipherSuiteUsesPsk(session->conn()->getSecurity()->getNumber()));
    ASSERT_FALSE(server->offered().empty());
    for (uint32_t suite : server->offered()) EXPECT_TRUE(rfb::cipherSuiteUsesPsk(suite)) << suite;
    end();
  }
}

TEST_F(CloudEndToEnd, WithoutAnAccountTheCloudConnectionEndsAsItIsMade) {
  run(false);
  EXPECT_TRUE(session->ended());
  EXPECT_STREQ(session->closeReason().type(), "ConnectRequireSignIn");
  // A session that never started audits nothing: once the computer has seen
  // the connection end, nothing is left on the viewer's side to audit it.
  ASSERT_TRUE(client->runUntil([&] { return server && server->ended(); }))
      << "waited for the listening computer to see the connection end";
  EXPECT_FALSE(audited(cloud, "viewer-one"));
}

// A server id and a Passjoin code whose directory answers name the
// listening computer reach it as a cloud endpoint does; once each session
// has started it audits its connection with the credentials it was given.
TEST_F(CloudEndToEnd, AServerIdAndAPassjoinCodeReachTheListeningComputer) {
  const std::string passjoin = std::string("[passjoin:") + kCode + "]";
  struct Case {
    std::string host;
    std::string rule;
    const char* caller;  // as the double knows it: a principal's name, or its token
  } cases[] = {
      {kEndpoint, "", "viewer-one"},
      {kKnownId,
       std::string(R"({"op":"rule","path":"/directory/directory/1.0/servers/)") + kKnownId +
           R"(/connection","status":200,"json":)" + connectionJson(kKnownId, "server-two") + "}",
       "tok"},
      {passjoin,
       std::string(R"({"op":"rule","path":"/directory/directory/1.0/server-codes/)") + kCode +
           R"(","method":"POST","status":200,"json":)" + passjoinJson("server-two") + "}",
       "pj-tok"},
  };
  hosted::test::ParamScope trust(CHostedConnMgr::cloudVerifyIdParam(), "Trust");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    plat::test::LogCapture log;
    if (!c.rule.empty()) cloud.control(c.rule);
    run(true, c.host.c_str());
    ASSERT_EQ(session->desktopName(), "clouddesk") << session->closeReason().msg();
    EXPECT_TRUE(client->runUntil([&] { return audited(cloud, c.caller); }))
        << "waited for the audit of " << c.caller;
    for (const std::string& line : log.lines()) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
      EXPECT_EQ(line.find(kCode), std::string::npos) << line;
    }
    end();
  }
}

// A reconnection asks first which ways the computer accepts only while the
// held information is unexpired: a server id's is until its expiry time, a
// cloud endpoint's (expiry 0) never.
TEST_F(CloudEndToEnd, AReconnectionChecksConnectivityOnlyWithUnexpiredInformation) {
  struct Case {
    const char* host;
    bool checked;
  } cases[] = {{kEndpoint, false}, {kKnownId, true}};
  cloud.control(std::string(R"({"op":"rule","path":"/directory/directory/1.0/servers/)") +
                kKnownId + R"(/connection","status":200,"json":)" +
                connectionJson(kKnownId, "server-two") + "}");
  hosted::test::ParamScope trust(CHostedConnMgr::cloudVerifyIdParam(), "Trust");
  reconnectDelayMs = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    run(true, c.host);
    ASSERT_EQ(session->desktopName(), "clouddesk") << session->closeReason().msg();
    const int before = connectivityChecks(cloud);
    EXPECT_EQ(before, 0) << "a first connection checks nothing";
    // The computer drops the connection: the session connects again.
    const int acceptsBefore = accepts;
    server.reset();
    accepted.reset();
    ASSERT_TRUE(client->runUntil([&] { return accepts > acceptsBefore; }, 60000))
        << "waited for the reconnection; session " << session->closeReason().msg();
    EXPECT_GE(session->attempts(), 2);
    EXPECT_EQ(connectivityChecks(cloud) > before, c.checked);
    end();
    cloud.control(R"({"op":"requests","clear":true})");
  }
}

// The application's two cloud features: each session of their manager gets
// its cloud module, the pre-shared-key suites and a Passjoin module, all gone
// with the session; the cloud configuration is read once; a manager finds
// no module of a session it does not hold. The sessions outlive it.
struct CloudApp {
  explicit CloudApp(os::PersistentStore* store) {
    hosted->setCredStore(store);
    for (vwr::CFeature* f : mgr.vwrFeatures()) f->setEnabled(true);
  }
  ~CloudApp() {
    for (vwr::CSession* s : std::vector<vwr::CSession*>(mgr.sessions()))
      mgr.registerSession(s, false);
  }
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureSecVerify* verify = std::make_unique<cmisc::CFeatureSecVerify>(&mgr, "").release();
  hostedremoteaccess::CFeatureHosted* hosted =
      std::make_unique<hostedremoteaccess::CFeatureHosted>(&mgr, verify, nullptr).release();
  hostedremoteaccess::CFeaturePassjoin* passjoin =
      std::make_unique<hostedremoteaccess::CFeaturePassjoin>(&mgr, hosted).release();
};

// Points the process's cloud configuration at a package while it lives, so
// that a test that stops early leaves the seam clear for the next.
class CloudConfigPath {
 public:
  explicit CloudConfigPath(const std::string& path) {
    hostedremoteaccess::setCloudConfigPathForTest(path.c_str());
  }
  ~CloudConfigPath() { hostedremoteaccess::setCloudConfigPathForTest(nullptr); }
  CloudConfigPath(const CloudConfigPath&) = delete;
  CloudConfigPath& operator=(const CloudConfigPath&) = delete;
};

constexpr uint32_t kPskSuites[] = {rfb::cipherSuite::kRA4Psk_128, rfb::cipherSuite::kRA4Psk_256,
                                   rfb::cipherSuite::kRA4bPsk_256};

int linesWith(const plat::test::LogCapture& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos;
  return n;
}

TEST(CloudFeatures, EverySessionOfTheManagerHasBothModulesUntilItGoes) {
  CloudDouble cloud;
  cloud.start();
  CloudClient client(cloud);
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  CloudConfigPath configPath(cloud.packagePath());
  plat::test::LogCapture log;
  vwrtest::Owner owner;
  {
    vwr::CSession a(&owner, record(kEndpoint)), b(&owner, record("example.com"));
    vwr::CSession elsewhere(&owner, record(kEndpoint));
    CloudApp app(&store), other(&store);
    app.mgr.registerSession(&a, true);
    app.mgr.registerSession(&b, true);
    other.mgr.registerSession(&elsewhere, true);
    for (vwr::CSession* s : {&a, &b}) {
      CModuleHosted* m = app.hosted->findModule(s);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->session(), s);
      EXPECT_NE(dynamic_cast<CModulePassjoin*>(app.passjoin->findModule(s)), nullptr);
      for (uint32_t suite : kPskSuites) EXPECT_TRUE(s->cipherFactories().isRegistered(suite));
      // The session's verifier asks the session's own manager.
      auto* verifier = dynamic_cast<cmisc::CModuleSecVerify*>(app.verify->findModule(s));
      ASSERT_NE(verifier, nullptr);
      EXPECT_EQ(verifier->extra(), &m->connMgr());
    }
    EXPECT_NE(app.hosted->findModule(&a), app.hosted->findModule(&b));
    EXPECT_NE(&app.hosted->findModule(&a)->connMgr(), &app.hosted->findModule(&b)->connMgr());
    // Another manager's session, and the other way round.
    EXPECT_EQ(app.hosted->findModule(&elsewhere), nullptr);
    EXPECT_EQ(other.hosted->findModule(&a), nullptr);
    EXPECT_NE(other.hosted->findModule(&elsewhere), nullptr);
    // One reading of the package for each manager, however many sessions.
    EXPECT_EQ(linesWith(log, "CloudConfig: Using " + cloud.packagePath()), 2);

    // A session that goes takes its modules and suites along; the
    // verifier's module goes first, and the cloud module finds it gone.
    app.mgr.registerSession(&a, false);
    EXPECT_EQ(app.hosted->findModule(&a), nullptr);
    EXPECT_EQ(app.passjoin->findModule(&a), nullptr);
    for (uint32_t suite : kPskSuites) EXPECT_FALSE(a.cipherFactories().isRegistered(suite));
    EXPECT_NE(app.hosted->findModule(&b), nullptr);
  }
  for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("0 ", 0), 0u) << line;
}

// Another verifier's extra, which the cloud module must leave alone.
struct OtherExtra : cmisc::SecVerifierExtra {
  bool trustPolicy(vwr::CSession*, const std::vector<uint8_t>&, int&) override { return false; }
};

// The verifier's feature turned off and on makes a new verifier for the
// session (perhaps where the old one was): the cloud module gives it its
// manager before the next connection, and a cloud module that goes takes
// back only its own manager.
TEST(CloudFeatures, AVerifierMadeAgainGetsTheCloudManagerAndKeepsAnotherExtra) {
  CloudDouble cloud;
  cloud.start();
  CloudClient client(cloud);
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  CloudConfigPath configPath(cloud.packagePath());
  vwrtest::Owner owner;
  {
    vwr::CSession s(&owner, record("example.com"));
    CloudApp app(&store);
    app.mgr.registerSession(&s, true);
    auto verifier = [&] {
      return dynamic_cast<cmisc::CModuleSecVerify*>(app.verify->findModule(&s));
    };
    auto manager = [&] { return &app.hosted->findModule(&s)->connMgr(); };
    ASSERT_NE(verifier(), nullptr);
    EXPECT_EQ(verifier()->extra(), manager());

    app.verify->setEnabled(false);
    EXPECT_EQ(verifier(), nullptr);
    app.verify->setEnabled(true);
    ASSERT_NE(verifier(), nullptr);
    // The app has no connector for the address: the attempt fails at once,
    // after its connection object was made.
    s.connect();
    EXPECT_STREQ(s.closeReason().type(), "NoConnectionMethod");
    EXPECT_EQ(verifier()->extra(), manager());

    // The Passjoin module uses the cloud module's manager: it goes first.
    app.passjoin->setEnabled(false);
    OtherExtra other;
    verifier()->setExtra(&other);
    app.hosted->setEnabled(false);
    ASSERT_EQ(app.hosted->findModule(&s), nullptr);
    EXPECT_EQ(verifier()->extra(), &other);
    app.hosted->setEnabled(true);
    ASSERT_NE(app.hosted->findModule(&s), nullptr);
    EXPECT_EQ(verifier()->extra(), manager());
    app.hosted->setEnabled(false);
    EXPECT_EQ(verifier()->extra(), nullptr);
  }
}

// A build without the cloud's trust anchors gives no session a cloud
// module, and the process says so once, as a notice.
TEST(CloudFeatures, WithoutConfigurationTheProcessSaysSoOnce) {
  io::FdSelectManager loop;
  plattest::ScratchDir dir;
  plattest::writeFile(dir / "CloudConfig.pkg",
                      hostedtest::vendorPackage({}, hostedtest::unsignedDocument({})));
  os::PersistentStoreFile store{dir.path().c_str()};
  CloudConfigPath configPath(dir / "CloudConfig.pkg");
  plat::test::LogCapture log;
  vwrtest::Owner owner;
  {
    vwr::CSession a(&owner, record(kEndpoint)), b(&owner, record("[passjoin:123456789]"));
    CloudApp app(&store);
    app.mgr.registerSession(&a, true);
    app.mgr.registerSession(&b, true);
    for (vwr::CSession* s : {&a, &b}) {
      EXPECT_EQ(app.hosted->findModule(s), nullptr);
      EXPECT_EQ(app.passjoin->findModule(s), nullptr);
      EXPECT_FALSE(s->cipherFactories().isRegistered(rfb::cipherSuite::kRA4Psk_128));
    }
  }
  EXPECT_EQ(linesWith(log, "10 CFeatureHosted: No cloud connections in this process"), 1);
  for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("0 ", 0), 0u) << line;
}

}  // namespace
