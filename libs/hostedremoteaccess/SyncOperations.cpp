#include "hostedremoteaccess/SyncOperations.h"

#include <cstring>
#include <string>
#include <utility>

#include "cmisc/Label.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/DirRequests.h"
#include "plat/Base64.h"
#include "plat/Exception.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "plat/PercentEncoding.h"
#include "plat/StrUtil.h"
#include "vwr/ServerRec.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("SyncOperations");

constexpr const char* kBase = "/directory/1.0/addressbook";

// A JSON object's string members as fields (a later one of a name wins);
// other kinds are not fields.
vwr::FieldMap stringMembers(const plat::JsonObject& data, const char* except = nullptr) {
  vwr::FieldMap fields;
  for (const plat::JsonMember& m : data.members()) {
    if (m.value->kind() != plat::JsonKind::kString) continue;
    if (except && !plat::strCompareNoCase(m.name.c_str(), except)) continue;
    fields[plat::String(m.name.c_str())] = plat::String(m.value->asString().c_str());
  }
  return fields;
}

bool isKeyField(const char* name) {
  return !plat::strCompareNoCase(name, "Uuid") || !plat::strCompareNoCase(name, "Sequence");
}

const char* requiredHeader(CapsCall* call, const char* name) {
  const char* value = call->getResponseHeader(name);
  if (!value) throw plat::Exception(plat::strFormat("%s header missing", name).c_str());
  return value;
}

}  // namespace

SyncOpsCallback::~SyncOpsCallback() = default;

SyncOperations::SyncOperations(CapsClient& client, CapsCredProvider* credentials,
                               SyncOpsCallback* callback, const char* type, const char* description)
    : client_(client),
      credentials_(credentials),
      callback_(callback),
      type_(type),
      description_(description) {}

SyncOperations::~SyncOperations() = default;

void SyncOperations::fieldsOf(const vwr::Syncable& record, vwr::FieldMap& out) const {
  record.getFields(out);
}

CapsRequest& SyncOperations::newRequest(const std::string& path, const char* method,
                                        const plat::MBuf& body) {
  request_.reset();
  request_ =
      std::make_unique<CapsRequest>(client_, credentials_, kDirectoryService, path.c_str(),
                                    static_cast<CapsRequestCallback*>(this), true, method, body);
  return *request_;
}

std::string SyncOperations::entryPath(const plat::Uuid& uuid) const {
  return std::string(kBase) + "/" + uuid.toString(true).c_str() +
         "?type=" + plat::percentEncode(type_.c_str()).c_str();
}

void SyncOperations::list(const char* from, const char* ifNoneMatch) {
  PLAT_ASSERT_THROWF(state_ == IDLE, "list: state %d", static_cast<int>(state_));
  vlog.debug("Fetching %s...", description_.c_str());
  std::string path = std::string(kBase) + "?type=" + plat::percentEncode(type_.c_str()).c_str();
  if (from) path += std::string("&from=") + plat::percentEncode(from).c_str();
  CapsRequest& r = newRequest(path, "GET");
  if (ifNoneMatch) r.addHeader("If-None-Match", ifNoneMatch);
  r.setMaxResponseSize(kMaxListBytes);
  state_ = LIST;
  r.start();
}

void SyncOperations::putEntry(const vwr::SyncablePtr& entry, const vwr::SyncablePtr& orig) {
  PLAT_ASSERT_THROWF(state_ == IDLE, "putEntry: state %d", static_cast<int>(state_));
  vlog.debug("Sending entry '%s'...", entry->name().c_str());
  vwr::FieldMap fields;
  fieldsOf(*entry, fields);
  plat::JsonObject body;
  for (const auto& [name, value] : fields)
    if (!isKeyField(name.c_str())) body.setString(name.c_str(), value.c_str());
  const plat::String text = plat::JsonValue::toString(body);
  plat::MBuf bytes;
  bytes.assign(static_cast<int32_t>(text.length()), reinterpret_cast<const uint8_t*>(text.c_str()));
  CapsRequest& r = newRequest(entryPath(entry->uuid), "PUT", bytes);
  if (const char* tag = entry->getField("Sequence"))
    r.addHeader("If-Match", tag);
  else
    r.addHeader("If-None-Match", "*");
  state_ = PUT_ENTRY;
  sent_ = entry->clone();
  orig_ = orig;
  r.start();
}

void SyncOperations::deleteEntry(const plat::Uuid& uuid, const char* tag) {
  PLAT_ASSERT_THROWF(state_ == IDLE, "deleteEntry: state %d", static_cast<int>(state_));
  vlog.debug("Deleting entry...");
  CapsRequest& r = newRequest(entryPath(uuid), "DELETE");
  if (tag) r.addHeader("If-Match", tag);
  state_ = DELETE_ENTRY;
  sent_ = createEntry(nullptr);
  sent_->uuid = uuid;
  sent_->setField("Sequence", tag);
  orig_ = vwr::SyncablePtr();
  r.start();
}

void SyncOperations::fetchEntry(const plat::Uuid& uuid) {
  vlog.debug("Fetching entry...");
  CapsRequest& r = newRequest(entryPath(uuid), "GET");
  state_ = state_ == PUT_ENTRY ? GET_AFTER_PUT : GET_AFTER_DELETE;
  r.start();
}

void SyncOperations::cancel() {
  request_.reset();
  state_ = IDLE;
  sent_ = vwr::SyncablePtr();
  orig_ = vwr::SyncablePtr();
  conflictRetried_ = false;
}

bool SyncOperations::isSuccessStatus(CapsCall*, int32_t status) {
  switch (status) {
    case 200:
      return true;
    case 201:
      return state_ == PUT_ENTRY;
    case 204:
      return state_ == PUT_ENTRY || state_ == DELETE_ENTRY;
    case 304:
      return state_ == LIST;
    default:
      return false;
  }
}

void SyncOperations::requestComplete(CapsCall* call, const plat::MBuf& body,
                                     const char* contentType) {
  // Kept until the report is made: the headers and body are its own.
  std::unique_ptr<CapsRequest> done = std::move(request_);
  vwr::SyncablePtr sent = std::move(sent_);
  vwr::SyncablePtr orig = std::move(orig_);
  bool retried = conflictRetried_;
  conflictRetried_ = false;
  const State was = state_;
  state_ = IDLE;
  try {
    switch (was) {
      case LIST:
        listedPage(*done, body, contentType);
        return;
      case PUT_ENTRY: {
        const char* tag = requiredHeader(call, "ETag");
        vlog.debug("Sent entry to %s", description_.c_str());
        sent->setField("Sequence", tag);
        callback_->opSucceeded(sent, retried);
        return;
      }
      case DELETE_ENTRY:
        vlog.debug("Deleted entry from %s", description_.c_str());
        callback_->opSucceeded(vwr::SyncablePtr(), retried);
        return;
      case GET_AFTER_PUT:
      case GET_AFTER_DELETE: {
        vlog.debug("Entry updated in %s by other client", description_.c_str());
        const std::string tag = requiredHeader(call, "ETag");
        // Parsed before the report, so that a bad body fails the exchange.
        vwr::SyncablePtr cloud;
        if (was == GET_AFTER_PUT) {
          plat::JsonReader reader(body);
          plat::SharedPtr<plat::JsonObject> data =
              plat::JsonValue::objectPtr(plat::JsonValue::parse(reader, contentType));
          cloud = entryFromJson(*data);
          cloud->uuid = sent->uuid;
          cloud->setField("Sequence", tag.c_str());
        }
        callback_->otherClientChanged();
        if (was == GET_AFTER_DELETE) {
          deleteEntry(sent->uuid, tag.c_str());
          conflictRetried_ = true;
          return;
        }
        // The local changes laid over the other client's version, written
        // against its tag.
        vwr::SyncablePtr merged = cloud->clone();
        merged->mergeChanges(*sent, orig ? *orig : *createEntry(nullptr));
        merged->setField("Sequence", tag.c_str());
        putEntry(merged, cloud);
        conflictRetried_ = true;
        return;
      }
      case IDLE:
        return;
    }
  } catch (const plat::Exception& e) {
    vlog.debug("Error processing response: %s", e.msg());
    request_.reset();
    state_ = IDLE;
    sent_ = vwr::SyncablePtr();
    orig_ = vwr::SyncablePtr();
    conflictRetried_ = false;
    callback_->opFailed(
        hosted::HostedException(hosted::HostedException::Application, "JSON", e.msg()),
        was == LIST ? vwr::SyncablePtr() : sent);
  }
}

void SyncOperations::listedPage(CapsRequest& request, const plat::MBuf& body,
                                const char* contentType) {
  if (request.httpStatus() == 304) {
    vlog.debug("Listed entries, unchanged");
    callback_->listUnchanged();
    return;
  }
  const std::string tag = requiredHeader(&request, "ETag");
  int skipped = 0;
  std::vector<vwr::SyncablePtr> records = readListingPage(
      body, contentType, [this](const plat::JsonObject& data) { return entryFromJson(data); },
      skipped);
  std::string next;
  const bool hasNext = request.getNextPageKey("from", next);
  vlog.debug("Listed %d entries", static_cast<int>(records.size()));
  if (skipped) vlog.debug("Skipped %d entries", skipped);
  callback_->listed(records, tag.c_str(), hasNext ? next.c_str() : nullptr);
}

std::vector<vwr::SyncablePtr> readListingPage(
    const plat::MBuf& body, const char* contentType,
    const std::function<vwr::SyncablePtr(const plat::JsonObject&)>& entryFromJson, int& skipped) {
  plat::JsonReader reader(body);
  plat::SharedPtr<plat::JsonObject> object =
      plat::JsonValue::objectPtr(plat::JsonValue::parse(reader, contentType));
  plat::SharedPtr<plat::JsonArray> entries = object->getArray("entries");
  std::vector<vwr::SyncablePtr> records;
  for (int i = 0; i < entries->size(); i++) {
    plat::JsonObject& element = entries->get(i)->asObject();
    const plat::String id(element.get("id")->asString().c_str());
    plat::Uuid uuid;
    // Only a parsed UUID ever names a record (and its file).
    if (!plat::Uuid::tryParse(uuid, id.c_str())) continue;
    try {
      vwr::SyncablePtr record = entryFromJson(element.get("data")->asObject());
      record->uuid = uuid;
      record->setField("Sequence", element.get("etag")->asString().c_str());
      records.push_back(std::move(record));
    } catch (const plat::Exception& e) {
      vlog.error("Skipped %s: %s", uuid.toString(true).c_str(), e.msg());
      skipped++;
    }
  }
  return records;
}

void SyncOperations::requestFailed(CapsCall*, const hosted::HostedException& error) {
  std::unique_ptr<CapsRequest> done = std::move(request_);
  vwr::SyncablePtr sent = std::move(sent_);
  vwr::SyncablePtr orig = std::move(orig_);
  const bool retried = conflictRetried_;
  conflictRetried_ = false;
  const State was = state_;
  state_ = IDLE;
  switch (was) {
    case PUT_ENTRY:
    case DELETE_ENTRY:
      vlog.debug("Failed to %s %s: %s", was == PUT_ENTRY ? "send entry to" : "delete entry from",
                 description_.c_str(), error.msg());
      if (!std::strcmp(error.getErrorCode(), "HTTPPreconditionFailed") && !retried) {
        state_ = was;
        conflictRetried_ = true;
        sent_ = sent;
        orig_ = orig;
        fetchEntry(sent->uuid);
        return;
      }
      callback_->opFailed(error, sent);
      return;
    case GET_AFTER_PUT:
    case GET_AFTER_DELETE:
      if (!std::strcmp(error.getErrorCode(), "HTTPNotFound")) {
        vlog.debug("Entry deleted from %s by other client", description_.c_str());
        if (was == GET_AFTER_DELETE) {
          callback_->opSucceeded(vwr::SyncablePtr(), false);
          return;
        }
        callback_->otherClientChanged();
        sent->setField("Sequence", nullptr);
        putEntry(sent, createEntry(nullptr));
        return;
      }
      vlog.debug("Failed to get entry from %s: %s", description_.c_str(), error.msg());
      callback_->opFailed(error, sent);
      return;
    case LIST:
      vlog.debug("Failed to list %s: %s", description_.c_str(), error.msg());
      callback_->opFailed(error, vwr::SyncablePtr());
      return;
    case IDLE:
      return;
  }
}

// Server records

SyncOpsServerRec::SyncOpsServerRec(CapsClient& client, CapsCredProvider* credentials,
                                   SyncOpsCallback* callback)
    : SyncOperations(client, credentials, callback, "SERVER", "address book") {}

void SyncOpsServerRec::fieldsOf(const vwr::Syncable& record, vwr::FieldMap& out) const {
  SyncOperations::fieldsOf(record, out);
  const auto* server = dynamic_cast<const vwr::ServerRec*>(&record);
  if (server && server->hasThumbnail())
    out[plat::String("Thumb")] = plat::base64Encode(static_cast<size_t>(server->thumbnail().size()),
                                                    server->thumbnail().data());
}

vwr::SyncablePtr SyncOpsServerRec::createEntry(const vwr::FieldMap* fields) const {
  vwr::SyncablePtr record(new vwr::ServerRec);
  if (fields) record->setFields(*fields);
  return record;
}

vwr::SyncablePtr SyncOpsServerRec::entryFromJson(const plat::JsonObject& data) const {
  return serverRecFromJson(data);
}

vwr::SyncablePtr serverRecFromJson(const plat::JsonObject& data) {
  const vwr::FieldMap fields = stringMembers(data, "Thumb");
  auto* server = new vwr::ServerRec;
  vwr::SyncablePtr record(server);
  server->setFields(fields);
  plat::SharedPtr<plat::JsonValue> thumb = data.find("Thumb");
  // Most entries carry none; only one that does not decode is worth a line.
  if (!thumb) {
    server->clearThumbnail();
    return record;
  }
  try {
    plat::MBuf bytes;
    if (thumb->kind() != plat::JsonKind::kString ||
        !plat::base64Decode(thumb->asString().c_str(), bytes))
      throw plat::Exception("no thumbnail");
    server->setThumbnail(bytes);
  } catch (const plat::Exception&) {
    vlog.debug("Bad thumb");
    server->clearThumbnail();
  }
  return record;
}

// Labels

SyncOpsLabel::SyncOpsLabel(CapsClient& client, CapsCredProvider* credentials,
                           SyncOpsCallback* callback)
    : SyncOperations(client, credentials, callback, "LABEL", "labels") {}

vwr::SyncablePtr SyncOpsLabel::createEntry(const vwr::FieldMap* fields) const {
  vwr::SyncablePtr record(new cmisc::Label);
  if (fields) record->setFields(*fields);
  return record;
}

vwr::SyncablePtr SyncOpsLabel::entryFromJson(const plat::JsonObject& data) const {
  return labelFromJson(data);
}

vwr::SyncablePtr labelFromJson(const plat::JsonObject& data) {
  const vwr::FieldMap fields = stringMembers(data);
  vwr::SyncablePtr record(new cmisc::Label);
  record->setFields(fields);
  return record;
}

}  // namespace hostedremoteaccess
