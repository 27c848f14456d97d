#include "hostedremoteaccess/DirBrowserTeam.h"

#include <utility>

#include "hosted/Bed.h"
#include "hostedremoteaccess/ServerRecFromServer.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"

namespace hostedremoteaccess {

namespace {

plat::BoolParameter showTeamGroups("ShowTeamGroups",
                                   plat::LocDesc("hostedremoteaccess_param_showteamgroups"), true);

void index(DirBrowserTeam::EntryIndex& ids, EntrySlice& into, const EntrySlice& page) {
  into.entries.reserve(into.entries.size() + page.entries.size());
  for (const ServerEntryPtr& e : page.entries) {
    ids[e->entryId] = e;
    into.entries.push_back(e);
  }
}

plat::String scopeId(const char* teamId) { return plat::strFormat("team:%s", teamId); }

bool sameText(const plat::String& a, const plat::String& b) {
  return a.isNull() == b.isNull() && (a.isNull() || a == b);
}

bool sameGroup(const TeamGroup& a, const TeamGroup& b) {
  return sameText(a.id, b.id) && sameText(a.name, b.name) && a.members == b.members;
}

}  // namespace

plat::BoolParameter& showTeamGroupsParam() { return showTeamGroups; }

DirBrowserTeam::DirBrowserTeam(const TeamInfo& info)
    : team(info), needsFetch(info.keepwayActive() && info.restrictions.empty()) {}

void DirBrowserTeam::addEntries(const EntrySlice& page) {
  PLAT_ASSERT(team.keepwayActive());
  index(entryIds, entries, page);
  entries.addRange();
}

void DirBrowserTeam::addFoundEntries(const EntrySlice& page) {
  // A looked-up page brings its own range, so the name it answered counts
  // as covered and is not looked up again.
  const uint32_t base = static_cast<uint32_t>(found.entries.size());
  for (SliceRange r : page.ranges) {
    r.firstIndex += base;
    r.lastIndex += base;
    found.ranges.push_back(std::move(r));
  }
  index(foundIds, found, page);
  changed = true;
  foundChanged = true;
}

void DirBrowserTeam::clearLookups() {
  found = EntrySlice();
  foundIds.clear();
  namesLookedUp.clear();
}

bool DirBrowserTeam::getRecords(vwr::ServerRecs& records, bool foundOnly) {
  if (!changed && !foundChanged) return false;
  plat::UuidSet added;
  auto add = [&](const std::vector<ServerEntryPtr>& list) {
    for (const ServerEntryPtr& e : list)
      if (added.insert(e->entryId).second) records.push_back(getServerRecFromServer(*e, team));
  };
  if (!foundOnly) {
    records.reserve(records.size() + entries.entries.size() + found.entries.size());
    add(entries.entries);
  }
  add(found.entries);
  changed = false;
  if (foundOnly) foundChanged = false;
  return true;
}

void DirBrowserTeam::takeEntriesFrom(const DirBrowserTeam& other) {
  entries = other.entries;
  entryIds = other.entryIds;
  found = other.found;
  foundIds = other.foundIds;
  foundCount = other.foundCount;
}

bool DirBrowserTeam::equals(const DirBrowserTeam& other) const {
  const TeamInfo& a = team;
  const TeamInfo& b = other.team;
  if (!sameText(a.id, b.id) || !sameText(a.name, b.name) || a.features != b.features ||
      a.active != b.active || a.roles != b.roles || a.restrictions != b.restrictions)
    return false;
  if (groups.size() != other.groups.size()) return false;
  for (size_t i = 0; i < groups.size(); i++)
    if (!sameGroup(groups[i], other.groups[i])) return false;
  const std::vector<ServerEntryPtr>& mine = entries.entries;
  const std::vector<ServerEntryPtr>& theirs = other.entries.entries;
  if (mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); i++)
    if (mine[i].get() != theirs[i].get()) return false;
  return sameText(tag, other.tag);
}

ab::Scope DirBrowserTeam::makeScope(int32_t order, ab::ServerRecBrowser* browser,
                                    const TeamNode& teamTree) const {
  ab::Scope s;
  s.id = scopeId(team.id.c_str());
  s.name = team.name;
  s.icon = plat::String("team");
  s.order = order;
  s.browser = browser;
  s.flags = 1;
  for (const std::string& r : team.restrictions) s.restrictions.insert(plat::String(r.c_str()));
  if (showTeamGroups) {
    for (const TeamGroup& g : groups) s.groups.push_back(ab::ScopeGroup{g.id, g.name, g.members});
  }
  if (!team.rootId.isNull() && *team.rootId.get()) s.rootId = scopeId(team.rootId.get());
  if (!team.id.isNull()) {
    const TeamNode& node = TeamNode::find(teamTree, team.id.get());
    for (const TeamNode& child : node.children) s.children.push_back(scopeId(child.id.c_str()));
  }
  s.rights = static_cast<uint32_t>(ab::teamRoleRank(team.roles));
  return s;
}

std::unique_ptr<DirBrowserTeam> DirBrowserTeam::fromBed(const hosted::BedMap& map) {
  TeamInfo info;
  TeamInfo::fromBed(info, map);
  auto t = std::make_unique<DirBrowserTeam>(info);
  // A cached team is shown, not listed: the next fetch makes new states.
  t->needsFetch = false;
  auto tag = map.find("tag");
  if (tag != map.end()) t->tag = plat::String(tag->value->asString().c_str());
  if (!info.keepwayActive()) return t;
  for (size_t i = 0, n = map.getSeqOrEmpty("groups").size(); i < n; i++) {
    TeamGroup g;
    TeamGroup::fromBed(g, map.getSeqOrEmpty("groups").at(i)->asMap());
    t->groups.push_back(std::move(g));
  }
  const hosted::BedSeq& slices = map.getSeqOrEmpty("slices");
  for (size_t i = 0; i < slices.size(); i++) {
    EntrySlice slice;
    EntrySlice::fromBed(slice, slices.at(i)->asMap(), info.id.get());
    t->addEntries(slice);
  }
  return t;
}

void DirBrowserTeam::toBed(hosted::BedMap& map) const {
  if (!tag.isNull()) map.setString("tag", tag.get());
  TeamInfo::toBed(team, map);
  if (!team.keepwayActive()) return;
  plat::SharedPtr<hosted::BedSeq> groupSeq(new hosted::BedSeq);
  for (const TeamGroup& g : groups) {
    plat::SharedPtr<hosted::BedMap> m(new hosted::BedMap);
    TeamGroup::toBed(g, *m);
    groupSeq->append(m);
  }
  map.set("groups", groupSeq);
  plat::SharedPtr<hosted::BedSeq> slices(new hosted::BedSeq);
  plat::SharedPtr<hosted::BedMap> slice(new hosted::BedMap);
  EntrySlice::toBed(entries, *slice);
  slices->append(slice);
  map.set("slices", slices);
}

}  // namespace hostedremoteaccess
