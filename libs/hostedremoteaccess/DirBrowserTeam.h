#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ab/ServerRecBrowser.h"
#include "hostedremoteaccess/EntrySlice.h"
#include "hostedremoteaccess/TeamInfo.h"
#include "plat/String.h"
#include "plat/Uuid.h"
#include "vwr/ServerRec.h"

namespace hosted {
class BedMap;
}
namespace plat {
class BoolParameter;
}

namespace hostedremoteaccess {

// ShowTeamGroups: a team's scope carries its groups.
plat::BoolParameter& showTeamGroupsParam();

// The entry ids of a slice, each with its place among the slice's entries
// (a later entry with the same id takes it): sorted for look-ups, and a flat
// copy when a team state takes another's entries over.
class EntryIndex {
 public:
  // Indexes the slice's entries from the first not yet indexed.
  void update(const EntrySlice& slice);
  // The place of the id's entry, or -1.
  int64_t find(const plat::Uuid& id) const;
  size_t count(const plat::Uuid& id) const { return find(id) < 0 ? 0 : 1; }
  size_t size() const { return items_.size(); }
  void clear() {
    items_.clear();
    indexed_ = 0;
  }

 private:
  struct Item {
    plat::Uuid id;
    uint32_t at;
  };
  std::vector<Item> items_;
  size_t indexed_ = 0;
};

// What the directory browser knows of one team: its record, groups and
// organisation tree, the entries listed for it and those found by a search,
// and the flags of the refresh cycle.
class DirBrowserTeam {
 public:
  // Listing is wanted for a browsable team that nothing restricts.
  explicit DirBrowserTeam(const TeamInfo& info);

  TeamInfo team;
  TeamNode tree;
  // The ETag of the team's last full listing; null when none came.
  plat::String tag;
  std::vector<TeamGroup> groups;
  // The team's records, and the search results, changed since the address
  // book last took them.
  bool changed = true;
  bool foundChanged = true;
  // The refresh cycle still has to list the team.
  bool needsFetch = false;
  int32_t filterCount = 0;
  // Search results reported for the team.
  uint32_t foundCount = 0;
  // Listed entries; their complete flag marks the end of the listing.
  EntrySlice entries;
  EntryIndex entryIds;
  // Entries found by name.
  EntrySlice found;
  EntryIndex foundIds;
  // Names whose look-up found nothing to add.
  std::set<std::string> namesLookedUp;

  // Appends a page of the team's listing and records its range. Only a
  // browsable team is listed.
  void addEntries(const EntrySlice& page);
  // Appends entries found by name with the ranges the page carries (none is
  // recorded here) and marks the records changed.
  void addFoundEntries(const EntrySlice& page);
  void clearLookups();

  // Appends the records of the listed entries (unless foundOnly) and the
  // found ones, each entry once; false, adding nothing, when neither list
  // changed since the last call.
  bool getRecords(vwr::ServerRecs& records, bool foundOnly);
  // The entries, their indexes, ranges and search count of another state of
  // the same team.
  void takeEntriesFrom(const DirBrowserTeam& other);
  // Same record (the root id aside), groups, entry objects in order, tag.
  bool equals(const DirBrowserTeam& other) const;
  // The team's address-book scope; tree is the organisation the team's
  // children are taken from.
  ab::Scope makeScope(int32_t order, ab::ServerRecBrowser* browser, const TeamNode& tree) const;

  // The cache form. The BED reader's errors pass to the caller.
  static std::unique_ptr<DirBrowserTeam> fromBed(const hosted::BedMap& map);
  void toBed(hosted::BedMap& map) const;
};

}  // namespace hostedremoteaccess
