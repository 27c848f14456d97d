#include "hostedremoteaccess/SyncMgr.h"

#include <cstring>
#include <utility>

#include "cmisc/Label.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "vwr/ServerRec.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("SyncMgr");

bool sameTag(const char* a, const char* b) {
  if (!a || !b) return !a && !b;
  return !std::strcmp(a, b);
}

}  // namespace

SyncMgr::SyncMgr(CapsClient& client, os::PersistentStore* cacheStore, const MakeOps& makeOps,
                 const plat::Clock* clock)
    : client_(client),
      ops_(makeOps(this)),
      queue_(
          ops_->type(), cacheStore, [this] { return ops_->createEntry(nullptr); },
          [this](const vwr::SyncablePtr& r) { saveLocal(r); }),
      backoff_(clock) {}

SyncMgr::~SyncMgr() {
  client_.addRemListener(this, false);
  pollTimer_.cancel();
  retryTimer_.cancel();
  ops_.reset();
}

void SyncMgr::load(std::vector<vwr::SyncablePtr> records) {
  client_.addRemListener(this, true);
  for (vwr::SyncablePtr& r : records) entries_[r->uuid] = std::move(r);
  queue_.loadCache(entries_);
}

// The owner's calls

void SyncMgr::setSignInState(uint32_t value) {
  const int32_t s = static_cast<int32_t>(value);
  if (s == signInState_) return;
  if (s != 0 && signInState_ == -1) {
    // Records that never reached the cloud and wait for no PUT lost their
    // queued creation (a cache gone or unreadable, a kill before its
    // save): they are queued again rather than deleted.
    int queued = 0;
    for (auto& [uuid, record] : entries_) {
      if (record->getField("Sequence") || queue_.hasPut(uuid)) continue;
      queue_.queuePut(vwr::SyncablePtr(), record, false);
      queued++;
    }
    if (queued) {
      vlog.info("Queued %d %s that had not reached the cloud", queued, kindName());
      queue_.saveCache();
    }
  }
  signInState_ = s;
  if (s == 1) {
    pollTimer_.start(0);
    syncWanted_ = true;
    return;
  }
  backoff_.reset();
  pollTimer_.cancel();
  retryTimer_.cancel();
  ops_->cancel();
  dropListing();
  queue_.setPushing(false);
  state_ = IDLE;
}

void SyncMgr::setPaused(bool p) {
  if (p == paused_) return;
  paused_ = p;
  if (!p) {
    if (!pollTimer_.isRunning()) pollTimer_.start(syncWanted_ ? 0 : 5000);
    syncWanted_ = false;
  }
}

void SyncMgr::refresh() {
  if (signInState_ != 1) return;
  pollTimer_.cancel();
  syncStep();
}

void SyncMgr::uploadAll() { queue_.uploadAll(entries_); }

void SyncMgr::clearAll() {
  // Unsent changes (a queued PUT, or a record that never reached the cloud)
  // stay as the user's own records; only what the cloud holds goes.
  SyncQueue::Records kept;
  for (auto& [uuid, record] : entries_) {
    if (record->getField("Sequence") && !queue_.hasPut(uuid)) {
      removeLocal(record);
      continue;
    }
    vwr::SyncablePtr plain = record->clone();
    plain->setField("Sequence", nullptr);
    saveLocal(plain);
    kept[uuid] = plain;
  }
  if (!kept.empty())
    vlog.info("Signed out with %d %s not in the cloud yet: kept as local ones",
              static_cast<int>(kept.size()), kindName());
  entries_ = std::move(kept);
  queue_.clear();
  queue_.setSequenceTag(nullptr);
  queue_.saveCache();
  notifyChanged();
}

// The store face

void SyncMgr::saveEntry(const vwr::Syncable& record, bool saveCacheNow) {
  auto e = entries_.find(record.uuid);
  vwr::SyncablePtr old;
  vwr::SyncablePtr copy = record.clone();
  if (e != entries_.end()) {
    if (record.equals(*e->second)) return;
    old = e->second;
    copy->setField("Sequence", old->getField("Sequence"));
    e->second = copy;
  } else {
    copy->setField("Sequence", nullptr);
    entries_[record.uuid] = copy;
  }
  prepareEntry(*copy);
  if (signInState_ != 0) queue_.queuePut(old, copy, saveCacheNow);
  saveLocal(copy);
}

void SyncMgr::saveEntries(const std::vector<const vwr::Syncable*>& records) {
  for (const vwr::Syncable* r : records) saveEntry(*r, false);
  if (signInState_ != 0 && !records.empty()) queue_.saveCache();
  syncStep();
}

void SyncMgr::removeEntry(const plat::Uuid& uuid) {
  auto e = entries_.find(uuid);
  if (e == entries_.end()) return;
  vwr::SyncablePtr r = e->second;
  entries_.erase(e);
  removeLocal(r);
  if (signInState_ != 0) queue_.queueDelete(*r);
  syncStep();
}

// The sync step

void SyncMgr::syncStep() {
  if (state_ != IDLE || signInState_ != 1) return;
  if (!pollTimer_.isRunning() && (!paused_ || queue_.sequenceTag().isNull())) {
    dropListing();
    state_ = LISTING;
    ops_->list(nullptr, queue_.sequenceTag().get());
    return;
  }
  if (queue_.empty()) return;
  const PendingOp& c = queue_.front();
  state_ = PUSHING;
  queue_.setPushing(true);
  if (c.op == PendingOp::DELETE) {
    ops_->deleteEntry(c.uuid, c.orig->getField("Sequence"));
    return;
  }
  auto e = entries_.find(c.uuid);
  PLAT_ASSERT_THROW(e != entries_.end());
  ops_->putEntry(e->second, c.orig);
}

bool SyncMgr::timerExpired(plat::Timer*) {
  syncStep();
  return false;
}

void SyncMgr::bootstrapParametersChanged(const CapsParams& parameters) {
  int32_t v = 0;
  if (!CapsClient::getParamInt(parameters, "enterprise/sync-poll-interval", v) || v <= 0) return;
  if (pollTimer_.isRunning() && pollTimer_.intervalMs() > v) pollTimer_.start(v);
  pollIntervalMs_ = v;
}

// The exchanges' reports

void SyncMgr::dropListing() {
  listing_.clear();
  listingTag_ = plat::String();
}

void SyncMgr::listed(const std::vector<vwr::SyncablePtr>& records, const char* tag,
                     const char* next) {
  backoff_.scheduleReset();
  if (listing_.size() + records.size() > kMaxListedEntries) {
    // Checked before the page is held: a listing this large is refused
    // whole, and the next poll tries again.
    vlog.error("The cloud listed more than %d %s: not synchronised",
               static_cast<int>(kMaxListedEntries), kindName());
    dropListing();
    state_ = IDLE;
    pollTimer_.start(pollIntervalMs_);
    return;
  }
  for (const vwr::SyncablePtr& r : records) {
    vwr::SyncablePtr copy = r;
    prepareEntry(*copy);
    listing_[r->uuid] = copy;
  }
  if (tag && listingTag_.isNull()) listingTag_ = plat::String(tag);
  if (next) {
    ops_->list(next, nullptr);
    return;
  }
  listingDone();
}

void SyncMgr::listingDone() {
  // A record without a tag never reached the cloud, so the listing cannot
  // have deleted it (one made while signed out, when the account came back
  // without a fresh sign-in): it goes up rather than away.
  for (auto& [uuid, record] : entries_) {
    if (!record->getField("Sequence") && !queue_.hasOp(uuid))
      queue_.queuePut(vwr::SyncablePtr(), record, false);
  }
  queue_.applyPendingToListing(entries_, listing_);
  for (auto& [uuid, local] : entries_) {
    if (listing_.count(uuid)) continue;
    removeLocal(local);
    notifyRemoved(uuid);
  }
  for (auto& [uuid, listed] : listing_) {
    auto l = entries_.find(uuid);
    if (l == entries_.end()) {
      saveLocal(listed);
      continue;
    }
    if (!sameTag(l->second->getField("Sequence"), listed->getField("Sequence"))) saveLocal(listed);
    notifyUpdated(l->second, listed);
  }
  entries_ = std::move(listing_);
  listing_.clear();
  queue_.setSequenceTag(listingTag_.get());
  listingTag_ = plat::String();
  queue_.saveCache();
  notifyChanged();
  state_ = IDLE;
  pollTimer_.start(pollIntervalMs_);
  syncStep();
}

void SyncMgr::listUnchanged() {
  backoff_.scheduleReset();
  state_ = IDLE;
  pollTimer_.start(pollIntervalMs_);
  syncStep();
}

void SyncMgr::opSucceeded(const vwr::SyncablePtr& record, bool) {
  backoff_.scheduleReset();
  finishPush(record, true);
}

void SyncMgr::finishPush(const vwr::SyncablePtr& record, bool bumpTag) {
  if (state_ != PUSHING || queue_.empty()) return;
  vwr::SyncablePtr before;
  if (record) {
    auto e = entries_.find(record->uuid);
    if (e != entries_.end()) before = e->second;
  }
  const plat::Uuid uuid = record ? record->uuid : plat::Uuid();
  const bool another = queue_.completePush(record, entries_);
  if (bumpTag) queue_.setSequenceTag(SyncQueue::bumpSequenceTag(queue_.sequenceTag().get()).get());
  queue_.saveCache(another);
  if (record && before && record->hasUuid()) {
    auto now = entries_.find(uuid);
    if (now != entries_.end()) {
      vwr::SyncablePtr clone = before->clone();
      clone->setField("Sequence", now->second->getField("Sequence"));
      if (!clone->equals(*now->second)) {
        notifyUpdated(before, now->second);
        notifyChanged();
      }
    }
  }
  state_ = IDLE;
  syncStep();
}

void SyncMgr::otherClientChanged() {
  queue_.setSequenceTag(SyncQueue::bumpSequenceTag(queue_.sequenceTag().get()).get());
  queue_.saveCache(false);
}

void SyncMgr::opFailed(const hosted::HostedException& error, const vwr::SyncablePtr& record) {
  vlog.info("Synchronising %s failed: %s", kindName(), error.msg());
  if (state_ == PUSHING) {
    const bool put = !queue_.empty() && queue_.front().op == PendingOp::PUT;
    if (put && !std::strcmp(error.getErrorCode(), "HTTPRequestTooLarge") && entryTooLarge(record))
      return;
    queue_.setPushing(false);
    queue_.mergeFailedFront(put && record && !record->getField("Sequence"), entries_);
    state_ = IDLE;
  } else {
    state_ = IDLE;
    dropListing();
  }
  const int32_t d = backoff_.next(static_cast<int32_t>(client_.maxBackoffSecs()));
  retryTimer_.start(d >= 2147484 ? 2147483647 : d * 1000);
}

// Server records

SyncMgrSr::SyncMgrSr(CapsClient& client, CapsCredProvider* credentials, SyncMgrSrCallback* callback,
                     vwr::ServerRecStore* localStore, os::PersistentStore* cacheStore,
                     const plat::Clock* clock)
    : SyncMgr(
          client, cacheStore,
          [&client, credentials](SyncOpsCallback* cb) {
            return std::make_unique<SyncOpsServerRec>(client, credentials, cb);
          },
          clock),
      callback_(callback),
      localStore_(localStore) {
  vwr::ServerRecs stored;
  localStore_->loadAll(stored);
  std::vector<vwr::SyncablePtr> records;
  for (const vwr::ServerRecPtr& r : stored) {
    vwr::SyncablePtr copy = r->clone();
    prepareEntry(*copy);
    records.push_back(copy);
  }
  load(std::move(records));
}

SyncMgrSr::~SyncMgrSr() = default;

void SyncMgrSr::prepareEntry(vwr::Syncable& record) {
  auto* server = dynamic_cast<vwr::ServerRec*>(&record);
  PLAT_ASSERT_THROW(server);
  // Passwords live in the password store, never in the synchronised copy.
  server->clearPassword();
}

bool SyncMgrSr::save(const vwr::ServerRec& record) {
  saveEntry(record, true);
  syncStep();
  return true;
}

void SyncMgrSr::remove(const vwr::ServerRec& record) { removeEntry(record.uuid); }

void SyncMgrSr::loadAll(vwr::ServerRecs& out) {
  for (auto& [uuid, r] : entries_)
    out.push_back(vwr::ServerRecPtr(r, static_cast<vwr::ServerRec*>(r.get())));
}

void SyncMgrSr::saveAll(const vwr::ServerRecs& records) {
  std::vector<const vwr::Syncable*> list;
  for (const vwr::ServerRecPtr& r : records) list.push_back(r.get());
  saveEntries(list);
}

bool SyncMgrSr::entryTooLarge(const vwr::SyncablePtr& record) {
  auto e = record ? entries_.find(record->uuid) : entries_.end();
  auto* stored = e != entries_.end() ? static_cast<vwr::ServerRec*>(e->second.get()) : nullptr;
  if (stored && stored->hasThumbnail()) {
    vlog.info("Failed to sync entry: entry is too large. Removing thumbnail.");
    vwr::SyncablePtr copy = stored->clone();
    static_cast<vwr::ServerRec*>(copy.get())->clearThumbnail();
    saveEntry(*copy, true);
    notifyChanged();
    return false;
  }
  vlog.info("Failed to sync entry: entry is too large. Entry will not be pushed.");
  finishPush(record, false);
  return true;
}

void SyncMgrSr::notifyUpdated(const vwr::SyncablePtr& before, const vwr::SyncablePtr& after) {
  callback_->serverRecChanged(*static_cast<const vwr::ServerRec*>(before.get()),
                              *static_cast<const vwr::ServerRec*>(after.get()));
}

void SyncMgrSr::saveLocal(const vwr::SyncablePtr& record) {
  localStore_->save(*static_cast<const vwr::ServerRec*>(record.get()));
}

void SyncMgrSr::removeLocal(const vwr::SyncablePtr& record) {
  localStore_->remove(*static_cast<const vwr::ServerRec*>(record.get()));
}

// Labels

SyncMgrLb::SyncMgrLb(CapsClient& client, CapsCredProvider* credentials, SyncMgrLbCallback* callback,
                     cmisc::LabelStore* localStore, os::PersistentStore* cacheStore,
                     const plat::Clock* clock)
    : SyncMgr(
          client, cacheStore,
          [&client, credentials](SyncOpsCallback* cb) {
            return std::make_unique<SyncOpsLabel>(client, credentials, cb);
          },
          clock),
      callback_(callback),
      localStore_(localStore) {
  cmisc::Labels stored;
  localStore_->loadAll(stored);
  std::vector<vwr::SyncablePtr> records;
  for (const cmisc::LabelPtr& l : stored) records.push_back(l->clone());
  load(std::move(records));
}

SyncMgrLb::~SyncMgrLb() = default;

void SyncMgrLb::save(const cmisc::Label& label) {
  saveEntry(label, true);
  syncStep();
}

void SyncMgrLb::remove(const cmisc::Label& label) { removeEntry(label.uuid); }

void SyncMgrLb::loadAll(cmisc::Labels& out) {
  for (auto& [uuid, r] : entries_)
    out.push_back(cmisc::LabelPtr(r, static_cast<cmisc::Label*>(r.get())));
}

void SyncMgrLb::saveAll(const cmisc::Labels& labels) {
  std::vector<const vwr::Syncable*> list;
  for (const cmisc::LabelPtr& l : labels) list.push_back(l.get());
  saveEntries(list);
}

bool SyncMgrLb::entryTooLarge(const vwr::SyncablePtr& record) {
  vlog.info("Failed to sync entry: entry is too large. Entry will not be pushed.");
  finishPush(record, false);
  return true;
}

void SyncMgrLb::saveLocal(const vwr::SyncablePtr& record) {
  localStore_->save(*static_cast<const cmisc::Label*>(record.get()));
}

void SyncMgrLb::removeLocal(const vwr::SyncablePtr& record) {
  localStore_->remove(*static_cast<const cmisc::Label*>(record.get()));
}

}  // namespace hostedremoteaccess
