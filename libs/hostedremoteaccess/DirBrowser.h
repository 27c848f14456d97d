#pragma once

#include <cstdint>
#include <memory>

#include "ab/ServerRecBrowser.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/DirBrowserTeams.h"
#include "hostedremoteaccess/DirListEntries.h"
#include "hostedremoteaccess/DirRequests.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "plat/Uuid.h"

namespace hosted {
class BedMap;
}
namespace os {
class PersistentStore;
}
namespace plat {
class IntParameter;
}

namespace hostedremoteaccess {

// MaxServersToList: the page limit of a team's listing, read when a browser
// is made.
plat::IntParameter& maxServersToListParam();

// The cloud directory as a source of the address book: one scope per team,
// the team's computers as its records. The teams are fetched in the
// background, one request at a time, into a new list beside the current one
// that is swapped in whole; the last list is kept in "CloudDirectories.bed"
// so that a restart shows it at once.
class DirBrowser : public ab::ServerRecBrowser,
                   private plat::Timer::Callback,
                   private CapsClientBootstrapCallback,
                   public DirListTeams::Callback,
                   public DirListGroups::Callback,
                   public DirListEntries::Callback,
                   public DirReadEntry::Callback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // A fetch or a search started or ended; busy while either runs.
    virtual void busyChanged(bool busy) = 0;
    // The teams or their records changed: ask again for scopes and records.
    virtual void directoryChanged() = 0;
    // The directory no longer has the entry an address-book record came from.
    virtual void entryRemoved(const plat::Uuid& entryId) = 0;
  };

  static constexpr const char* kCacheName = "CloudDirectories.bed";
  static constexpr int32_t kDefaultListIntervalMs = 3600000;
  // The shortest wait on resuming, and the guard between two refreshes.
  static constexpr int32_t kResumeMinMs = 5000;
  static constexpr int32_t kRefreshGuardMs = 5000;

  // Nothing is owned. Registers with the capability client and the view,
  // then reads the cache; nothing is fetched before setSignedIn(true).
  DirBrowser(CapsClient& client, CapsCredProvider* credentials, Callback* callback,
             os::PersistentStore* store, ab::ServerRecView* view);
  ~DirBrowser() override;

  void getScopes(ab::Scopes& out) override;
  // False, leaving out alone, for an unknown scope or unchanged records.
  bool getRecs(const char* scopeId, vwr::ServerRecs& out) override;
  // The same for the search's results only.
  bool getExtraRecs(const char* scopeId, vwr::ServerRecs& out) override;
  // Null or empty ends the search; any text (the same one too) starts it
  // over all teams.
  void setSearchText(const char* text) override;
  // The list selection: kept for the listings, and the next fetch put a
  // full interval away.
  void scheduleFetch(const char* text, int32_t number) override;
  void announceChange();

  // The cache document's bytes into teams, appended one by one; the
  // decoder's and the readers' errors pass to the caller, the teams read
  // before one staying.
  static void readCache(const uint8_t* data, size_t size, DirBrowserTeams& teams);
  // The cache document of teams.
  static void writeCache(const DirBrowserTeams& teams, hosted::BedMap& doc);
  // The refresh's swap: marks each fetched team changed unless it equals the
  // current team of its id, then the fetched list becomes the current one.
  // True when anything changed: a team new, different, gone or moved.
  static bool swapTeams(DirBrowserTeams& current, DirBrowserTeams& fetched);
  // Address-book records linked to the records' entries take their "TeamId",
  // each as a changed copy handed to the view.
  static void fixTeamIds(ab::ServerRecView& view, const vwr::ServerRecs& records);

  void setSignedIn(bool signedIn);
  void setPaused(bool paused);
  // Brings a scheduled fetch forward, at most once in kRefreshGuardMs.
  void refresh();
  // Signing out: stops, forgets every team and deletes the cache.
  void stopAndForget();

  // Test access.
  const DirBrowserTeams& teams() const { return teams_; }
  bool fetching() const { return fetching_; }
  bool fetchScheduled() const { return bgFetchTimer_.isRunning(); }
  // Milliseconds until the scheduled fetch (meaningful while scheduled).
  int64_t fetchDueInMs() const;
  int32_t listIntervalMs() const { return listIntervalMs_; }
  const char* searchTeamId() const { return searchTeamId_.get(); }

 private:
  bool timerExpired(plat::Timer* timer) override;
  void bootstrapParametersChanged(const CapsParams& parameters) override;

  void listTeamsResult(std::vector<TeamInfo>& teams, const hosted::HostedException* error) override;
  void listGroupsResult(std::vector<TeamGroup>& groups,
                        const hosted::HostedException* error) override;
  void teamListed(const char* teamId) override;
  void teamSearched(const char* teamId) override;
  void listFailed(const hosted::HostedException& error) override;
  void readEntryResult(const ServerEntryPtr& entry, const hosted::HostedException* error) override;

  void loadCache();
  void saveCache();

  void schedule(int32_t ms);
  void scheduleAfterFetch();
  void startFetch();
  void nextTeam();
  void checkUserRecords();
  void readNextEntry();
  void completeFetch();
  void stopFetch();

  void continueSearch();
  void endSearch();
  bool searching() const { return !searchTeamId_.isNull(); }
  void tellBusy();

  bool getRecords(const char* scopeId, vwr::ServerRecs& out, bool foundOnly);

  CapsClient& client_;
  CapsCredProvider* credentials_;
  Callback* callback_;
  // Before the lister, which holds both.
  DirBrowserTeams teams_;
  DirBrowserTeams pendingTeams_;
  DirListEntries lister_;
  os::PersistentStore* store_;
  ab::ServerRecView* recordView_;
  std::unique_ptr<CapsOp> request_;
  plat::String searchTeamId_;
  plat::String searchText_;
  plat::String listSelectionText_;
  int32_t listSelectionNumber_ = 0;
  plat::UuidSet userEntryIds_;
  plat::Timer bgFetchTimer_;
  plat::Timer refreshGuardTimer_;
  // Monotonic ticks of the last completed fetch.
  int64_t lastFetchTime_ = 0;
  bool signedIn_ = false;
  bool paused_ = true;
  bool fetching_ = false;
  // The lister's request in flight is a search's look-up.
  bool lookingUp_ = false;
  int32_t listIntervalMs_ = kDefaultListIntervalMs;
};

}  // namespace hostedremoteaccess
