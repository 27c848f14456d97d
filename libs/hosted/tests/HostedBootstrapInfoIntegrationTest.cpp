#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "ScratchDir.h"
#include "TestDaemon.h"
#include "hosted/BootstrapCache.h"
#include "hosted/BootstrapRequest.h"
#include "hosted/HostedBootstrapInfo.h"
#include "hosted/HostedException.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"

namespace {

using hosted::HostedBootstrapInfo;
using hosted::HostedException;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;

// What the fetcher's owner hears, in order: a URI, or "!code: text".
struct InfoOwner : hosted::HostedBootstrapInfoCallback {
  void serviceUriFound(const char* uri) override {
    heard.push_back(uri);
    if (deleteInCallback) info.reset();
  }
  void bootstrapInfoFailed(const HostedException& e) override {
    heard.push_back(std::string("!") + e.getErrorCode() + ": " + e.msg());
    if (deleteInCallback) info.reset();
  }
  std::vector<std::string> heard;
  std::unique_ptr<HostedBootstrapInfo> info;
  bool deleteInCallback = false;
};

// Paths the double was asked for that begin with the prefix.
std::vector<std::string> paths(CloudDouble& cloud, const std::string& prefix) {
  std::vector<std::string> out;
  plat::SharedPtr<plat::JsonArray> all = cloud.requests();
  for (int i = 0; i < all->size(); i++) {
    std::string p = all->get(i)->asObject().get("path")->asString().c_str();
    if (p.compare(0, prefix.size(), prefix) == 0) out.push_back(p);
  }
  return out;
}

class HostedBootstrapInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { cloud.start(); }
  // One scheduleFetch, run to its answer.
  std::string fetch(const HostedException* error = nullptr) {
    const size_t before = owner.heard.size();
    owner.info->scheduleFetch(error, 0);
    EXPECT_TRUE(client->runUntil([&] { return owner.heard.size() > before; }))
        << "no answer to scheduleFetch";
    return owner.heard.size() > before ? owner.heard.back() : "";
  }
  void make(const char* product) {
    client = std::make_unique<CloudClient>(cloud, CloudClient::Options{.store = store.get()});
    owner.info =
        std::make_unique<HostedBootstrapInfo>(*client->config, *client->http, &owner, product);
  }

  CloudDouble cloud;
  plattest::ScratchDir dir;
  std::unique_ptr<os::PersistentStoreFile> store =
      std::make_unique<os::PersistentStoreFile>(dir.path().c_str());
  std::unique_ptr<CloudClient> client;
  InfoOwner owner;

  ~HostedBootstrapInfoTest() override {
    owner.info.reset();
    client.reset();
  }
};

// Override entries for this product come first in their own order, another
// product's never; the configuration's URIs follow (an empty part skipped);
// one answer over the network ends the walk, so the owner's own error ends
// it once every URI is used.
TEST_F(HostedBootstrapInfoTest, OverridesThenTheConfigurationsUrisThenTheOwnersError) {
  cloud.control(
      R"({"op":"bootstrap","parameters":{"svc/p":"https://one.example/p;;https://two.example/p"}})");
  ParamScope over(hosted::hostedBootstrapInfoOverrideParam(),
                  "svc/p=https://x.example;svc/q=https://y.example;svc/p=https://z.example");
  make("svc/p");
  EXPECT_EQ(fetch(), "https://x.example");
  EXPECT_EQ(fetch(), "https://z.example");
  std::vector<std::string> own = {fetch(), fetch()};
  std::sort(own.begin(), own.end());
  EXPECT_EQ(own, (std::vector<std::string>{"https://one.example/p", "https://two.example/p"}));
  EXPECT_EQ(paths(cloud, "/bootstrap/").size(), 1u) << "one server answered: no other is asked";
  HostedException mine(HostedException::Application, "HTTPNotFound");
  EXPECT_EQ(fetch(&mine).substr(0, 14), "!HTTPNotFound:");
  EXPECT_EQ(fetch(),
            "!ConfigPkg: " +
                std::string(HostedException(HostedException::Configuration, "ConfigPkg").msg()));
}

// The configuration's URIs come in one order on every run of this computer:
// a second fetcher and a child process draw the same bootstrap URIs, and
// the second fetcher hands out the same service URIs.
TEST_F(HostedBootstrapInfoTest, TheHostNameFixesTheOrder) {
  cloud.control(
      R"({"op":"bootstrap","parameters":{"svc/p":"https://a.example;https://b.example;https://c.example;https://d.example"}})");
  make("svc/p");
  owner.info->scheduleFetch(nullptr, 0);
  const std::vector<std::string> list = owner.info->bootstrapUris();
  ASSERT_EQ(list.size(), 2u) << "one configuration number per server";
  EXPECT_NE(list[0].substr(0, list[0].size() - 2), list[1].substr(0, list[1].size() - 2));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    InfoOwner other;
    HostedBootstrapInfo info(*client->config, *client->http, &other, "svc/p");
    info.scheduleFetch(nullptr, 0);
    std::string text;
    for (const std::string& u : info.bootstrapUris()) text += u + "\n";
    ssize_t n = write(fds[1], text.data(), text.size());
    _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(got, list[0] + "\n" + list[1] + "\n") << "the child process drew another order";

  ASSERT_TRUE(client->runUntil([&] { return owner.heard.size() == 1; }));
  std::vector<std::string> first = owner.heard;
  for (int i = 0; i < 3; i++) first.push_back(fetch());
  InfoOwner again;
  again.info =
      std::make_unique<HostedBootstrapInfo>(*client->config, *client->http, &again, "svc/p");
  for (int i = 0; i < 4; i++) {
    again.info->scheduleFetch(nullptr, 0);
    ASSERT_TRUE(client->runUntil([&] { return again.heard.size() == static_cast<size_t>(i + 1); }));
  }
  EXPECT_EQ(again.heard, first);
}

// Without the product's parameter the owner hears "Invalid Bootstrap config
// for product"; that answer's override URIs still come next.
TEST_F(HostedBootstrapInfoTest, AConfigurationWithoutTheProductFailsButKeepsItsOverrides) {
  ParamScope over(hosted::hostedBootstrapInfoOverrideParam(), "svc/absent=https://x.example");
  make("svc/absent");
  const std::string failed = fetch();
  EXPECT_EQ(failed.rfind("!BTPNoBootstrap: ", 0), 0u) << failed;
  EXPECT_NE(failed.find("Invalid Bootstrap config for product"), std::string::npos) << failed;
  EXPECT_EQ(fetch(), "https://x.example");
}

// A fresh cached configuration from configuration 2 of server r1 is fetched
// first, from the cache, and no other URI of r1 is listed; an answer from
// the cache leaves the walk open.
TEST_F(HostedBootstrapInfoTest, TheCachedConfigurationsUriComesFirst) {
  cloud.control(R"({"op":"bootstrap","configCount":3})");
  client = std::make_unique<CloudClient>(cloud, CloudClient::Options{.store = store.get()});
  const std::string cached = cloud.bootstrapUri("r1") + "/2";
  struct Fill : hosted::BootstrapRequestCallback {
    void bootstrapResponse(hosted::BootstrapRequest*,
                           const plat::SharedPtr<hosted::BootstrapConfig>&) override {
      done = true;
    }
    void bootstrapFailed(hosted::BootstrapRequest*, const HostedException&) override {
      done = true;
    }
    bool done = false;
  } fill;
  hosted::BootstrapRequest request(*client->config, *client->http, &fill, cached.c_str());
  request.start();
  ASSERT_TRUE(client->runUntil([&] { return fill.done; })) << "the cache was not filled";
  ASSERT_TRUE(client->config->bootstrapCache()->isFresh());

  owner.info = std::make_unique<HostedBootstrapInfo>(*client->config, *client->http, &owner,
                                                     "enterprise/auth-uris");
  owner.info->scheduleFetch(nullptr, 0);
  std::vector<std::string> list = owner.info->bootstrapUris();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back(), cached);
  EXPECT_EQ(list.front().rfind(cloud.bootstrapUri("r2") + "/", 0), 0u) << list.front();
  ASSERT_TRUE(client->runUntil([&] { return owner.heard.size() == 1; }));
  EXPECT_EQ(owner.heard[0], cloud.accountUri("auth"));
  EXPECT_EQ(paths(cloud, "/bootstrap/").size(), 1u) << "the cache answered";
  EXPECT_EQ(owner.info->bootstrapUris().size(), 1u) << "a cached answer leaves the walk open";
}

// Failing bootstrap servers are passed over at once; the last one's error
// reaches the owner. The owner may delete the fetcher in its callback.
TEST_F(HostedBootstrapInfoTest, FailingServersAreSkippedAndTheLastErrorIsReported) {
  for (const char* r : {"r1", "r2"})
    for (int k = 0; k < 2; k++)
      cloud.control(std::string(R"({"op":"rule","path":"/bootstrap/)") + r + "/configuration/" +
                    std::to_string(k) + R"(","status":503})");
  make("enterprise/auth-uris");
  owner.deleteInCallback = true;
  owner.info->scheduleFetch(nullptr, 0);
  ASSERT_TRUE(client->runUntil([&] { return owner.heard.size() == 1; }));
  EXPECT_EQ(owner.heard[0].substr(0, 24), "!HTTPServiceUnavailable:");
  EXPECT_EQ(paths(cloud, "/bootstrap/").size(), 2u) << "each server once";
  EXPECT_FALSE(owner.info);
}

}  // namespace
