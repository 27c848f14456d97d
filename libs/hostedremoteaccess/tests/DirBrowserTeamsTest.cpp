/*
 * Checks the team states behind the directory browser directly, with no cloud double, clock or
 * store. Small builders make team infos, trees, entry pages and groups, whose entries and members
 * are told apart by the last byte of their ids. The tests append such teams to a DirBrowserTeams
 * and read back scopes, role queries, look-ups, records and cache maps. Much of what is checked is
 * state that one call leaves for the next, such as change marks, names looked up and entry
 * indexes, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/DirBrowserTeams.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"

namespace {

using namespace hostedremoteaccess;

// Leaves the fields it does not name at their defaults. A null id or rootId is passed on as null;
// FindingTeams relies on that for a team without an id.
TeamInfo info(const char* id, const char* name, bool active, TextSet roles = {},
              TextSet restrictions = {}, const char* rootId = nullptr) {
  TeamInfo t;
  t.id = plat::String(id);
  t.name = plat::String(name);
  t.active = active ? 1 : 0;
  t.roles = std::move(roles);
  t.restrictions = std::move(restrictions);
  t.rootId = plat::String(rootId);
  return t;
}

// The one id serves for both constructor arguments, since the tests tell nodes apart by id alone.
TeamNode node(const char* id, std::vector<TeamNode> children = {}) {
  TeamNode n(id, id);
  n.children = std::move(children);
  return n;
}

// Two calls with the same n give the same entry id in two different objects, which the equality
// and index tests rely on. The teamId is "a" whichever team the entry is later added to.
ServerEntryPtr entry(const char* name, uint8_t n) {
  ServerEntryPtr e(new ServerEntry);
  e->name = plat::String(name);
  e->host = plat::String((std::string("s-") + name).c_str());
  e->teamId = plat::String("a");
  e->entryId.bytes[15] = n;
  return e;
}

// Fills in nothing but the entries. The range of names a page covers is not set here; it appears
// once the page goes through addEntries, as the search and cache tests show.
EntrySlice page(std::initializer_list<std::pair<const char*, uint8_t>> names) {
  EntrySlice s;
  for (const auto& [name, n] : names) s.entries.push_back(entry(name, n));
  return s;
}

// Member m has the id that entry(name, m) gives, so a group can refer to entries of a page.
// Members form a set: their order does not matter.
TeamGroup group(const char* id, std::initializer_list<uint8_t> members) {
  TeamGroup g;
  g.id = plat::String(id);
  g.name = plat::String(id);
  for (uint8_t m : members) {
    plat::Uuid u;
    u.bytes[15] = m;
    g.members.insert(u);
  }
  return g;
}

// "id order rights root=R children=A,B groups=G,H restricted=X".
std::string describe(const ab::Scope& s) {
  // Flattens a scope into one line, so that a failing case prints the whole scope and a table row
  // can hold the expected one. The browser, icon and flags are left out, because they are the same
  // for every scope and are checked in the loop.
  std::string out = std::string(s.id.c_str()) + " " + std::to_string(s.order) + " " +
                    std::to_string(s.rights) + " root=" + s.rootId.c_str() + " children=";
  for (size_t i = 0; i < s.children.size(); i++)
    out += (i ? "," : "") + std::string(s.children[i].c_str());
  out += " groups=";
  for (size_t i = 0; i < s.groups.size(); i++)
    out += (i ? "," : "") + std::string(s.groups[i].id.c_str());
  out += " restricted=";
  for (const plat::String& r : s.restrictions) out += r.c_str();
  return out;
}

// The input of one table row. The tree and groups are kept apart from the info because append
// takes just the info, and the other two are set on the state it returns.
struct Team {
  TeamInfo info;
  TeamNode tree;
  std::vector<TeamGroup> groups;
};

TEST(DirBrowserTeamsTest, TeamsBecomeScopes) {
  // A made-up address that must never be dereferenced: the scopes only have to carry the pointer
  // through, and the test compares it.
  ab::ServerRecBrowser* browser = reinterpret_cast<ab::ServerRecBrowser*>(0x10);
  // Orders number the scopes made, not the teams: with p inactive and without a tree, q gets 1 and
  // r gets 2. An inactive team still gets a scope when a listed active team lies below it, as z
  // does below root. Its children are the direct nodes of the tree even if no such team is listed,
  // hence team:x but not the deeper team:y. A team naming a listed root takes its children from
  // that root's tree, so c finds leaf in r's.
  struct Case {
    const char* what;
    std::vector<Team> teams;
    std::vector<std::string> scopes;
    bool showGroups = true;
  } cases[] = {
      {"an active team rooted in itself, with its own tree and groups",
       {{info("a", "A", true, {"ADMIN", "OWNER"}, {}, "a"),
         node("a", {node("b"), node("c")}),
         {group("g1", {1}), group("g2", {})}}},
       {"team:a 1 2 root=team:a children=team:b,team:c groups=g1,g2 restricted="}},
      {"groups hidden",
       {{info("a", "A", true, {"MANAGER"}), {}, {group("g1", {1})}}},
       {"team:a 1 1 root= children= groups= restricted="},
       false},
      {"an inactive team with no tree leaves no gap in the orders",
       {{info("p", "P", false, {"ADMIN"}), {}, {}},
        {info("q", "Q", true, {"TECHNICIAN"}), {}, {}},
        {info("r", "R", true), {}, {}}},
       {"team:q 1 0 root= children= groups= restricted=",
        "team:r 2 0 root= children= groups= restricted="}},
      {"an inactive team with an active one below it; unlisted nodes are passed over",
       {{info("root", "Root", false), node("root", {node("x", {node("y")}), node("z")}), {}},
        {info("z", "Z", true), {}, {}}},
       {"team:root 1 0 root= children=team:x,team:z groups= restricted=",
        "team:z 2 0 root= children= groups= restricted="}},
      {"an inactive team whose tree below holds only inactive teams",
       {{info("root", "Root", false), node("root", {node("x")}), {}},
        {info("x", "X", false), {}, {}}},
       {}},
      {"the tree of the root team another team names",
       {{info("r", "R", false), node("r", {node("c", {node("leaf")})}), {}},
        {info("c", "C", false, {}, {}, "r"), {}, {}},
        {info("leaf", "Leaf", true, {}, {}, "r"), {}, {}}},
       {"team:r 1 0 root= children=team:c groups= restricted=",
        "team:c 2 0 root=team:r children=team:leaf groups= restricted=",
        "team:leaf 3 0 root=team:r children= groups= restricted="}},
      {"a root id naming no listed team: the team's own tree",
       {{info("n", "N", true, {}, {}, "missing"), node("n", {node("k")}), {}}},
       {"team:n 1 0 root=team:missing children=team:k groups= restricted="}},
      {"restricted teams keep their scope and reasons",
       {{info("s", "S", true, {"ADMIN"}, {"2FARequired"}), {}, {group("g", {})}}},
       {"team:s 1 2 root= children= groups=g restricted=2FARequired"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::BoolParameter& show = showTeamGroupsParam();
    // The parameter outlives the case, so the unset at the end of the loop body must be reached.
    // The checks between are EXPECTs for that reason too: a failing ASSERT would return early and
    // leave the setting to later tests.
    show.setParam(c.showGroups ? "1" : "0", plat::kPriorityPreference);
    DirBrowserTeams teams;
    for (const Team& t : c.teams) {
      // The reference is to the state held by the collection, so setting the tree and groups here
      // changes what getScopes sees.
      DirBrowserTeam& state = teams.append(t.info);
      state.tree = t.tree;
      state.groups = t.groups;
    }
    ab::Scopes scopes;
    teams.getScopes(scopes, browser);
    std::vector<std::string> got;
    for (const ab::Scope& s : scopes) {
      got.push_back(describe(s));
      EXPECT_EQ(s.browser, browser);
      EXPECT_STREQ(s.icon.c_str(), "team");
      EXPECT_EQ(s.flags, 1);
    }
    // Comparing whole vectors also checks the order of the scopes and that no extra one was made.
    EXPECT_EQ(got, c.scopes);
    show.unset(plat::kPriorityPreference);
  }
}

TEST(DirBrowserTeamsTest, ATeamWithoutAScopeIsLoggedOncePerCall) {
  DirBrowserTeams teams;
  teams.append(info("p", "Lapsed", false));
  plat::test::LogCapture log("DirBrowserTeams");
  ab::Scopes scopes;
  teams.getScopes(scopes, nullptr);
  // The whole list of captured lines is compared, so a second line for the same team would fail.
  // The text names the team by its name, not its id.
  EXPECT_EQ(log.textsFrom("DirBrowserTeams"),
            std::vector<std::string>{
                "Not getting a scope for team 'Lapsed' because it is not keepway active"});
}

// ADMIN decides over MANAGER, and any other role, or none, ranks 0. Matching is case-sensitive, so
// "admin" gives 0. The same numbers show up as the scopes' rights: {"ADMIN", "OWNER"} gives 2 in
// TeamsBecomeScopes.
TEST(DirBrowserTeamsTest, TeamRoleRank) {
  struct Case {
    TextSet roles;
    int32_t rank;
  } cases[] = {{{"ADMIN"}, 2},   {{"ADMIN", "MANAGER"}, 2},
               {{"MANAGER"}, 1}, {{"OWNER", "MANAGER"}, 1},
               {{"OWNER"}, 0},   {{"admin"}, 0},
               {{}, 0}};
  for (const Case& c : cases) EXPECT_EQ(ab::teamRoleRank(c.roles), c.rank);
}

// Roles mean different things to different queries: OWNER makes a team an admin team here although
// teamRoleRank gives it 0, and MANAGER, OWNER and TEAM_AUDIT each make an audit team.
TEST(DirBrowserTeamsTest, RoleQueries) {
  DirBrowserTeams empty;
  uint8_t twoFactor = 0;
  EXPECT_TRUE(empty.adminTeams().empty());
  EXPECT_TRUE(empty.auditTeams().empty());
  EXPECT_FALSE(empty.hasAdminTeam());
  EXPECT_FALSE(empty.hasAuditTeam());
  EXPECT_TRUE(empty.technicianTeamIds().empty());
  EXPECT_FALSE(empty.anyTeamRestricted(twoFactor));

  DirBrowserTeams teams;
  teams.append(info("m", "M", true, {"MANAGER"}));
  teams.append(info("o", "O", true, {"OWNER", "TECHNICIAN"}));
  teams.append(info("t", "T", true, {"TECHNICIAN"}, {"Unknown"}));
  teams.append(info("u", "U", true, {"TEAM_AUDIT", "TECHNICIAN"}));
  teams.append(info("f", "F", true, {}, {"2FARequired"}));
  // Joins the ids in the order returned, so "mou" also checks that teams come back in the order
  // they were appended.
  auto ids = [](const std::vector<const TeamInfo*>& v) {
    std::string out;
    for (const TeamInfo* t : v) out += t->id.c_str();
    return out;
  };
  EXPECT_EQ(ids(teams.adminTeams()), "o");
  EXPECT_EQ(ids(teams.auditTeams()), "mou");
  EXPECT_TRUE(teams.hasAdminTeam());
  EXPECT_TRUE(teams.hasAuditTeam());
  // Team t has the TECHNICIAN role too, but its restriction keeps it out.
  EXPECT_EQ(teams.technicianTeamIds(), (std::set<std::string>{"o", "u"}));
  // The first restricted team answers: "Unknown" leaves the byte alone.
  EXPECT_TRUE(teams.anyTeamRestricted(twoFactor));
  EXPECT_EQ(twoFactor, 0);
  DirBrowserTeams second;
  // Within one team all reasons count: "2FARequired" sets the byte even with "Unknown" beside it.
  second.append(info("f", "F", true, {}, {"2FARequired", "Unknown"}));
  EXPECT_TRUE(second.anyTeamRestricted(twoFactor));
  EXPECT_EQ(twoFactor, 1);
}

// The references taken here are used after further appends, so the collection must not move its
// teams when it grows.
TEST(DirBrowserTeamsTest, FindingTeams) {
  DirBrowserTeams teams;
  DirBrowserTeam& anon = teams.append(info(nullptr, "Anon", false));
  DirBrowserTeam& a = teams.append(info("a", "A", true));
  DirBrowserTeam& b = teams.append(info("b", "B", true, {}, {"2FARequired"}));
  DirBrowserTeam& c = teams.append(info("c", "C", true));
  // A null id is a valid key that matches the team without an id; it does not mean "no team".
  EXPECT_EQ(teams.findTeam(nullptr), &anon);
  EXPECT_EQ(teams.findTeam("b"), &b);
  EXPECT_EQ(teams.findTeam("x"), nullptr);
  EXPECT_EQ(teams.findTeamByScopeId("team:c"), &c);
  // A scope id needs its "team:" prefix; a bare team id finds nothing even though team c exists.
  EXPECT_EQ(teams.findTeamByScopeId("c"), nullptr);
  EXPECT_EQ(teams.findTeamByScopeId("team:x"), nullptr);
  EXPECT_EQ(teams.firstPendingTeam(), &a) << "a restricted or inactive team is not listed";
  a.needsFetch = false;
  // Appended teams start out needing a fetch. With a done, b is passed over because it is
  // restricted, which leaves c.
  EXPECT_EQ(teams.firstPendingTeam(), &c);

  // Listed entries of any team before looked-up ones of an earlier team.
  a.addFoundEntries(page({{"Shared", 7}}));
  c.addEntries(page({{"Shared", 7}}));
  plat::Uuid seven;
  seven.bytes[15] = 7;
  EXPECT_EQ(teams.findTeamOfEntry(seven), &c);
  plat::Uuid eight;
  eight.bytes[15] = 8;
  a.addFoundEntries(page({{"Other", 8}}));
  EXPECT_EQ(teams.findTeamOfEntry(eight), &a);
  // Reuses the variable for id 9, which no team holds.
  seven.bytes[15] = 9;
  EXPECT_EQ(teams.findTeamOfEntry(seven), nullptr);

  teams.setFilterCounts(3);
  EXPECT_EQ(c.filterCount, 3);
  // The count reaches inactive teams as well as active ones.
  EXPECT_EQ(anon.filterCount, 3);
}

// A listing covers the whole span between its first and last names. With Alpha and Delta listed,
// Bravo would have been seen if it existed, so a need not be asked, while Zulu lies beyond the
// span.
TEST(DirBrowserTeamsTest, TheTeamToSearchIsTheFirstNotCoveringTheName) {
  DirBrowserTeams teams;
  DirBrowserTeam& a = teams.append(info("a", "A", true));
  DirBrowserTeam& b = teams.append(info("b", "B", true));
  a.addEntries(page({{"Alpha", 1}, {"Delta", 2}}));
  EXPECT_EQ(teams.teamToSearch("Bravo"), &b) << "a covers Bravo";
  EXPECT_EQ(teams.teamToSearch("Zulu"), &a);
  a.namesLookedUp.insert("Zulu");
  EXPECT_EQ(teams.teamToSearch("Zulu"), &b) << "a looked Zulu up in vain";
  // A complete listing covers every name, so b has nothing left to look up.
  b.entries.complete = 1;
  EXPECT_EQ(teams.teamToSearch("Zulu"), nullptr);
  teams.clearLookups();
  // Clearing forgets a's vain look-up but not that b's listing is complete, so a is the one team
  // to ask again.
  EXPECT_EQ(teams.teamToSearch("Zulu"), &a);
}

// The records a team hands the address book.
TEST(DirBrowserTeamsTest, RecordsAreHandedOutOnceUntilSomethingChanges) {
  DirBrowserTeam t(info("a", "A", true));
  t.addEntries(page({{"Alpha", 1}, {"Bravo", 2}}));
  vwr::ServerRecs recs;
  EXPECT_TRUE(t.getRecords(recs, true)) << "a new team has changed";
  EXPECT_TRUE(recs.empty()) << "found only: nothing was found";
  EXPECT_FALSE(t.getRecords(recs, true)) << "twice in a row";
  // The found-only call has used up the news for the full call as well, although it handed out
  // none of the listed entries. A caller wanting both must therefore ask for the full set first.
  EXPECT_FALSE(t.getRecords(recs, false));
  // A look-up finds one listed entry again and a new one: each once.
  t.addFoundEntries(page({{"Bravo", 2}, {"Charlie", 3}}));
  recs.clear();
  EXPECT_TRUE(t.getRecords(recs, false));
  std::vector<std::string> names;
  for (const vwr::ServerRecPtr& r : recs) names.push_back(r->name().c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  recs.clear();
  // The full call before this one did not use up the news of the search results, unlike the other
  // way round.
  EXPECT_TRUE(t.getRecords(recs, true)) << "the search results are still new";
  // Bravo and Charlie: a found-only call includes Bravo even though the listing holds it too.
  EXPECT_EQ(recs.size(), 2u);
  EXPECT_FALSE(t.getRecords(recs, false));
}

TEST(DirBrowserTeamsTest, EqualityComparesWhatTheAddressBookShows) {
  // Each case changes one thing in a copy of this team. The root id and the search results may
  // differ without making the teams unequal; a differing tag counts.
  DirBrowserTeam base(info("a", "A", true, {"ADMIN"}, {}, "root-1"));
  base.groups = {group("g", {1, 2})};
  base.tag = plat::String("\"v1\"");
  base.addEntries(page({{"Alpha", 1}}));
  struct Case {
    const char* what;
    std::function<void(DirBrowserTeam&)> change;
    bool equal;
  } cases[] = {
      {"a copy", [](DirBrowserTeam&) {}, true},
      {"another root id", [](DirBrowserTeam& t) { t.team.rootId = plat::String("root-2"); }, true},
      {"another tag", [](DirBrowserTeam& t) { t.tag = plat::String("\"v2\""); }, false},
      {"no tag", [](DirBrowserTeam& t) { t.tag.reset(); }, false},
      {"another name", [](DirBrowserTeam& t) { t.team.name = plat::String("B"); }, false},
      {"a null id", [](DirBrowserTeam& t) { t.team.id.reset(); }, false},
      {"another role", [](DirBrowserTeam& t) { t.team.roles.insert("OWNER"); }, false},
      {"a restriction", [](DirBrowserTeam& t) { t.team.restrictions.insert("Unknown"); }, false},
      {"a feature", [](DirBrowserTeam& t) { t.team.features.insert("X"); }, false},
      {"inactive", [](DirBrowserTeam& t) { t.team.active = 0; }, false},
      {"a group member less", [](DirBrowserTeam& t) { t.groups = {group("g", {1})}; }, false},
      {"another group member",
       [](DirBrowserTeam& t) {
         // The same number of members as in the base, so comparing sizes would not be enough.
         t.groups = {group("g", {1, 3})};
       },
       false},
      {"a group more", [](DirBrowserTeam& t) { t.groups.push_back(group("h", {})); }, false},
      {"equal entries that are other objects",
       [](DirBrowserTeam& t) {
         // Same name and same id, yet unequal: entries are compared as objects, not by content. An
         // entry read anew therefore counts as a change.
         t.entries = EntrySlice();
         t.addEntries(page({{"Alpha", 1}}));
       },
       false},
      {"an entry more",
       [](DirBrowserTeam& t) {
         t.addEntries(page({{"Bravo", 2}}));
       },
       false},
      {"search results differ",
       [](DirBrowserTeam& t) {
         t.addFoundEntries(page({{"C", 3}}));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirBrowserTeam other(base.team);
    other.groups = base.groups;
    other.tag = base.tag;
    // Shares the entry objects instead of making new ones; otherwise even the unchanged copy would
    // compare unequal.
    other.takeEntriesFrom(base);
    c.change(other);
    EXPECT_EQ(base.equals(other), c.equal);
    // Equality has to hold in both directions, so that it does not matter which of the two states
    // is the newer.
    EXPECT_EQ(other.equals(base), c.equal);
  }
}

// The index maps an entry id to its position in the slice, or -1. Id 5 is at positions 0 and 2, so
// find gives 2 and the size is 2 rather than 3.
TEST(DirBrowserTeamsTest, TheEntryIndexHoldsTheLatestPlaceOfEachId) {
  EntrySlice slice = page({{"A", 5}, {"B", 1}, {"C", 5}});
  EntryIndex index;
  index.update(slice);
  plat::Uuid id;
  auto at = [&](uint8_t n) {
    id.bytes[15] = n;
    return index.find(id);
  };
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(at(5), 2);
  EXPECT_EQ(at(1), 1);
  EXPECT_EQ(at(2), -1);
  EntrySlice more = page({{"D", 2}, {"E", 1}, {"F", 0}});
  // The slice grows at its end to six entries: D is at 3, E at 4 and F at 5. E repeats id 1, so
  // there are four distinct ids, and F shows that the all-zero id is indexed like any other.
  slice.entries.insert(slice.entries.end(), more.entries.begin(), more.entries.end());
  index.update(slice);
  EXPECT_EQ(index.size(), 4u);
  EXPECT_EQ(at(1), 4) << "a later page's entry takes the place";
  EXPECT_EQ(at(2), 3);
  EXPECT_EQ(at(0), 5);
  EXPECT_EQ(at(5), 2);
  // The slice is now shorter than what was indexed, one entry instead of six, so the old positions
  // would point past its end if they were kept.
  slice = page({{"G", 9}});
  index.update(slice);
  EXPECT_EQ(index.size(), 1u) << "a replaced slice is indexed anew";
  EXPECT_EQ(at(9), 0);
  EXPECT_EQ(at(5), -1);
}

TEST(DirBrowserTeamsTest, TakingEntriesKeepsTheirBookkeeping) {
  DirBrowserTeam from(info("a", "A", true));
  from.addEntries(page({{"Alpha", 1}, {"Bravo", 2}}));
  from.entries.complete = 1;
  from.addFoundEntries(page({{"Zulu", 3}}));
  // Deliberately not the number of found entries, which is 1, so the check below shows that the
  // count is carried over and not worked out again.
  from.foundCount = 4;
  from.namesLookedUp.insert("Nobody");
  DirBrowserTeam to(info("a", "A", true));
  to.takeEntriesFrom(from);
  EXPECT_TRUE(to.equals(from));
  EXPECT_EQ(to.entries.ranges.size(), 1u);
  // Yankee sorts after Bravo, the last listed name, so the range alone would not cover it.
  EXPECT_TRUE(to.entries.covers("Yankee")) << "the listing was complete";
  EXPECT_EQ(to.foundCount, 4u);
  EXPECT_EQ(to.found.entries.size(), 1u);
  EXPECT_EQ(to.foundIds.size(), 1u);
  EXPECT_EQ(to.entryIds.size(), 2u);
  // Names looked up are not taken over, so the new state will look them up again.
  EXPECT_TRUE(to.namesLookedUp.empty());
}

TEST(DirBrowserTeamsTest, ChildScopesOfATeamTheTreeDoesNotHold) {
  DirBrowserTeam t(info("a", "A", true));
  // The tree passed in has no node for team a, so there are no children; the children of an
  // unrelated node such as "other" must not be used in their place.
  ab::Scope s = t.makeScope(1, nullptr, node("other", {node("b")}));
  EXPECT_TRUE(s.children.empty());
  // The team's node is searched for below the top as well, and just its own children count: its
  // sibling x is left out.
  s = t.makeScope(1, nullptr, node("root", {node("x"), node("a", {node("b"), node("c")})}));
  ASSERT_EQ(s.children.size(), 2u);
  EXPECT_STREQ(s.children[0].c_str(), "team:b");
  EXPECT_STREQ(s.children[1].c_str(), "team:c");
}

// The cache: written and read back equal, except for the entry objects.
TEST(DirBrowserTeamsTest, TeamStatesGoThroughTheCache) {
  DirBrowserTeams teams;
  DirBrowserTeam& a = teams.append(info("a", "A", true, {"ADMIN"}));
  a.tag = plat::String("\"v1\"");
  a.groups = {group("g", {1})};
  a.addEntries(page({{"Alpha", 1}}));
  // A second page, in number-aware order: by plain characters "Mac (10)" would come before "Mac
  // (2)". The entries must come back from the cache in this order.
  a.addEntries(page({{"Mac (2)", 2}, {"Mac (10)", 3}}));
  a.addFoundEntries(page({{"Found only", 4}}));
  DirBrowserTeam& lapsed = teams.append(info("l", "Lapsed", false));
  lapsed.groups = {group("g", {1})};
  hosted::BedMap cache;
  teams.saveListings(cache);

  DirBrowserTeams back;
  back.loadListings(cache);
  ASSERT_EQ(back.size(), 2u);
  const DirBrowserTeam& a2 = **back.begin();
  EXPECT_STREQ(a2.tag.c_str(), "\"v1\"");
  EXPECT_EQ(a2.team.roles, TextSet{"ADMIN"});
  ASSERT_EQ(a2.groups.size(), 1u);
  EXPECT_EQ(a2.groups[0].members, a.groups[0].members);
  ASSERT_EQ(a2.entries.entries.size(), 3u);
  EXPECT_STREQ(a2.entries.entries[2]->name.c_str(), "Mac (10)");
  EXPECT_EQ(a2.entryIds.size(), 3u);
  EXPECT_EQ(a2.entries.ranges.size(), 1u) << "the cached slice is one range again";
  EXPECT_TRUE(a2.found.entries.empty()) << "search results are not cached";
  EXPECT_TRUE(a2.changed && a2.foundChanged);
  // A loaded team is marked changed, so its records are handed out, but it is not pending by
  // itself.
  EXPECT_FALSE(a2.needsFetch);
  const DirBrowserTeam& l2 = **std::next(back.begin());
  EXPECT_TRUE(l2.groups.empty()) << "an inactive team keeps no groups in the cache";
  EXPECT_FALSE(l2.team.keepwayActive());
  // Equal but for the entry objects, which the cache makes anew.
  DirBrowserTeam again(a2.team);
  again.tag = a2.tag;
  again.groups = a2.groups;
  again.takeEntriesFrom(a2);
  EXPECT_TRUE(again.equals(a2));
  EXPECT_FALSE(a2.equals(a));

  // Written again, the same bytes.
  hosted::BedMap cache2;
  back.saveListings(cache2);
  // Also shows that nothing is lost on the second pass: what the first save leaves out, the search
  // results and the inactive team's groups, was already absent from the first map.
  EXPECT_STREQ(cache2.text().c_str(), cache.text().c_str());
}

TEST(DirBrowserTeamsTest, AMalformedSecondTeamKeepsTheFirst) {
  DirBrowserTeams teams;
  teams.append(info("a", "A", true)).addEntries(page({{"Alpha", 1}}));
  teams.append(info("b", "B", true)).addEntries(page({{"Bravo", 2}}));
  hosted::BedMap cache;
  teams.saveListings(cache);
  // The map is reached through const accessors but belongs to the local, non-const cache, so the
  // change is made in place and loadListings sees it.
  hosted::BedMap& second =
      const_cast<hosted::BedMap&>(cache.get("listings").asSeq().at(1)->asMap());
  // A number where the loader expects text makes the second team unreadable while the first stays
  // intact.
  second.setInt("teamName", 7);
  DirBrowserTeams back;
  EXPECT_THROW(back.loadListings(cache), hosted::BedException);
  // The exception does not undo the teams already loaded, so a caller that catches it can go on
  // with those before the broken one.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_STREQ((*back.begin())->team.id.c_str(), "a");

  DirBrowserTeams none;
  hosted::BedMap noListings;
  // A map without the "listings" key is an error, not an empty directory, and it leaves the
  // collection empty.
  EXPECT_THROW(none.loadListings(noListings), hosted::BedException);
  EXPECT_TRUE(none.empty());
}

}  // namespace
