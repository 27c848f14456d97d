#include "hostedremoteaccess/DirRequests.h"

#include <climits>
#include <cstring>
#include <memory>

#include "hosted/HostedException.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/JsonMembers.h"
#include "os/PersistentStore.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/PercentEncoding.h"
#include "plat/Timer.h"

namespace hostedremoteaccess {

using hosted::HostedException;

namespace {

plat::BoolParameter fakePassjoin("_FakePassjoin", "", false, true);

const char* orNull(const char* text) { return text ? text : "<null>"; }

void appendQuery(std::string& path, const char* name, const char* value) {
  path += path.find('?') == std::string::npos ? '?' : '&';
  path += plat::percentEncode(name).c_str();
  path += '=';
  path += plat::percentEncode(value).c_str();
}

bool hasNextPage(CapsCall* call, const char* key, std::string& value) {
  const char* link = call->getResponseHeader("Link");
  return link && CapsRequest::nextPageKey(link, key, value);
}

}  // namespace

namespace {
plat::LogSrc teamsLog("DirListTeams");
plat::LogSrc groupsLog("DirListGroups");
plat::LogSrc entriesLog("DirGetEntries");
plat::LogSrc presenceLog("DirGetPresence");
plat::LogSrc connectionsLog("DirGetActiveConnections");
plat::LogSrc readEntryLog("DirReadEntry");
plat::LogSrc svrConnLog("DirSvrConn");
plat::LogSrc passjoinLog("DirPassjoin");
plat::LogSrc deviceIdLog("getDeviceId");
}  // namespace

plat::BoolParameter& fakePassjoinParam() { return fakePassjoin; }

std::string pathSegment(const char* text) {
  std::string out = plat::percentEncode(text ? text : "").c_str();
  // A segment of dots would walk the path; an empty one would drop a level.
  if (out.empty() || out == "." || out == "..") {
    std::string dots;
    for (size_t i = 0; i < out.size(); i++) dots += "%2E";
    return dots;
  }
  return out;
}

// ---------------------------------------------------------------------------

DirOp::DirOp(CapsClient& client, CapsCredProvider* credPdr, plat::LogSrc& log, const char* failure)
    : CapsOp(client, credPdr), log_(log), failure_(failure) {}

DirOp::~DirOp() = default;

void DirOp::handleJson(CapsCall* call, const plat::JsonObject& object) {
  try {
    // The readers of the records take the tree as it is; it is not changed.
    readAnswer(call, const_cast<plat::JsonObject&>(object));
  } catch (const plat::JsonException& e) {
    if (reported_) throw;
    requestFailed(call, HostedException(HostedException::Application, "JSON", e.msg()));
  }
}

void DirOp::requestFailed(CapsCall* call, const HostedException& error) {
  if (reported_) return;
  log_.info("%s failed: %s", failure_, error.msg());
  reported_ = true;
  failed(call, error);
}

int64_t DirOp::clockOffsetOf(CapsCall* call) {
  if (auto* request = dynamic_cast<CapsRequest*>(call)) return request->clockOffset();
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return clockOffsetFromDate(call->getResponseHeader("Date"), m ? m->clock() : nullptr);
}

// ---------------------------------------------------------------------------

DirListTeams::Callback::~Callback() = default;

DirListTeams::DirListTeams(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                           const char* role, bool includeRestricted)
    : DirOp(client, credPdr, teamsLog, "List teams"), owner_(owner) {
  teamsLog.info("List teams for role %s", orNull(role));
  std::string path = "/directory/1.0/teams";
  if (role) appendQuery(path, "role", role);
  if (includeRestricted) appendQuery(path, "includeRestricted", "true");
  startRequest(path.c_str(), kDirectoryService, "GET", true);
}

DirListTeams::~DirListTeams() = default;

void DirListTeams::readAnswer(CapsCall*, plat::JsonObject& object) {
  plat::SharedPtr<plat::JsonArray> array = object.getArray("teams");
  std::vector<TeamInfo> teams(static_cast<size_t>(array->size()));
  for (int i = 0; i < array->size(); i++) TeamInfo::fromJson(teams[i], array->get(i)->asObject());
  teamsLog.debug("Listed %zu teams", teams.size());
  sortTeams(teams);
  reported_ = true;
  owner_->listTeamsResult(teams, nullptr);
}

void DirListTeams::failed(CapsCall*, const HostedException& error) {
  std::vector<TeamInfo> none;
  owner_->listTeamsResult(none, &error);
}

// ---------------------------------------------------------------------------

DirListGroups::Callback::~Callback() = default;

DirListGroups::DirListGroups(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                             const char* teamId)
    : DirOp(client, credPdr, groupsLog, "List groups"), owner_(owner) {
  groupsLog.info("List groups for team %s", orNull(teamId));
  std::string path = "/directory/1.0/teams/" + pathSegment(teamId) + "/groups?type=ENTRY";
  startRequest(path.c_str(), kDirectoryService, "GET", true);
}

DirListGroups::~DirListGroups() = default;

void DirListGroups::readAnswer(CapsCall*, plat::JsonObject& object) {
  plat::SharedPtr<plat::JsonArray> array = object.getArray("groups");
  std::vector<TeamGroup> groups(static_cast<size_t>(array->size()));
  for (int i = 0; i < array->size(); i++) TeamGroup::fromJson(groups[i], array->get(i)->asObject());
  groupsLog.info("Listed %zd groups", static_cast<ssize_t>(groups.size()));
  reported_ = true;
  owner_->listGroupsResult(groups, nullptr);
}

void DirListGroups::failed(CapsCall*, const HostedException& error) {
  std::vector<TeamGroup> none;
  owner_->listGroupsResult(none, &error);
}

// ---------------------------------------------------------------------------

DirGetEntries::Callback::~Callback() = default;

DirGetEntries::DirGetEntries(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                             const char* teamId, const char* from, const char* tag)
    : DirOp(client, credPdr, entriesLog, "List entries"), owner_(owner), tagSent_(tag != nullptr) {
  std::string path = "/directory/1.0/teams/" + pathSegment(teamId) + "/entries";
  if (from) appendQuery(path, "from", from);
  CapsRequest& request = newRequest(path.c_str(), kDirectoryService, "GET", true);
  if (tag) request.addHeader("If-None-Match", tag);
  request.start();
}

DirGetEntries::~DirGetEntries() = default;

bool DirGetEntries::isSuccessStatus(CapsCall*, int32_t status) {
  return status == 200 || (status == 304 && tagSent_);
}

void DirGetEntries::handleBody(CapsCall* call, const plat::MBuf& body, const char* contentType) {
  if (call->httpStatus() == 304) {
    reported_ = true;
    owner_->entriesNotModified();
    return;
  }
  DirOp::handleBody(call, body, contentType);
}

void DirGetEntries::readAnswer(CapsCall* call, plat::JsonObject& object) {
  const char* etag = call->getResponseHeader("ETag");
  std::string from;
  const bool hasNext = hasNextPage(call, "from", from);
  plat::SharedPtr<plat::JsonArray> array = object.getArray("entries");
  EntrySlice page;
  page.entries.reserve(static_cast<size_t>(array->size()));
  for (int i = 0; i < array->size(); i++) {
    ServerEntryPtr entry = ServerEntry::create(array->get(i)->asObject());
    if (entry) page.entries.push_back(entry);
  }
  std::string tag = etag ? etag : "";
  reported_ = true;
  owner_->entriesResult(page, hasNext ? from.c_str() : nullptr, etag ? tag.c_str() : nullptr);
}

void DirGetEntries::failed(CapsCall*, const HostedException& error) {
  owner_->entriesFailed(error);
}

// ---------------------------------------------------------------------------

DirGetPresence::Callback::~Callback() = default;

DirGetPresence::DirGetPresence(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                               const char* teamId, const char* page)
    : DirOp(client, credPdr, presenceLog, "Get presence"), owner_(owner) {
  presenceLog.info("Get presence for team %s, page %s", orNull(teamId), orNull(page));
  std::string path = "/presence/1.0/" + pathSegment(teamId);
  if (page) appendQuery(path, "page", page);
  startRequest(path.c_str(), kPresenceService, "GET", true);
}

DirGetPresence::~DirGetPresence() = default;

void DirGetPresence::readAnswer(CapsCall* call, plat::JsonObject& object) {
  plat::SharedPtr<plat::JsonArray> events = object.getArray("events");
  presenceLog.info("Got %d presence events", events->size());
  PresenceMap presence;
  for (int i = 0; i < events->size(); i++) {
    plat::JsonObject& event = events->get(i)->asObject();
    Presence p;
    plat::SharedPtr<plat::JsonValue> seen = event.find("lastSeen");
    if (seen) {
      try {
        p.lastSeen = seen->getTime();
      } catch (const plat::JsonException&) {
        p.lastSeen = 0;
      }
    }
    p.online = strcmp(jsonRequiredText(event, "status").c_str(), "ONLINE") == 0;
    presence[jsonRequiredText(event, "serverId").c_str()] = p;
  }
  std::string next;
  const bool hasNext = hasNextPage(call, "page", next);
  reported_ = true;
  owner_->presenceResult(presence, hasNext ? next.c_str() : nullptr, nullptr);
}

void DirGetPresence::failed(CapsCall*, const HostedException& error) {
  PresenceMap none;
  owner_->presenceResult(none, nullptr, &error);
}

// ---------------------------------------------------------------------------

DirGetActiveConnections::Callback::~Callback() = default;

DirGetActiveConnections::DirGetActiveConnections(CapsClient& client, CapsCredProvider* credPdr,
                                                 Callback* owner, const char* teamId)
    : DirOp(client, credPdr, connectionsLog, "Connections data"), owner_(owner) {
  connectionsLog.info("Getting active connections for team %s", orNull(teamId));
  std::string path = "/directory/1.0/teams/" + pathSegment(teamId) + "/connections/counts";
  startRequest(path.c_str(), kDirectoryService, "GET", true);
}

DirGetActiveConnections::~DirGetActiveConnections() = default;

void DirGetActiveConnections::readAnswer(CapsCall*, plat::JsonObject& object) {
  connectionsLog.info("Got connections data");
  uint32_t total = 0;
  plat::SharedPtr<plat::JsonValue> t = object.find("total");
  if (t && t->kind() == plat::JsonKind::kNumber) {
    try {
      total = static_cast<uint32_t>(t->asNumber().get(0, UINT32_MAX));
    } catch (const plat::JsonException&) {
      total = 0;
    }
  }
  CountMap counts;
  plat::JsonObject& connections = object.get("connections")->asObject();
  for (const plat::JsonMember& m : connections.members()) {
    const int32_t count = static_cast<int32_t>(m.value->asNumber().get(INT32_MIN, INT32_MAX));
    counts[m.name.c_str()] = count;
    if (count != 0) connectionsLog.info("Server '%s' has %d connection(s)", m.name.c_str(), count);
  }
  reported_ = true;
  owner_->activeConnectionsResult(counts, total, nullptr);
}

void DirGetActiveConnections::failed(CapsCall*, const HostedException& error) {
  CountMap none;
  owner_->activeConnectionsResult(none, 0, &error);
}

// ---------------------------------------------------------------------------

DirReadEntry::Callback::~Callback() = default;

DirReadEntry::DirReadEntry(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                           const plat::Uuid& entryId)
    : DirOp(client, credPdr, readEntryLog, "Read server entry"), owner_(owner) {
  readEntryLog.info("Reading server entry %s", entryId.toString(true).c_str());
  std::string path = "/directory/1.0/entries/" + std::string(entryId.toString(false).c_str());
  startRequest(path.c_str(), kDirectoryService, "GET", true);
}

DirReadEntry::~DirReadEntry() = default;

void DirReadEntry::readAnswer(CapsCall*, plat::JsonObject& object) {
  ServerEntryPtr entry = ServerEntry::create(object);
  if (entry)
    readEntryLog.info("Got server entry %s team %s", entry->entryId.toString(true).c_str(),
                      entry->teamId.c_str());
  reported_ = true;
  owner_->readEntryResult(entry, nullptr);
}

void DirReadEntry::failed(CapsCall* call, const HostedException& error) {
  plat::StringSet codes;
  if (call) codes = parseErrorCodes(call->responseBody(), call->getResponseHeader("Content-Type"));
  if (codes.count(plat::String("2FARequired"))) {
    HostedException mapped(HostedException::Application, "DIR2FARequired",
                           "Access to the team is restricted by mandatory 2FA");
    owner_->readEntryResult(ServerEntryPtr(), &mapped);
    return;
  }
  owner_->readEntryResult(ServerEntryPtr(), &error);
}

// ---------------------------------------------------------------------------

DirSvrConn::Callback::~Callback() = default;

DirSvrConn::DirSvrConn(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                       const char* serverId, bool close)
    : DirOp(client, credPdr, svrConnLog, "Initiate server connection"), owner_(owner) {
  svrConnLog.info("Initiate server connection to %s", orNull(serverId));
  std::string path = "/directory/1.0/servers/" + pathSegment(serverId) + "/connection";
  CapsRequest& request = newRequest(path.c_str(), kDirectoryService, "GET", false);
  if (close) request.addHeader("Connection", "close");
  request.start();
}

DirSvrConn::~DirSvrConn() = default;

void DirSvrConn::readAnswer(CapsCall* call, plat::JsonObject& object) {
  svrConnLog.info("Got server connection result");
  SvrConnInfo info;
  SvrConnInfo::fromJson(info, object, clockOffsetOf(call));
  reported_ = true;
  owner_->serverConnResult(info);
}

void DirSvrConn::failed(CapsCall*, const HostedException& error) {
  const char* code = error.getErrorCode();
  if (strcmp(code, "HTTPNotFound") == 0) {
    owner_->serverConnFailed(
        HostedException(HostedException::Application, "DIRNoServer", "The Server does not exist"));
  } else if (strcmp(code, "HTTPForbidden") == 0 || strcmp(code, "HTTPUnauthorized") == 0) {
    owner_->serverConnFailed(HostedException(HostedException::Application, "DIRLoginRequired",
                                             "Access is denied to the Server"));
  } else {
    owner_->serverConnFailed(error);
  }
}

// ---------------------------------------------------------------------------

DirPassjoin::Callback::~Callback() = default;

DirPassjoin::DirPassjoin(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                         const char* sessionCode)
    : DirOp(client, credPdr, passjoinLog, "Passjoin connection"),
      owner_(owner),
      fake_(fakePassjoin) {
  // The code is a secret: it goes into the path only.
  passjoinLog.debug("Making a Passjoin connection");
  if (fake_) {
    std::string path = "/directory/1.0/servers/" + pathSegment(sessionCode) + "/connection";
    startRequest(path.c_str(), kDirectoryService, "GET", false);
  } else {
    std::string path = "/directory/1.0/server-codes/" + pathSegment(sessionCode);
    CapsRequest& request = newRequest(path.c_str(), kDirectoryService, "POST", true);
    request.setSecretLastSegment();
    request.start();
  }
}

DirPassjoin::~DirPassjoin() = default;

void DirPassjoin::readAnswer(CapsCall* call, plat::JsonObject& object) {
  passjoinLog.info("Got Passjoin result");
  const int64_t offset = clockOffsetOf(call);
  SvrConnInfo info;
  info.principalName = jsonRequiredText(object, "principalName");
  SvrConnInfo::takeSecret(info.principalToken, object, "principalToken");
  SvrConnInfo::takeSecret(info.principalPassword, object, "principalPassword");
  if (fake_) {
    info.viewerId = jsonRequiredText(object, "viewerId");
    info.principalExpiryTime = object.get("principalExpiryTime")->getTime() + offset;
    plat::JsonObject& server = object.get("server")->asObject();
    info.svr.host = jsonRequiredText(server, "serverId");
    info.svr.serverPrincipal = jsonRequiredText(server, "serverPrincipal");
  } else {
    info.viewerId = jsonRequiredText(object, "id");
    info.principalExpiryTime = object.get("joinBy")->getTime() + offset;
    info.svr.host = jsonRequiredText(object, "serverId");
    info.svr.serverPrincipal = jsonRequiredText(object, "serverPrincipalName");
  }
  reported_ = true;
  owner_->passjoinResult(info);
}

void DirPassjoin::failed(CapsCall*, const HostedException& error) { owner_->passjoinFailed(error); }

// ---------------------------------------------------------------------------

plat::Uuid getDeviceId(os::PersistentStore* store, const char* key) {
  plat::Uuid id;
  if (!store) return id;
  try {
    plat::MBuf data;
    if (store->load(key, data)) {
      std::string text(reinterpret_cast<const char*>(data.data()),
                       static_cast<size_t>(data.size()));
      if (text.find('\0') == std::string::npos && plat::Uuid::tryParse(id, text.c_str())) return id;
    }
  } catch (const plat::Exception& e) {
    deviceIdLog.info("Error reading device ID: %s", e.msg());
  }
  plat::Uuid::generate(id);
  plat::String text = id.toString(true);
  plat::MBuf data;
  data.assign(static_cast<int32_t>(strlen(text.c_str())),
              reinterpret_cast<const uint8_t*>(text.c_str()));
  try {
    store->save(key, data);
  } catch (const plat::Exception& e) {
    deviceIdLog.info("Error saving device ID: %s", e.msg());
  }
  return id;
}

os::PersistentStore* deviceIdStore() {
  static std::unique_ptr<os::PersistentStoreFile> store = [] {
    std::unique_ptr<os::PersistentStoreFile> s;
    try {
      std::string dir = os::persistentStoreDir().c_str();
      const size_t slash = dir.find_last_of('/');
      if (slash != std::string::npos && slash > 0) dir.resize(slash);
      s = std::make_unique<os::PersistentStoreFile>(dir.c_str());
    } catch (const plat::Exception& e) {
      deviceIdLog.info("No device ID store: %s", e.msg());
    }
    return s;
  }();
  return store.get();
}

}  // namespace hostedremoteaccess
