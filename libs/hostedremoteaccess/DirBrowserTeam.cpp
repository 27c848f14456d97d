#include "hostedremoteaccess/DirBrowserTeam.h"

#include <algorithm>
#include <cstddef>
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

void append(EntryIndex& ids, EntrySlice& into, const EntrySlice& page) {
  into.entries.insert(into.entries.end(), page.entries.begin(), page.entries.end());
  ids.update(into);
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

void EntryIndex::update(const EntrySlice& slice) {
  // A slice that was replaced rather than appended to is indexed anew.
  if (indexed_ > slice.entries.size()) clear();
  const size_t old = items_.size();
  for (size_t i = indexed_; i < slice.entries.size(); i++)
    items_.push_back(Item{slice.entries[i]->entryId, static_cast<uint32_t>(i)});
  indexed_ = slice.entries.size();
  if (items_.size() == old) return;
  // Ids, then places: of equal ids the last is the latest entry.
  auto before = [](const Item& a, const Item& b) {
    return a.id < b.id || (a.id == b.id && a.at < b.at);
  };
  std::sort(items_.begin() + static_cast<ptrdiff_t>(old), items_.end(), before);
  std::inplace_merge(items_.begin(), items_.begin() + static_cast<ptrdiff_t>(old), items_.end(),
                     before);
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); i++) {
    if (i + 1 < items_.size() && items_[i + 1].id == items_[i].id) continue;
    items_[kept++] = items_[i];
  }
  items_.resize(kept);
}

int64_t EntryIndex::find(const plat::Uuid& id) const {
  auto i = std::lower_bound(items_.begin(), items_.end(), id,
                            [](const Item& item, const plat::Uuid& key) { return item.id < key; });
  return i != items_.end() && i->id == id ? static_cast<int64_t>(i->at) : -1;
}

DirBrowserTeam::DirBrowserTeam(const TeamInfo& info)
    : team(info), needsFetch(info.keepwayActive() && info.restrictions.empty()) {}

void DirBrowserTeam::addEntries(const EntrySlice& page) {
  PLAT_ASSERT(team.keepwayActive());
  append(entryIds, entries, page);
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
  append(foundIds, found, page);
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
