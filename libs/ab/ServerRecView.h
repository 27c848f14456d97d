#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "ab/ServerRecBrowser.h"
#include "plat/String.h"
#include "plat/Uuid.h"
#include "vwr/ServerRec.h"
#include "vwr/ServerRecStore.h"

namespace plat {
class BoolParameter;
}

namespace ab {

// The address book's one list of computers: the user's own records, kept in
// a store, merged with the records that browsers offer in their scopes. A
// user record made from a browsed record (its BrowsedUuid) is linked to it,
// carries a copy of its browsed properties, and stands in for it in lists.
//
// Invariant: every user record U with a BrowsedUuid B has a `browsed` entry
// under B whose userRecs hold U; U's browsed properties are a copy of those
// of B's record (none while B has no record). Records that have been handed
// out are never changed except for those browsed properties: the view
// replaces a record by a changed copy.
//
// Runs on the address book's loop thread only.
class ServerRecView {
 public:
  // The list conditions of the device list.
  struct Filter {
    // No browsed records are listed.
    bool userRecsOnly = false;
    // The scope condition compares with the entry's rootId, not its scopeId,
    // and records must be in groupMembers when no label is chosen.
    bool byRootId = false;
    plat::UuidSet groupMembers;
    // Null: no scope condition.
    plat::String scopeId;
    // 0: any; else the "OnlineStatus" property must equal it.
    uint32_t onlineStatus = 0;
    // Empty: no label condition; else a record needs one of them.
    plat::UuidSet labels;
  };

  // A browsed record and the user records made from it. The entry lives
  // while it has a record or linked user records.
  struct BrowsedRec {
    // Null while the record is gone but user records still point at it.
    vwr::ServerRecPtr rec;
    plat::String scopeId;
    plat::String rootId;
    plat::UuidSet userRecs;
  };
  using BrowsedMap = std::map<plat::Uuid, BrowsedRec>;
  using UserRecMap = std::map<plat::Uuid, vwr::ServerRecPtr>;

  // The store is not owned.
  explicit ServerRecView(vwr::ServerRecStore* store);
  ~ServerRecView();
  ServerRecView(const ServerRecView&) = delete;
  ServerRecView& operator=(const ServerRecView&) = delete;

  // The cloud synchronisation puts its own store face in front of the
  // file store; the caller reloads afterwards.
  void setStore(vwr::ServerRecStore* store) { store_ = store; }
  vwr::ServerRecStore* store() const { return store_; }

  // Removes every registration of the browser, then appends it once when
  // add is set.
  void addRemBrowser(ServerRecBrowser* browser, bool add);
  const std::vector<ServerRecBrowser*>& browsers() const { return browsers_; }

  // Loads every user record from the store afresh.
  void reloadUserRecs();
  // Inserts or replaces a user record without saving it.
  void putUserRec(const vwr::ServerRecPtr& record);
  // Puts a copy without its password and saves that copy: saved records
  // never carry passwords (the password store holds them). A copy the
  // store could not save is not put: the view stays what the next start
  // loads. False then.
  bool addUserRec(const vwr::ServerRec& record);
  // Forgets the user record and deletes its files.
  void removeUserRec(const plat::Uuid& uuid);
  // Replaces the record by a saved copy without thumbnail; false when it
  // had none (or there is no such user record).
  bool dropThumbnail(const plat::Uuid& uuid);
  // The same for every user record; true when any was dropped.
  bool dropAllThumbnails();

  // Told once when saves start failing (the disk is full, the folder cannot
  // be written), with the store's error number, not again until a save has
  // succeeded; each change tries again.
  void setSaveFailedHandler(std::function<void(int err)> handler) {
    saveFailed_ = std::move(handler);
  }
  bool saveFailing() const { return saveFailing_; }

  // The user record, else the browsed record, with that UUID; null for none.
  vwr::ServerRecPtr getRec(const plat::Uuid& uuid) const;
  // The first user record (in UUID order) whose display name equals the
  // text byte for byte, else the first such browsed record; null for none.
  vwr::ServerRecPtr findRecByName(const char* name) const;

  // Asks every browser for its scopes and their changed records.
  void refreshScopes();
  // Exact compare; a null id finds a scope with a null id.
  const Scope* findScope(const char* id) const;
  const Scopes& scopes() const { return scopes_; }

  // Append the passing records in UUID order. The filter test may throw
  // the number-parse error for an "OnlineStatus" that is not an integer.
  void listUserRecs(vwr::ServerRecs& out, const Filter& filter) const;
  void listBrowsedRecs(vwr::ServerRecs& out, const Filter& filter) const;
  void listExtraRecs(vwr::ServerRecs& out, const Filter& filter) const;
  // Empties out, then the user records and (unless userRecsOnly) the
  // browsed ones: under a scope each computer is listed once.
  void listRecs(vwr::ServerRecs& out, const Filter& filter) const;

  // The status, label and group test of one record.
  static bool passes(const vwr::ServerRec& record, const Filter& filter);

  const UserRecMap& userRecs() const { return userRecs_; }
  const BrowsedMap& browsed() const { return browsed_; }
  const BrowsedMap& extra() const { return extra_; }

  // "_SyncAbInBackground": the cloud synchronisation goes on while the main
  // window is in the background.
  static plat::BoolParameter& syncInBackgroundParam();

 private:
  void putBrowsedRec(const plat::String& scopeId, const plat::String& rootId,
                     const vwr::ServerRecPtr& record);
  void clearScopeEntries(BrowsedMap& map, const plat::String& scopeId);
  // Unlinks the user record from the browsed entry it points at.
  void unlink(const vwr::ServerRec& record);
  void listEntries(const BrowsedMap& map, vwr::ServerRecs& out, const Filter& filter) const;
  bool userRecPasses(const vwr::ServerRec& record, const Filter& filter) const;
  vwr::ServerRec& userRec(const plat::Uuid& uuid);
  // Saves to the store (none: true), telling of the first of failures.
  bool saved(const vwr::ServerRec& record);

  vwr::ServerRecStore* store_;
  std::function<void(int err)> saveFailed_;
  bool saveFailing_ = false;
  std::vector<ServerRecBrowser*> browsers_;
  UserRecMap userRecs_;
  BrowsedMap browsed_;
  BrowsedMap extra_;
  Scopes scopes_;
};

// Empties a record's browsed properties and detail pairs.
void clearBrowsedProps(vwr::ServerRec& record);
// Copies the browsed properties and detail pairs of `from` into `to`.
void copyBrowsedProps(vwr::ServerRec& to, const vwr::ServerRec& from);

}  // namespace ab
