/*
 * Holds one kind's unsent changes and settles them against what the cloud answers. Local edits
 * enter through queuePut and queueDelete, which fold repeated changes of a record into the
 * operation still waiting; completePush and mergeFailedFront then settle the front once its
 * exchange has ended. An operation carries a base or a tag but not the new contents, so the
 * current version of a record lives in the map passed in. pending_ and counts_ have to agree, or
 * the lookups by UUID go wrong. Saves pass through a timer to writeCache, which rewrites a file
 * shared with the other kind, and loadCache reads it back.
 */
#include "hostedremoteaccess/SyncQueue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "hosted/Bed.h"
#include "os/PersistentStore.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/NumParse.h"
#include "plat/StrUtil.h"
#include "rdr/MemOutStream.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("SyncQueue");

// The kinds one cache file holds.
const char* const kKinds[] = {"SERVER", "LABEL"};

// A copy fit to be an operation's base: no identifier, no tag.
vwr::SyncablePtr asBase(const vwr::SyncablePtr& record) {
  // The clone keeps the caller's record, which may be the one in entries, from losing its UUID and
  // tag.
  vwr::SyncablePtr base = record->clone();
  base->uuid = plat::Uuid();
  base->setField("Sequence", nullptr);
  return base;
}

hosted::BedPtr decodeMap(const void* data, size_t length) {
  hosted::BedReader reader(data, length);
  hosted::BedPtr value = hosted::bedDecode(reader, nullptr, true);
  if (!value) throw plat::Exception("Not a cache");
  // Called for its type check alone, so that a file whose top is no map is refused here.
  value->asMap();
  return value;
}

// The old form: one kind's queue at the top of the file.
bool isOldForm(const hosted::BedMap& map) { return map.find("pending") != map.end(); }

}  // namespace

// Everything is read into locals and moved out at the end, so a throw halfway leaves the caller's
// queue and tag as they were. A file without this kind's member is no error: it gives an empty
// queue and no tag.
void readSyncCache(const void* data, size_t length, const char* kind,
                   const SyncQueue::NewRecord& newRecord, std::deque<PendingOp>& pending,
                   plat::String& sequenceTag) {
  std::deque<PendingOp> list;
  plat::String tag;
  hosted::BedPtr top = decodeMap(data, length);
  const hosted::BedMap& file = top->asMap();
  const bool old = isOldForm(file);
  const hosted::BedMap* content = &file;
  if (!old) {
    auto member = file.find(kind);
    if (member == file.end()) {
      pending.clear();
      sequenceTag = plat::String();
      return;
    }
    content = &member->value->asMap();
  }
  const hosted::BedSeq& ops = content->get("pending").asSeq();
  for (size_t i = 0; i < ops.size(); i++) {
    const hosted::BedMap& m = ops.at(i)->asMap();
    PendingOp op;
    plat::Uuid::parse(op.uuid, m.get("uuid").asString().c_str());
    const std::string& name = m.get("op").asString().str();
    if (name == "PUT")
      op.op = PendingOp::PUT;
    else if (name == "DELETE")
      op.op = PendingOp::DELETE;
    else
      throw plat::Exception("Bad operation");
    vwr::FieldMap fields;
    for (const auto& [key, value] : m.get("orig").asMap())
      fields[plat::String(key.c_str())] = plat::String(value->asString().c_str());
    op.orig = newRecord();
    op.orig->setFields(fields);
    // A PUT's base never carries a tag; a DELETE keeps its own, which names the cloud version to
    // delete.
    if (op.op == PendingOp::PUT) op.orig->setField("Sequence", nullptr);
    list.push_back(std::move(op));
  }
  // The old form's tag was one kind's, and nobody knows whose.
  auto sequence = content->find("sequence");
  if (!old && sequence != content->end()) tag = plat::String(sequence->value->asString().c_str());
  pending = std::move(list);
  sequenceTag = std::move(tag);
}

SyncQueue::SyncQueue(const char* kind, os::PersistentStore* store, NewRecord newRecord,
                     SaveLocal saveLocal)
    : kind_(kind),
      store_(store),
      newRecord_(std::move(newRecord)),
      saveLocal_(std::move(saveLocal)) {}

SyncQueue::~SyncQueue() { flushCache(); }

// The count is raised before the move, while op still has its UUID.
void SyncQueue::append(PendingOp op) {
  counts_[op.uuid]++;
  pending_.push_back(std::move(op));
}

// The queue must not be empty. A count that reaches zero is removed rather than kept, because
// hasOp tests for the key's presence and not for its value.
void SyncQueue::popFront() {
  auto c = counts_.find(pending_.front().uuid);
  if (--c->second == 0) counts_.erase(c);
  pending_.pop_front();
}

// Returns the place after the erased operation, for loops that erase as they walk. Other iterators
// and references into the deque may be invalid afterwards.
std::deque<PendingOp>::iterator SyncQueue::erase(std::deque<PendingOp>::iterator at) {
  auto c = counts_.find(at->uuid);
  if (--c->second == 0) counts_.erase(c);
  return pending_.erase(at);
}

// Needed after pending_ was replaced as a whole, past append and erase.
void SyncQueue::recount() {
  counts_.clear();
  for (const PendingOp& p : pending_) counts_[p.uuid]++;
}

// The counts do not tell PUT from DELETE, so a walk is needed, but just for a UUID that has some
// operation.
bool SyncQueue::hasPut(const plat::Uuid& uuid) const {
  if (!hasOp(uuid)) return false;
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const PendingOp& p) { return p.uuid == uuid && p.op == PendingOp::PUT; });
}

// The operation in flight must not be altered, since its answer is still to come; a change made
// meanwhile gets an operation of its own behind it.
std::deque<PendingOp>::iterator SyncQueue::findWaiting(const plat::Uuid& uuid) {
  if (!hasOp(uuid)) return pending_.end();
  auto from = pending_.begin();
  if (pushing_ && from != pending_.end()) ++from;
  return std::find_if(from, pending_.end(), [&](const PendingOp& p) { return p.uuid == uuid; });
}

std::deque<PendingOp>::iterator SyncQueue::findAfterFront(const plat::Uuid& uuid) {
  if (pending_.empty()) return pending_.end();
  auto n = counts_.find(uuid);
  // The front's own entry is discounted: if the front is record A, a count of 1 for A means
  // nothing follows, and 2 means one more operation is there to be found.
  if (n == counts_.end() || n->second < (pending_.front().uuid == uuid ? 2u : 1u))
    return pending_.end();
  return std::find_if(pending_.begin() + 1, pending_.end(),
                      [&](const PendingOp& p) { return p.uuid == uuid; });
}

// Leaves at most one waiting operation for the record, at its old place in the queue. Two edits v1
// to v2 to v3 before a push become one PUT with base v1, so both count as local changes when a
// conflict is merged. A PUT over a waiting DELETE takes over the tag of the version that was to be
// deleted.
void SyncQueue::queuePut(const vwr::SyncablePtr& old, const vwr::SyncablePtr& record,
                         bool saveCacheNow) {
  auto x = findWaiting(record->uuid);
  vwr::SyncablePtr base = old;
  if (x != pending_.end() && x->op == PendingOp::DELETE) {
    // Back over the cloud version that was to go.
    record->setField("Sequence", x->orig->getField("Sequence"));
  } else if (x != pending_.end()) {
    // The earliest base stays.
    base = x->orig;
  }
  // A record without an earlier version gets an empty base, against which all its fields count as
  // changes.
  base = base ? asBase(base) : emptyRecord();
  if (x != pending_.end()) {
    x->orig = base;
    x->op = PendingOp::PUT;
  } else {
    append({record->uuid, base, PendingOp::PUT});
  }
  if (saveCacheNow) saveCache();
}

// A record without a "Sequence" has not been confirmed by the cloud. If its PUT is still waiting,
// both cancel out and nothing is sent; if its PUT is in flight, a DELETE without a tag is queued
// and completePush fills the tag in.
void SyncQueue::queueDelete(const vwr::Syncable& record) {
  vwr::SyncablePtr orig = emptyRecord();
  const char* tag = record.getField("Sequence");
  if (tag) orig->setField("Sequence", tag);
  const bool sameInFlight = pushing_ && !pending_.empty() && pending_.front().uuid == record.uuid;
  auto x = findWaiting(record.uuid);
  // A waiting DELETE means the record has already left entries, so it cannot be deleted again
  // before a queuePut has turned that operation into a PUT.
  PLAT_ASSERT_THROW(x == pending_.end() || x->op == PendingOp::PUT);
  if (sameInFlight && pending_.front().op == PendingOp::DELETE && x != pending_.end()) {
    // Re-created and deleted again behind its own deletion: nothing to do.
    erase(x);
  } else if (!sameInFlight && x != pending_.end() && !tag) {
    // It never reached the cloud.
    erase(x);
  } else if (x != pending_.end()) {
    *x = {record.uuid, orig, PendingOp::DELETE};
  } else {
    append({record.uuid, orig, PendingOp::DELETE});
  }
  saveCache();
}

// Takes over result as an entry or as a base without copying it. When a later PUT follows, result
// loses its UUID and tag here, so a caller that needs them must read them before the call.
bool SyncQueue::completePush(const vwr::SyncablePtr& result, Records& entries) {
  PLAT_ASSERT_THROW(!pending_.empty());
  // A copy, because popFront destroys the front while its UUID and kind are still needed below.
  const PendingOp c = pending_.front();
  popFront();
  pushing_ = false;
  PLAT_ASSERT_THROW((c.op == PendingOp::PUT) == !!result);
  auto e = entries.find(c.uuid);
  auto x = !hasOp(c.uuid) ? pending_.end()
                          : std::find_if(pending_.begin(), pending_.end(),
                                         [&](const PendingOp& p) { return p.uuid == c.uuid; });
  const bool hasX = x != pending_.end();
  if (c.op == PendingOp::PUT && hasX && x->op == PendingOp::PUT) {
    PLAT_ASSERT_THROW(e != entries.end());
    // The cloud's version with the later edit laid over it; that version
    // is the later PUT's base.
    vwr::SyncablePtr merged = result->clone();
    merged->mergeChanges(*e->second, *x->orig);
    // The next push has to name the version the cloud has just stored, whatever the merge did to
    // the tag.
    merged->setField("Sequence", result->getField("Sequence"));
    e->second = merged;
    saveLocal_(merged);
    // merged is a clone, so result can now be stripped to a base in place, as asBase would do with
    // a copy.
    result->uuid = plat::Uuid();
    result->setField("Sequence", nullptr);
    x->orig = result;
  } else if (c.op == PendingOp::PUT && hasX) {
    // The DELETE was queued before this tag existed or with an older one; it must name the version
    // the push has just created.
    x->orig->setField("Sequence", result->getField("Sequence"));
  } else if (c.op == PendingOp::PUT && e != entries.end()) {
    e->second = result;
    saveLocal_(result);
  }
  // True whenever the record still has an operation, also behind a finished DELETE, where that
  // operation is left as it was.
  return hasX;
}

// Folds the front and the record's next operation into one, which stays at the front. PUT then PUT
// keeps the front's earlier base, which covers both edits; PUT then DELETE becomes a DELETE, or
// nothing at all when dropCreatedThenDeleted is set. pushing_ is not touched.
void SyncQueue::mergeFailedFront(bool dropCreatedThenDeleted, Records& entries) {
  if (pending_.empty()) return;
  PendingOp& c = pending_.front();
  auto x = findAfterFront(c.uuid);
  if (x == pending_.end()) return;
  if (c.op == PendingOp::DELETE) {
    // The re-created record overwrites the cloud version instead.
    auto e = entries.find(c.uuid);
    PLAT_ASSERT_THROW(e != entries.end() && x->op == PendingOp::PUT);
    e->second->setField("Sequence", c.orig->getField("Sequence"));
    // The front is changed before the erase, which may invalidate both c and x.
    c.orig = x->orig;
    c.op = PendingOp::PUT;
    erase(x);
  } else if (x->op == PendingOp::PUT) {
    erase(x);
  } else if (dropCreatedThenDeleted) {
    erase(x);
    popFront();
  } else {
    c.orig = x->orig;
    c.op = PendingOp::DELETE;
    erase(x);
  }
}

// Turns listing into what entries should become: the cloud's records with the unsent changes on
// top. The operations stay queued to be sent, except deletions of records the cloud no longer
// lists.
void SyncQueue::applyPendingToListing(Records& entries, Records& listing) {
  for (auto p = pending_.begin(); p != pending_.end();) {
    auto l = listing.find(p->uuid);
    if (p->op == PendingOp::PUT) {
      auto e = entries.find(p->uuid);
      PLAT_ASSERT_THROW(e != entries.end());
      if (l != listing.end()) {
        // The cloud's version is set aside before the merge writes over it, since both its tag and
        // its contents, as the new base, are needed afterwards.
        vwr::SyncablePtr kept = l->second->clone();
        l->second->mergeChanges(*e->second, *p->orig);
        l->second->setField("Sequence", kept->getField("Sequence"));
        p->orig = asBase(kept);
      } else {
        // Gone from the cloud, or never there: it is made again.
        e->second->setField("Sequence", nullptr);
        listing[p->uuid] = e->second;
        p->orig = emptyRecord();
      }
      ++p;
    } else if (l != listing.end()) {
      // Without this the record would reappear locally until its deletion was sent.
      listing.erase(l);
      ++p;
    } else {
      p = erase(p);
    }
  }
}

void SyncQueue::uploadAll(Records& entries) {
  // The waiting operations' places, found in one walk: every record may
  // have one (all were queued again at start).
  std::unordered_map<plat::Uuid, size_t, UuidHash> waiting;
  // Indices, not iterators, because append below may invalidate a deque's iterators while the
  // numbers stay right. The one in flight is left out.
  for (size_t i = pushing_ ? 1 : 0; i < pending_.size(); i++) waiting.emplace(pending_[i].uuid, i);
  for (auto& [uuid, record] : entries) {
    record->setField("Sequence", nullptr);
    // One queued already (a record queued again at start) becomes the
    // creation.
    auto x = waiting.find(uuid);
    if (x != waiting.end())
      pending_[x->second] = {uuid, emptyRecord(), PendingOp::PUT};
    else
      append({uuid, emptyRecord(), PendingOp::PUT});
  }
  saveCache();
}

// Leaves the tag and the cache file alone and schedules no save.
void SyncQueue::clear() {
  pending_.clear();
  counts_.clear();
  pushing_ = false;
}

// A PUT fits if the record is in entries, where its contents come from. A DELETE fits if the
// record is absent and there is a tag to delete by.
void SyncQueue::sanitizePending(const Records& entries) {
  std::set<plat::Uuid> seen;
  std::deque<PendingOp> kept;
  for (PendingOp& p : pending_) {
    if (!seen.insert(p.uuid).second) continue;
    const bool present = entries.count(p.uuid) != 0;
    if (present ? p.op == PendingOp::PUT
                : p.op == PendingOp::DELETE && p.orig->getField("Sequence"))
      kept.push_back(std::move(p));
  }
  pending_ = std::move(kept);
  recount();
}

plat::String SyncQueue::bumpSequenceTag(const char* tag) {
  if (!tag) return plat::String();
  std::string bare;
  for (const char* p = tag; *p; ++p)
    if (*p != '"') bare += *p;
  int32_t n = 0;
  const char* cursor = bare.c_str();
  if (bare.empty() || !plat::parseInt(n, cursor, 10) || *cursor) return plat::String(tag);
  // Added in 64 bits, so 2147483647 gives 2147483648 instead of overflowing. A tag such as W/"41"
  // is not a plain number once its quotes are gone and was returned unchanged above.
  return plat::String(("\"" + std::to_string(static_cast<int64_t>(n) + 1) + "\"").c_str());
}

// A running timer may be shortened but is never extended: with a save due in 400 ms, another late
// one changes nothing, while a soon one brings it forward to the next turn. Constant pushes
// therefore cannot put the write off.
void SyncQueue::saveCache(bool soon) {
  if (!plat::TimerManager::currentOrNull()) return writeCache();
  if (!saveTimer_.isRunning())
    saveTimer_.start(soon ? 0 : kLaterMs);
  else if (soon && saveTimer_.remaining() > 0)
    saveTimer_.start(0);
}

void SyncQueue::flushCache() {
  if (!saveTimer_.isRunning()) return;
  // Cancelled first, or the timer would write the same queue a second time.
  saveTimer_.cancel();
  writeCache();
}

bool SyncQueue::timerExpired(plat::Timer*) {
  writeCache();
  return false;
}

// Leaves out this kind's own member, which writeMine writes from memory. An unreadable file gives
// no other members, so the write that follows replaces it.
void SyncQueue::readOthers(const plat::MBuf& bytes) {
  others_.clear();
  try {
    hosted::BedPtr top = decodeMap(bytes.data(), static_cast<size_t>(bytes.size()));
    const hosted::BedMap& before = top->asMap();
    if (isOldForm(before)) {
      // Another kind may not have read it yet: it keeps it, tag aside.
      auto* old = new hosted::BedMap;
      hosted::BedPtr oldOwned(old);
      for (const auto& entry : before)
        if (entry.key != "sequence") old->set(entry.key, entry.value);
      for (const char* k : kKinds)
        if (std::strcmp(k, kind_.c_str()) != 0) others_.emplace_back(k, oldOwned);
    } else {
      for (const auto& entry : before)
        if (entry.key != kind_.c_str()) others_.emplace_back(entry.key, entry.value);
    }
  } catch (const plat::Exception& e) {
    others_.clear();
    vlog.error("Replacing an unreadable pending operations file: %s", e.msg());
  }
}

// The kind's member, written as the map {"pending", "sequence"} of its
// operations would be, without building it.
void SyncQueue::writeMine(hosted::BedWriter& writer) const {
  writer.writeCompositeTag(0);
  // A map's count takes in keys and values: 2 for "pending" alone, 4 with "sequence", and 6 for
  // the three members of an operation below. It must match what is written after it.
  writer.writeCount(sequenceTag_.isNull() ? 2 : 4);
  writer.writeString("pending");
  writer.writeCompositeTag(1);
  writer.writeCount(pending_.size());
  vwr::FieldMap fields;
  for (const PendingOp& p : pending_) {
    writer.writeCompositeTag(0);
    writer.writeCount(6);
    writer.writeString("uuid");
    writer.writeString(p.uuid.toString(true).c_str());
    writer.writeString("op");
    writer.writeString(p.op == PendingOp::PUT ? "PUT" : "DELETE");
    writer.writeString("orig");
    fields.clear();
    p.orig->getFields(fields);
    writer.writeCompositeTag(0);
    writer.writeCount(2 * fields.size());
    for (const auto& [name, value] : fields) {
      writer.writeString(name.c_str());
      writer.writeString(value.c_str());
    }
  }
  if (!sequenceTag_.isNull()) {
    writer.writeString("sequence");
    writer.writeString(sequenceTag_.c_str());
  }
}

void SyncQueue::writeCache() {
  try {
    // The other kinds' members stay as the file holds them.
    plat::MBuf bytes;
    // The other kind's queue writes the same file, so it is loaded again before each write; if its
    // bytes are still those last written here, others_ still holds and the decoding is skipped.
    if (!store_->load(kCacheName, bytes))
      others_.clear();
    else if (written_.empty() || bytes.size() != written_.size() ||
             std::memcmp(bytes.data(), written_.data(), static_cast<size_t>(bytes.size())) != 0)
      readOthers(bytes);
    // Emptied before the write and set again after a successful save, so that after a failure the
    // next write decodes the file afresh.
    written_ = plat::MBuf();
    const bool mine = !pending_.empty() || !sequenceTag_.isNull();
    // With nothing left for any kind the file is removed rather than written empty.
    if (others_.empty() && !mine) {
      store_->remove(kCacheName);
      return;
    }
    rdr::MemOutStream out;
    {
      hosted::BedWriter writer(out);
      writer.writeCompositeTag(0);
      writer.writeCount(2 * (others_.size() + (mine ? 1 : 0)));
      for (const auto& [key, value] : others_) {
        writer.writeString(key);
        value->write(writer);
      }
      if (mine) {
        writer.writeString(kind_.c_str());
        writeMine(writer);
      }
    }
    plat::MBuf data;
    out.releaseInto(data);
    store_->save(kCacheName, data);
    written_ = std::move(data);
  } catch (const plat::Exception& e) {
    vlog.error("Failed to save pending operations: %s", e.msg());
  }
}

void SyncQueue::loadCache(const Records& entries) {
  plat::MBuf bytes;
  bool found = false;
  try {
    found = store_->load(kCacheName, bytes);
  } catch (const plat::Exception& e) {
    vlog.error("Failed to read pending operations: %s", e.msg());
  }
  if (found) {
    pending_.clear();
    sequenceTag_ = plat::String();
    try {
      readSyncCache(bytes.data(), static_cast<size_t>(bytes.size()), kind_.c_str(), newRecord_,
                    pending_, sequenceTag_);
    } catch (const plat::Exception& e) {
      // The queued changes are lost: worth a line the user's log shows.
      vlog.error("Failed to read pending operations: %s", e.msg());
      pending_.clear();
      sequenceTag_ = plat::String();
    }
  }
  // Runs whether or not a file was read, since readSyncCache fills pending_ without touching
  // counts_, and the recount in here brings the two into line.
  sanitizePending(entries);
}

}  // namespace hostedremoteaccess
