#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cmisc/LabelStore.h"
#include "hosted/HostedBackoff.h"
#include "hostedremoteaccess/AbHosted.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/SyncOperations.h"
#include "hostedremoteaccess/SyncQueue.h"
#include "plat/Timer.h"
#include "vwr/ServerRecStore.h"

namespace os {
class PersistentStore;
}

namespace hostedremoteaccess {

// Keeps one kind of the user's own records in step with the account's cloud
// address book while signed in. It stands as the record store between the
// address book's view and the store file: every change goes to the file at
// once and into the queue (SyncQueue), which is pushed one operation at a
// time; the cloud is listed at start, then every poll interval (an hour, or
// "enterprise/sync-poll-interval" ms), and what other clients changed is
// merged into the file. Failures are retried after the back-off (5 s,
// doubling up to the capability client's largest delay). Main loop only.
class SyncMgr : public AbSyncMgr,
                private plat::Timer::Callback,
                private CapsClientBootstrapCallback,
                public SyncOpsCallback {
 public:
  enum State : uint32_t { IDLE = 0, LISTING = 1, PUSHING = 2 };
  static constexpr int32_t kDefaultPollMs = 3600000;
  // The most records a listing may bring, over all its pages.
  static constexpr size_t kMaxListedEntries = 100000;

  ~SyncMgr() override;

  // AbSyncMgr: a fresh sign-in uploads every record; a sign-out forgets
  // what the cloud holds.
  void signedIn() override { uploadAll(); }
  void signedOut(bool) override { clearAll(); }
  void setSignInState(uint32_t state) override;
  void setPaused(bool paused) override;
  // Polls now (when signed in and idle).
  void refresh() override;

  void uploadAll();
  void clearAll();

  State state() const { return state_; }
  int32_t signInState() const { return signInState_; }
  bool paused() const { return paused_; }
  int32_t pollIntervalMs() const { return pollIntervalMs_; }
  bool pollScheduled() const { return pollTimer_.isRunning(); }
  int32_t pollTimerMs() const { return pollTimer_.intervalMs(); }
  bool retryScheduled() const { return retryTimer_.isRunning(); }
  int32_t retryTimerMs() const { return retryTimer_.intervalMs(); }
  const SyncQueue::Records& entries() const { return entries_; }
  const SyncQueue& queue() const { return queue_; }
  SyncOperations& ops() { return *ops_; }

 protected:
  using MakeOps = std::function<std::unique_ptr<SyncOperations>(SyncOpsCallback*)>;
  SyncMgr(CapsClient& client, os::PersistentStore* cacheStore, const MakeOps& makeOps,
          const plat::Clock* clock);
  // The kind's local store and the start: its records, then the cache.
  void load(std::vector<vwr::SyncablePtr> records);

  // The store face's work, for the kinds.
  void saveEntry(const vwr::Syncable& record, bool saveCacheNow);
  void removeEntry(const plat::Uuid& uuid);
  void saveEntries(const std::vector<const vwr::Syncable*>& records);
  void syncStep();
  void finishPush(const vwr::SyncablePtr& record, bool bumpTag);

  virtual void prepareEntry(vwr::Syncable& record) = 0;
  virtual bool entryTooLarge(const vwr::SyncablePtr& record) = 0;
  virtual void notifyChanged() = 0;
  virtual void notifyRemoved(const plat::Uuid& uuid) = 0;
  virtual void notifyUpdated(const vwr::SyncablePtr& before, const vwr::SyncablePtr& after) = 0;
  virtual void saveLocal(const vwr::SyncablePtr& record) = 0;
  virtual void removeLocal(const vwr::SyncablePtr& record) = 0;
  virtual const char* kindName() const = 0;

  SyncQueue::Records entries_;

 private:
  bool timerExpired(plat::Timer* timer) override;
  void bootstrapParametersChanged(const CapsParams& parameters) override;
  // SyncOpsCallback
  void opSucceeded(const vwr::SyncablePtr& record, bool conflictRetried) override;
  void otherClientChanged() override;
  void listed(const std::vector<vwr::SyncablePtr>& records, const char* tag,
              const char* next) override;
  void listUnchanged() override;
  void opFailed(const hosted::HostedException& error, const vwr::SyncablePtr& record) override;

  void dropListing();
  void listingDone();

  CapsClient& client_;
  std::unique_ptr<SyncOperations> ops_;
  SyncQueue queue_;
  State state_ = IDLE;
  int32_t signInState_ = -1;
  bool paused_ = true;
  bool syncWanted_ = true;
  int32_t pollIntervalMs_ = kDefaultPollMs;
  SyncQueue::Records listing_;
  plat::String listingTag_;
  hosted::HostedBackoff backoff_;
  plat::Timer pollTimer_{this};
  plat::Timer retryTimer_{this};
};

// The user's server records.
class SyncMgrSr : public SyncMgr, public vwr::ServerRecStore {
 public:
  SyncMgrSr(CapsClient& client, CapsCredProvider* credentials, SyncMgrSrCallback* callback,
            vwr::ServerRecStore* localStore, os::PersistentStore* cacheStore,
            const plat::Clock* clock = nullptr);
  ~SyncMgrSr() override;

  bool save(const vwr::ServerRec& record) override;
  void remove(const vwr::ServerRec& record) override;
  void loadAll(vwr::ServerRecs& out) override;
  void saveAll(const vwr::ServerRecs& records) override;

 private:
  void prepareEntry(vwr::Syncable& record) override;
  bool entryTooLarge(const vwr::SyncablePtr& record) override;
  void notifyChanged() override { callback_->serverRecSyncDone(); }
  void notifyRemoved(const plat::Uuid& uuid) override { callback_->serverRecAdded(uuid); }
  void notifyUpdated(const vwr::SyncablePtr& before, const vwr::SyncablePtr& after) override;
  void saveLocal(const vwr::SyncablePtr& record) override;
  void removeLocal(const vwr::SyncablePtr& record) override;
  const char* kindName() const override { return "server records"; }

  SyncMgrSrCallback* callback_;
  vwr::ServerRecStore* localStore_;
};

// The user's labels.
class SyncMgrLb : public SyncMgr, public cmisc::LabelStore {
 public:
  SyncMgrLb(CapsClient& client, CapsCredProvider* credentials, SyncMgrLbCallback* callback,
            cmisc::LabelStore* localStore, os::PersistentStore* cacheStore,
            const plat::Clock* clock = nullptr);
  ~SyncMgrLb() override;

  void save(const cmisc::Label& label) override;
  void remove(const cmisc::Label& label) override;
  void loadAll(cmisc::Labels& out) override;
  void saveAll(const cmisc::Labels& labels) override;

 private:
  void prepareEntry(vwr::Syncable&) override {}
  bool entryTooLarge(const vwr::SyncablePtr& record) override;
  void notifyChanged() override { callback_->labelSyncDone(); }
  void notifyRemoved(const plat::Uuid& uuid) override { callback_->labelAdded(uuid); }
  void notifyUpdated(const vwr::SyncablePtr&, const vwr::SyncablePtr& after) override {
    callback_->labelChanged(after->uuid);
  }
  void saveLocal(const vwr::SyncablePtr& record) override;
  void removeLocal(const vwr::SyncablePtr& record) override;
  const char* kindName() const override { return "labels"; }

  SyncMgrLbCallback* callback_;
  cmisc::LabelStore* localStore_;
};

}  // namespace hostedremoteaccess
