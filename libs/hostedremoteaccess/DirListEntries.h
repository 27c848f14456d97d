#pragma once

#include <cstdint>
#include <memory>

#include "hostedremoteaccess/DirRequests.h"
#include "plat/String.h"

namespace hostedremoteaccess {

class DirBrowserTeam;
class DirBrowserTeams;

// One team's computers a page at a time: its presence pages first, then its
// entry pages up to the page limit, with presence stamped on every listed
// entry at the end; or the one page that starts at a searched name. Each
// start or look-up cancels the one before, and the owner hears exactly once
// of the last one started.
class DirListEntries : public DirGetPresence::Callback, public DirGetEntries::Callback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void teamListed(const char* teamId) = 0;
    virtual void teamSearched(const char* teamId) = 0;
    // Code "GeneralError"; the request has logged its own error.
    virtual void listFailed(const hosted::HostedException& error) = 0;
  };

  // A listing fills the team among fetched, a look-up the one among current.
  DirListEntries(CapsClient& client, CapsCredProvider* credPdr, Callback* owner, uint32_t pageLimit,
                 DirBrowserTeams& current, DirBrowserTeams& fetched);
  ~DirListEntries() override;
  DirListEntries(const DirListEntries&) = delete;
  DirListEntries& operator=(const DirListEntries&) = delete;

  void start(const DirBrowserTeam& team);
  void lookUp(const char* teamId, const char* name);
  // Drops the request in flight without a callback.
  void cancel() { request_.reset(); }

 private:
  void presenceResult(DirGetPresence::PresenceMap& presence, const char* nextPage,
                      const hosted::HostedException* error) override;
  void entriesNotModified() override;
  void entriesResult(EntrySlice& page, const char* nextFrom, const char* etag) override;
  void entriesFailed(const hosted::HostedException& error) override;

  void requestEntries(const char* from);
  void listed(EntrySlice& page, const char* nextFrom, const char* etag);
  void searched(EntrySlice& page, const char* nextFrom);
  void fail();

  CapsClient& client_;
  CapsCredProvider* credPdr_;
  Callback* owner_;
  uint32_t pageLimit_;
  DirBrowserTeams& current_;
  DirBrowserTeams& fetched_;
  plat::String teamId_;
  DirGetPresence::PresenceMap presence_;
  plat::String lookUpName_;
  std::unique_ptr<CapsOp> request_;
};

}  // namespace hostedremoteaccess
