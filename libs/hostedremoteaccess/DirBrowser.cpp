#include "hostedremoteaccess/DirBrowser.h"

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "ab/ServerRecView.h"
#include "hosted/Bed.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/ServerIdConnector.h"
#include "os/PersistentStore.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("DirBrowser");

plat::IntParameter maxServersToList("MaxServersToList",
                                    plat::LocDesc("hostedremoteaccess_param_max_servers_to_list"),
                                    1000, false, nullptr, 1, INT32_MAX);

bool sameText(const char* a, const char* b) {
  if (!a || !b) return !a && !b;
  return std::strcmp(a, b) == 0;
}

int64_t monotonicNow() { return plat::TimerManager::current().monotonicNow(); }

}  // namespace

plat::IntParameter& maxServersToListParam() { return maxServersToList; }

DirBrowser::Callback::~Callback() = default;

DirBrowser::DirBrowser(CapsClient& client, CapsCredProvider* credentials, Callback* callback,
                       os::PersistentStore* store, ab::ServerRecView* view)
    : ab::ServerRecBrowser(view),
      client_(client),
      credentials_(credentials),
      callback_(callback),
      lister_(client, credentials, this, static_cast<uint32_t>(maxServersToList.getInt()), teams_,
              pendingTeams_),
      store_(store),
      recordView_(view),
      bgFetchTimer_(this),
      refreshGuardTimer_(this) {
  client_.addRemListener(this, true);
  loadCache();
}

DirBrowser::~DirBrowser() {
  client_.addRemListener(this, false);
  bgFetchTimer_.cancel();
  refreshGuardTimer_.cancel();
  request_.reset();
  lister_.cancel();
}

// ---------------------------------------------------------------------------
// The address book's side

void DirBrowser::getScopes(ab::Scopes& out) { teams_.getScopes(out, this); }

bool DirBrowser::getRecs(const char* scopeId, vwr::ServerRecs& out) {
  return getRecords(scopeId, out, false);
}

bool DirBrowser::getExtraRecs(const char* scopeId, vwr::ServerRecs& out) {
  return getRecords(scopeId, out, true);
}

bool DirBrowser::getRecords(const char* scopeId, vwr::ServerRecs& out, bool foundOnly) {
  DirBrowserTeam* team = teams_.findTeamByScopeId(scopeId);
  if (!team) return false;
  vwr::ServerRecs records;
  if (!team->getRecords(records, foundOnly)) return false;
  if (recordView_) fixTeamIds(*recordView_, records);
  out.insert(out.end(), records.begin(), records.end());
  return true;
}

void DirBrowser::fixTeamIds(ab::ServerRecView& view, const vwr::ServerRecs& records) {
  const ab::ServerRecView::UserRecMap& c = view.userRecs();
  for (const vwr::ServerRecPtr& rec : records) {
    auto browsed = view.browsed().find(rec->browsedUuid);
    if (browsed == view.browsed().end()) continue;
    const char* teamId = rec->getField("TeamId");
    // A copy: replacing a record links it again.
    const plat::UuidSet linked = browsed->second.userRecs;
    for (const plat::Uuid& u : linked) {
      auto i = c.find(u);
      PLAT_ASSERT(i != c.end());
      if (sameText(i->second->getField("TeamId"), teamId)) continue;
      vlog.debug("Setting teamId %s on %s", teamId ? teamId : "<null>", u.toString().c_str());
      // Handed-out records are never changed: the view gets a changed copy.
      vwr::ServerRec copy(*i->second);
      copy.setField("TeamId", teamId);
      view.addUserRec(copy);
    }
  }
}

void DirBrowser::setSearchText(const char* text) {
  if (!text || !*text) {
    searchText_.reset();
  } else if (!sameText(searchText_.get(), text)) {
    searchText_ = plat::String(text);
  }
  // Every search starts over all teams; what an earlier one found goes.
  bool hadFound = false;
  for (const auto& t : teams_) {
    if (t->found.entries.empty()) continue;
    t->changed = true;
    t->foundChanged = true;
    hadFound = true;
  }
  teams_.clearLookups();
  for (const auto& t : teams_) t->foundCount = 0;
  if (hadFound) callback_->directoryChanged();
  if (lookingUp_) {
    lister_.cancel();
    lookingUp_ = false;
  }
  continueSearch();
}

void DirBrowser::scheduleFetch(const char* text, int32_t number) {
  listSelectionText_ = plat::String(text);
  listSelectionNumber_ = number;
  stopFetch();
  if (signedIn_ && !paused_ && !fetching_) schedule(listIntervalMs_);
}

void DirBrowser::announceChange() { callback_->directoryChanged(); }

// ---------------------------------------------------------------------------
// The cloud session's side

void DirBrowser::setSignedIn(bool signedIn) {
  if (signedIn == signedIn_) return;
  signedIn_ = signedIn;
  if (signedIn) {
    if (!fetching_) schedule(0);
    if (!teams_.empty()) callback_->directoryChanged();
  } else {
    stopFetch();
    endSearch();
  }
}

void DirBrowser::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (paused || fetching_ || bgFetchTimer_.isRunning()) return;
  const int64_t due = lastFetchTime_ + static_cast<int64_t>(listIntervalMs_) * plat::kTicksPerMs;
  const int64_t delay =
      std::clamp<int64_t>((due - monotonicNow()) / plat::kTicksPerMs, kResumeMinMs, INT32_MAX);
  if (signedIn_) schedule(static_cast<int32_t>(delay));
}

void DirBrowser::refresh() {
  if (refreshGuardTimer_.isRunning() || !bgFetchTimer_.isRunning()) return;
  bgFetchTimer_.start(0);
  refreshGuardTimer_.start(kRefreshGuardMs);
}

void DirBrowser::stopAndForget() {
  stopFetch();
  endSearch();
  teams_.clear();
  saveCache();
  callback_->directoryChanged();
}

int64_t DirBrowser::fetchDueInMs() const { return bgFetchTimer_.remaining() / plat::kTicksPerMs; }

bool DirBrowser::timerExpired(plat::Timer* timer) {
  if (timer == &bgFetchTimer_) startFetch();
  return false;
}

void DirBrowser::bootstrapParametersChanged(const CapsParams& parameters) {
  int32_t interval = 0;
  if (!CapsClient::getParamInt(parameters, "enterprise/directory-list-interval", interval) ||
      interval <= 0)
    return;
  listIntervalMs_ = interval;
  if (bgFetchTimer_.isRunning() && bgFetchTimer_.intervalMs() > interval && signedIn_ && !fetching_)
    schedule(interval);
}

// ---------------------------------------------------------------------------
// The cache

void DirBrowser::loadCache() {
  teams_.clear();
  if (!store_) return;
  try {
    plat::MBuf bytes;
    if (!store_->load(kCacheName, bytes)) return;
    readCache(bytes.data(), static_cast<size_t>(bytes.size()), teams_);
    vlog.debug("Read %zd team(s) from cache", static_cast<ssize_t>(teams_.size()));
  } catch (const plat::Exception& e) {
    // The teams read before the fault stay.
    vlog.error("Failed to read cache: %s", e.msg());
  }
}

void DirBrowser::readCache(const uint8_t* data, size_t size, DirBrowserTeams& teams) {
  hosted::BedReader reader(data, size);
  hosted::BedPtr doc = hosted::bedDecode(reader, nullptr, true);
  teams.loadListings(doc->asMap());
}

void DirBrowser::writeCache(const DirBrowserTeams& teams, hosted::BedMap& doc) {
  teams.saveListings(doc);
  // Kept for the file's other readers; never read here.
  doc.set("restrictedServers", plat::SharedPtr<hosted::BedSeq>(new hosted::BedSeq));
}

void DirBrowser::saveCache() {
  if (!store_) return;
  try {
    BedCacheFile file(store_, false, kCacheName);
    if (teams_.empty()) {
      file.remove();
      return;
    }
    hosted::BedMap doc;
    writeCache(teams_, doc);
    file.save(doc);
  } catch (const plat::Exception& e) {
    vlog.error("Failed to save directory cache: %s", e.msg());
  }
}

// ---------------------------------------------------------------------------
// The refresh cycle

void DirBrowser::schedule(int32_t ms) {
  vlog.debug("Schedule background fetch in %dms", ms);
  bgFetchTimer_.start(ms);
}

void DirBrowser::scheduleAfterFetch() {
  if (!paused_ && signedIn_ && !fetching_) schedule(listIntervalMs_);
}

void DirBrowser::startFetch() {
  PLAT_ASSERT(!bgFetchTimer_.isRunning());
  PLAT_ASSERT(signedIn_);
  PLAT_ASSERT(!fetching_);
  fetching_ = true;
  pendingTeams_.clear();
  vlog.debug("Start background fetch");
  // A running look-up waits for the fetch; it is asked again afterwards.
  if (lookingUp_) {
    lister_.cancel();
    lookingUp_ = false;
  }
  request_.reset();
  request_ = std::make_unique<DirListTeams>(client_, credentials_, this, nullptr, true);
  callback_->busyChanged(true);
}

void DirBrowser::listTeamsResult(std::vector<TeamInfo>& teams,
                                 const hosted::HostedException* error) {
  if (error) {
    // The current teams stay; the next try is a full interval away.
    stopFetch();
    scheduleAfterFetch();
    continueSearch();
    return;
  }
  for (const TeamInfo& t : teams) pendingTeams_.append(t);
  nextTeam();
}

void DirBrowser::nextTeam() {
  DirBrowserTeam* team = pendingTeams_.firstPendingTeam();
  // Nothing can be asked for a team that a request cannot name: it is
  // listed with no entries.
  for (; team && !pendingTeams_.nameable(*team); team = pendingTeams_.firstPendingTeam()) {
    vlog.debug("Team '%s' has no id of its own: its entries are not listed",
               team->team.name.c_str());
    team->needsFetch = false;
  }
  if (!team) {
    vlog.debug("Got all teams");
    checkUserRecords();
    return;
  }
  const plat::String& rootId = team->team.rootId;
  if (!rootId.isNull() && *rootId.get() && !sameText(rootId.get(), team->team.id.get())) {
    // A team below another has no groups of its own.
    std::vector<TeamGroup> none;
    listGroupsResult(none, nullptr);
    return;
  }
  request_.reset();
  request_ = std::make_unique<DirListGroups>(client_, credentials_, this, team->team.id.get());
}

void DirBrowser::listGroupsResult(std::vector<TeamGroup>& groups,
                                  const hosted::HostedException* error) {
  DirBrowserTeam* i = pendingTeams_.firstPendingTeam();
  PLAT_ASSERT(i);
  if (!error) {
    i->groups = std::move(groups);
  } else if (const DirBrowserTeam* current = teams_.findTeam(i->team.id.get())) {
    // A failed group list keeps the groups the team had.
    i->groups = current->groups;
  }
  request_.reset();
  i->filterCount = listSelectionNumber_;
  lister_.start(*i);
}

void DirBrowser::teamListed(const char* teamId) {
  DirBrowserTeam* fetched = pendingTeams_.findTeam(teamId);
  const DirBrowserTeam* current = teams_.findTeam(teamId);
  // The directory tags a team's listing: the same tag means the same
  // entries, and the current ones are kept rather than the fresh copies.
  if (fetched && current && !fetched->tag.isNull() &&
      sameText(fetched->tag.get(), current->tag.get())) {
    fetched->takeEntriesFrom(*current);
    fetched->needsFetch = false;
  }
  nextTeam();
}

void DirBrowser::listFailed(const hosted::HostedException&) {
  if (lookingUp_) {
    // The name counts as looked up in that team, so the search moves on.
    lookingUp_ = false;
    DirBrowserTeam* team = teams_.findTeam(searchTeamId_.get());
    if (team && !searchText_.isNull()) team->namesLookedUp.insert(searchText_.c_str());
    continueSearch();
    return;
  }
  if (!fetching_) return;
  // The team keeps what it had: its current entries, or none.
  DirBrowserTeam* team = pendingTeams_.firstPendingTeam();
  if (team) {
    team->needsFetch = false;
    if (const DirBrowserTeam* current = teams_.findTeam(team->team.id.get())) {
      team->takeEntriesFrom(*current);
      team->tag = current->tag;
    } else {
      team->entries = EntrySlice();
      team->entryIds.clear();
      team->tag.reset();
    }
  }
  nextTeam();
}

void DirBrowser::checkUserRecords() {
  userEntryIds_.clear();
  if (recordView_) {
    for (const auto& [uuid, rec] : recordView_->userRecs()) {
      const vwr::ServerRec* i = rec.get();
      const bool maybeCloudServer = !parseServerId(i->host()).isNull();
      if (const char* teamId = i->getField("TeamId")) {
        PLAT_ASSERT_WARN(maybeCloudServer && !(i->browsedUuid == plat::Uuid()));
        const DirBrowserTeam* team = pendingTeams_.findTeam(teamId);
        if (team && !team->team.restrictions.empty()) {
          vlog.debug("Not fetching entry %s on restricted team %s",
                     i->browsedUuid.toString().c_str(), teamId);
          continue;
        }
      }
      if (maybeCloudServer && !(i->browsedUuid == plat::Uuid()) &&
          !pendingTeams_.findTeamOfEntry(i->browsedUuid))
        userEntryIds_.insert(i->browsedUuid);
    }
  }
  readNextEntry();
}

void DirBrowser::readNextEntry() {
  request_.reset();
  if (userEntryIds_.empty()) {
    completeFetch();
    return;
  }
  request_ = std::make_unique<DirReadEntry>(client_, credentials_, this, *userEntryIds_.begin());
}

void DirBrowser::readEntryResult(const ServerEntryPtr& entry,
                                 const hosted::HostedException* error) {
  PLAT_ASSERT(!userEntryIds_.empty());
  const plat::Uuid entryId = *userEntryIds_.begin();
  userEntryIds_.erase(userEntryIds_.begin());
  if (error) {
    const char* code = error->getErrorCode();
    if (sameText(code, "HTTPNotFound") || sameText(code, "HTTPForbidden")) {
      vlog.debug("Server entry is missing or forbidden, removing AB entry");
      callback_->entryRemoved(entryId);
    }
  } else if (entry) {
    const ServerEntry* server = entry.get();
    PLAT_ASSERT_WARN(server->entryId == entryId);
    DirBrowserTeam* team = pendingTeams_.findTeam(server->teamId.get());
    // Kept in its team, so that its record stays in the address book; only
    // a listed team holds entries.
    if (team && team->team.keepwayActive()) {
      EntrySlice one;
      one.entries.push_back(entry);
      team->addEntries(one);
    }
  }
  readNextEntry();
}

bool DirBrowser::swapTeams(DirBrowserTeams& current, DirBrowserTeams& fetched) {
  bool anyChanged = fetched.size() != current.size();
  auto was = current.begin();
  for (const auto& t : fetched) {
    // A team gone, or the teams in another order, changes the scopes too.
    if (was != current.end()) {
      if (!sameText((*was)->team.id.get(), t->team.id.get())) anyChanged = true;
      ++was;
    }
    const DirBrowserTeam* old = current.findTeam(t->team.id.get());
    t->changed = !old || !t->equals(*old);
    // The address book took the search's records of an unchanged team.
    if (!t->changed) t->foundChanged = old->foundChanged;
    anyChanged = anyChanged || t->changed;
  }
  current = std::move(fetched);
  fetched.clear();
  return anyChanged;
}

void DirBrowser::completeFetch() {
  const bool anyChanged = swapTeams(teams_, pendingTeams_);
  lastFetchTime_ = monotonicNow();
  stopFetch();
  if (anyChanged) {
    saveCache();
    callback_->directoryChanged();
  }
  scheduleAfterFetch();
  continueSearch();
}

void DirBrowser::stopFetch() {
  request_.reset();
  if (fetching_) lister_.cancel();
  pendingTeams_.clear();
  userEntryIds_.clear();
  bgFetchTimer_.cancel();
  if (fetching_) vlog.debug("Background fetch done");
  fetching_ = false;
  tellBusy();
}

// ---------------------------------------------------------------------------
// Search

void DirBrowser::continueSearch() {
  if (!signedIn_ || fetching_) return;
  DirBrowserTeam* team = searchText_.isNull() ? nullptr : teams_.teamToSearch(searchText_.get());
  if (!team) {
    endSearch();
    return;
  }
  if (!searching()) vlog.debug("Starting search");
  if (!sameText(searchTeamId_.get(), team->team.id.get())) searchTeamId_ = team->team.id;
  callback_->busyChanged(true);
  lookingUp_ = true;
  lister_.lookUp(team->team.id.get(), searchText_.get());
}

void DirBrowser::teamSearched(const char* teamId) {
  lookingUp_ = false;
  if (!searching()) {
    tellBusy();
    return;
  }
  if (DirBrowserTeam* team = teams_.findTeam(teamId)) {
    const uint32_t found = static_cast<uint32_t>(team->found.entries.size());
    if (found != team->foundCount) {
      team->foundCount = found;
      callback_->directoryChanged();
    }
  }
  continueSearch();
}

void DirBrowser::endSearch() {
  if (lookingUp_) {
    lister_.cancel();
    lookingUp_ = false;
  }
  if (searching()) {
    vlog.debug("Search done");
    searchTeamId_.reset();
  }
  tellBusy();
}

void DirBrowser::tellBusy() { callback_->busyChanged(fetching_ || searching()); }

}  // namespace hostedremoteaccess
