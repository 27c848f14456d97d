#include "hostedremoteaccess/DirBrowserTeams.h"

#include <cstring>
#include <utility>

#include "hosted/Bed.h"
#include "plat/LogSrc.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("DirBrowserTeams");

bool holdsAny(const TextSet& roles, std::initializer_list<const char*> wanted) {
  for (const char* w : wanted)
    if (roles.count(w)) return true;
  return false;
}

bool isAdmin(const TeamInfo& t) { return holdsAny(t.roles, {"OWNER", "ADMIN"}); }
bool isAuditor(const TeamInfo& t) {
  return holdsAny(t.roles, {"OWNER", "ADMIN", "MANAGER", "TEAM_AUDIT"});
}

bool sameId(const plat::String& id, const char* text) {
  if (id.isNull() || !text) return id.isNull() && !text;
  return strcmp(id.get(), text) == 0;
}

constexpr const char kScopePrefix[] = "team:";

}  // namespace

DirBrowserTeam& DirBrowserTeams::append(std::unique_ptr<DirBrowserTeam> team) {
  teams_.push_back(std::move(team));
  return *teams_.back();
}

DirBrowserTeam& DirBrowserTeams::append(const TeamInfo& info) {
  return append(std::make_unique<DirBrowserTeam>(info));
}

void DirBrowserTeams::getScopes(ab::Scopes& out, ab::ServerRecBrowser* browser) const {
  int32_t order = 0;
  for (const auto& t : teams_) {
    const TeamInfo& info = t->team;
    const TeamNode* tree = &t->tree;
    if (!info.rootId.isNull() && *info.rootId.get() && !sameId(info.id, info.rootId.get())) {
      if (const DirBrowserTeam* root = findTeam(info.rootId.get())) tree = &root->tree;
    }
    if (!info.keepwayActive()) {
      const TeamNode subtree = TeamNode::find(*tree, info.id.get());
      bool found = false;
      TeamNode::walk(subtree, info.id.get(), [&](const char*, const TeamNode& node) {
        const DirBrowserTeam* below = findTeam(node.id.get());
        if (below && below->team.keepwayActive()) {
          found = true;
          return false;
        }
        return true;
      });
      if (!found) {
        vlog.debug("Not getting a scope for team '%s' because it is not keepway active",
                   info.name.c_str());
        continue;
      }
    }
    out.push_back(t->makeScope(++order, browser, *tree));
  }
}

DirBrowserTeam* DirBrowserTeams::findTeam(const char* teamId) const {
  for (const auto& t : teams_)
    if (sameId(t->team.id, teamId)) return t.get();
  return nullptr;
}

DirBrowserTeam* DirBrowserTeams::findTeamByScopeId(const char* scopeId) const {
  const size_t n = sizeof kScopePrefix - 1;
  if (!scopeId || strncmp(scopeId, kScopePrefix, n) != 0) return nullptr;
  return findTeam(scopeId + n);
}

DirBrowserTeam* DirBrowserTeams::firstPendingTeam() const {
  for (const auto& t : teams_)
    if (t->needsFetch) return t.get();
  return nullptr;
}

DirBrowserTeam* DirBrowserTeams::findTeamOfEntry(const plat::Uuid& entryId) const {
  for (const auto& t : teams_)
    if (t->entryIds.count(entryId)) return t.get();
  for (const auto& t : teams_)
    if (t->foundIds.count(entryId)) return t.get();
  return nullptr;
}

bool DirBrowserTeams::nameable(const DirBrowserTeam& team) const {
  const plat::String& id = team.team.id;
  return !id.isNull() && *id.get() && findTeam(id.get()) == &team;
}

DirBrowserTeam* DirBrowserTeams::teamToSearch(const char* name) const {
  for (const auto& t : teams_) {
    // A request could not name it: it is never searched.
    if (!nameable(*t)) continue;
    if (t->entries.covers(name) || t->found.covers(name)) continue;
    if (name && t->namesLookedUp.count(name)) continue;
    return t.get();
  }
  return nullptr;
}

void DirBrowserTeams::setFilterCounts(int32_t n) {
  for (const auto& t : teams_) t->filterCount = n;
}

void DirBrowserTeams::clearLookups() {
  for (const auto& t : teams_) t->clearLookups();
}

std::vector<const TeamInfo*> DirBrowserTeams::adminTeams() const {
  std::vector<const TeamInfo*> out;
  for (const auto& t : teams_)
    if (isAdmin(t->team)) out.push_back(&t->team);
  return out;
}

std::vector<const TeamInfo*> DirBrowserTeams::auditTeams() const {
  std::vector<const TeamInfo*> out;
  for (const auto& t : teams_)
    if (isAuditor(t->team)) out.push_back(&t->team);
  return out;
}

bool DirBrowserTeams::hasAdminTeam() const {
  for (const auto& t : teams_)
    if (isAdmin(t->team)) return true;
  return false;
}

bool DirBrowserTeams::hasAuditTeam() const {
  for (const auto& t : teams_)
    if (isAuditor(t->team)) return true;
  return false;
}

std::set<std::string> DirBrowserTeams::technicianTeamIds() const {
  std::set<std::string> out;
  for (const auto& t : teams_)
    if (t->team.isTechnicianTeam()) out.insert(t->team.id.c_str());
  return out;
}

bool DirBrowserTeams::anyTeamRestricted(uint8_t& twoFactor) const {
  for (const auto& t : teams_) {
    const TextSet& reasons = t->team.restrictions;
    if (reasons.count("2FARequired")) twoFactor = 1;
    if (!reasons.empty()) return true;
  }
  return false;
}

void DirBrowserTeams::loadListings(const hosted::BedMap& cache) {
  const hosted::BedSeq& listings = cache.get("listings").asSeq();
  for (size_t i = 0; i < listings.size(); i++)
    append(DirBrowserTeam::fromBed(listings.at(i)->asMap()));
}

void DirBrowserTeams::saveListings(hosted::BedMap& cache) const {
  plat::SharedPtr<hosted::BedSeq> listings(new hosted::BedSeq);
  for (const auto& t : teams_) {
    plat::SharedPtr<hosted::BedMap> m(new hosted::BedMap);
    t->toBed(*m);
    listings->append(m);
  }
  cache.set("listings", listings);
}

}  // namespace hostedremoteaccess
