/*
 * Merges two sources into one list of computers: the user's records from the store and the records
 * that browsers report for their scopes. Both sides are keyed by UUID, and a user record's
 * browsedUuid ties it to an entry of browsed_, so a change on either side updates links and copied
 * properties. User records come in through putUserRec, browsed ones through refreshScopes, in
 * either order. The list methods filter what the maps hold without asking the store or the
 * browsers again.
 */
#include "ab/ServerRecView.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/NumParse.h"

namespace ab {

namespace {

plat::BoolParameter gSyncInBackground("_SyncAbInBackground", "", false);

// Two records without a host count as the same; strcmp must not get a null.
bool sameHost(const vwr::ServerRec& a, const vwr::ServerRec& b) {
  if (!a.host() || !b.host()) return !a.host() && !b.host();
  return std::strcmp(a.host(), b.host()) == 0;
}

bool isEmpty(const ServerRecView::BrowsedRec& entry) {
  return !entry.rec && entry.userRecs.empty();
}

// Walks both sorted sets in step, so the cost is at most the sum of their sizes. For {2, 5, 9} and
// {3, 5} it skips 2, then 3, and meets at 5.
bool haveCommon(const plat::UuidSet& a, const plat::UuidSet& b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j)
      ++i;
    else if (*j < *i)
      ++j;
    else
      return true;
  }
  return false;
}

}  // namespace

void clearBrowsedProps(vwr::ServerRec& record) {
  record.props.clear();
  record.info.clear();
}

void copyBrowsedProps(vwr::ServerRec& to, const vwr::ServerRec& from) {
  to.props = from.props;
  to.info = from.info;
}

ServerRecView::ServerRecView(vwr::ServerRecStore* store) : store_(store) {}

ServerRecView::~ServerRecView() = default;

plat::BoolParameter& ServerRecView::syncInBackgroundParam() { return gSyncInBackground; }

// After a removal the browser's scopes and records stay, and scopes_ still points at it, until
// refreshScopes runs.
void ServerRecView::addRemBrowser(ServerRecBrowser* browser, bool add) {
  browsers_.erase(std::remove(browsers_.begin(), browsers_.end(), browser), browsers_.end());
  if (add) browsers_.push_back(browser);
}

vwr::ServerRec& ServerRecView::userRec(const plat::Uuid& uuid) {
  auto it = userRecs_.find(uuid);
  PLAT_ASSERT(it != userRecs_.end() && it->second);
  return *it->second;
}

void ServerRecView::reloadUserRecs() {
  vwr::ServerRecs loaded;
  if (store_) store_->loadAll(loaded);
  // Entries that lived only by their links go here. The browsed records stay, so putUserRec can
  // copy their properties back without a new refreshScopes.
  for (auto it = browsed_.begin(); it != browsed_.end();) {
    it->second.userRecs.clear();
    if (isEmpty(it->second))
      it = browsed_.erase(it);
    else
      ++it;
  }
  userRecs_.clear();
  for (const vwr::ServerRecPtr& r : loaded)
    if (r) putUserRec(r);
}

// The record's browsedUuid must still be the one it was linked under, or the entry is not found
// and the assertion fails.
void ServerRecView::unlink(const vwr::ServerRec& record) {
  if (record.browsedUuid == plat::Uuid()) return;
  auto entry = browsed_.find(record.browsedUuid);
  PLAT_ASSERT(entry != browsed_.end());
  entry->second.userRecs.erase(record.uuid);
  if (isEmpty(entry->second)) browsed_.erase(entry);
}

void ServerRecView::putUserRec(const vwr::ServerRecPtr& record) {
  PLAT_ASSERT(record);
  vwr::ServerRec& rec = *record;
  vwr::ServerRecPtr& slot = userRecs_[rec.uuid];
  // The old record is read and unlinked before the slot is overwritten, since that may free it.
  // unlink changes browsed_ only, so the slot reference stays good.
  if (slot && slot.get() != &rec) {
    const vwr::ServerRec& old = *slot;
    // A record sent back without its picture keeps the one it had, unless
    // it now names another computer.
    if (!rec.hasThumbnail() && old.hasThumbnail() && sameHost(rec, old))
      rec.setThumbnail(old.thumbnail());
    if (old.browsedUuid != rec.browsedUuid) unlink(old);
  }
  slot = record;
  // Starts from nothing, so properties of an earlier browsed record cannot linger when the new
  // entry has no record yet.
  clearBrowsedProps(rec);
  if (rec.browsedUuid != plat::Uuid()) {
    BrowsedRec& entry = browsed_[rec.browsedUuid];
    entry.userRecs.insert(rec.uuid);
    if (entry.rec && entry.rec.get() != &rec) copyBrowsedProps(rec, *entry.rec);
  }
}

bool ServerRecView::saved(const vwr::ServerRec& record) {
  if (!store_ || store_->save(record)) {
    saveFailing_ = false;
    return true;
  }
  if (!saveFailing_) {
    // Set before the handler runs, so a failing save made from inside the handler is not reported
    // again.
    saveFailing_ = true;
    if (saveFailed_) saveFailed_(store_->lastSaveError());
  }
  return false;
}

bool ServerRecView::addUserRec(const vwr::ServerRec& record) {
  vwr::ServerRecPtr copy(new vwr::ServerRec(record));
  copy->clearPassword();
  // Saved as it would be put: with the picture it keeps, without what
  // browsing added.
  auto it = userRecs_.find(copy->uuid);
  // putUserRec would restore the picture only in memory; doing it before the save keeps the file
  // in step with the view.
  if (it != userRecs_.end() && it->second && !copy->hasThumbnail() && it->second->hasThumbnail() &&
      sameHost(*copy, *it->second))
    copy->setThumbnail(it->second->thumbnail());
  clearBrowsedProps(*copy);
  if (!saved(*copy)) return false;
  putUserRec(copy);
  return true;
}

void ServerRecView::removeUserRec(const plat::Uuid& uuid) {
  auto it = userRecs_.find(uuid);
  if (it == userRecs_.end()) return;
  vwr::ServerRecPtr record = it->second;
  if (store_) store_->remove(*record);
  unlink(*record);
  userRecs_.erase(uuid);
}

bool ServerRecView::dropThumbnail(const plat::Uuid& uuid) {
  auto it = userRecs_.find(uuid);
  if (it == userRecs_.end() || !it->second->hasThumbnail()) return false;
  vwr::ServerRecPtr copy(new vwr::ServerRec(*it->second));
  copy->clearThumbnail();
  if (!saved(*copy)) return false;
  // Replaces the slot directly, because putUserRec would give the picture back from the old record
  // with the same host. UUID and browsedUuid are unchanged, so the links still hold; handles given
  // out before keep the old picture.
  it->second = copy;
  return true;
}

bool ServerRecView::dropAllThumbnails() {
  bool dropped = false;
  std::vector<plat::Uuid> uuids;
  for (const auto& [uuid, rec] : userRecs_) uuids.push_back(uuid);
  // The call stands first, so that || does not skip the remaining records once one was dropped.
  for (const plat::Uuid& uuid : uuids) dropped = dropThumbnail(uuid) || dropped;
  return dropped;
}

vwr::ServerRecPtr ServerRecView::getRec(const plat::Uuid& uuid) const {
  auto u = userRecs_.find(uuid);
  if (u != userRecs_.end()) return u->second;
  auto b = browsed_.find(uuid);
  if (b != browsed_.end()) return b->second.rec;
  return vwr::ServerRecPtr();
}

vwr::ServerRecPtr ServerRecView::findRecByName(const char* name) const {
  if (!name) return vwr::ServerRecPtr();
  for (const auto& [uuid, rec] : userRecs_) {
    plat::String n = rec->displayName();
    if (n && std::strcmp(n.get(), name) == 0) return rec;
  }
  for (const auto& [uuid, entry] : browsed_) {
    if (!entry.rec) continue;
    plat::String n = entry.rec->displayName();
    if (n && std::strcmp(n.get(), name) == 0) return entry.rec;
  }
  return vwr::ServerRecPtr();
}

// Takes one scope's records out of a map. Entries in extra_ never get links, so there they are
// erased altogether.
void ServerRecView::clearScopeEntries(BrowsedMap& map, const plat::String& scopeId) {
  for (auto& [uuid, entry] : map) {
    if (!(entry.scopeId == scopeId)) continue;
    entry.scopeId.reset();
    entry.rec = vwr::ServerRecPtr();
    // The links stay, so that they hold again when the record comes back.
    for (const plat::Uuid& u : entry.userRecs) clearBrowsedProps(userRec(u));
  }
  for (auto it = map.begin(); it != map.end();) {
    if (isEmpty(it->second))
      it = map.erase(it);
    else
      ++it;
  }
}

void ServerRecView::putBrowsedRec(const plat::String& scopeId, const plat::String& rootId,
                                  const vwr::ServerRecPtr& record) {
  BrowsedRec& entry = browsed_[record->uuid];
  entry.rec = record;
  entry.scopeId = scopeId;
  entry.rootId = rootId;
  for (const plat::Uuid& u : entry.userRecs) {
    vwr::ServerRec& linked = userRec(u);
    if (&linked != record.get()) copyBrowsedProps(linked, *record);
  }
}

void ServerRecView::refreshScopes() {
  Scopes fresh;
  for (ServerRecBrowser* b : browsers_) b->getScopes(fresh);
  // Scopes are filled in ascending order, so when two of them report the same UUID in one refresh,
  // the later one's record and scope stay.
  std::sort(fresh.begin(), fresh.end(),
            [](const Scope& a, const Scope& b) { return a.order < b.order; });
  // Vanished scopes are cleared while scopes_ still holds the previous list; no later answer would
  // replace their records.
  for (const Scope& old : scopes_) {
    bool kept =
        std::any_of(fresh.begin(), fresh.end(), [&old](const Scope& s) { return s.id == old.id; });
    if (kept) continue;
    clearScopeEntries(browsed_, old.id);
    clearScopeEntries(extra_, old.id);
  }
  scopes_ = std::move(fresh);
  for (const Scope& scope : scopes_) {
    if (!scope.browser) continue;
    vwr::ServerRecs recs;
    // False leaves the scope's entries as they were. On true they are cleared first, so a record
    // missing from the new answer disappears.
    if (scope.browser->getRecs(scope.id.get(), recs)) {
      clearScopeEntries(browsed_, scope.id);
      for (const vwr::ServerRecPtr& r : recs)
        if (r) putBrowsedRec(scope.id, scope.rootId, r);
    }
    vwr::ServerRecs more;
    if (scope.browser->getExtraRecs(scope.id.get(), more)) {
      clearScopeEntries(extra_, scope.id);
      for (const vwr::ServerRecPtr& r : more) {
        if (!r) continue;
        BrowsedRec& entry = extra_[r->uuid];
        entry.rec = r;
        entry.scopeId = scope.id;
        entry.rootId = scope.rootId;
      }
    }
  }
}

// The pointer leads into scopes_ and is good until the next refreshScopes.
const Scope* ServerRecView::findScope(const char* id) const {
  const plat::String wanted = id ? plat::String(id) : plat::String();
  for (const Scope& s : scopes_)
    if (s.id == wanted) return &s;
  return nullptr;
}

bool ServerRecView::passes(const vwr::ServerRec& record, const Filter& filter) {
  if (filter.onlineStatus != 0) {
    // putUserRec leaves a user record only the properties of its browsed record, so an unlinked
    // one fails whenever a status is asked for.
    auto prop = record.props.find(plat::String("OnlineStatus"));
    if (prop == record.props.end()) return false;
    const int32_t status = plat::toInt(prop->second.c_str());
    if (static_cast<uint32_t>(status) != filter.onlineStatus) return false;
  }
  // Chosen labels replace the group test: groupMembers counts only when labels is empty.
  if (filter.labels.empty()) return !filter.byRootId || filter.groupMembers.count(record.uuid) != 0;
  return haveCommon(record.labels, filter.labels);
}

void ServerRecView::listEntries(const BrowsedMap& map, vwr::ServerRecs& out,
                                const Filter& filter) const {
  if (filter.userRecsOnly) return;
  for (const auto& [uuid, entry] : map) {
    // Entries with linked user records are left to listUserRecs, so that listRecs does not show
    // both.
    if (!entry.rec || !entry.userRecs.empty()) continue;
    if (!filter.scopeId.isNull()) {
      const plat::String& id = filter.byRootId ? entry.rootId : entry.scopeId;
      if (id.isNull() || !(id == filter.scopeId)) continue;
    }
    if (passes(*entry.rec, filter)) out.push_back(entry.rec);
  }
}

void ServerRecView::listBrowsedRecs(vwr::ServerRecs& out, const Filter& filter) const {
  listEntries(browsed_, out, filter);
}

void ServerRecView::listExtraRecs(vwr::ServerRecs& out, const Filter& filter) const {
  listEntries(extra_, out, filter);
}

bool ServerRecView::userRecPasses(const vwr::ServerRec& record, const Filter& filter) const {
  if (record.browsedUuid == plat::Uuid()) return filter.scopeId.isNull() && passes(record, filter);
  auto b = browsed_.find(record.browsedUuid);
  PLAT_ASSERT(b != browsed_.end());
  const BrowsedRec& entry = b->second;
  PLAT_ASSERT(entry.userRecs.count(record.uuid));
  // Without a scope condition each linked user record is judged for itself, so two records of one
  // computer can both be listed.
  if (filter.scopeId.isNull()) return passes(record, filter);
  if (entry.scopeId.isNull() || !(entry.scopeId == filter.scopeId)) return false;
  // One user record stands for the computer: the one that shares its UUID,
  // else the smallest.
  const plat::Uuid chosen =
      entry.userRecs.count(record.browsedUuid) ? record.browsedUuid : *entry.userRecs.begin();
  // The choice comes before the filter: with user records 3 and 7 linked to browsed record 9, only
  // 3 can be listed, and when 3 fails the filter, 7 does not take its place.
  return record.uuid == chosen && passes(record, filter);
}

void ServerRecView::listUserRecs(vwr::ServerRecs& out, const Filter& filter) const {
  for (const auto& [uuid, rec] : userRecs_)
    if (userRecPasses(*rec, filter)) out.push_back(rec);
}

void ServerRecView::listRecs(vwr::ServerRecs& out, const Filter& filter) const {
  out.clear();
  listUserRecs(out, filter);
  listBrowsedRecs(out, filter);
}

}  // namespace ab
