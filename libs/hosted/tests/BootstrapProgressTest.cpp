#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "BootstrapFixture.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/BootstrapProgress.h"
#include "plat/ConfigParameter.h"

using hosted::BootstrapConfig;
using hosted::BootstrapProgress;

namespace {

BootstrapConfig config(std::vector<std::string> servers, int64_t count,
                       const std::string& discovery = "https://discovery.example/d") {
  hostedtest::BootstrapSpec spec;
  spec.bootstrapUris = std::move(servers);
  spec.configCount = count;
  spec.discoveryUri = discovery;
  std::string doc = hostedtest::unsignedDocument(spec);
  return BootstrapConfig(doc.data(), doc.size(), nullptr, nullptr, false);
}

// The order in which the URIs are taken.
std::vector<std::string> walk(const char* principal) {
  BootstrapProgress p(principal);
  p.addConfig(config({"https://s1.example/c", "https://s2.example/c", "https://s3.example/c"}, 3));
  std::vector<std::string> order;
  while (!p.bootstrapToTry().empty()) order.push_back(p.nextBootstrap(nullptr));
  return order;
}

std::string joined(const std::vector<std::string>& v) {
  std::string t;
  for (const std::string& s : v) t += s + "\n";
  return t;
}

// Run by the test below in a separate process of this program.
TEST(BootstrapProgressTest, PrintsTheWalkForAnotherProcess) {
  const char* principal = getenv("QTM_WALK_PRINCIPAL");
  if (!principal) GTEST_SKIP() << "only run as the child of WalkOrderDependsOnlyOnThePrincipal";
  printf("WALK-BEGIN\n%sWALK-END\n", joined(walk(principal)).c_str());
}

std::string walkInChild(const char* principal) {
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return "no path of this program";
  self[len] = '\0';
  std::string cmd = std::string("QTM_WALK_PRINCIPAL='") + principal + "' '" + self +
                    "' --gtest_filter=BootstrapProgressTest.PrintsTheWalk* 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  size_t b = out.find("WALK-BEGIN\n"), e = out.find("WALK-END");
  if (b == std::string::npos || e == std::string::npos) return "no walk in: " + out;
  return out.substr(b + 11, e - b - 11);
}

TEST(BootstrapProgressTest, WalkOrderDependsOnlyOnThePrincipal) {
  const std::vector<std::string> mine = walk("alice@example");
  ASSERT_EQ(mine.size(), 9u);
  EXPECT_EQ(std::set<std::string>(mine.begin(), mine.end()).size(), 9u) << "each URI once";
  // Another process, with its own addresses and start time, walks alike.
  EXPECT_EQ(walkInChild("alice@example"), joined(mine));
  // Other principals spread over other orders.
  std::set<std::string> orders;
  for (int i = 0; i < 20; i++) orders.insert(joined(walk(("user" + std::to_string(i)).c_str())));
  EXPECT_GT(orders.size(), 10u);
}

TEST(BootstrapProgressTest, AConfigurationAddsEachServersNumberedUris) {
  BootstrapProgress p("p");
  p.addConfig(config({"https://s1/c", "https://s2/c"}, 2));
  std::set<std::string> uris;
  for (const auto& e : p.bootstrapToTry()) {
    uris.insert(e.uri);
    EXPECT_EQ(e.generation, 1u);
    EXPECT_EQ(e.uri.back() - '0', static_cast<int>(e.index));
  }
  EXPECT_EQ(uris, (std::set<std::string>{"https://s1/c/0", "https://s1/c/1", "https://s2/c/0",
                                         "https://s2/c/1"}));
  ASSERT_EQ(p.discoveryToTry().size(), 1u);
  EXPECT_EQ(p.nextDiscovery(), "https://discovery.example/d");
  EXPECT_EQ(p.maxBackoffSecs(), 300u);
}

TEST(BootstrapProgressTest, UsedUrisNeverReturnAndWaitingOnesMoveToTheNewGeneration) {
  BootstrapProgress p("p");
  p.addConfig(config({"https://s1/c"}, 2));
  const std::string taken = p.nextBootstrap(nullptr);
  const std::string waiting = p.bootstrapToTry()[0].uri;
  EXPECT_EQ(p.nextDiscovery(), "https://discovery.example/d");
  p.addConfig(config({"https://s1/c"}, 2));
  ASSERT_EQ(p.bootstrapToTry().size(), 1u) << "the taken URI is not added again";
  EXPECT_EQ(p.bootstrapToTry()[0].uri, waiting);
  EXPECT_EQ(p.bootstrapToTry()[0].generation, 2u);
  EXPECT_TRUE(p.discoveryToTry().empty()) << "a used discovery URI is not added again";
  EXPECT_FALSE(p.addBootstrapUri(taken, 0, 3));
}

TEST(BootstrapProgressTest, APreferredUriIsTakenOnlyFromTheNewestGeneration) {
  BootstrapProgress p("p");
  p.addConfig(config({"https://old/c"}, 1));
  p.addConfig(config({"https://s1/c", "https://s2/c"}, 1));
  ASSERT_EQ(p.bootstrapToTry().size(), 3u);
  const std::string secondLast = p.bootstrapToTry()[1].uri;
  const std::string last = p.bootstrapToTry()[2].uri;
  EXPECT_EQ(p.nextBootstrap(secondLast.c_str()), secondLast);
  EXPECT_EQ(p.bootstrapToTry().back().uri, last) << "the former last entry takes its place";
  // "https://old/c/0" belongs to generation 1: the last entry is taken instead.
  EXPECT_EQ(p.nextBootstrap("https://old/c/0"), last);
}

TEST(BootstrapProgressTest, BlacklistingDropsTheServerAndSuccessDropsOtherCopies) {
  BootstrapProgress p("p");
  p.addConfig(config({"https://s1/c", "https://s2/c"}, 3));
  // Take entries until one of s1 comes up, then blacklist its server.
  std::string current;
  while ((current = p.nextBootstrap(nullptr)).rfind("https://s1/", 0) != 0) {
  }
  p.blacklistCurrent();
  for (const auto& e : p.bootstrapToTry()) EXPECT_EQ(e.uri.rfind("https://s2/", 0), 0u) << e.uri;

  BootstrapProgress q("p");
  q.addConfig(config({"https://s1/c", "https://s2/c"}, 2));
  std::string got = q.nextBootstrap(nullptr);
  const char index = got.back();
  q.discardSucceeded();
  ASSERT_EQ(q.bootstrapToTry().size(), 2u);
  for (const auto& e : q.bootstrapToTry()) EXPECT_NE(e.uri.back(), index) << e.uri;
}

TEST(BootstrapProgressTest, TheDiscoveryOverrideReplacesEveryOtherAddress) {
  hosted::hostedDiscoveryOverrideParam().setParam("https://override.example/d",
                                                  plat::kPriorityPreference);
  BootstrapProgress p("p");
  p.addConfig(config({"https://s1/c"}, 2));
  hosted::hostedDiscoveryOverrideParam().unset(plat::kPriorityPreference);
  EXPECT_TRUE(p.bootstrapToTry().empty());
  ASSERT_EQ(p.discoveryToTry().size(), 1u);
  EXPECT_EQ(p.discoveryToTry()[0], "https://override.example/d");

  // Discovery requests carry credentials: a plain HTTP override is no address.
  hosted::hostedDiscoveryOverrideParam().setParam("http://override.example/d",
                                                  plat::kPriorityPreference);
  BootstrapProgress q("p");
  q.addConfig(config({"https://s1/c"}, 2));
  hosted::hostedDiscoveryOverrideParam().unset(plat::kPriorityPreference);
  EXPECT_TRUE(q.bootstrapToTry().empty());
  EXPECT_TRUE(q.discoveryToTry().empty());
}

TEST(BootstrapProgressTest, SeedIsFnv1a64OfThePrincipal) {
  // FNV-1a 64 known answers.
  EXPECT_EQ(BootstrapProgress::fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(BootstrapProgress::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(BootstrapProgress::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
