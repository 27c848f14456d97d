#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hosted/Bed.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "plat/Uuid.h"
#include "vwr/Syncable.h"

namespace os {
class PersistentStore;
}

namespace hostedremoteaccess {

// One change waiting to reach the cloud address book.
struct PendingOp {
  enum Op : uint32_t { PUT = 0, DELETE = 1 };
  plat::Uuid uuid;
  // PUT: the record as this client last knew it from the cloud (zero UUID,
  // no "Sequence"; no fields for a record new to the cloud). DELETE: only
  // "Sequence", the tag of the cloud version to delete.
  vwr::SyncablePtr orig;
  Op op = PUT;
};

// A synchronisation manager's queue of local changes, sent one at a time,
// front first, with the cloud address book's tag; both survive restarts in
// the cache file. The manager owns it and hands it its record maps.
//
// One file, "CloudSyncCache.bed", holds both kinds: a map with one member
// per kind ("SERVER", "LABEL"), each {"pending", "sequence"}. A file of the
// old form (one kind's "pending" at the top) is read by every kind: its PUTs
// stay with the kind that holds the record (sanitize), its DELETEs go at the
// other kind's first listing (the listing lacks them), its tag is dropped (it
// was one kind's, unknown which): the next listing is a full one.
class SyncQueue : private plat::Timer::Callback {
 public:
  static constexpr const char* kCacheName = "CloudSyncCache.bed";
  using Records = std::map<plat::Uuid, vwr::SyncablePtr>;
  // A new empty record of the kind (zero UUID, no fields).
  using NewRecord = std::function<vwr::SyncablePtr()>;
  // Writes a record to the local store.
  using SaveLocal = std::function<void(const vwr::SyncablePtr&)>;

  // kind: "SERVER" or "LABEL"; store: where the cache file lives.
  SyncQueue(const char* kind, os::PersistentStore* store, NewRecord newRecord, SaveLocal saveLocal);
  // Writes a save still waiting for its turn of the loop.
  ~SyncQueue() override;
  SyncQueue(const SyncQueue&) = delete;
  SyncQueue& operator=(const SyncQueue&) = delete;

  const std::deque<PendingOp>& pending() const { return pending_; }
  // Whether any operation (the one in flight too) concerns the UUID, and
  // whether one of them is a PUT: kept without a walk of the queue.
  bool hasOp(const plat::Uuid& uuid) const { return counts_.count(uuid) != 0; }
  bool hasPut(const plat::Uuid& uuid) const;
  bool empty() const { return pending_.empty(); }
  const PendingOp& front() const { return pending_.front(); }
  // The front operation is sent and not yet answered.
  void setPushing(bool pushing) { pushing_ = pushing; }
  bool pushing() const { return pushing_; }
  const plat::String& sequenceTag() const { return sequenceTag_; }
  void setSequenceTag(const char* tag) { sequenceTag_ = plat::String(tag); }

  // A change stored locally: old the version it replaced (null for a new
  // record), record the version now in entries.
  void queuePut(const vwr::SyncablePtr& old, const vwr::SyncablePtr& record, bool saveCacheNow);
  // A record that has just left entries.
  void queueDelete(const vwr::Syncable& record);
  // The front operation was carried out: result is the cloud's version for
  // a PUT, null for a DELETE. True when a later operation of the record
  // changed with it.
  bool completePush(const vwr::SyncablePtr& result, Records& entries);
  // The front operation failed: merged with the next one of its record.
  void mergeFailedFront(bool dropCreatedThenDeleted, Records& entries);
  // Over a complete listing (nothing in flight).
  void applyPendingToListing(Records& entries, Records& listing);
  // After a fresh sign-in: every record goes up again, as a creation.
  void uploadAll(Records& entries);
  // Forgets every operation (the account went).
  void clear();
  // After a load: one operation per record, and only those that still fit.
  void sanitizePending(const Records& entries);
  // A tag one past a counter tag ("41" or "\"41\"" gives "\"42\""); any
  // other stays as it is.
  static plat::String bumpSequenceTag(const char* tag);

  // On a thread with a loop the write waits for the loop's next turn, so
  // that a burst of changes (each of which saves) writes the whole queue
  // once rather than once per change; without a loop it writes at once.
  // A save of carried-out work alone (soon false: a push's operation gone,
  // a bumped tag) waits up to kLaterMs, joining those that follow: a long
  // upload then writes its queue about once a second rather than after each
  // push, every write the whole queue. A kill in between sends those pushes
  // again, which the cloud takes against the tags the record files hold.
  // Never throws: a failure is logged, the file stays as it was.
  void saveCache(bool soon = true);
  static constexpr int32_t kLaterMs = 1000;
  // Writes a waiting save now.
  void flushCache();
  // Once, with entries filled: a damaged or foreign cache is an empty queue.
  void loadCache(const Records& entries);

 private:
  // The waiting operation of the UUID (the front is skipped while in
  // flight), or end.
  std::deque<PendingOp>::iterator findWaiting(const plat::Uuid& uuid);
  std::deque<PendingOp>::iterator findAfterFront(const plat::Uuid& uuid);
  vwr::SyncablePtr emptyRecord() const { return newRecord_(); }
  bool timerExpired(plat::Timer*) override;
  void writeCache();
  // The file's members of the other kinds, as it holds them now.
  void readOthers(const plat::MBuf& bytes);
  void writeMine(hosted::BedWriter& writer) const;
  // pending_'s changes, which keep counts_.
  void append(PendingOp op);
  void popFront();
  std::deque<PendingOp>::iterator erase(std::deque<PendingOp>::iterator at);
  void recount();

  plat::String kind_;
  os::PersistentStore* store_;
  NewRecord newRecord_;
  SaveLocal saveLocal_;
  std::deque<PendingOp> pending_;
  // The operations of each UUID in pending_.
  struct UuidHash {
    size_t operator()(const plat::Uuid& u) const {
      return std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(u.bytes), sizeof u.bytes));
    }
  };
  std::unordered_map<plat::Uuid, uint32_t, UuidHash> counts_;
  plat::String sequenceTag_;
  // The bytes this queue last wrote, and the other kinds' members they
  // hold: while the file still holds those bytes, a write need not decode
  // them again (a long upload saves after every push).
  plat::MBuf written_;
  std::vector<std::pair<std::string, hosted::BedPtr>> others_;
  bool pushing_ = false;
  plat::Timer saveTimer_{this};
};

// Reads the kind's queue and tag out of a cache file's bytes; throws
// plat::Exception for anything that is not a cache (the fuzz target's road).
void readSyncCache(const void* data, size_t length, const char* kind,
                   const SyncQueue::NewRecord& newRecord, std::deque<PendingOp>& pending,
                   plat::String& sequenceTag);

}  // namespace hostedremoteaccess
