#include "hostedremoteaccess/DirListEntries.h"

#include "hosted/HostedException.h"
#include "hostedremoteaccess/DirBrowserTeams.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace hostedremoteaccess {

namespace {
plat::LogSrc vlog("DirListEntries");
}  // namespace

DirListEntries::Callback::~Callback() = default;

DirListEntries::DirListEntries(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                               uint32_t pageLimit, DirBrowserTeams& current,
                               DirBrowserTeams& fetched)
    : client_(client),
      credPdr_(credPdr),
      owner_(owner),
      pageLimit_(pageLimit),
      current_(current),
      fetched_(fetched) {}

DirListEntries::~DirListEntries() = default;

void DirListEntries::start(const DirBrowserTeam& team) {
  request_.reset();
  teamId_ = team.team.id;
  presence_.clear();
  lookUpName_.reset();
  request_ = std::make_unique<DirGetPresence>(client_, credPdr_, this, teamId_.get(), nullptr);
}

void DirListEntries::lookUp(const char* teamId, const char* name) {
  request_.reset();
  teamId_ = plat::String(teamId);
  lookUpName_ = plat::String(name ? name : "");
  requestEntries(lookUpName_.get());
}

void DirListEntries::requestEntries(const char* from) {
  request_.reset();
  request_ = std::make_unique<DirGetEntries>(client_, credPdr_, this, teamId_.get(), from, nullptr);
}

void DirListEntries::presenceResult(DirGetPresence::PresenceMap& presence, const char* nextPage,
                                    const hosted::HostedException* error) {
  // The request that called is deleted below, when the next one replaces it:
  // nothing of it is touched afterwards.
  if (!error) {
    for (auto& [id, p] : presence) presence_[id] = p;
    if (nextPage && presence_.size() < pageLimit_) {
      request_ = std::make_unique<DirGetPresence>(client_, credPdr_, this, teamId_.get(), nextPage);
      return;
    }
  }
  // Without presence the listing still runs.
  requestEntries(nullptr);
}

void DirListEntries::entriesNotModified() {
  request_.reset();
  owner_->teamListed(teamId_.get());
}

void DirListEntries::entriesResult(EntrySlice& page, const char* nextFrom, const char* etag) {
  try {
    if (lookUpName_.isNull())
      listed(page, nextFrom, etag);
    else
      searched(page, nextFrom);
  } catch (const plat::Exception& e) {
    vlog.info("Listing entries of team %s failed: %s", teamId_.c_str(), e.msg());
    fail();
  }
}

void DirListEntries::listed(EntrySlice& page, const char* nextFrom, const char* etag) {
  DirBrowserTeam* team = fetched_.findTeam(teamId_.get());
  if (!team) {
    // The browser no longer fetches the team: nothing to fill.
    vlog.debug("Dropping a page of entries for team %s, which is not being fetched",
               teamId_.c_str());
    request_.reset();
    owner_->teamListed(teamId_.get());
    return;
  }
  team->addEntries(page);
  if (etag && team->tag.isNull()) team->tag = plat::String(etag);
  if (nextFrom && team->entries.entries.size() < pageLimit_) {
    requestEntries(nextFrom);
    return;
  }
  team->entries.complete = nextFrom ? 0 : 1;
  team->needsFetch = false;
  if (!presence_.empty()) {
    for (const ServerEntryPtr& e : team->entries.entries) {
      if (e->host.isNull()) continue;
      auto p = presence_.find(e->host.get());
      if (p == presence_.end()) continue;
      e->seenTime = p->second.lastSeen;
      e->onlineStatus = p->second.online ? ServerEntry::kOnline : ServerEntry::kOffline;
    }
  }
  request_.reset();
  owner_->teamListed(teamId_.get());
}

void DirListEntries::searched(EntrySlice& page, const char* nextFrom) {
  DirBrowserTeam* team = current_.findTeam(teamId_.get());
  if (!team) {
    vlog.debug("Dropping a looked-up page for team %s, which is no longer listed", teamId_.c_str());
  } else {
    // The page spans its first to its last entry, or on to the end of the
    // listing when no page follows: the name is found when it lies inside.
    page.addRange();
    if (!nextFrom && !page.ranges.empty()) page.ranges.back().lastKey.reset();
    if (!page.entries.empty() && page.covers(lookUpName_.get())) {
      team->addFoundEntries(page);
    } else {
      team->namesLookedUp.insert(lookUpName_.c_str());
    }
  }
  request_.reset();
  owner_->teamSearched(teamId_.get());
}

void DirListEntries::entriesFailed(const hosted::HostedException&) { fail(); }

void DirListEntries::fail() {
  request_.reset();
  owner_->listFailed(
      hosted::HostedException(hosted::HostedException::Application, "GeneralError", ""));
}

}  // namespace hostedremoteaccess
