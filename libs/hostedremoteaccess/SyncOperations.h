#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsCredProvider.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "plat/Uuid.h"
#include "vwr/Syncable.h"

namespace plat {
class JsonObject;
}

namespace hostedremoteaccess {

class CapsClient;
class CapsRequest;

// What one exchange of the cloud address book comes to; exactly one of
// opSucceeded, listed, listUnchanged and opFailed ends each exchange that is
// not cancelled, otherClientChanged may come before.
class SyncOpsCallback {
 public:
  virtual ~SyncOpsCallback();
  // A write (the record as sent, with its new "Sequence") or a deletion
  // (null); conflictRetried: a conflict was settled on the way.
  virtual void opSucceeded(const vwr::SyncablePtr& record, bool conflictRetried) = 0;
  virtual void otherClientChanged() = 0;
  // One page: its records, the address book's tag, the next page's key or
  // null.
  virtual void listed(const std::vector<vwr::SyncablePtr>& records, const char* tag,
                      const char* next) = 0;
  virtual void listUnchanged() = 0;
  virtual void opFailed(const hosted::HostedException& error, const vwr::SyncablePtr& record) = 0;
};

// The exchanges of the account's cloud address book ("/directory/1.0/
// addressbook", one type of record), one at a time: a listing page by page
// with the last known tag, a write, a deletion, and on a conflict (412) one
// read of the entry's current version, over which the local changes are laid
// and written again. Deleting it or cancel() drops the exchange without a
// report. Main loop thread only.
class SyncOperations : private CapsRequestCallback {
 public:
  enum State : uint32_t {
    IDLE = 0,
    LIST = 1,
    PUT_ENTRY = 2,
    DELETE_ENTRY = 3,
    GET_AFTER_PUT = 4,
    GET_AFTER_DELETE = 5,
  };
  // The largest listing page taken.
  static constexpr int32_t kMaxListBytes = 0x3C0000;

  ~SyncOperations() override;
  SyncOperations(const SyncOperations&) = delete;
  SyncOperations& operator=(const SyncOperations&) = delete;

  // from: a later page's key; ifNoneMatch: the tag last listed.
  void list(const char* from, const char* ifNoneMatch);
  // orig: the version the entry's changes were made on (a conflict's base).
  void putEntry(const vwr::SyncablePtr& entry, const vwr::SyncablePtr& orig);
  void deleteEntry(const plat::Uuid& uuid, const char* tag);
  void cancel();

  State state() const { return state_; }
  const char* type() const { return type_.c_str(); }

  // The fields sent for a record: its own fields (no password: records keep
  // theirs outside them).
  virtual void fieldsOf(const vwr::Syncable& record, vwr::FieldMap& out) const;
  // A new record of the type, zero UUID, with the fields.
  virtual vwr::SyncablePtr createEntry(const vwr::FieldMap* fields) const = 0;
  // A record of the type from an entry's "data" object.
  virtual vwr::SyncablePtr entryFromJson(const plat::JsonObject& data) const = 0;

 protected:
  SyncOperations(CapsClient& client, CapsCredProvider* credentials, SyncOpsCallback* callback,
                 const char* type, const char* description);

 private:
  void requestComplete(CapsCall* call, const plat::MBuf& body, const char* contentType) override;
  void requestFailed(CapsCall* call, const hosted::HostedException& error) override;
  bool isSuccessStatus(CapsCall* call, int32_t status) override;

  CapsRequest& newRequest(const std::string& path, const char* method,
                          const plat::MBuf& body = plat::MBuf());
  std::string entryPath(const plat::Uuid& uuid) const;
  void fetchEntry(const plat::Uuid& uuid);
  void listedPage(CapsRequest& request, const plat::MBuf& body, const char* contentType);

  CapsClient& client_;
  CapsCredProvider* credentials_;
  SyncOpsCallback* callback_;
  plat::String type_;
  plat::String description_;
  std::unique_ptr<CapsRequest> request_;
  State state_ = IDLE;
  vwr::SyncablePtr sent_;
  vwr::SyncablePtr orig_;
  bool conflictRetried_ = false;
};

// Server records ("SERVER"): a thumbnail travels as the field "Thumb" in
// Base64; one that does not decode to a valid thumbnail is dropped.
class SyncOpsServerRec : public SyncOperations {
 public:
  SyncOpsServerRec(CapsClient& client, CapsCredProvider* credentials, SyncOpsCallback* callback);
  void fieldsOf(const vwr::Syncable& record, vwr::FieldMap& out) const override;
  vwr::SyncablePtr createEntry(const vwr::FieldMap* fields) const override;
  vwr::SyncablePtr entryFromJson(const plat::JsonObject& data) const override;
};

// Labels ("LABEL").
class SyncOpsLabel : public SyncOperations {
 public:
  SyncOpsLabel(CapsClient& client, CapsCredProvider* credentials, SyncOpsCallback* callback);
  vwr::SyncablePtr createEntry(const vwr::FieldMap* fields) const override;
  vwr::SyncablePtr entryFromJson(const plat::JsonObject& data) const override;
};

// The records of a listing page's body, each entry's "data" read by
// entryFromJson, its "id" the record's UUID and its "etag" the record's
// "Sequence": an entry whose id is no UUID is left out, one that does not
// read is logged and counted in skipped. A body that is no listing page
// throws plat::Exception.
std::vector<vwr::SyncablePtr> readListingPage(
    const plat::MBuf& body, const char* contentType,
    const std::function<vwr::SyncablePtr(const plat::JsonObject&)>& entryFromJson, int& skipped);
// The records of the two types from an entry's "data" object.
vwr::SyncablePtr serverRecFromJson(const plat::JsonObject& data);
vwr::SyncablePtr labelFromJson(const plat::JsonObject& data);

}  // namespace hostedremoteaccess
