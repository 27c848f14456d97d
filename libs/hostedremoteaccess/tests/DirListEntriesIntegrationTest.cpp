// A team's listing and look-ups against the cloud double's directory and
// presence services, page by page.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudCapsFixture.h"
#include "LogCapture.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/DirBrowserTeams.h"
#include "hostedremoteaccess/DirListEntries.h"

namespace {

using hosted::HostedException;
using hosted::test::ParamScope;
using namespace hostedremoteaccess;

struct Owner : DirListEntries::Callback {
  void teamListed(const char* teamId) override {
    events.push_back(std::string("listed ") + teamId);
  }
  void teamSearched(const char* teamId) override {
    events.push_back(std::string("searched ") + teamId);
  }
  void listFailed(const HostedException& error) override {
    events.push_back(std::string("failed ") + error.getErrorCode());
  }
  std::vector<std::string> events;
};

TeamInfo team(const char* id) {
  TeamInfo t;
  t.id = plat::String(id);
  t.name = plat::String(id);
  t.active = 1;
  return t;
}

// "Name:status" for each entry, ":seen" when it has a seen time.
std::string describe(const EntrySlice& slice) {
  std::string out;
  for (const ServerEntryPtr& e : slice.entries) {
    out += (out.empty() ? "" : " ") + std::string(e->name.c_str()) + ":" +
           std::to_string(e->onlineStatus) + (e->seenTime ? ":seen" : "");
  }
  return out;
}

std::string rangesOf(const EntrySlice& slice) {
  std::string out;
  for (const SliceRange& r : slice.ranges)
    out += (out.empty() ? "" : " ") + std::string(r.firstKey.c_str()) + ".." +
           (r.lastKey.isNull() ? "" : r.lastKey.c_str());
  return out;
}

class DirListEntriesTest : public hratest::CloudCapsTest {
 protected:
  void SetUp() override {
    CloudCapsTest::SetUp();
    creds.token = plat::SecureString(plat::String("listing-test-token"));
    cloud.control(R"({"op":"directory","reset":true})");
  }
  void TearDown() override {
    lister.reset();
    CloudCapsTest::TearDown();
  }
  void makeLister(uint32_t pageLimit) {
    lister = std::make_unique<DirListEntries>(*caps, &creds, &owner, pageLimit, current, fetched);
  }
  // Turns the loop until the owner has heard n reports, then a little more
  // so that one too many would show.
  void waitForReports(size_t n = 1) {
    ASSERT_TRUE(client->runUntil([&] { return owner.events.size() >= n; }))
        << "waited for " << n << " reports, heard " << owner.events.size();
    client->runUntil([] { return false; }, 100);
    EXPECT_EQ(owner.events.size(), n);
  }
  // The listing's requests since the last call, as "path?query".
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const std::string& raw : takeRequests())
      if (raw.rfind("/presence/", 0) == 0 || raw.rfind("/directory/", 0) == 0) out.push_back(raw);
    return out;
  }

  CapsRequest::DummyCapsCredProvider creds;
  Owner owner;
  DirBrowserTeams current;
  DirBrowserTeams fetched;
  std::unique_ptr<DirListEntries> lister;
};

// A full listing of team "t": what the service holds, what the listing
// asks for and what the team state holds at the end.
TEST_F(DirListEntriesTest, ATeamIsListedPageByPageWithPresence) {
  ParamScope oneAttempt(hostedCapsMaxAttemptsParam(), "1");
  const std::string presence = "/presence/presence/1.0/t";
  const std::string entries = "/directory/directory/1.0/teams/t/entries";
  struct Case {
    const char* what;
    std::string team;  // the double's team "t"
    std::string rule;  // a rule, or empty
    uint32_t pageLimit;
    std::vector<std::string> requests;
    const char* entries;
    const char* ranges;
    bool complete;
    std::vector<const char*> covered;
    std::vector<const char*> notCovered;
  } cases[] = {
      {"every page, presence stamped at the end",
       R"({"entries":["Bravo","Alpha","Charlie"],"pageSize":2,"presence":[
           {"serverId":"s-Alpha","status":"ONLINE","lastSeen":"2026-01-02T03:04:05Z"},
           {"serverId":"s-Nobody","status":"ONLINE"},
           {"serverId":"s-Charlie","status":"OFFLINE","lastSeen":"2026-01-01T00:00:00Z"}]})",
       "",
       1000,
       {presence, presence + "?page=c%2F2", entries, entries + "?from=Charlie"},
       "Alpha:0:seen Bravo:2 Charlie:1:seen",
       "ALPHA..BRAVO CHARLIE..CHARLIE",
       true,
       {"Zulu"},
       {}},
      {"a page limit of 1 stops after the first page of each",
       R"({"entries":["Alpha","Bravo","Charlie"],"pageSize":2,"presence":[
           {"serverId":"s-Alpha","status":"ONLINE"},{"serverId":"s-Bravo","status":"ONLINE"},
           {"serverId":"s-Charlie","status":"ONLINE"}],"presencePageSize":1})",
       "",
       1,
       {presence, entries},
       "Alpha:0 Bravo:2",
       "ALPHA..BRAVO",
       false,
       {"Alpha"},
       {"Charlie"}},
      {"a failing presence request: listed without presence",
       R"({"entries":["Alpha","Bravo"],"pageSize":5,"presence":[
           {"serverId":"s-Alpha","status":"ONLINE","lastSeen":"2026-01-02T03:04:05Z"}]})",
       R"({"op":"rule","path":")" + presence + R"(","status":403,"times":1})",
       1000,
       {presence, entries},
       "Alpha:2 Bravo:2",
       "ALPHA..BRAVO",
       true,
       {},
       {}},
      {"an entry listed twice by presence takes the last event",
       R"({"entries":["Alpha"],"presencePageSize":1,"presence":[
           {"serverId":"s-Alpha","status":"ONLINE","lastSeen":"2026-01-02T03:04:05Z"},
           {"serverId":"s-Alpha","status":"OFFLINE"}]})",
       "",
       1000,
       {presence, presence + "?page=c%2F1", entries},
       "Alpha:1",
       "ALPHA..ALPHA",
       true,
       {},
       {}},
      {"two pages give two ranges; the limit leaves the rest out",
       R"({"entries":["Alpha","Bravo","Charlie","Delta","Echo","Foxtrot","Hotel","Kilo",
           "Lima","Mike"],"pageSize":4})",
       "",
       5,
       {presence, entries, entries + "?from=Echo"},
       "Alpha:2 Bravo:2 Charlie:2 Delta:2 Echo:2 Foxtrot:2 Hotel:2 Kilo:2",
       "ALPHA..DELTA ECHO..KILO",
       false,
       {"Bravo", "Foxtrot", "golf"},
       {"Zulu", "Lima", "Dog"}},
      {"numbers in brackets sort by value",
       R"j({"entries":["Mac (10)","Mac (2)","Mac (3)"],"pageSize":2})j",
       "",
       1000,
       {presence, entries, entries + "?from=Mac%20%2810%29"},
       "Mac (2):2 Mac (3):2 Mac (10):2",
       "MAC (000002)..MAC (000003) MAC (000010)..MAC (000010)",
       true,
       {"Mac (5)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    owner.events.clear();
    fetched.clear();
    cloud.control(R"({"op":"clearRules"})");
    cloud.control(R"({"op":"directory","reset":true,"teams":{"t":)" + c.team + "}}");
    if (!c.rule.empty()) cloud.control(c.rule);
    asked();
    makeLister(c.pageLimit);
    DirBrowserTeam& t = fetched.append(team("t"));
    ASSERT_TRUE(t.needsFetch);
    lister->start(t);
    waitForReports();
    EXPECT_EQ(owner.events, std::vector<std::string>{"listed t"});
    EXPECT_EQ(asked(), c.requests);
    EXPECT_EQ(describe(t.entries), c.entries);
    EXPECT_EQ(rangesOf(t.entries), c.ranges);
    EXPECT_EQ(t.entries.complete != 0, c.complete);
    EXPECT_FALSE(t.needsFetch);
    EXPECT_STREQ(t.tag.c_str(), "\"t-v1\"");
    EXPECT_EQ(t.entryIds.size(), t.entries.entries.size());
    for (const char* name : c.covered) EXPECT_TRUE(t.entries.covers(name)) << name;
    for (const char* name : c.notCovered) EXPECT_FALSE(t.entries.covers(name)) << name;
  }
}

// Look-ups: the page that starts at the name, added when it holds the name.
TEST_F(DirListEntriesTest, ANameOutsideTheListedPagesIsLookedUp) {
  cloud.control(R"({"op":"directory","teams":{"t":{"pageSize":2,"entries":[
      "Alpha","Bravo","Mike","November","Oscar","Yankee","Zulu"]}}})");
  makeLister(2);
  DirBrowserTeam& t = current.append(team("t"));
  // The listing reaches Bravo only.
  DirBrowserTeam& listing = fetched.append(team("t"));
  lister->start(listing);
  waitForReports();
  t.takeEntriesFrom(listing);
  ASSERT_FALSE(t.entries.covers("Yankee"));
  ASSERT_EQ(current.teamToSearch("Yankee"), &t);
  struct Case {
    const char* name;
    const char* found;  // the looked-up entries after it
    bool lookedUpInVain;
  } cases[] = {
      {"Yankee", "Yankee:2 Zulu:2", false},
      {"Mike", "Yankee:2 Zulu:2 Mike:2 November:2", false},
      {"Nothing", "Yankee:2 Zulu:2 Mike:2 November:2", true},
      {"Zzz", "Yankee:2 Zulu:2 Mike:2 November:2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.events.clear();
    t.changed = t.foundChanged = false;
    lister->lookUp("t", c.name);
    waitForReports();
    EXPECT_EQ(owner.events, std::vector<std::string>{"searched t"});
    EXPECT_EQ(describe(t.found), c.found);
    EXPECT_EQ(t.namesLookedUp.count(c.name) != 0, c.lookedUpInVain);
    EXPECT_EQ(t.changed, !c.lookedUpInVain);
    EXPECT_EQ(t.foundChanged, !c.lookedUpInVain);
    EXPECT_EQ(current.teamToSearch(c.name), nullptr) << "found or looked up in vain";
    EXPECT_TRUE(listing.found.entries.empty()) << "a look-up fills the current team";
  }
  plat::Uuid zulu = t.found.entries[1]->entryId;
  EXPECT_EQ(current.findTeamOfEntry(zulu), &t);
}

TEST_F(DirListEntriesTest, ALookUpCancelsTheListingInProgress) {
  cloud.control(R"({"op":"directory","teams":{"t":{"entries":["Alpha","Bravo"]}}})");
  cloud.control(R"({"op":"rule","path":"/presence/presence/1.0/t","delayMs":300})");
  makeLister(1000);
  DirBrowserTeam& listing = fetched.append(team("t"));
  DirBrowserTeam& t = current.append(team("t"));
  lister->start(listing);
  ASSERT_TRUE(client->runUntil([&] {
    return cloud.requests("/presence/presence/1.0/t")->size() > 0;
  })) << "waited for the presence request to reach the double";
  lister->lookUp("t", "Bravo");
  waitForReports();
  client->runUntil([] { return false; }, 400);
  EXPECT_EQ(owner.events, std::vector<std::string>{"searched t"});
  EXPECT_EQ(describe(t.found), "Bravo:2");
  EXPECT_TRUE(listing.entries.entries.empty());
  EXPECT_TRUE(listing.needsFetch);
}

TEST_F(DirListEntriesTest, FailuresAndTeamsThatAreGone) {
  ParamScope oneAttempt(hostedCapsMaxAttemptsParam(), "1");
  cloud.control(R"({"op":"directory","teams":{"t":{"entries":["Alpha","Bravo","Charlie"]}}})");
  makeLister(1000);
  DirBrowserTeam& t = current.append(team("t"));

  // An entry page failure during a look-up: the general error only.
  cloud.control(
      R"({"op":"rule","path":"/directory/directory/1.0/teams/t/entries","status":403,"times":1})");
  lister->lookUp("t", "Bravo");
  waitForReports();
  EXPECT_EQ(owner.events, std::vector<std::string>{"failed GeneralError"});
  EXPECT_TRUE(t.found.entries.empty());
  EXPECT_TRUE(t.namesLookedUp.empty());

  // A listing whose team the browser no longer fetches: its page is dropped.
  owner.events.clear();
  {
    DirBrowserTeam gone(team("t"));
    plat::test::LogCapture log("DirListEntries");
    lister->start(gone);
    waitForReports();
    EXPECT_EQ(owner.events, std::vector<std::string>{"listed t"});
    EXPECT_TRUE(gone.entries.entries.empty());
    EXPECT_EQ(log.textsFrom("DirListEntries"),
              std::vector<std::string>{
                  "Dropping a page of entries for team t, which is not being fetched"});
  }

  // A look-up for a team no longer current.
  owner.events.clear();
  lister->lookUp("other", "Bravo");
  waitForReports();
  EXPECT_EQ(owner.events, std::vector<std::string>{"failed GeneralError"})
      << "the double knows no team \"other\"";
  owner.events.clear();
  cloud.control(R"({"op":"directory","teams":{"u":{"entries":["Bravo"]}}})");
  lister->lookUp("u", "Bravo");
  waitForReports();
  EXPECT_EQ(owner.events, std::vector<std::string>{"searched u"});
  EXPECT_TRUE(t.found.entries.empty());
}

}  // namespace
