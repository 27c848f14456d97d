// The merged record view: links between user records and browsed ones, the
// list conditions, and random sequences checked against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ab/ServerRecView.h"
#include "plat/ConfigParameter.h"
#include "plat/NumParse.h"

namespace {

using ab::ServerRecView;
using vwr::ServerRec;
using vwr::ServerRecPtr;
using vwr::ServerRecs;
using Filter = ServerRecView::Filter;

// A UUID whose first byte orders it.
plat::Uuid U(int n) {
  plat::Uuid u;
  // The number is cut to eight bits, so U(0x130) would equal U(0x30). Test numbers have to stay
  // below 0x100 to be distinct.
  u.bytes[0] = uint8_t(n);
  u.bytes[15] = 0x5a;
  return u;
}

// For 9 this gives 0, 0, 0, 9 twice and then 7, 7. The tests only ask whether a record has a
// thumbnail, never what it shows.
std::vector<uint8_t> thumbBytes(uint8_t side) { return {0, 0, 0, side, 0, 0, 0, side, 7, 7}; }

// A null host leaves the host unset, and a browsed number of 0 leaves the record without a link.
ServerRecPtr rec(int id, const char* host, int browsed = 0) {
  ServerRecPtr r(new ServerRec);
  r->uuid = U(id);
  if (host) r->setHost(host);
  if (browsed) r->browsedUuid = U(browsed);
  return r;
}

// The name goes in three places: the host, a property and one info row. Linked user records are
// checked for the last two. Without an online value there is no status property, and the record
// fails any status filter.
ServerRecPtr browsedRec(int id, const char* name, const char* online = nullptr) {
  ServerRecPtr r = rec(id, name);
  r->props[plat::String("BrowsedName")] = plat::String(name);
  if (online) r->props[plat::String("OnlineStatus")] = plat::String(online);
  r->info.emplace_back(plat::String("ab_details_list_name"), plat::String(name));
  return r;
}

// Keeps copies of what it is given, as a file store would.
struct MemStore : vwr::ServerRecStore {
  std::map<plat::Uuid, ServerRec> saved;
  int saves = 0;
  // Set: the disk is full, nothing is written.
  bool full = false;
  // A full store returns before touching saved, so the older copy stays what a reload brings back.
  // The erase is needed because emplace leaves an existing entry as it is.
  bool save(const ServerRec& r) override {
    saves++;
    if (full) return false;
    saved.erase(r.uuid);
    saved.emplace(r.uuid, r);
    return true;
  }
  void remove(const ServerRec& r) override { saved.erase(r.uuid); }
  // Each load makes new records, so pointers taken before a reload do not refer to the ones the
  // view holds afterwards.
  void loadAll(ServerRecs& out) override {
    for (const auto& [u, r] : saved) out.emplace_back(new ServerRec(r));
  }
};

// A browser whose scopes the test sets; getRecs answers true only when the
// scope's list changed since it was last asked.
struct FakeBrowser : ab::ServerRecBrowser {
  // Both flags start true, so the first refresh takes the lists. A test that edits a list later
  // has to set the flag itself, or the view keeps the old entries.
  struct S {
    ab::Scope scope;
    ServerRecs recs, extra;
    bool changed = true, extraChanged = true;
  };
  std::vector<S> scopes;
  // The base class registers the browser with the view; the fixture makes no addRemBrowser call
  // and its scopes are still found.
  explicit FakeBrowser(ServerRecView* view) : ServerRecBrowser(view) {}

  // The reference points into the vector and may dangle after the next add, so finish with one
  // scope before adding another.
  S& add(const char* id, int order, const char* rootId = "") {
    S s;
    s.scope.id = plat::String(id);
    s.scope.order = order;
    s.scope.rootId = plat::String(rootId);
    scopes.push_back(s);
    return scopes.back();
  }
  S* find(const char* id) {
    for (S& s : scopes)
      if (!std::strcmp(s.scope.id.c_str(), id)) return &s;
    return nullptr;
  }
  // The browser pointer is set on the copy handed out, not on the scope kept here.
  void getScopes(ab::Scopes& out) override {
    for (const S& s : scopes) {
      out.push_back(s.scope);
      out.back().browser = this;
    }
  }
  // Asking uses up the change: a second call answers false and leaves out untouched. A scope that
  // is removed and put back therefore needs its flag set again.
  bool getRecs(const char* id, ServerRecs& out) override {
    S* s = find(id);
    if (!s || !s->changed) return false;
    s->changed = false;
    out = s->recs;
    return true;
  }
  // The extra list has its own flag, so a change in one list does not send the other again.
  bool getExtraRecs(const char* id, ServerRecs& out) override {
    S* s = find(id);
    if (!s || !s->extraChanged) return false;
    s->extraChanged = false;
    out = s->extra;
    return true;
  }
};

std::vector<int> ids(const ServerRecs& recs) {
  std::vector<int> out;
  for (const ServerRecPtr& r : recs) out.push_back(r->uuid.bytes[0]);
  return out;
}

// The result keeps the view's order, so comparing it with a list also catches wrong order and
// duplicates.
std::vector<int> listed(const ServerRecView& view, const Filter& f) {
  ServerRecs out;
  view.listRecs(out, f);
  return ids(out);
}

// With byRoot the id is matched against the root of a browsed record's scope. A filter not made
// here keeps a null scope id, which means no scope at all.
Filter scoped(const char* id, bool byRoot = false) {
  Filter f;
  f.scopeId = plat::String(id);
  f.byRootId = byRoot;
  return f;
}

// User records 0x10 and 0x20 made from browsed 0x30 (scope "team"), user
// record 0x40 of its own, browsed 0x50 (scope "sub" under root "team"),
// browsed 0x60 (scope "files").
struct ViewFixture : testing::Test {
  // The order matters: the view points to the store and the browsers to the view. Destruction runs
  // backwards, so the browsers leave a view that still exists.
  MemStore store;
  ServerRecView view{&store};
  FakeBrowser teams{&view};
  FakeBrowser files{&view};

  ViewFixture() {
    auto& team = teams.add("team", 1);
    team.recs = {browsedRec(0x30, "shared", "2")};
    teams.add("sub", 2, "team").recs = {browsedRec(0x50, "below", "1")};
    files.add("files", -1).recs = {browsedRec(0x60, "lab")};
    view.refreshScopes();
    // The larger UUID goes in first, so a test that expects 0x10 under the scope cannot pass on
    // insertion order. putUserRec does not write to the store, which stays empty until a test uses
    // addUserRec.
    view.putUserRec(rec(0x20, "shared.example", 0x30));
    view.putUserRec(rec(0x10, "shared.example", 0x30));
    view.putUserRec(rec(0x40, "own.example"));
  }
};

TEST_F(ViewFixture, ListsEachComputerOnceUnderAScopeAndEveryUserRecordWithout) {
  ServerRecPtr labelled = view.getRec(U(0x40));
  plat::Uuid label = U(0x99);
  // getRec hands out the view's own record, so the label set here counts in the listings below
  // without another put.
  labelled->labels.insert(label);
  struct Case {
    const char* what;
    Filter filter;
    std::vector<int> expected;
  };
  Filter online;
  online.onlineStatus = 2;
  Filter offline;
  offline.onlineStatus = 1;
  Filter labels;
  // No record carries 0x98, so a match shows that one common label is enough.
  labels.labels = {label, U(0x98)};
  Filter userOnly;
  userOnly.userRecsOnly = true;
  Filter group = scoped("team", true);
  group.groupMembers = {U(0x50)};
  Filter byRoot = scoped("team", true);
  // Being a member does not override the scope. 0x20 drops out because 0x10 stands for their
  // shared computer, and 0x60 because its scope has another root.
  byRoot.groupMembers = {U(0x10), U(0x20), U(0x50), U(0x60)};
  Filter groupNoScope;
  groupNoScope.byRootId = true;
  // Without a scope only membership decides, so 0x40 and 0x60 remain although they have no scope
  // in common.
  groupNoScope.groupMembers = {U(0x40), U(0x60)};
  const Case cases[] = {
      {"no scope: both user records, the own one, the unlinked browsed ones",
       Filter(),
       {0x10, 0x20, 0x40, 0x50, 0x60}},
      {"the linked computer's scope: the smaller user record only", scoped("team"), {0x10}},
      {"a scope of unlinked records", scoped("files"), {0x60}},
      {"an unknown scope", scoped("nowhere"), {}},
      {"by root: the sub-scope's records; user records still by scope", byRoot, {0x10, 0x50}},
      {"by root without labels: group members only", scoped("team", true), {}},
      {"status 2: the user records carry the browsed status", online, {0x10, 0x20}},
      {"status 1", offline, {0x50}},
      {"labels: any one in common", labels, {0x40}},
      {"user records only", userOnly, {0x10, 0x20, 0x40}},
      {"group members under a root", group, {0x50}},
      {"group members without a scope", groupNoScope, {0x40, 0x60}},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(view, c.filter), c.expected) << c.what;
}

TEST_F(ViewFixture, AUserRecordWithTheBrowsedUuidStandsForTheComputer) {
  view.putUserRec(rec(0x30, "shared.example", 0x30));
  // 0x10 is smaller, but a user record with the computer's own UUID comes before the smallest one.
  EXPECT_EQ(listed(view, scoped("team")), (std::vector<int>{0x30}));
  // 0x30 appears once: the user record is listed and the browsed record of the same UUID is hidden
  // by its links.
  EXPECT_EQ(listed(view, Filter()), (std::vector<int>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
}

TEST_F(ViewFixture, AUserRecordWithoutBrowsedUuidIsNeverListedUnderAScope) {
  for (const char* scope : {"team", "sub", "files"})
    for (int id : listed(view, scoped(scope))) EXPECT_NE(id, 0x40) << scope;
}

TEST_F(ViewFixture, ABrowsedRecordComesBackWhenItsLastUserRecordGoes) {
  view.removeUserRec(U(0x10));
  // With 0x10 gone the next smallest link, 0x20, stands for the computer. Once that goes too, the
  // browsed record 0x30 is listed itself.
  EXPECT_EQ(listed(view, scoped("team")), (std::vector<int>{0x20}));
  view.removeUserRec(U(0x20));
  EXPECT_EQ(listed(view, scoped("team")), (std::vector<int>{0x30}));
  EXPECT_EQ(view.browsed().at(U(0x30)).userRecs.size(), 0u);
}

TEST_F(ViewFixture, AScopeThatGoesKeepsTheLinksAndTheirRecordsLoseTheirProperties) {
  EXPECT_STREQ(vwr::getProp(*view.getRec(U(0x10)), "OnlineStatus"), "2");
  EXPECT_EQ(view.getRec(U(0x10))->info.size(), 1u);
  // A copy is taken before the erase, so the same scope and records can be put back further down.
  FakeBrowser::S team = teams.scopes[0];
  teams.scopes.erase(teams.scopes.begin());
  view.refreshScopes();
  EXPECT_EQ(view.findScope("team"), nullptr);
  ASSERT_EQ(view.browsed().count(U(0x30)), 1u) << "linked entries survive";
  // The entry stays only because two user records link to it; its record is gone, so the
  // properties and info rows taken from it must go too.
  EXPECT_FALSE(view.browsed().at(U(0x30)).rec);
  EXPECT_EQ(vwr::getProp(*view.getRec(U(0x10)), "OnlineStatus"), nullptr);
  EXPECT_TRUE(view.getRec(U(0x20))->info.empty());
  EXPECT_EQ(listed(view, scoped("team")), (std::vector<int>{}));
  EXPECT_EQ(view.browsed().count(U(0x50)), 1u) << "other scopes untouched";
  // It comes back, and the links hold again.
  team.changed = true;
  teams.scopes.insert(teams.scopes.begin(), team);
  view.refreshScopes();
  EXPECT_STREQ(vwr::getProp(*view.getRec(U(0x20)), "OnlineStatus"), "2");
  EXPECT_EQ(listed(view, scoped("team")), (std::vector<int>{0x10}));
}

TEST_F(ViewFixture, AnUnchangedScopeKeepsItsEntriesAndAChangedOneIsReplaced) {
  ServerRecPtr before = view.getRec(U(0x60));
  // The browser's list moves on but it says nothing changed.
  files.scopes[0].recs = {browsedRec(0x61, "other")};
  view.refreshScopes();
  // The pointers are compared, not the content: an unchanged scope must keep the very same record.
  EXPECT_EQ(view.getRec(U(0x60)).get(), before.get());
  EXPECT_FALSE(view.getRec(U(0x61)));
  files.scopes[0].changed = true;
  view.refreshScopes();
  EXPECT_FALSE(view.getRec(U(0x60)));
  EXPECT_TRUE(view.getRec(U(0x61)));
  // A changed status reaches the linked user records.
  teams.scopes[0].recs = {browsedRec(0x30, "shared", "1")};
  teams.scopes[0].changed = true;
  view.refreshScopes();
  EXPECT_STREQ(vwr::getProp(*view.getRec(U(0x20)), "OnlineStatus"), "1");
}

TEST_F(ViewFixture, ExtraRecordsListOnlyOnTheirOwn) {
  teams.scopes[0].extra = {browsedRec(0x70, "further")};
  teams.scopes[0].extraChanged = true;
  view.refreshScopes();
  ServerRecs extra;
  view.listExtraRecs(extra, scoped("team"));
  EXPECT_EQ(ids(extra), (std::vector<int>{0x70}));
  extra.clear();
  view.listExtraRecs(extra, scoped("files"));
  EXPECT_TRUE(extra.empty());
  // The refresh has taken in the extra record, and still the plain list must not show it.
  for (int id : listed(view, Filter())) EXPECT_NE(id, 0x70);
}

TEST_F(ViewFixture, ScopesAreSortedByOrderAndFoundById) {
  std::vector<std::string> order;
  for (const ab::Scope& s : view.scopes()) order.push_back(s.id.c_str());
  // The orders are -1, 1 and 2, so "files" comes first although its browser was created last.
  EXPECT_EQ(order, (std::vector<std::string>{"files", "team", "sub"}));
  ASSERT_TRUE(view.findScope("sub"));
  EXPECT_EQ(view.findScope("sub")->browser, &teams);
  EXPECT_EQ(view.findScope(nullptr), nullptr);
}

TEST_F(ViewFixture, ReplacingARecordKeepsItsThumbnailOnlyForTheSameHost) {
  struct Case {
    const char* host;
    bool keeps;
  } cases[] = {{"own.example", true}, {"other.example", false}, {nullptr, false}};
  for (const Case& c : cases) {
    ServerRecPtr old = rec(0x40, "own.example");
    std::vector<uint8_t> t = thumbBytes(9);
    old->setThumbnail(t.data(), int32_t(t.size()));
    // This put has to be repeated for each case, because the case before has replaced the record
    // and may have lost the picture.
    view.putUserRec(old);
    // The replacement brings no picture of its own. It takes over the old one only when the hosts
    // match, so a picture never ends up on another computer.
    view.putUserRec(rec(0x40, c.host));
    EXPECT_EQ(view.getRec(U(0x40))->hasThumbnail(), c.keeps) << (c.host ? c.host : "null");
  }
  // Two null hosts count as equal.
  ServerRecPtr old = rec(0x41, nullptr);
  std::vector<uint8_t> t = thumbBytes(9);
  old->setThumbnail(t.data(), int32_t(t.size()));
  view.putUserRec(old);
  view.putUserRec(rec(0x41, nullptr));
  EXPECT_TRUE(view.getRec(U(0x41))->hasThumbnail());
}

TEST_F(ViewFixture, SavedRecordsAreCopiesWithoutPasswordAndThumbnailsDropAsCopies) {
  ServerRecPtr mine = rec(0x42, "pw.example", 0x50);
  const uint8_t pw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  mine->setPassword(pw, 8);
  std::vector<uint8_t> t = thumbBytes(5);
  mine->setThumbnail(t.data(), int32_t(t.size()));
  // The record is passed by reference and the view keeps its own copy, so removing the password
  // there leaves the caller's untouched.
  view.addUserRec(*mine);
  ServerRecPtr held = view.getRec(U(0x42));
  EXPECT_NE(held.get(), mine.get());
  EXPECT_TRUE(held->password().empty());
  EXPECT_FALSE(mine->password().empty()) << "the caller's record is left alone";
  ASSERT_EQ(store.saved.count(U(0x42)), 1u);
  EXPECT_TRUE(store.saved.at(U(0x42)).password().empty());
  // The copy is linked on the way in: 0x50 is the browsed record named "below", and the caller
  // never set that property.
  EXPECT_STREQ(vwr::getProp(*held, "BrowsedName"), "below");

  EXPECT_TRUE(view.dropAllThumbnails());
  // The view puts a changed copy in the record's place. A pointer taken earlier is stale from then
  // on, so call getRec again to see the current state.
  EXPECT_TRUE(held->hasThumbnail()) << "a list handed out keeps what it had";
  EXPECT_FALSE(view.getRec(U(0x42))->hasThumbnail());
  EXPECT_FALSE(store.saved.at(U(0x42)).hasThumbnail());
  // False also means there was nothing to drop: here the picture is already gone, and below the
  // record does not exist.
  EXPECT_FALSE(view.dropThumbnail(U(0x42)));
  EXPECT_FALSE(view.dropThumbnail(U(0x77)));
}

// A store that cannot write (a full disk) leaves the view as the next start
// will load it; the failure is told once, and a change after the disk has
// room again is saved and shown.
TEST_F(ViewFixture, AChangeTheStoreCannotSaveIsNotShownAndTheFailureIsToldOnce) {
  int told = 0;
  view.setSaveFailedHandler([&](int) { told++; });
  view.addUserRec(*rec(0x44, "before.example"));
  std::vector<uint8_t> t = thumbBytes(5);
  ServerRecPtr pictured = rec(0x45, "pictured.example");
  pictured->setThumbnail(t.data(), int32_t(t.size()));
  // These two are saved while there is room, so the failed changes below have an earlier state to
  // fall back to.
  view.addUserRec(*pictured);
  store.full = true;
  struct Case {
    const char* name;
    std::function<bool()> change;
  } cases[] = {
      {"a new record", [&] { return view.addUserRec(*rec(0x46, "new.example")); }},
      {"a changed record", [&] { return view.addUserRec(*rec(0x44, "after.example")); }},
      {"a dropped picture", [&] { return view.dropThumbnail(U(0x45)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.change());
    EXPECT_TRUE(view.saveFailing());
  }
  // Three changes fail in a row, but the handler runs only for the first of them.
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(view.getRec(U(0x46)));
  EXPECT_STREQ(view.getRec(U(0x44))->host(), "before.example");
  EXPECT_TRUE(view.getRec(U(0x45))->hasThumbnail());

  store.full = false;
  // A save that works ends the run of failures, so the next failure is told again and the count
  // goes to 2.
  EXPECT_TRUE(view.addUserRec(*rec(0x44, "after.example")));
  EXPECT_FALSE(view.saveFailing());
  EXPECT_STREQ(view.getRec(U(0x44))->host(), "after.example");
  store.full = true;
  EXPECT_FALSE(view.addUserRec(*rec(0x46, "new.example")));
  EXPECT_EQ(told, 2) << "a new run of failures is told again";
}

TEST_F(ViewFixture, ReloadingFromTheStoreRelinksTheRecords) {
  // Only this record and the next are in the store. The reload therefore drops 0x10 and 0x40,
  // which were put into the view without saving.
  view.addUserRec(*rec(0x20, "shared.example", 0x30));
  view.addUserRec(*rec(0x43, "mine.example", 0x60));
  view.reloadUserRecs();
  EXPECT_EQ(view.userRecs().size(), 2u);
  EXPECT_EQ(view.browsed().at(U(0x30)).userRecs, (plat::UuidSet{U(0x20)}));
  EXPECT_STREQ(vwr::getProp(*view.getRec(U(0x43)), "BrowsedName"), "lab");
  EXPECT_EQ(listed(view, scoped("files")), (std::vector<int>{0x43}));
  // 0x30 and 0x60 are hidden by the reloaded records that link to them, and only 0x50 is still
  // unlinked.
  EXPECT_EQ(listed(view, Filter()), (std::vector<int>{0x20, 0x43, 0x50}));
}

TEST_F(ViewFixture, RecordsAreFoundByUuidAndByExactName) {
  view.putUserRec(rec(0x45, "lab"));
  EXPECT_EQ(view.getRec(U(0x10))->uuid, U(0x10));
  EXPECT_EQ(view.getRec(U(0x50))->uuid, U(0x50));
  EXPECT_FALSE(view.getRec(U(0x77)));
  // User records first, whatever their UUIDs; names compare byte for byte.
  EXPECT_EQ(view.findRecByName("lab")->uuid, U(0x45));
  EXPECT_EQ(view.findRecByName("below")->uuid, U(0x50));
  EXPECT_FALSE(view.findRecByName("Below"));
  // A linked record is named by its browsed record, and user records come first.
  EXPECT_EQ(view.findRecByName("shared")->uuid, U(0x10));
  EXPECT_FALSE(view.findRecByName("shared.example"));
  EXPECT_EQ(view.findRecByName("own.example")->uuid, U(0x40));
}

TEST_F(ViewFixture, AStatusThatIsNoNumberFailsTheListing) {
  teams.scopes[1].recs = {browsedRec(0x50, "below", "up")};
  teams.scopes[1].changed = true;
  view.refreshScopes();
  Filter online;
  online.onlineStatus = 2;
  ServerRecs out;
  // The status text is parsed only when a filter asks for a status, so the same record does no
  // harm in the plain listing below.
  EXPECT_THROW(view.listRecs(out, online), plat::BadNum);
  EXPECT_NO_THROW(view.listRecs(out, Filter()));
}

TEST(ServerRecView, ABrowserRegistersOnceAndLeavesWithItsDestruction) {
  // A view without a store is allowed; this test only deals with browsers.
  ServerRecView view(nullptr);
  {
    FakeBrowser b(&view);
    // The constructor has registered the browser already, so these two calls repeat it and the
    // list must still hold one.
    view.addRemBrowser(&b, true);
    view.addRemBrowser(&b, true);
    EXPECT_EQ(view.browsers().size(), 1u);
  }
  EXPECT_TRUE(view.browsers().empty());
  EXPECT_FALSE(ServerRecView::syncInBackgroundParam().value());
}

// Random sequences of user-record edits, browser changes, refreshes and
// reloads; after each step the view's links hold and its lists agree with
// a plain model built from the browsers' state at the last refresh.
class RandomViewTest : public testing::TestWithParam<int> {};

struct Model {
  // Browser state as the view last saw it: record UUID -> (scope, record).
  struct Seen {
    // Copies of the names, because the browser may drop the scope while the view still shows it
    // until the next refresh.
    std::string scope;
    std::string root;
    ServerRecPtr rec;
  };
  // This changes only when the view refreshes. Browser edits in between must stay invisible to
  // both the view and the model.
  std::map<plat::Uuid, Seen> seen;
  // These are the view's own records. The model recomputes links and order from them but does not
  // check their content separately.
  std::map<plat::Uuid, ServerRecPtr> users;
};

// A failed ASSERT returns only from this function; the random test looks for it after each step.
void checkInvariant(const ServerRecView& view, const Model& model) {
  for (const auto& [u, r] : view.userRecs()) {
    ASSERT_EQ(r->uuid, u);
    if (r->browsedUuid == plat::Uuid()) {
      EXPECT_TRUE(r->props.empty());
      continue;
    }
    // A link keeps an entry alive even when no browser has ever shown that UUID.
    ASSERT_EQ(view.browsed().count(r->browsedUuid), 1u);
    const auto& entry = view.browsed().at(r->browsedUuid);
    EXPECT_EQ(entry.userRecs.count(u), 1u);
    auto s = model.seen.find(r->browsedUuid);
    if (s == model.seen.end())
      EXPECT_TRUE(r->props.empty());
    else
      EXPECT_EQ(r->props, s->second.rec->props);
  }
  for (const auto& [u, entry] : view.browsed()) {
    // An entry without a record and without links has no reason to exist and must have been
    // removed.
    EXPECT_TRUE(entry.rec || !entry.userRecs.empty());
    for (const plat::Uuid& linked : entry.userRecs) {
      ASSERT_EQ(view.userRecs().count(linked), 1u);
      EXPECT_EQ(view.userRecs().at(linked)->browsedUuid, u);
    }
    auto s = model.seen.find(u);
    // The view holds a record exactly when the last refresh saw one. The loop at the end checks
    // the other direction, that nothing seen is missing from the view.
    EXPECT_EQ(!!entry.rec, s != model.seen.end());
    if (s != model.seen.end()) EXPECT_STREQ(entry.scopeId.c_str(), s->second.scope.c_str());
  }
  for (const auto& [u, s] : model.seen) EXPECT_EQ(view.browsed().count(u), 1u);
  EXPECT_EQ(view.userRecs().size(), model.users.size());
}

// The properties come separately because a user record is judged by those of its browsed record.
bool modelPasses(const ServerRec& r, const Filter& f,
                 const std::map<plat::String, plat::String>& propMap) {
  if (f.onlineStatus) {
    auto p = propMap.find(plat::String("OnlineStatus"));
    if (p == propMap.end() || uint32_t(plat::toInt(p->second.c_str())) != f.onlineStatus)
      return false;
  }
  // Labels take over completely: once a filter has any, group membership is not looked at. Without
  // labels it counts only for a filter by root.
  if (f.labels.empty()) return !f.byRootId || f.groupMembers.count(r.uuid);
  for (const plat::Uuid& l : r.labels)
    if (f.labels.count(l)) return true;
  return false;
}

std::vector<plat::Uuid> modelList(const Model& m, const Filter& f) {
  std::vector<plat::Uuid> out;
  const std::map<plat::String, plat::String> none;
  // User records come before browsed ones, each group in UUID order. The view must list them in
  // this same order.
  for (const auto& [u, r] : m.users) {
    // Stays null for a record without a link and also for one whose computer the last refresh did
    // not see. The second kind is still listed when no scope is asked for.
    const Model::Seen* b = nullptr;
    if (r->browsedUuid != plat::Uuid()) {
      auto s = m.seen.find(r->browsedUuid);
      if (s != m.seen.end()) b = &s->second;
    }
    const auto& props = b ? b->rec->props : none;
    if (r->browsedUuid == plat::Uuid()) {
      if (f.scopeId.isNull() && modelPasses(*r, f, props)) out.push_back(u);
      continue;
    }
    if (f.scopeId.isNull()) {
      if (modelPasses(*r, f, props)) out.push_back(u);
      continue;
    }
    // User records are matched by scope even when the filter goes by root; only browsed records
    // use the root.
    if (!b || b->scope != f.scopeId.c_str()) continue;
    plat::Uuid chosen = u;
    bool ownUuid = false;
    for (const auto& [v, o] : m.users)
      if (o->browsedUuid == r->browsedUuid && v == r->browsedUuid) ownUuid = true;
    if (ownUuid) {
      chosen = r->browsedUuid;
    } else {
      // With 0x12 and 0x15 both linked to 0x31, the pass for 0x15 ends with 0x12 chosen and adds
      // nothing, so the computer is listed once.
      for (const auto& [v, o] : m.users)
        if (o->browsedUuid == r->browsedUuid && v < chosen) chosen = v;
    }
    // The choice comes before the filter. If the chosen record fails it, no other record of that
    // computer steps in.
    if (chosen == u && modelPasses(*r, f, props)) out.push_back(u);
  }
  if (f.userRecsOnly) return out;
  for (const auto& [u, s] : m.seen) {
    bool linked = false;
    // Any link hides the browsed record, even when the user record itself did not pass the filter.
    for (const auto& [v, o] : m.users)
      if (o->browsedUuid == u) linked = true;
    if (linked) continue;
    if (!f.scopeId.isNull() && (f.byRootId ? s.root : s.scope) != f.scopeId.c_str()) continue;
    if (modelPasses(*s.rec, f, s.rec->props)) out.push_back(u);
  }
  return out;
}

TEST_P(RandomViewTest, LinksAndListsFollowAPlainModel) {
  // The seed is the test parameter, so a failing run can be repeated by its number.
  std::mt19937 rng(GetParam());
  // n must not be zero because of the division, so the steps below check for empty lists first.
  auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  MemStore store;
  ServerRecView view(&store);
  FakeBrowser browser(&view);
  const char* const scopeIds[] = {"a", "b", "c"};
  const char* const roots[] = {"", "a", "a"};
  Model model;
  std::vector<Filter> filters(1);
  for (const char* s : scopeIds) {
    filters.push_back(scoped(s));
    filters.push_back(scoped(s, true));
    // This goes to the filter by root pushed just before. It mixes two browsed UUIDs with that of
    // a user record.
    filters.back().groupMembers = {U(0x31), U(0x35), U(0x12)};
  }
  filters.emplace_back();
  filters.back().onlineStatus = 2;
  filters.emplace_back();
  filters.back().labels = {U(0xe1)};
  filters.push_back(scoped("a"));
  filters.back().userRecsOnly = true;

  // A UUID is in one scope at most, since a record is taken out of its old scope before it is
  // added to another.
  auto browserHas = [&browser](const plat::Uuid& u) -> FakeBrowser::S* {
    for (FakeBrowser::S& s : browser.scopes)
      for (const ServerRecPtr& r : s.recs)
        if (r->uuid == u) return &s;
    return nullptr;
  };
  for (int step = 0; step < 400; step++) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Edits and refreshes have two of the nine numbers each, so they come up twice as often as the
    // other steps.
    switch (pick(9)) {
      case 0:
      case 1: {  // a user record, new or replacing one
        // Only eight user and eight browsed UUIDs are in play, so replaced records, shared links
        // and links to unseen computers turn up often.
        ServerRecPtr r = rec(0x10 + pick(8), pick(3) ? "host" : "other");
        if (pick(3)) r->browsedUuid = U(0x30 + pick(8));
        if (pick(2)) r->labels.insert(U(0xe0 + pick(3)));
        if (pick(2)) {
          // Sometimes the user record shares its browsed record's UUID.
          r->uuid = r->browsedUuid == plat::Uuid() ? r->uuid : r->browsedUuid;
        }
        view.addUserRec(*r);
        // Taken from the view after the add, because the view holds its own copy and not the
        // record built here.
        model.users[r->uuid] = view.userRecs().at(r->uuid);
        break;
      }
      case 2: {  // a user record goes
        if (model.users.empty()) break;
        auto it = model.users.begin();
        std::advance(it, pick(int(model.users.size())));
        // Copied first, because the erase below destroys the map key it came from.
        plat::Uuid u = it->first;
        view.removeUserRec(u);
        model.users.erase(u);
        break;
      }
      case 3: {  // a browsed record appears, moves, changes or goes
        plat::Uuid u = U(0x30 + pick(8));
        FakeBrowser::S* from = browserHas(u);
        if (from) {
          auto& recs = from->recs;
          recs.erase(std::remove_if(recs.begin(), recs.end(),
                                    [&u](const ServerRecPtr& r) { return r->uuid == u; }),
                     recs.end());
          // The old scope is marked as well as the new one, otherwise a moved record would remain
          // in both as far as the view knows.
          from->changed = true;
        }
        // One time in four the record is not added again and so disappears. With no scopes there
        // is nowhere to put it.
        if (pick(4) && !browser.scopes.empty()) {
          FakeBrowser::S& to = browser.scopes[size_t(pick(int(browser.scopes.size())))];
          static const char* const status[] = {"1", "2"};
          to.recs.push_back(browsedRec(u.bytes[0], "browsed", status[pick(2)]));
          to.changed = true;
        }
        break;
      }
      case 4: {  // a scope appears or goes
        int i = pick(3);
        auto found = std::find_if(
            browser.scopes.begin(), browser.scopes.end(),
            [&](const FakeBrowser::S& s) { return s.scope.id == plat::String(scopeIds[i]); });
        // The model is left alone here: until the next refresh the view still shows the records of
        // a removed scope.
        if (found != browser.scopes.end())
          browser.scopes.erase(found);
        else
          browser.add(scopeIds[i], pick(3), roots[i]);
        break;
      }
      case 5:
      case 6: {  // the view catches up
        view.refreshScopes();
        // Rebuilt from all lists, while the view rereads only the changed ones. Both have to come
        // to the same result.
        model.seen.clear();
        for (const FakeBrowser::S& s : browser.scopes)
          for (const ServerRecPtr& r : s.recs)
            model.seen[r->uuid] = {s.scope.id.c_str(), s.scope.rootId.c_str(), r};
        break;
      }
      case 7:  // the records come from the store again
        view.reloadUserRecs();
        model.users.clear();
        // The store hands back new objects, so the model has to take them over or it would go on
        // using the old ones.
        for (const auto& [u, r] : view.userRecs()) model.users[u] = r;
        break;
      case 8:
        view.dropAllThumbnails();
        // Dropping pictures can replace records by copies, so the pointers are taken again.
        for (const auto& [u, r] : view.userRecs()) model.users[u] = r;
        break;
    }
    checkInvariant(view, model);
    for (size_t f = 0; f < filters.size(); f++) {
      ServerRecs out;
      view.listRecs(out, filters[f]);
      std::vector<plat::Uuid> got;
      for (const ServerRecPtr& r : out) got.push_back(r->uuid);
      // The whole vectors are compared, so a wrong order fails just like a missing or doubled
      // record.
      ASSERT_EQ(got, modelList(model, filters[f])) << "filter " << f;
    }
    // Stops at the first broken step, whose number the trace gives, before later steps pile more
    // failures on it.
    if (HasFatalFailure()) return;
  }
}

// The end of the range is not included, so the seeds are 1 to 20, which makes 8000 steps in all.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomViewTest, testing::Range(1, 21));

}  // namespace
