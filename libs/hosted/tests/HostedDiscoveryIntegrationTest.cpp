#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "TestDaemon.h"
#include "hosted/Bed.h"
#include "hosted/BootstrapCache.h"
#include "hosted/BootstrapRequest.h"
#include "hosted/HostedBootstrap.h"
#include "hosted/HostedDiscovery.h"
#include "os/PersistentStore.h"
#include "plat/ConfigParameter.h"
#include "plat/Json.h"
#include "plat/Time.h"

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::DiscoveryRecorder;
using hosted::test::ParamScope;

namespace {

int count(CloudDouble& cloud, const std::string& path) { return cloud.requests(path)->size(); }

// What a bootstrap owner hears.
struct BootstrapOwner : hosted::HostedBootstrapCallback {
  void discoveryUriFound(const char* uri) override {
    found.push_back(uri);
    if (onAnswer) onAnswer();
  }
  void bootstrapFailed(const hosted::HostedException& error) override {
    failed.push_back(error.getErrorCode());
    messages.push_back(error.msg());
    if (onAnswer) onAnswer();
  }
  std::vector<std::string> found, failed, messages;
  std::function<void()> onAnswer;
};

// What a bootstrap request's owner hears, in order.
struct FetchOwner : hosted::BootstrapRequestCallback {
  FetchOwner(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  void bootstrapResponse(hosted::BootstrapRequest* r,
                         const plat::SharedPtr<hosted::BootstrapConfig>& c) override {
    config = c;
    fromNetwork = r->sent();
    log.push_back(name);
    request.reset();
  }
  void bootstrapFailed(hosted::BootstrapRequest*, const hosted::HostedException& e) override {
    code = e.getErrorCode();
    log.push_back(name + " failed");
    request.reset();
  }
  std::vector<std::string>& log;
  std::string name;
  std::unique_ptr<hosted::BootstrapRequest> request;
  plat::SharedPtr<hosted::BootstrapConfig> config;
  bool fromNetwork = false;
  std::string code;
};

// The road a cloud client takes: the built-in discovery address, the
// discovery service's own entry, then the service; lookups of one name share
// one request, and a known answer comes on the next turn without traffic.
TEST(HostedDiscoveryIntegrationTest, AServiceIsFoundByNameThroughDiscovery) {
  CloudDouble cloud;
  cloud.start();
  CloudClient client(cloud);
  auto discovery = std::make_unique<hosted::HostedDiscovery>(client.config, client.http);
  DiscoveryRecorder a, b;
  discovery->lookup("rendezvous", &a);
  discovery->lookup("rendezvous", &b);
  EXPECT_TRUE(a.answers.empty()) << "never from inside lookup";
  ASSERT_TRUE(client.runUntil([&] { return !a.answers.empty() && !b.answers.empty(); }))
      << "waited for both rendezvous answers";
  EXPECT_EQ(a.answers[0].uri, cloud.httpsBase() + "/rendezvous") << a.answers[0].message;
  EXPECT_EQ(b.answers[0].uri, a.answers[0].uri);
  EXPECT_EQ(count(cloud, "/discovery/1.6/service/discovery"), 1);
  EXPECT_EQ(count(cloud, "/discovery/1.6/service/rendezvous"), 1);
  EXPECT_EQ(cloud.requests("/bootstrap/r1/configuration/0")->size() +
                cloud.requests("/bootstrap/r1/configuration/1")->size(),
            0u)
      << "the built-in configuration names discovery";

  DiscoveryRecorder c;
  discovery->lookup("rendezvous", &c);
  EXPECT_TRUE(c.answers.empty());
  ASSERT_TRUE(client.runUntil([&] { return !c.answers.empty(); }))
      << "waited for the cached answer";
  EXPECT_EQ(c.answers[0].uri, a.answers[0].uri);
  EXPECT_EQ(count(cloud, "/discovery/1.6/service/rendezvous"), 1) << "answered from the cache";

  plat::SharedPtr<plat::JsonArray> seen = cloud.requests("/discovery/1.6/service/rendezvous");
  EXPECT_STREQ(seen->get(0)->asObject().get("method")->asString().c_str(), "GET");
}

// Answers that are not a usable service, and a service the double does not
// know, fail only the service asked for.
TEST(HostedDiscoveryIntegrationTest, BadAnswersAndUnknownServicesFailTheirWaiters) {
  CloudDouble cloud;
  cloud.start();
  cloud.control(R"({"op":"service","name":"plain","uri":"http://127.0.0.1:1/plain"})");
  CloudClient client(cloud);
  hosted::HostedDiscovery discovery(client.config, client.http);
  DiscoveryRecorder plain, unknown, broker;
  discovery.lookup("plain", &plain);
  discovery.lookup("no-such-service", &unknown);
  discovery.lookup("connection-broker", &broker);
  ASSERT_TRUE(client.runUntil([&] {
    return !plain.answers.empty() && !unknown.answers.empty() && !broker.answers.empty();
  })) << "waited for three answers";
  EXPECT_EQ(plain.answers[0].code, "BED");
  EXPECT_EQ(plain.answers[0].message,
            "Hosted Discovery error: Invalid URI scheme: http://127.0.0.1:1/plain");
  EXPECT_FALSE(discovery.hasCachedResult("plain"));
  EXPECT_EQ(unknown.answers[0].code, "DSYNoService");
  EXPECT_NE(unknown.answers[0].message.find("Unable to find service: no-such-service"),
            std::string::npos)
      << unknown.answers[0].message;
  EXPECT_EQ(broker.answers[0].uri, cloud.httpsBase() + "/broker");
}

// A blacklisted server is excluded in a PUT until the blacklist time has
// passed on the loop's clock; then lookups are plain GETs again.
TEST(HostedDiscoveryIntegrationTest, BlacklistedServersAreExcludedUntilTheirTimeHasPassed) {
  CloudDouble cloud;
  cloud.start();
  // The service lives on another host name than discovery, as services do.
  const std::string stunUri = "https://localhost:" + std::to_string(cloud.httpsPort()) + "/stun";
  cloud.control(R"({"op":"service","name":"stun","uris":[")" + stunUri +
                R"(","https://127.0.0.1:)" + std::to_string(cloud.httpsPort()) + R"(/stun2"]})");
  plattest::FakeClock clock;
  clock.setWall(plat::timeNow());
  CloudClient client(cloud, {.clock = &clock});
  ParamScope time(hosted::hostedDiscoveryBlacklistTimeParam(), "60");
  hosted::HostedDiscovery discovery(client.config, client.http);
  DiscoveryRecorder r;
  discovery.lookup("stun", &r);
  ASSERT_TRUE(client.runUntil([&] { return r.answers.size() == 1; })) << "waited for stun";
  ASSERT_EQ(r.answers[0].uri, stunUri) << r.answers[0].message;

  EXPECT_EQ(discovery.blacklist(stunUri.c_str()), 65000);
  discovery.invalidate("stun");
  discovery.lookup("stun", &r);
  ASSERT_TRUE(client.runUntil([&] { return r.answers.size() == 2; })) << "waited for stun again";
  EXPECT_EQ(r.answers[1].uri, "https://127.0.0.1:" + std::to_string(cloud.httpsPort()) + "/stun2");
  plat::SharedPtr<plat::JsonArray> seen = cloud.requests("/discovery/1.6/service/stun");
  ASSERT_EQ(seen->size(), 2);
  const plat::JsonObject& put = seen->get(1)->asObject();
  EXPECT_STREQ(put.get("method")->asString().c_str(), "PUT");
  const plat::JsonArray& excluded =
      put.get("body")->asObject().get("dsy/exclude-service-uris")->asArray();
  ASSERT_EQ(excluded.size(), 1);
  EXPECT_EQ(std::string(excluded.get(0)->asString().c_str()),
            "https://localhost:" + std::to_string(cloud.httpsPort()) + "/stun");

  clock.advanceMs(61000);
  discovery.invalidate("stun");
  discovery.lookup("stun", &r);
  ASSERT_TRUE(client.runUntil([&] { return r.answers.size() == 3; }))
      << "waited for stun a third time";
  EXPECT_EQ(r.answers[2].uri, stunUri);
  seen = cloud.requests("/discovery/1.6/service/stun");
  ASSERT_EQ(seen->size(), 3);
  EXPECT_STREQ(seen->get(2)->asObject().get("method")->asString().c_str(), "GET");
}

// A discovery server that fails is skipped: the bootstrap walk fetches a
// signed configuration that names another one, and the service is found.
TEST(HostedDiscoveryIntegrationTest, AFailingDiscoveryServerIsSkippedThroughTheBootstrapWalk) {
  CloudDouble cloud;
  cloud.start();
  const std::string other = "https://localhost:" + std::to_string(cloud.httpsPort()) + "/discovery";
  cloud.control(R"({"op":"bootstrap","discoveryUri":")" + other + R"("})");
  // Discovery and the broker live on both hosts; the failed one is excluded.
  const std::string broker = "https://localhost:" + std::to_string(cloud.httpsPort()) + "/broker";
  cloud.control(R"({"op":"service","name":"connection-broker","uris":[")" + cloud.httpsBase() +
                R"(/broker",")" + broker + R"("]})");
  cloud.control(R"({"op":"service","name":"discovery","uris":[")" + cloud.discoveryUri() +
                R"(",")" + other + R"("]})");
  cloud.control(
      R"({"op":"rule","path":"/discovery/1.6/service/discovery","status":503,"times":1})");
  plattest::ScratchDir scratch;
  os::PersistentStoreFile store(scratch.path().c_str());
  CloudClient client(cloud, {.store = &store});
  hosted::HostedDiscovery discovery(client.config, client.http);
  DiscoveryRecorder r;
  discovery.lookup("connection-broker", &r);
  ASSERT_TRUE(client.runUntil([&] { return !r.answers.empty(); })) << "waited for the broker";
  EXPECT_EQ(r.answers[0].uri, broker) << r.answers[0].message;
  EXPECT_STREQ(discovery.currentDiscovery(), other.c_str());
  // One configuration fetched; its copy on the other server is not fetched.
  int fetched = 0;
  for (const char* path : {"/bootstrap/r1/configuration/0", "/bootstrap/r1/configuration/1",
                           "/bootstrap/r2/configuration/0", "/bootstrap/r2/configuration/1"})
    fetched += count(cloud, path);
  EXPECT_EQ(fetched, 1);
  EXPECT_TRUE(client.config->bootstrapCache()->isFresh()) << "a signed configuration is cached";
}

// Two bootstrap servers that do not answer, three configurations each: the
// first failure drops its server's other URIs, the second the rest, and the
// owner gets the network error; with one attempt allowed, the limit.
TEST(HostedDiscoveryIntegrationTest, DeadBootstrapServersEndInTheLastNetworkError) {
  CloudDouble cloud;
  cloud.start();
  const std::string dead1 = "https://127.0.0.1:" + std::to_string(io::test::unusedPort()) + "/b";
  const std::string dead2 = "https://127.0.0.1:" + std::to_string(io::test::unusedPort()) + "/b";
  plat::SharedPtr<plat::JsonObject> written =
      cloud.control(R"({"op":"writePackage","path":")" + cloud.dir() +
                    R"(/dead.pkg","bootstrap":{"bootstrapUris":[")" + dead1 + R"(",")" + dead2 +
                    R"("],"configCount":3}})");
  for (const char* attempts : {"6", "1"}) {
    SCOPED_TRACE(std::string("attempts ") + attempts);
    ParamScope limit(hosted::hostedBootstrapMaxAttemptsParam(), attempts);
    CloudClient client(cloud, {.package = cloud.dir() + "/dead.pkg"});
    BootstrapOwner owner;
    auto bootstrap =
        std::make_unique<hosted::HostedBootstrap>(*client.config, *client.http, &owner);
    // The owner deletes the walk from inside each callback.
    owner.onAnswer = [&] { bootstrap.reset(); };
    bootstrap->start();
    ASSERT_TRUE(client.runUntil([&] { return !bootstrap; }))
        << "waited for the built-in discovery URI";
    ASSERT_EQ(owner.found.size(), 1u);
    EXPECT_EQ(owner.found[0], cloud.discoveryUri());

    bootstrap = std::make_unique<hosted::HostedBootstrap>(*client.config, *client.http, &owner);
    owner.onAnswer = nullptr;
    bootstrap->start();  // hands out the built-in URI again: a new walk
    ASSERT_TRUE(client.runUntil([&] { return owner.found.size() == 2; }));
    owner.onAnswer = [&] { bootstrap.reset(); };
    bootstrap->start();
    ASSERT_TRUE(client.runUntil([&] { return !bootstrap; })) << "waited for the walk to fail";
    ASSERT_EQ(owner.failed.size(), 1u);
    if (std::string(attempts) == "6") {
      EXPECT_EQ(owner.failed[0], "Network") << owner.messages[0];
    } else {
      EXPECT_EQ(owner.failed[0], "BTPBootstrapLimit") << owner.messages[0];
      EXPECT_NE(owner.messages[0].find("Gave up after too many attempts"), std::string::npos);
    }
  }
}

// One GET per URI however many wait; the cache answers only its own URI;
// plain HTTP needs a signature.
TEST(HostedDiscoveryIntegrationTest, BootstrapRequestsShareFetchesAndTheCache) {
  CloudDouble cloud;
  cloud.start();
  plattest::ScratchDir scratch;
  os::PersistentStoreFile store(scratch.path().c_str());
  CloudClient client(cloud, {.store = &store});
  const std::string uri0 = cloud.bootstrapUri("r1") + "/0";
  std::vector<std::string> log;
  FetchOwner first(log, "first"), second(log, "second"), dropped(log, "dropped");
  for (FetchOwner* o : {&first, &dropped, &second}) {
    o->request =
        std::make_unique<hosted::BootstrapRequest>(*client.config, *client.http, o, uri0.c_str());
    o->request->start();
  }
  ASSERT_TRUE(client.runUntil([&] { return client.http->bootstrapClient().openRequests() == 1; }));
  dropped.request.reset();  // cancelled while waiting
  ASSERT_TRUE(client.runUntil([&] { return log.size() == 2; })) << "waited for both waiters";
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first"})) << "the later-joined first";
  EXPECT_EQ(first.config.get(), second.config.get());
  EXPECT_TRUE(first.fromNetwork);
  EXPECT_EQ(count(cloud, "/bootstrap/r1/configuration/0"), 1);
  EXPECT_STREQ(client.config->bootstrapCache()->sourceUrl(), uri0.c_str());

  // Fresh in the cache: no traffic for that URI, the network for another.
  FetchOwner cached(log, "cached"), other(log, "other");
  cached.request = std::make_unique<hosted::BootstrapRequest>(*client.config, *client.http, &cached,
                                                              uri0.c_str());
  cached.request->start();
  const std::string uri1 = cloud.bootstrapUri("r1") + "/1";
  other.request = std::make_unique<hosted::BootstrapRequest>(*client.config, *client.http, &other,
                                                             uri1.c_str());
  other.request->start();
  ASSERT_TRUE(client.runUntil([&] { return log.size() == 4; }));
  EXPECT_FALSE(cached.fromNetwork);
  EXPECT_TRUE(other.fromNetwork);
  EXPECT_EQ(count(cloud, "/bootstrap/r1/configuration/0"), 1);
  EXPECT_EQ(count(cloud, "/bootstrap/r1/configuration/1"), 1);

  // Plain HTTP: unsigned fails, signed is taken.
  FetchOwner plainSigned(log, "plain signed"), plainUnsigned(log, "plain unsigned");
  const std::string plainUri = cloud.plainBootstrapUri("r2") + "/0";
  plainSigned.request = std::make_unique<hosted::BootstrapRequest>(*client.config, *client.http,
                                                                   &plainSigned, plainUri.c_str());
  plainSigned.request->start();
  ASSERT_TRUE(client.runUntil([&] { return log.size() == 5; }));
  EXPECT_TRUE(plainSigned.config.get()) << plainSigned.code;
  cloud.control(R"({"op":"bootstrap","signature":"none"})");
  plainUnsigned.request = std::make_unique<hosted::BootstrapRequest>(
      *client.config, *client.http, &plainUnsigned, (cloud.plainBootstrapUri("r2") + "/1").c_str());
  plainUnsigned.request->start();
  ASSERT_TRUE(client.runUntil([&] { return log.size() == 6; }));
  EXPECT_FALSE(plainUnsigned.config.get());
  EXPECT_FALSE(plainUnsigned.code.empty());
}

// Everything a waiter is told may delete the discovery object.
TEST(HostedDiscoveryIntegrationTest, AClientMayDeleteDiscoveryInsideItsCallback) {
  CloudDouble cloud;
  cloud.start();
  CloudClient client(cloud);
  for (const char* service : {"stun", "no-such-service"}) {
    SCOPED_TRACE(service);
    auto discovery = std::make_unique<hosted::HostedDiscovery>(client.config, client.http);
    DiscoveryRecorder a, b;
    a.onAnswer = [&] { discovery.reset(); };
    discovery->lookup(service, &a);
    discovery->lookup(service, &b);
    ASSERT_TRUE(client.runUntil([&] { return !discovery; })) << "waited for the answer";
    EXPECT_EQ(a.answers.size(), 1u);
    EXPECT_EQ(b.answers.size(), 1u) << "the other waiter still hears";
  }
}

// A cached configuration fetched less than a day ago is tried first and,
// while fresh, answers without traffic; a failed request empties the cache.
TEST(HostedDiscoveryIntegrationTest, TheCachedServerIsTriedFirstAndAFailureErasesTheCache) {
  CloudDouble cloud;
  cloud.start();
  const std::string other = "https://localhost:" + std::to_string(cloud.httpsPort()) + "/discovery";
  cloud.control(R"({"op":"bootstrap","discoveryUri":")" + other + R"("})");
  plattest::ScratchDir scratch;
  os::PersistentStoreFile store(scratch.path().c_str());
  CloudClient client(cloud, {.store = &store});
  const std::string paths[] = {"/bootstrap/r1/configuration/0", "/bootstrap/r1/configuration/1",
                               "/bootstrap/r2/configuration/0", "/bootstrap/r2/configuration/1"};
  auto fetches = [&] {
    int n = 0;
    for (const std::string& p : paths) n += count(cloud, p);
    return n;
  };
  {
    std::vector<std::string> log;
    FetchOwner fill(log, "fill");
    fill.request = std::make_unique<hosted::BootstrapRequest>(
        *client.config, *client.http, &fill, (cloud.bootstrapUri("r2") + "/1").c_str());
    fill.request->start();
    ASSERT_TRUE(client.runUntil([&] { return !log.empty(); })) << "waited to fill the cache";
  }
  ASSERT_EQ(fetches(), 1);

  BootstrapOwner owner;
  hosted::HostedBootstrap bootstrap(*client.config, *client.http, &owner);
  bootstrap.start();
  ASSERT_TRUE(client.runUntil([&] { return owner.found.size() == 1; }));
  EXPECT_EQ(owner.found[0], cloud.discoveryUri()) << "the built-in one first";
  bootstrap.start();
  ASSERT_TRUE(client.runUntil([&] { return owner.found.size() == 2; }));
  EXPECT_EQ(owner.found[1], other);
  EXPECT_EQ(fetches(), 1) << "the cached server was tried first and answered from the cache";

  for (const std::string& p : paths)
    cloud.control(R"({"op":"rule","path":")" + p + R"(","status":500})");
  bootstrap.start();
  ASSERT_TRUE(client.runUntil([&] { return owner.failed.size() == 1; }));
  EXPECT_EQ(owner.failed[0], "HTTPInternalServerError") << owner.messages[0];
  plat::MBuf file;
  EXPECT_FALSE(store.load(hosted::BootstrapCache::kFileName, file)) << "the cache file is gone";
  EXPECT_FALSE(client.config->bootstrapCache()->config().get());
}

// With the override, its URI is the only one: once handed out, the walk
// has nothing left.
TEST(HostedDiscoveryIntegrationTest, TheDiscoveryOverrideIsTheOnlyAddress) {
  CloudDouble cloud;
  cloud.start();
  ParamScope override(hosted::hostedDiscoveryOverrideParam(), "https://127.0.0.1:1/override");
  CloudClient client(cloud);
  BootstrapOwner owner;
  hosted::HostedBootstrap bootstrap(*client.config, *client.http, &owner);
  bootstrap.start();
  ASSERT_TRUE(client.runUntil([&] { return owner.found.size() == 1; }));
  EXPECT_EQ(owner.found[0], "https://127.0.0.1:1/override");
  bootstrap.start();
  ASSERT_TRUE(client.runUntil([&] { return owner.failed.size() == 1; }));
  EXPECT_EQ(owner.failed[0], "BTPNoBootstrap");
  EXPECT_NE(owner.messages[0].find("No more Bootstrap servers"), std::string::npos);
}

// A configuration valid only from two hours ahead is logged and still used.
TEST(HostedDiscoveryIntegrationTest, AConfigurationNotYetValidIsLoggedAndUsed) {
  CloudDouble cloud;
  cloud.start();
  cloud.control(R"({"op":"bootstrap","validFromSecs":7200})");
  CloudClient client(cloud);
  plat::test::LogCapture capture("BootstrapRequest", 0);
  std::vector<std::string> log;
  FetchOwner owner(log, "owner");
  owner.request = std::make_unique<hosted::BootstrapRequest>(
      *client.config, *client.http, &owner, (cloud.bootstrapUri("r1") + "/0").c_str());
  owner.request->start();
  ASSERT_TRUE(client.runUntil([&] { return !log.empty(); }));
  EXPECT_TRUE(owner.config.get()) << owner.code;
  std::vector<std::string> texts = capture.textsFrom("BootstrapRequest");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Bootstrap configuration is not yet valid (valid from ", 0), 0u)
      << texts[0];
  EXPECT_EQ(texts[0].back(), ')');
  EXPECT_NE(texts[0].find("Z)"), std::string::npos) << texts[0];
}

// A discovery URI on a blacklisted server is passed over without a request.
TEST(HostedDiscoveryIntegrationTest, ABlacklistedDiscoveryUriIsSkippedWithoutARequest) {
  CloudDouble cloud;
  cloud.start();
  const std::string localhost = "https://localhost:" + std::to_string(cloud.httpsPort());
  cloud.control(R"({"op":"bootstrap","discoveryUri":")" + localhost + R"(/discovery"})");
  cloud.control(R"({"op":"service","name":"discovery","uris":[")" + cloud.discoveryUri() +
                R"(",")" + localhost + R"(/discovery"]})");
  cloud.control(R"({"op":"service","name":"stun","uri":")" + localhost + R"(/stun"})");
  CloudClient client(cloud);
  hosted::HostedDiscovery discovery(client.config, client.http);
  discovery.blacklist(cloud.discoveryUri().c_str());
  DiscoveryRecorder r;
  discovery.lookup("stun", &r);
  ASSERT_TRUE(client.runUntil([&] { return !r.answers.empty(); })) << "waited for stun";
  EXPECT_EQ(r.answers[0].uri, localhost + "/stun") << r.answers[0].message;
  plat::SharedPtr<plat::JsonArray> seen = cloud.requests("/discovery/1.6/service/discovery");
  ASSERT_EQ(seen->size(), 1);
  std::string host;
  for (const auto& pair : seen->get(0)->asObject().get("headers")->asArray().elements())
    if (std::string(pair->asArray().get(0)->asString().c_str()) == "Host")
      host = pair->asArray().get(1)->asString().c_str();
  EXPECT_EQ(host, "localhost:" + std::to_string(cloud.httpsPort()));
}

}  // namespace
