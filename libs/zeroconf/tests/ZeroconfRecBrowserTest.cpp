#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "TestLocales.h"
#include "ab/ServerRecBrowser.h"
#include "plat/Timer.h"
#include "zeroconf/Endpoint.h"
#include "zeroconf/ZeroconfRecBrowser.h"

namespace {

using zeroconf::ZeroconfRecBrowser;

struct FakeBrowser : zeroconf::ZeroconfBrowser {
  explicit FakeBrowser(int* alive) : alive_(alive) { ++*alive_; }
  ~FakeBrowser() override { --*alive_; }
  int* alive_;
};

struct RecBrowser : testing::Test, zeroconf::ZeroconfRecBrowserCallback {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  int notices = 0, alive = 0, started = 0;
  std::vector<std::string> domains;
  ZeroconfRecBrowser browser{nullptr, this, ""};

  RecBrowser() {
    browser.setBrowserFactory(
        [this](zeroconf::ZeroconfBrowserCallback*, const char* type, const char* domain) {
          EXPECT_STREQ(type, "_rfb._tcp");
          domains.push_back(domain ? domain : "(default)");
          started++;
          return std::make_unique<FakeBrowser>(&alive);
        });
  }
  void recordsChanged() override { notices++; }
  void advance(int64_t ms) {
    for (int64_t i = 0; i < ms; i++) {
      clock.advanceMs(1);
      timers.processTimers();
    }
  }
  void found(bool added, const char* name) {
    browser.serviceFound(nullptr, added, name, "_rfb._tcp", "local.", 0, -1);
  }
  vwr::ServerRecs recs() {
    vwr::ServerRecs out;
    browser.getRecs("mdns:", out);
    return out;
  }
};

TEST_F(RecBrowser, PausedUntilTheFocusComesAndTheScopeIsLocalNetwork) {
  loctest::LocaleParamScope english("en_US");
  EXPECT_EQ(started, 0);
  ab::Scopes scopes;
  browser.getScopes(scopes);
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_STREQ(scopes[0].id.c_str(), "mdns:");
  EXPECT_STREQ(scopes[0].name.c_str(), "Local network");
  EXPECT_STREQ(scopes[0].icon.c_str(), "bonjour");
  EXPECT_EQ(scopes[0].rights, 0u);
  browser.setPaused(false);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(domains, std::vector<std::string>{"(default)"});
}

TEST_F(RecBrowser, TenServicesInABurstGiveOneNoticeAndRecordsCarryTheService) {
  browser.setPaused(false);
  advance(60);
  ASSERT_EQ(notices, 1);
  for (int i = 0; i < 10; i++) {
    found(true, ("Office " + std::to_string(i)).c_str());
    advance(1);
  }
  advance(10);
  EXPECT_EQ(notices, 2);
  const vwr::ServerRecs all = recs();
  ASSERT_EQ(all.size(), 10u);
  for (const auto& r : all) {
    const std::string name = r->props.at(plat::String("BrowsedName")).c_str();
    EXPECT_STREQ(r->host(), zeroconf::makeEndpoint(name.c_str(), "_rfb._tcp", "local.").c_str());
    EXPECT_EQ(r->uuid, r->browsedUuid);
    ASSERT_EQ(r->info.size(), 1u);
    EXPECT_STREQ(r->info[0].first.c_str(), "zeroconf_rb_local_name");
    EXPECT_EQ(name, r->info[0].second.c_str());
  }
}

TEST_F(RecBrowser, AServiceAnnouncedAgainKeepsItsIdentifier) {
  browser.setPaused(false);
  found(true, "Office");
  const plat::Uuid first = recs().at(0)->uuid;
  found(false, "Office");
  EXPECT_TRUE(recs().empty());
  found(true, "Office");
  EXPECT_EQ(recs().at(0)->uuid, first);
  EXPECT_EQ(first, ab::textUuid("[mdns:local./_rfb._tcp/Office]"));
}

TEST_F(RecBrowser, ShortFocusLossKeepsTheBrowseALongOneStartsAfresh) {
  browser.setPaused(false);
  found(true, "Office");
  advance(60);
  browser.setPaused(true);
  advance(10000);
  browser.setPaused(false);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(recs().size(), 1u);

  browser.setPaused(true);
  advance(30000);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(recs().size(), 1u);
  const int before = notices;
  browser.setPaused(false);
  EXPECT_EQ(started, 2);
  EXPECT_TRUE(recs().empty());
  advance(49);
  EXPECT_EQ(notices, before);
  advance(1);
  EXPECT_EQ(notices, before + 1);
}

TEST(ZeroconfRecBrowser, ABrowseDomainIsBrowsedAlone) {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  std::vector<std::string> domains;
  struct Owner : zeroconf::ZeroconfRecBrowserCallback {
    void recordsChanged() override {}
  } owner;
  int alive = 0;
  ZeroconfRecBrowser browser(nullptr, &owner, "example.com.");
  browser.setBrowserFactory([&](zeroconf::ZeroconfBrowserCallback*, const char*, const char* d) {
    domains.push_back(d ? d : "(default)");
    return std::make_unique<FakeBrowser>(&alive);
  });
  browser.setPaused(false);
  EXPECT_EQ(domains, std::vector<std::string>{"example.com."});
}

TEST_F(RecBrowser, TheRecordsAreBoundedAndTheNewestLeftOut) {
  browser.setPaused(false);
  for (size_t i = 0; i < ZeroconfRecBrowser::kMaxRecords + 5; i++)
    found(true, ("S" + std::to_string(i)).c_str());
  EXPECT_EQ(browser.size(), ZeroconfRecBrowser::kMaxRecords);
  // A known one is still updated, and a withdrawal makes room.
  found(true, "S0");
  found(false, "S1");
  found(true, "New");
  EXPECT_EQ(browser.size(), ZeroconfRecBrowser::kMaxRecords);
  bool hasNew = false;
  for (const auto& r : recs())
    hasNew |= std::string(r->props.at(plat::String("BrowsedName")).c_str()) == "New";
  EXPECT_TRUE(hasNew);
}

// A result with an empty name, type or domain names no service: it gives no
// record, whose address would not read back. The others read back as the
// name the record shows, which is UTF-8 (bytes that are not read as
// U+FFFD).
TEST_F(RecBrowser, AResultWithAnEmptyPartGivesNoRecordAndTheRestReadBack) {
  browser.setPaused(false);
  const char* const results[][3] = {
      {"", "_rfb._tcp", "local."},   {"Office", "", "local."},
      {"Office", "_rfb._tcp", ""},   {"Lab / 2", "_rfb._tcp", "local."},
      {"a.b\\c]", "_rfb._tcp", "."}, {"\xa0\x90ts", "_rfb._tcp", "local."},
  };
  for (const auto& r : results) browser.serviceFound(nullptr, true, r[0], r[1], r[2], 0, -1);
  std::vector<std::string> names;
  for (const auto& rec : recs()) {
    plat::String name, type, domain;
    zeroconf::parseEndpoint(rec->host(), &name, &type, &domain);
    EXPECT_EQ(std::string(rec->props.at(plat::String("BrowsedName")).c_str()), name.c_str());
    names.push_back(name.c_str());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lab / 2", "a.b\\c]", "\xef\xbf\xbd\xef\xbf\xbdts"}));
}

}  // namespace
