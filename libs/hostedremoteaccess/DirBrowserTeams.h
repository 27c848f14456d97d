#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ab/ServerRecBrowser.h"
#include "hostedremoteaccess/DirBrowserTeam.h"

namespace hosted {
class BedMap;
}

namespace hostedremoteaccess {

// The directory browser's teams in the order it appended them (the team
// listing's), with the questions asked across all of them.
class DirBrowserTeams {
 public:
  using List = std::list<std::unique_ptr<DirBrowserTeam>>;

  DirBrowserTeam& append(std::unique_ptr<DirBrowserTeam> team);
  DirBrowserTeam& append(const TeamInfo& info);
  void clear() { teams_.clear(); }
  bool empty() const { return teams_.empty(); }
  size_t size() const { return teams_.size(); }
  List::const_iterator begin() const { return teams_.begin(); }
  List::const_iterator end() const { return teams_.end(); }

  // One scope per team that may be browsed: a Keepway-active team, or one
  // with a Keepway-active team below it in its organisation tree.
  void getScopes(ab::Scopes& out, ab::ServerRecBrowser* browser) const;

  // A null id finds the first team without one.
  DirBrowserTeam* findTeam(const char* teamId) const;
  // Null for a text that is not "team:" and a listed team's id.
  DirBrowserTeam* findTeamByScopeId(const char* scopeId) const;
  DirBrowserTeam* firstPendingTeam() const;
  // Listed entries of any team first, then looked-up ones.
  DirBrowserTeam* findTeamOfEntry(const plat::Uuid& entryId) const;
  // Whether a request can name the team: it has an id, and no team before
  // it has the same one (whose answers a request would fill).
  bool nameable(const DirBrowserTeam& team) const;
  // The first nameable team whose entries do not cover the name and that
  // has not looked it up in vain.
  DirBrowserTeam* teamToSearch(const char* name) const;
  void setFilterCounts(int32_t n);
  void clearLookups();

  std::vector<const TeamInfo*> adminTeams() const;
  std::vector<const TeamInfo*> auditTeams() const;
  bool hasAdminTeam() const;
  bool hasAuditTeam() const;
  std::set<std::string> technicianTeamIds() const;
  // True when some team is restricted; twoFactor becomes 1 when the first
  // restricted team is so for a second factor.
  bool anyTeamRestricted(uint8_t& twoFactor) const;

  // The cache map's "listings": loading appends one team per element and
  // lets BED errors through, keeping the teams read before one.
  void loadListings(const hosted::BedMap& cache);
  void saveListings(hosted::BedMap& cache) const;

 private:
  List teams_;
};

}  // namespace hostedremoteaccess
