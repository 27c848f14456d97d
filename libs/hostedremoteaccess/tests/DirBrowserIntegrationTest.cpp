// The directory browser against the cloud double's directory: its cache
// across restarts, its schedule on the test's clock, the address book's
// view of changing teams, records whose entries vanished, and search.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CloudCapsFixture.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "ab/ServerRecView.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/DirBrowser.h"
#include "os/PersistentStore.h"
#include "plat/MBuf.h"
#include "vwr/ServerRecStore.h"

namespace {

using hosted::test::ParamScope;
using namespace hostedremoteaccess;

constexpr int64_t kHourMs = 3600000;
// A server id of the ids' alphabet.
constexpr const char kServerId[] = "AbCdEf-GhJkL-MnPqRs";

struct Owner : DirBrowser::Callback {
  void busyChanged(bool b) override { busy = b; }
  void directoryChanged() override { changes++; }
  void entryRemoved(const plat::Uuid& id) override {
    removed.push_back(id.toString(false).c_str());
  }
  bool busy = false;
  int changes = 0;
  std::vector<std::string> removed;
};

// The address book's own records, in memory.
struct MemStore : vwr::ServerRecStore {
  bool save(const vwr::ServerRec&) override {
    saves++;
    return true;
  }
  void remove(const vwr::ServerRec&) override {}
  void loadAll(vwr::ServerRecs&) override {}
  int saves = 0;
};

// A team of the double: its id (also its name), entries ("Name" or
// "Name=key"), groups ("g1:key+key g2:key"), etag and whether restricted.
struct Team {
  Team(std::string i, std::string e, std::string g = "", std::string t = "v1", bool r = false)
      : id(std::move(i)),
        entries(std::move(e)),
        groups(std::move(g)),
        etag(std::move(t)),
        restricted(r) {}
  std::string id;
  std::string entries;
  std::string groups;
  std::string etag;
  bool restricted;
};

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The control call that makes the double's directory hold these teams.
std::string directoryOf(const std::vector<Team>& teams, const std::string& more = "") {
  std::string list, defs;
  for (const Team& t : teams) {
    if (!list.empty()) list += ",";
    list += R"({"plan":{},"_id":)" + quoted(t.id) + R"(,"name":)" + quoted(t.id) +
            R"(,"_active":true,"_roles":["ADMIN"],"_restrictedReasons":)" +
            (t.restricted ? R"(["2FARequired"])" : "[]") + "}";
    std::string entries;
    for (const std::string& e : split(t.entries, ' ')) {
      const size_t eq = e.find('=');
      if (!entries.empty()) entries += ",";
      entries += eq == std::string::npos ? quoted(e)
                                         : R"({"name":)" + quoted(e.substr(0, eq)) + R"(,"key":)" +
                                               quoted(e.substr(eq + 1)) + "}";
    }
    std::string groups;
    for (const std::string& g : split(t.groups, ' ')) {
      const size_t colon = g.find(':');
      std::string members;
      for (const std::string& m : split(g.substr(colon + 1), '+'))
        members += (members.empty() ? "" : ",") + quoted(m);
      if (!groups.empty()) groups += ",";
      groups += R"({"_id":)" + quoted(g.substr(0, colon)) + R"(,"name":)" +
                quoted(g.substr(0, colon)) + R"(,"members":[)" + members + "]}";
    }
    if (!defs.empty()) defs += ",";
    defs += quoted(t.id) + R"(:{"entries":[)" + entries + R"(],"groups":[)" + groups +
            R"(],"etag":)" + quoted("\\\"" + t.etag + "\\\"") + "}";
  }
  return R"({"op":"directory","reset":true,"teamList":[)" + list + R"(],"teams":{)" + defs + "}" +
         more + "}";
}

std::string hexId(const plat::Uuid& id) { return id.toString(false).c_str(); }

hosted::BedPtr replaced(const hosted::BedValue& map, const char* key, hosted::BedPtr value) {
  hosted::BedPtr copy = map.clone();
  copy->asMap().set(key, value);
  return copy;
}

hosted::BedPtr without(const hosted::BedMap& map, const char* key) {
  plat::SharedPtr<hosted::BedMap> out(new hosted::BedMap);
  for (const hosted::BedMap::Entry& e : map)
    if (e.key != key) out->set(e.key, e.value);
  return out;
}

// The cache with a key dropped from the first map of the second team's
// list (its "groups" or "slices").
hosted::BedPtr breakSecondTeam(const hosted::BedValue& cache, const char* list, const char* key) {
  const hosted::BedSeq& listings = cache.asMap().get("listings").asSeq();
  const hosted::BedValue& team = *listings.at(1);
  const hosted::BedSeq& items = team.asMap().get(list).asSeq();
  plat::SharedPtr<hosted::BedSeq> broken(new hosted::BedSeq);
  broken->append(without(items.at(0)->asMap(), key));
  for (size_t i = 1; i < items.size(); i++) broken->append(items.at(i));
  plat::SharedPtr<hosted::BedSeq> teams(new hosted::BedSeq);
  teams->append(listings.at(0));
  teams->append(replaced(team, list, broken));
  return replaced(cache, "listings", teams);
}

plat::Uuid uuidOf(const char* text) {
  plat::Uuid u;
  plat::Uuid::parse(u, text);
  return u;
}

class DirBrowserTest : public hratest::CloudCapsTest {
 protected:
  void SetUp() override {
    CloudCapsTest::SetUp();
    creds.token = plat::SecureString(plat::String("directory-test-token"));
  }
  void TearDown() override {
    browser.reset();
    keepCacheAsSeed();
    CloudCapsTest::TearDown();
  }
  // With QTM_DIRBROWSER_SEEDS set, the cache a test leaves becomes a seed of
  // the cache's fuzz target.
  void keepCacheAsSeed() {
    const char* seeds = getenv("QTM_DIRBROWSER_SEEDS");
    plat::MBuf bytes;
    if (!seeds || !store.load(DirBrowser::kCacheName, bytes)) return;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (FILE* f = fopen((std::string(seeds) + "/" + name).c_str(), "wb")) {
      fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), f);
      fclose(f);
    }
  }

  void makeBrowser() {
    browser.reset();
    browser = std::make_unique<DirBrowser>(*caps, &creds, &owner, &store, &view);
  }
  // Moves the clock to the scheduled fetch and runs it to its end.
  void runFetch() {
    ASSERT_TRUE(browser->fetchScheduled()) << "no fetch is scheduled";
    clock.advanceMs(std::max<int64_t>(browser->fetchDueInMs(), 0));
    client->runTimers();
    ASSERT_TRUE(browser->fetching()) << "the fetch did not start";
    ASSERT_TRUE(client->runUntil([&] { return !browser->fetching(); }))
        << "waited for the fetch to end";
  }
  // Signs in on the double's present directory and runs the first fetch.
  void signInAndFetch() {
    browser->setSignedIn(true);
    runFetch();
  }
  // Each scope with the records it hands out now ("team:A=Alpha,Bravo"),
  // or " same" when it hands none, and its groups' member counts. The
  // search's records are taken too, as the address book does.
  std::string handedOut() {
    ab::Scopes scopes;
    browser->getScopes(scopes);
    std::string out;
    for (const ab::Scope& s : scopes) {
      if (!out.empty()) out += "; ";
      out += s.id.c_str();
      vwr::ServerRecs recs;
      if (browser->getRecs(s.id.get(), recs)) {
        std::vector<std::string> names;
        for (const vwr::ServerRecPtr& r : recs)
          names.push_back(r->props[plat::String("BrowsedName")].c_str());
        std::string joined;
        for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
        out += "=" + joined;
      } else {
        out += " same";
      }
      vwr::ServerRecs found;
      browser->getExtraRecs(s.id.get(), found);
      for (const ab::ScopeGroup& g : s.groups)
        out += " " + std::string(g.name.c_str()) + ":" + std::to_string(g.members.size());
      if (!s.restrictions.empty()) out += " restricted";
    }
    return out;
  }
  bool cacheExists() {
    plat::MBuf bytes;
    return store.load(DirBrowser::kCacheName, bytes);
  }
  hosted::BedPtr cache() {
    plat::MBuf bytes;
    if (!store.load(DirBrowser::kCacheName, bytes)) return hosted::BedPtr();
    hosted::BedReader reader(bytes.data(), static_cast<size_t>(bytes.size()));
    return hosted::bedDecode(reader, nullptr, true);
  }
  // The directory paths asked since the last call.
  std::vector<std::string> asked(const char* prefix) { return takeRequests(prefix); }
  vwr::ServerRecPtr userRec(const char* host, const plat::Uuid& browsed, const char* teamId) {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    r->ensureUuid();
    r->setHost(host);
    r->browsedUuid = browsed;
    if (teamId) r->setField("TeamId", teamId);
    view.putUserRec(r);
    return r;
  }

  CapsRequest::DummyCapsCredProvider creds;
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  MemStore recStore;
  ab::ServerRecView view{&recStore};
  Owner owner;
  std::unique_ptr<DirBrowser> browser;
};

// A restart shows the teams of the last fetch at once; signing in fetches
// at 0 ms, and a directory that has not changed is neither saved nor told.
TEST_F(DirBrowserTest, ACacheOfTwoTeamsShowsBothBeforeTheFirstFetch) {
  cloud.control(directoryOf({{"A", "Alpha Bravo", "g1:Alpha"}, {"B", "Charlie"}}));
  makeBrowser();
  EXPECT_FALSE(browser->fetchScheduled()) << "nothing is fetched before sign-in";
  signInAndFetch();
  EXPECT_EQ(handedOut(), "team:A=Alpha,Bravo g1:1; team:B=Charlie");
  ASSERT_TRUE(cacheExists());
  struct stat st {};
  ASSERT_EQ(::stat((dir / DirBrowser::kCacheName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the cache is private";
  hosted::BedPtr saved = cache();
  EXPECT_EQ(saved->asMap().get("restrictedServers").asSeq().size(), 0u);
  EXPECT_EQ(saved->asMap().get("listings").asSeq().size(), 2u);

  makeBrowser();
  EXPECT_EQ(handedOut(), "team:A=Alpha,Bravo g1:1; team:B=Charlie");
  store.remove(DirBrowser::kCacheName);
  owner.changes = 0;
  browser->setSignedIn(true);
  EXPECT_EQ(owner.changes, 1) << "the cached teams are announced at sign-in";
  ASSERT_TRUE(browser->fetchScheduled());
  EXPECT_EQ(browser->fetchDueInMs(), 0);
  runFetch();
  EXPECT_EQ(owner.changes, 1) << "an unchanged directory is not announced";
  EXPECT_FALSE(cacheExists()) << "an unchanged directory is not saved";
  EXPECT_EQ(handedOut(), "team:A same g1:1; team:B same");
  EXPECT_FALSE(owner.busy);

  browser->stopAndForget();
  EXPECT_EQ(handedOut(), "");
  EXPECT_EQ(owner.changes, 2);
}

// A cache whose second team is broken shows the first, with one log line.
TEST_F(DirBrowserTest, ABrokenTeamInTheCacheIsLeftOutWithOneLogLine) {
  cloud.control(directoryOf({{"A", "Alpha", "g1:Alpha"}, {"B", "Bravo", "g2:Bravo"}}));
  makeBrowser();
  signInAndFetch();
  browser.reset();
  const hosted::BedPtr good = cache();
  ASSERT_TRUE(good);
  struct Case {
    const char* what;
    const char* path;  // the map inside team B that loses a key
    const char* key;
  } cases[] = {
      {"a group without its id", "groups", "id"},
      {"a group without members", "groups", "members"},
      {"a slice without servers", "slices", "servers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosted::BedPtr doc = breakSecondTeam(*good, c.path, c.key);
    std::vector<uint8_t> bytes = hosted::bedEncode(*doc);
    plat::MBuf b;
    b.assign(static_cast<int32_t>(bytes.size()), bytes.data());
    store.save(DirBrowser::kCacheName, b);

    plat::test::LogCapture log("DirBrowser");
    makeBrowser();
    EXPECT_EQ(handedOut(), "team:A=Alpha g1:1");
    std::vector<std::string> lines = log.textsFrom("DirBrowser");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Failed to read cache: ", 0), 0u) << lines[0];
  }
}

// The schedule on the test's clock.
TEST_F(DirBrowserTest, FetchesFollowTheSchedule) {
  cloud.control(directoryOf({{"A", "Alpha"}}));
  makeBrowser();
  signInAndFetch();
  EXPECT_EQ(handedOut(), "team:A=Alpha");
  EXPECT_FALSE(browser->fetchScheduled()) << "paused: a completed fetch schedules nothing";

  clock.advanceMs(600000);
  browser->setPaused(false);
  ASSERT_TRUE(browser->fetchScheduled());
  EXPECT_EQ(browser->fetchDueInMs(), 3000000) << "resumed 10 minutes after the last fetch";

  browser->setPaused(true);
  browser->scheduleFetch("sel", 1);  // stops the timer; paused, so nothing more
  EXPECT_FALSE(browser->fetchScheduled());
  clock.advanceMs(kHourMs);
  browser->setPaused(false);
  EXPECT_EQ(browser->fetchDueInMs(), DirBrowser::kResumeMinMs) << "resumed after over an hour";

  // Two refreshes within 5000 ms bring the fetch forward once.
  browser->refresh();
  EXPECT_EQ(browser->fetchDueInMs(), 0);
  runFetch();
  EXPECT_EQ(browser->fetchDueInMs(), kHourMs) << "not paused: the next after the interval";
  browser->refresh();
  EXPECT_EQ(browser->fetchDueInMs(), kHourMs) << "a second refresh within 5000 ms";
  clock.advanceMs(DirBrowser::kRefreshGuardMs);
  client->runTimers();
  browser->refresh();
  EXPECT_EQ(browser->fetchDueInMs(), 0) << "a refresh after the guard";

  // A refresh during a fetch does nothing.
  client->runTimers();
  ASSERT_TRUE(browser->fetching());
  clock.advanceMs(DirBrowser::kRefreshGuardMs);
  client->runTimers();
  browser->refresh();
  EXPECT_FALSE(browser->fetchScheduled());
  ASSERT_TRUE(client->runUntil([&] { return !browser->fetching(); })) << "waited for the fetch";

  // A failed team list keeps the teams and waits the full interval.
  ParamScope oneAttempt(hostedCapsMaxAttemptsParam(), "1");
  cloud.control(R"({"op":"directory","teamListStatus":500})");
  browser->refresh();
  runFetch();
  EXPECT_EQ(browser->fetchDueInMs(), kHourMs);
  EXPECT_EQ(handedOut(), "team:A same");

  // The bootstrap's interval shortens a longer wait.
  CapsParams params{{"enterprise/directory-list-interval", "60000"}};
  const std::string uri = caps->getUri(kDirectoryService);
  caps->recordUri(kDirectoryService, uri.c_str(), 300, params);
  EXPECT_EQ(browser->listIntervalMs(), 60000);
  EXPECT_EQ(browser->fetchDueInMs(), 60000);
}

// What the address book sees when the directory changes between fetches.
TEST_F(DirBrowserTest, ChangesBetweenFetchesReachTheAddressBook) {
  const Team a{"A", "Alpha Bravo", "g1:Alpha g2:Bravo"};
  const Team b{"B", "Charlie"};
  struct Case {
    const char* what;
    std::vector<Team> after;
    int notices;
    const char* handedOut;
    bool saved;
  } cases[] = {
      {"nothing changed", {a, b}, 0, "team:A same g1:1 g2:1; team:B same", false},
      {"a computer added",
       {{"A", "Alpha Bravo Delta", "g1:Alpha g2:Bravo", "v2"}, b},
       1,
       "team:A=Alpha,Bravo,Delta g1:1 g2:1; team:B same",
       true},
      {"a computer renamed",
       {{"A", "Alpha Bruno=Bravo", "g1:Alpha g2:Bravo", "v2"}, b},
       1,
       "team:A=Alpha,Bruno g1:1 g2:1; team:B same",
       true},
      {"a computer moved between groups",
       {{"A", "Alpha Bravo", "g1:Alpha+Bravo g2:"}, b},
       1,
       "team:A=Alpha,Bravo g1:2 g2:0; team:B same",
       true},
      {"a computer removed",
       {{"A", "Alpha", "g1:Alpha g2:", "v2"}, b},
       1,
       "team:A=Alpha g1:1 g2:0; team:B same",
       true},
      {"a team restricted",
       {a, {"B", "Charlie", "", "v1", true}},
       1,
       "team:A same g1:1 g2:1; team:B= restricted",
       true},
      {"a team gone", {a}, 1, "team:A same g1:1 g2:1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.remove(DirBrowser::kCacheName);
    cloud.control(directoryOf({a, b}));
    makeBrowser();
    signInAndFetch();
    ASSERT_EQ(handedOut(), "team:A=Alpha,Bravo g1:1 g2:1; team:B=Charlie");
    store.remove(DirBrowser::kCacheName);
    owner.changes = 0;

    cloud.control(directoryOf(c.after));
    browser->setPaused(false);
    runFetch();
    EXPECT_EQ(owner.changes, c.notices);
    EXPECT_EQ(handedOut(), c.handedOut);
    EXPECT_EQ(cacheExists(), c.saved);
  }
}

// A team whose group or entry list fails keeps what it had, so the fetch
// changes nothing; the next good fetch brings the new state.
TEST_F(DirBrowserTest, FailedListsKeepWhatTheTeamHad) {
  ParamScope oneAttempt(hostedCapsMaxAttemptsParam(), "1");
  cloud.control(directoryOf({{"A", "Alpha", "g1:Alpha"}}));
  makeBrowser();
  signInAndFetch();
  ASSERT_EQ(handedOut(), "team:A=Alpha g1:1");
  store.remove(DirBrowser::kCacheName);
  owner.changes = 0;

  cloud.control(directoryOf({{"A", "Alpha Bravo", "g1:Alpha+Bravo", "v2"}}));
  for (const char* path :
       {"/directory/directory/1.0/teams/A/groups", "/directory/directory/1.0/teams/A/entries"})
    cloud.control(R"({"op":"rule","status":500,"times":1,"path":")" + std::string(path) + R"("})");
  browser->setPaused(false);
  runFetch();
  EXPECT_EQ(owner.changes, 0);
  EXPECT_FALSE(cacheExists());
  EXPECT_EQ(handedOut(), "team:A same g1:1");

  browser->refresh();
  runFetch();
  EXPECT_EQ(owner.changes, 1);
  EXPECT_TRUE(cacheExists());
  EXPECT_EQ(handedOut(), "team:A=Alpha,Bravo g1:2");
}

// Address-book records from the directory whose entries were not listed
// are read one by one: gone or forbidden ones are removed, others kept.
TEST_F(DirBrowserTest, RecordsWhoseEntriesVanishedAreReadOneByOne) {
  ParamScope oneAttempt(hostedCapsMaxAttemptsParam(), "1");
  ParamScope twoPerTeam(maxServersToListParam(), "2");
  const plat::Uuid listed = uuidOf("10000000000000000000000000000001");
  const plat::Uuid unlisted = uuidOf("10000000000000000000000000000002");
  const plat::Uuid gone = uuidOf("20000000000000000000000000000404");
  const plat::Uuid forbidden = uuidOf("20000000000000000000000000000403");
  const plat::Uuid failing = uuidOf("20000000000000000000000000000500");
  const plat::Uuid onRestricted = uuidOf("30000000000000000000000000000001");
  const plat::Uuid notCloud = uuidOf("40000000000000000000000000000001");
  cloud.control(
      R"({"op":"directory","reset":true,"teamList":[
        {"plan":{},"_id":"A","name":"A","_active":true},
        {"plan":{},"_id":"B","name":"B","_active":true,"_restrictedReasons":["2FARequired"]}],
        "teams":{"A":{"entries":[{"name":"Alpha","id":")" +
      hexId(listed) + R"("},"Bravo",{"name":"Zulu","id":")" + hexId(unlisted) + R"("}]}},
        "entryStatus":{")" +
      hexId(gone) + R"(":404,")" + hexId(forbidden) + R"(":403,")" + hexId(failing) + R"(":500}})");
  userRec(kServerId, listed, "A");
  vwr::ServerRecPtr zulu = userRec(kServerId, unlisted, nullptr);
  userRec(kServerId, gone, "A");
  userRec(kServerId, forbidden, nullptr);
  userRec(kServerId, failing, nullptr);
  userRec(kServerId, onRestricted, "B");
  userRec("example.com", notCloud, nullptr);
  makeBrowser();
  asked("/directory/");
  plat::test::LogCapture log("DirBrowser");
  signInAndFetch();

  std::vector<std::string> reads;
  for (const std::string& p : asked("/directory/directory/1.0/entries/")) reads.push_back(p);
  std::vector<std::string> expected;
  for (const plat::Uuid& id : {unlisted, gone, forbidden, failing})
    expected.push_back("/directory/directory/1.0/entries/" + hexId(id));
  std::sort(reads.begin(), reads.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reads, expected);
  std::vector<std::string> removed = owner.removed;
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> wantRemoved{hexId(forbidden), hexId(gone)};
  std::sort(wantRemoved.begin(), wantRemoved.end());
  EXPECT_EQ(removed, wantRemoved);
  // The entry read alone stays in its team.
  EXPECT_EQ(handedOut(), "team:A=Alpha,Bravo,Zulu; team:B= restricted");
  std::vector<std::string> lines = log.textsFrom("DirBrowser");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Not fetching entry " + std::string(onRestricted.toString().c_str()) +
                          " on restricted team B"),
            lines.end());
}

// A record linked to a directory entry follows the entry's team as a copy.
TEST_F(DirBrowserTest, LinkedRecordsGetTheNewTeamIdAsCopies) {
  const plat::Uuid alpha = uuidOf("50000000000000000000000000000001");
  cloud.control(R"({"op":"directory","reset":true,"teamList":[
      {"plan":{},"_id":"A","name":"A","_active":true}],
      "teams":{"A":{"entries":[{"name":"Alpha","id":")" +
                hexId(alpha) + R"("}]}}})");
  vwr::ServerRecPtr mine = userRec(kServerId, alpha, "old-team");
  vwr::ServerRecPtr same = userRec(kServerId, alpha, "A");
  makeBrowser();
  signInAndFetch();
  view.refreshScopes();
  vwr::ServerRecPtr now = view.userRecs().at(mine->uuid);
  EXPECT_NE(now.get(), mine.get()) << "the stored record is replaced";
  EXPECT_STREQ(now->getField("TeamId"), "A");
  EXPECT_STREQ(mine->getField("TeamId"), "old-team") << "a handed-out record is not changed";
  EXPECT_EQ(view.userRecs().at(same->uuid).get(), same.get());
  EXPECT_EQ(recStore.saves, 1);
  view.refreshScopes();
  EXPECT_EQ(recStore.saves, 1) << "nothing more to fix";
}

// A search looks up the name in each team whose listing does not cover it.
TEST_F(DirBrowserTest, SearchLooksUpNamesBeyondTheListing) {
  ParamScope twoPerTeam(maxServersToListParam(), "2");
  cloud.control(directoryOf({{"A", "Alpha Bravo Charlie Delta"}, {"B", "Echo"}}));
  makeBrowser();
  signInAndFetch();
  EXPECT_EQ(handedOut(), "team:A=Alpha,Bravo; team:B=Echo");
  asked("/directory/");
  auto foundIn = [&](const char* scope) {
    vwr::ServerRecs recs;
    std::string out;
    if (!browser->getExtraRecs(scope, recs)) return std::string("same");
    for (const vwr::ServerRecPtr& r : recs)
      out += (out.empty() ? "" : ",") + std::string(r->props[plat::String("BrowsedName")].c_str());
    return out;
  };

  plat::test::LogCapture log("DirBrowser");
  const int before = owner.changes;
  browser->setSearchText("Delta");
  EXPECT_TRUE(owner.busy);
  ASSERT_TRUE(client->runUntil([&] { return !owner.busy; })) << "waited for the search";
  EXPECT_EQ(asked("/directory/"),
            std::vector<std::string>{"/directory/directory/1.0/teams/A/entries?from=Delta"});
  EXPECT_EQ(foundIn("team:A"), "Delta");
  EXPECT_EQ(owner.changes, before + 1);
  EXPECT_EQ(browser->searchTeamId(), nullptr);
  std::vector<std::string> lines = log.textsFrom("DirBrowser");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Starting search"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Search done"), 1);

  // The same text again searches again.
  browser->setSearchText("Delta");
  ASSERT_TRUE(client->runUntil([&] { return !owner.busy; })) << "waited for the second search";
  EXPECT_EQ(asked("/directory/").size(), 1u);
  EXPECT_EQ(foundIn("team:A"), "Delta");

  // A fetch that saves keeps the found entries out of the cache.
  cloud.control(directoryOf({{"A", "Alpha Bravo Charlie Delta"}, {"B", "Echo Foxtrot", "", "v2"}}));
  browser->setPaused(false);
  runFetch();
  asked("/directory/");
  hosted::BedPtr saved = cache();
  ASSERT_TRUE(saved);
  const hosted::BedMap& teamA = saved->asMap().get("listings").asSeq().at(0)->asMap();
  EXPECT_EQ(teamA.get("slices").asSeq().at(0)->asMap().get("servers").asSeq().size(), 2u);

  // An empty text ends the search and its results go.
  browser->setSearchText("");
  EXPECT_FALSE(owner.busy);
  EXPECT_EQ(foundIn("team:A"), "");
  EXPECT_EQ(asked("/directory/").size(), 0u);

  // Signing out forgets the teams and deletes the cache.
  browser->stopAndForget();
  EXPECT_FALSE(cacheExists());
  EXPECT_EQ(handedOut(), "");
}

}  // namespace

// A team with no id, or with the id of a team before it, is never asked
// for (a request could not name it, and its answers would fill the other
// team); a look-up that fails counts as done for its text. Neither a fetch
// nor a search then asks again and again: the requests are those of the
// teams that can be named, once each.
TEST_F(DirBrowserTest, ATeamThatCannotBeNamedIsNeverAskedForAndNothingLoops) {
  ParamScope oneAttempt(hostedCapsMaxAttemptsParam(), "1");
  ParamScope twoPerTeam(maxServersToListParam(), "2");
  const std::string team = R"("name":"Nameless","_active":true,"_roles":["ADMIN"],)"
                           R"("_restrictedReasons":[]})";
  const std::string teamA = R"({"plan":{},"_id":"A",)" + team;
  struct Case {
    const char* name;
    std::string list;
  };
  const Case cases[] = {
      {"no id", R"({"plan":{},)" + team + "," + teamA},
      {"an empty id", R"({"plan":{},"_id":"",)" + team + "," + teamA},
      {"the id of the team before", teamA + "," + teamA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud.control(directoryOf({{"A", "Alpha Bravo Charlie Delta"}}));
    cloud.control(R"({"op":"directory","teamList":[)" + c.list + "]}");
    makeBrowser();
    browser->setSignedIn(true);
    ASSERT_TRUE(browser->fetchScheduled());
    client->runTimers();
    ASSERT_TRUE(client->runUntil([&] { return !browser->fetching(); }, 5000))
        << "waited for the fetch to end";
    // Every request of the fetch: none names an empty team, team A's once.
    const std::vector<std::string> fetched = asked("");
    for (const std::string& p : fetched) {
      EXPECT_EQ(p.find("teams//"), p.npos) << p;
      EXPECT_NE(p, "/presence/presence/1.0/");
    }
    for (const char* path :
         {"/directory/directory/1.0/teams/A/groups?type=ENTRY", "/presence/presence/1.0/A",
          "/directory/directory/1.0/teams/A/entries"})
      EXPECT_EQ(std::count(fetched.begin(), fetched.end(), path), 1) << path;

    browser->setSearchText("Delta");
    ASSERT_TRUE(client->runUntil([&] { return !owner.busy; }, 5000)) << "waited for the search";
    EXPECT_EQ(asked("/directory/"),
              std::vector<std::string>{"/directory/directory/1.0/teams/A/entries?from=Delta"});

    // A look-up that fails ends the search; the next text asks anew.
    cloud.control(
        R"({"op":"rule","status":500,"times":1,"path":"/directory/directory/1.0/teams/A/entries"})");
    browser->setSearchText("Echo");
    ASSERT_TRUE(client->runUntil([&] { return !owner.busy; }, 5000))
        << "waited for the failed search";
    EXPECT_EQ(asked("/directory/"),
              std::vector<std::string>{"/directory/directory/1.0/teams/A/entries?from=Echo"});
    browser->setSearchText("Foxtrot");
    ASSERT_TRUE(client->runUntil([&] { return !owner.busy; }, 5000))
        << "waited for the search after it";
    EXPECT_EQ(asked("/directory/"),
              std::vector<std::string>{"/directory/directory/1.0/teams/A/entries?from=Foxtrot"});
    browser->stopAndForget();
    browser.reset();
  }
}
