#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CloudCapsFixture.h"
#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeCaps.h"
#include "FakeClock.h"
#include "ScriptedRfbServer.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/ServerIdConnector.h"
#include "io/TcpConnector.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;
using hostedremoteaccess::ServerIdConnector;
using hostedremoteaccess::SvrConnInfo;
using rfbtest::ScriptedRfbServer;

// A connector that never finishes: the inner connector still connecting.
struct StuckConnector : io::IoConnectorBase {
  explicit StuckConnector(int* alive) : alive_(alive) { ++*alive_; }
  ~StuckConnector() override { --*alive_; }
  void cancel() override {}
  int* alive_;
};

// The connection manager's part: a cached principal on its own clock, and
// inner connectors to the scripted server (or stuck ones).
struct FakeOwner : ServerIdConnector::Callback {
  std::unique_ptr<io::IoConnector> createConnector(const SvrConnInfo& info) override {
    created.push_back(std::string(info.viewerId.c_str()) + " " + info.svr.host.c_str());
    cache = info;
    hasCache = true;
    if (stuck) return std::make_unique<StuckConnector>(&stuckAlive);
    return std::make_unique<io::TcpConnector>("127.0.0.1", port);
  }
  const SvrConnInfo* cachedPrincipal() override {
    if (!hasCache) return nullptr;
    if (clock->timeNow() > cache.principalExpiryTime) {
      hasCache = false;
      return nullptr;
    }
    return &cache;
  }
  plattest::FakeClock* clock = nullptr;
  SvrConnInfo cache;
  bool hasCache = false;
  bool stuck = false;
  int stuckAlive = 0;
  int port = 0;
  std::vector<std::string> created;
};

// The connector's own callback.
struct Result : io::IoConnected {
  void ioConnected(io::IoConnector*, io::Io* io) override {
    ends++;
    connected = true;
    delete io;
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    ends++;
    auto* hosted = dynamic_cast<const hosted::HostedException*>(&e);
    code = hosted ? hosted->getErrorCode() : "not a HostedException";
  }
  int ends = 0;
  bool connected = false;
  std::string code;
};

class ServerIdConnectorTest : public hratest::CloudCapsTest {
 protected:
  void SetUp() override {
    CloudCapsTest::SetUp();
    owner.clock = &clock;
    owner.port = server.port();
  }
  void TearDown() override {
    connector.reset();
    CloudCapsTest::TearDown();
  }
  // A connection attempt to the server id, run to its one callback.
  void attempt(const char* serverId) {
    result = Result();
    connector = std::make_unique<ServerIdConnector>(
        *caps, plat::SharedPtr<hostedremoteaccess::CCredentials>(), serverId, &owner);
    connector->connect(&result);
    ASSERT_TRUE(client->runUntil([&] { return result.ends > 0; })) << "no callback";
    client->runUntil([] { return false; }, 50);
    EXPECT_EQ(result.ends, 1);
  }
  int connectionRequests() {
    plat::SharedPtr<plat::JsonArray> all =
        cloud.requests("/directory/directory/1.0/servers/srv-0/connection");
    return all->size();
  }
  void acceptOne() {
    server.run([](ScriptedRfbServer::Peer& peer) { peer.sendVersion(3, 8); });
  }

  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  FakeOwner owner;
  Result result;
  std::unique_ptr<ServerIdConnector> connector;
};

TEST_F(ServerIdConnectorTest, ThePrincipalIsAskedForOnceUntilItExpires) {
  acceptOne();
  attempt("srv-0");
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(owner.created, std::vector<std::string>{"viewer-7 srv-0"});
  EXPECT_EQ(connectionRequests(), 1);
  plat::SharedPtr<plat::JsonArray> sent =
      cloud.requests("/directory/directory/1.0/servers/srv-0/connection");
  EXPECT_STREQ(hratest::sentHeader(sent->get(0)->asObject(), "Connection").c_str(), "close");
  ASSERT_TRUE(server.wait()) << server.error();

  // Before the expiry: the cached principal, no request.
  owner.cache.principalExpiryTime = clock.timeNow() + 60 * plat::kTicksPerSecond;
  acceptOne();
  attempt("srv-0");
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(owner.created.size(), 2u);
  EXPECT_EQ(connectionRequests(), 1);
  ASSERT_TRUE(server.wait()) << server.error();

  // After it: asked again.
  clock.advanceMs(61000);
  acceptOne();
  attempt("srv-0");
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(connectionRequests(), 2);
  ASSERT_TRUE(server.wait()) << server.error();
}

TEST_F(ServerIdConnectorTest, DirectoryErrorsReachTheCallerWithTheirCodes) {
  ParamScope oneAttempt(hostedremoteaccess::hostedCapsMaxAttemptsParam(), "1");
  cloud.control(
      R"({"op":"rule","path":"/directory/directory/1.0/servers/srv-broken/connection","status":500})");
  struct Case {
    const char* serverId;
    const char* code;
  } cases[] = {{"srv-9", "DIRNoServer"},
               {"srv-locked", "DIRLoginRequired"},
               {"srv-broken", "HTTPInternalServerError"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serverId);
    attempt(c.serverId);
    EXPECT_EQ(result.code, c.code);
    EXPECT_TRUE(owner.created.empty());
  }
}

TEST_F(ServerIdConnectorTest, CancelWhileTheAnswerIsPendingEndsWithoutACallback) {
  cloud.control(
      R"({"op":"rule","path":"/directory/directory/1.0/servers/srv-0/connection","delayMs":300,"status":200,"json":{}})");
  connector = std::make_unique<ServerIdConnector>(
      *caps, plat::SharedPtr<hostedremoteaccess::CCredentials>(), "srv-0", &owner);
  connector->connect(&result);
  ASSERT_TRUE(client->runUntil([&] { return connector->requestPending(); }))
      << "the request was not made";
  ASSERT_TRUE(client->runUntil([&] { return connectionRequests() > 0; }))
      << "the request did not reach the double";
  connector->cancel();
  client->runUntil([] { return false; }, 600);
  EXPECT_EQ(result.ends, 0);
  EXPECT_TRUE(owner.created.empty());
}

TEST_F(ServerIdConnectorTest, CancelWhileTheInnerConnectorConnectsEndsWithoutACallback) {
  owner.stuck = true;
  connector = std::make_unique<ServerIdConnector>(
      *caps, plat::SharedPtr<hostedremoteaccess::CCredentials>(), "srv-0", &owner);
  EXPECT_STREQ(connector->displayName(false).c_str(), "Hosted");
  connector->connect(&result);
  ASSERT_TRUE(client->runUntil([&] { return owner.stuckAlive == 1; }))
      << "no inner connector was made";
  connector->cancel();
  EXPECT_EQ(owner.stuckAlive, 0);
  client->runUntil([] { return false; }, 100);
  EXPECT_EQ(result.ends, 0);
}

TEST_F(ServerIdConnectorTest, AnInnerConnectorThatCannotBeMadeFailsTheAttempt) {
  struct Refusing : FakeOwner {
    std::unique_ptr<io::IoConnector> createConnector(const SvrConnInfo&) override {
      throw plat::Exception("no route to the server");
    }
  } refusing;
  refusing.clock = &clock;
  owner.stuck = false;
  result = Result();
  connector = std::make_unique<ServerIdConnector>(
      *caps, plat::SharedPtr<hostedremoteaccess::CCredentials>(), "srv-0", &refusing);
  connector->connect(&result);
  ASSERT_TRUE(client->runUntil([&] { return result.ends > 0; })) << "no callback";
  EXPECT_EQ(result.code, "GeneralError");
}

}  // namespace
