#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "ScratchDir.h"
#include "TestDaemon.h"
#include "hosted/Bed.h"
#include "hosted/HostedRegion.h"
#include "os/PersistentStore.h"
#include "plat/ConfigParameter.h"
#include "plat/PowerEvents.h"
#include "plat/Time.h"

using hosted::HostedRegion;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;

namespace {

struct Scratch {
  plattest::ScratchDir dir;
};

// A store in a scratch folder that counts what the region asks of it.
class Store : private Scratch, public os::PersistentStoreFile {
 public:
  Store() : os::PersistentStoreFile(dir.path().c_str()) {}
  bool load(const char* key, plat::MBuf& data) override {
    if (std::string(key) == HostedRegion::kCacheFile) loads++;
    return os::PersistentStoreFile::load(key, data);
  }
  void remove(const char* key) override {
    removals++;
    os::PersistentStoreFile::remove(key);
  }
  void put(const std::string& name, int64_t time) {
    hosted::BedMap map;
    map.setString("any/name", name);
    map.set("any/last-refresh-time", hosted::BedPtr(new hosted::BedTime(time)));
    std::vector<uint8_t> bytes = hosted::bedEncode(map);
    plat::MBuf data;
    data.assign(static_cast<int32_t>(bytes.size()), bytes.data());
    save(HostedRegion::kCacheFile, data);
  }
  // {name, time}; an empty name when there is no file.
  std::pair<std::string, int64_t> cached() {
    plat::MBuf data;
    if (!os::PersistentStoreFile::load(HostedRegion::kCacheFile, data)) return {"", 0};
    hosted::BedReader reader(data.data(), static_cast<size_t>(data.size()));
    hosted::BedPtr value = hosted::bedDecode(reader, hosted::kBedContentType, true);
    const hosted::BedMap& map = value->asMap();
    return {map.get("any/name").asString().str(),
            map.get("any/last-refresh-time").asTime().value()};
  }
  int loads = 0;  // of the region's file
  int removals = 0;
};

size_t pings(CloudDouble& cloud) {
  return cloud.requests("/bootstrap/r1/region")->size() +
         cloud.requests("/bootstrap/r2/region")->size();
}

// The double on two addresses, each region's server on its own (pings to
// one origin would share the HTTP pool's connection and wait for each
// other), named in the servers setting, each region answering after its delay.
struct TwoRegions {
  TwoRegions(int r1Ms, int r2Ms)
      : cloud(CloudDouble::Options{.hosts = {"127.0.0.1", "127.0.0.2"}}) {
    cloud.start();
    std::string port = std::to_string(cloud.httpsPort());
    servers = "https://127.0.0.1:" + port + "/bootstrap/r1/region,https://127.0.0.2:" + port +
              "/bootstrap/r2/region";
    setting = std::make_unique<ParamScope>(hosted::hostedRegionServersParam(), servers.c_str());
    cloud.control(R"({"op":"region","name":"r1","delayMs":)" + std::to_string(r1Ms) + "}");
    cloud.control(R"({"op":"region","name":"r2","delayMs":)" + std::to_string(r2Ms) + "}");
  }
  CloudDouble cloud;
  std::string servers;
  std::unique_ptr<ParamScope> setting;
};

constexpr int64_t kDay = 86400 * plat::kTicksPerSecond;

// The fastest region wins even when it is not the first asked, and the
// choice is cached with the next search a day on.
TEST(HostedRegionIntegrationTest, TheFastestRegionIsChosenCachedAndSearchedAgainADayLater) {
  TwoRegions regions(400, 0);
  CloudDouble& cloud = regions.cloud;
  Store store;
  CloudClient::Options options;
  options.store = &store;
  CloudClient client(cloud, options);
  HostedRegion region(client.config, client.http);
  EXPECT_EQ(region.region(), nullptr) << "no answer yet";
  ASSERT_TRUE(client.runUntil([&] { return region.region() != nullptr; }))
      << "waited for a region to be chosen";
  EXPECT_STREQ(region.region(), "region-two");
  EXPECT_EQ(region.openPings(), 0u);
  EXPECT_EQ(pings(cloud), 2u);
  auto cached = store.cached();
  EXPECT_EQ(cached.first, "region-two");
  // The file keeps whole milliseconds.
  EXPECT_NEAR(cached.second, region.lastRefreshTime(), plat::kTicksPerMs);
  EXPECT_EQ(region.nextSearchAt(), region.lastRefreshTime() + kDay);
}

// Without the servers setting the region servers of the built-in bootstrap
// URIs are pinged.
TEST(HostedRegionIntegrationTest, TheBootstrapServersRegionsArePinged) {
  CloudDouble cloud;
  cloud.start();
  CloudClient client(cloud);
  HostedRegion region(client.config, client.http);
  ASSERT_TRUE(client.runUntil([&] { return region.region() != nullptr; }))
      << "waited for a region to be chosen";
  EXPECT_EQ(cloud.requests("/bootstrap/r1/region")->size(), 1u);
  EXPECT_EQ(cloud.requests("/bootstrap/r2/region")->size(), 1u);
  EXPECT_STREQ(
      cloud.requests("/bootstrap/r2/region")->get(0)->asObject().get("method")->asString().c_str(),
      "GET");
}

// The window closes a second after the first answer: a later answer is not
// waited for, however it would have compared.
TEST(HostedRegionIntegrationTest, AnAnswerAfterTheWindowIsIgnored) {
  TwoRegions regions(0, 3000);
  CloudClient client(regions.cloud);
  int64_t start = plat::monotonicNow();
  HostedRegion region(client.config, client.http);
  ASSERT_TRUE(client.runUntil([&] { return region.region() != nullptr; }))
      << "waited for a region to be chosen";
  int64_t tookMs = (plat::monotonicNow() - start) / plat::kTicksPerMs;
  EXPECT_STREQ(region.region(), "region-one");
  EXPECT_GE(tookMs, HostedRegion::kCollectMs);
  EXPECT_LT(tookMs, 2900) << "chosen before the slow answer";
  EXPECT_EQ(region.openPings(), 0u) << "the slow ping is dropped";
}

// Nothing to compare with one usable URL: the default region, and the cache
// file goes.
TEST(HostedRegionIntegrationTest, OneUsableUrlGivesTheDefaultRegion) {
  CloudDouble cloud;
  cloud.start();
  std::string servers = cloud.regionUri("r1") + ",http://" + cloud.host() + "/plain,,";
  ParamScope setting(hosted::hostedRegionServersParam(), servers.c_str());
  Store store;
  store.put("region-old", plat::timeNow() - 2 * kDay);
  CloudClient::Options options;
  options.store = &store;
  CloudClient client(cloud, options);
  HostedRegion region(client.config, client.http);
  EXPECT_STREQ(region.region(), "region-old") << "the cached choice until its search is due";
  ASSERT_TRUE(client.runUntil([&] { return region.region() == nullptr; }))
      << "waited for the overdue search to give the default region";
  EXPECT_EQ(store.cached().first, "") << "the cache file is removed";
  EXPECT_GE(store.removals, 1);
  EXPECT_NE(region.nextSearchAt(), 0) << "searched again later";
  client.runUntil([] { return false; }, 300);
  EXPECT_EQ(pings(cloud), 0u);
}

// A cached choice is used at once; the next search is a day after it was
// made, or a day from now when its time lies in the future.
TEST(HostedRegionIntegrationTest, ACachedChoiceSchedulesTheNextSearch) {
  CloudDouble cloud;
  cloud.start();
  plattest::FakeClock clock;
  const int64_t hour = 3600 * plat::kTicksPerSecond;
  struct Case {
    int64_t age;
    int64_t expectedFromNow;
  } cases[] = {{3 * hour, 21 * hour}, {-10 * hour, kDay}};
  for (const Case& c : cases) {
    Store store;
    store.put("region-cached", clock.timeNow() - c.age);
    CloudClient::Options options;
    options.store = &store;
    options.clock = &clock;
    CloudClient client(cloud, options);
    HostedRegion region(client.config, client.http);
    EXPECT_STREQ(region.region(), "region-cached");
    EXPECT_EQ(region.lastRefreshTime(), clock.timeNow() - c.age);
    EXPECT_EQ(region.nextSearchAt(), clock.timeNow() + c.expectedFromNow) << c.age;
    client.advance(clock, 200);
    EXPECT_EQ(pings(cloud), 0u) << "no search at start";
  }
}

// Tells its listeners of a wake when asked.
class WakeSource : public plat::PowerEvents {
 public:
  WakeSource() { plat::PowerEvents::install(this); }
  ~WakeSource() override { plat::PowerEvents::install(nullptr); }
  void setCallback(plat::PowerCallback*& slot, plat::PowerCallback* callback, bool) override {
    if (slot)
      listeners.erase(std::remove(listeners.begin(), listeners.end(), slot), listeners.end());
    slot = callback;
    if (callback) listeners.push_back(callback);
  }
  void wake() {
    auto copy = listeners;
    for (plat::PowerCallback* cb : copy) cb->powerWake();
  }
  std::vector<plat::PowerCallback*> listeners;
};

// A computer that sleeps past the daily search searches when it wakes: the
// deadline is on the wall clock, which ran on while the monotonic one stood.
TEST(HostedRegionIntegrationTest, ASearchDueDuringSleepRunsOnWake) {
  CloudDouble cloud;
  cloud.start();
  WakeSource power;
  plattest::FakeClock clock;
  Store store;
  store.put("region-cached", clock.timeNow() - 3 * 3600 * plat::kTicksPerSecond);
  CloudClient::Options options;
  options.store = &store;
  options.clock = &clock;
  CloudClient client(cloud, options);
  HostedRegion region(client.config, client.http);
  client.advance(clock, 100);
  EXPECT_EQ(pings(cloud), 0u);
  clock.sleepMs(22 * 3600 * 1000);
  power.wake();
  ASSERT_TRUE(client.runUntil([&] { return std::string(region.region()) != "region-cached"; }))
      << "waited for the search that fell due during sleep";
  EXPECT_EQ(pings(cloud), 2u);
  EXPECT_EQ(region.lastRefreshTime(), clock.timeNow());
  EXPECT_EQ(region.nextSearchAt(), clock.timeNow() + kDay);
}

// The override, and searches switched off: no request, and the override
// reads and writes no file.
TEST(HostedRegionIntegrationTest, TheOverrideAndAZeroIntervalSendNothing) {
  CloudDouble cloud;
  cloud.start();
  {
    ParamScope fixed(hosted::hostedRegionParam(), "eu-fixed");
    Store store;
    store.put("region-cached", plat::timeNow());
    CloudClient::Options options;
    options.store = &store;
    CloudClient client(cloud, options);
    HostedRegion region(client.config, client.http);
    EXPECT_STREQ(region.region(), "eu-fixed");
    EXPECT_EQ(store.loads, 0);
    EXPECT_EQ(region.nextSearchAt(), 0);
    client.runUntil([] { return false; }, 200);
    EXPECT_EQ(store.cached().first, "region-cached");
  }
  {
    ParamScope never(hosted::hostedRegionRefreshIntervalParam(), "0");
    Store store;
    CloudClient::Options options;
    options.store = &store;
    CloudClient client(cloud, options);
    HostedRegion region(client.config, client.http);
    EXPECT_EQ(region.region(), nullptr);
    EXPECT_EQ(region.nextSearchAt(), 0);
    client.runUntil([] { return false; }, 200);
  }
  EXPECT_EQ(pings(cloud), 0u);
}

// Servers that never answer: the search is retried after 5, then 10 s, and
// the cached region stays meanwhile.
TEST(HostedRegionIntegrationTest, NoAnswerRetriesWithBackoff) {
  CloudDouble cloud;
  cloud.start();
  std::string servers =
      "https://127.0.0.1:1/bootstrap/r1/region,https://127.0.0.1:1/bootstrap/r2/region";
  ParamScope setting(hosted::hostedRegionServersParam(), servers.c_str());
  plattest::FakeClock clock;
  Store store;
  store.put("region-cached", clock.timeNow() - 2 * kDay);
  CloudClient::Options options;
  options.store = &store;
  options.clock = &clock;
  CloudClient client(cloud, options);
  HostedRegion region(client.config, client.http);
  ASSERT_TRUE(client.runUntil([&] { return region.retryScheduled(); }))
      << "waited for the first retry to be scheduled";
  EXPECT_EQ(region.retryIntervalMs(), 5000);
  EXPECT_STREQ(region.region(), "region-cached");
  client.advance(clock, 5100);
  ASSERT_TRUE(client.runUntil([&] { return region.retryIntervalMs() == 10000; }))
      << "waited for the second retry, 10 s on";
  EXPECT_STREQ(region.region(), "region-cached");
}

}  // namespace
