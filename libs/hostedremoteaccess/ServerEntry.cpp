#include "hostedremoteaccess/ServerEntry.h"

#include <cstring>
#include <string>
#include <utility>

#include "hosted/Bed.h"
#include "hostedremoteaccess/JsonMembers.h"
#include "plat/Json.h"

namespace hostedremoteaccess {

namespace {

// A data value: a text as it is; an array of texts joined with ",", a comma
// put only after text already built; anything else is not stored.
bool dataText(plat::JsonValue& value, plat::String& out) {
  if (value.kind() == plat::JsonKind::kString) {
    out = plat::String(static_cast<plat::JsonString&>(value).get());
    return true;
  }
  if (value.kind() != plat::JsonKind::kArray) return false;
  const auto& elements = static_cast<plat::JsonArray&>(value).elements();
  std::string joined;
  for (const auto& e : elements) {
    if (e->kind() != plat::JsonKind::kString) return false;
    if (!joined.empty()) joined += ',';
    joined += static_cast<plat::JsonString&>(*e).get();
  }
  out = plat::String(joined.c_str(), static_cast<int>(joined.size()));
  return true;
}

}  // namespace

void ServerEntry::fromJson(ServerEntry& entry, plat::JsonObject& object) {
  entry.entryId = plat::Uuid();
  entry.host = jsonOptionalText(object, "serverId");
  entry.name = jsonRequiredText(object, "name");
  entry.teamId = jsonRequiredText(object, "teamId");
  entry.serverPrincipal = jsonOptionalText(object, "serverPrincipal");
  entry.data.clear();
  entry.onlineStatus = kUnknown;
  entry.seenTime = 0;
  if (entry.host.isNull()) {
    entry.host = jsonOptionalText(object, "host");
    if (entry.host.isNull()) return;
  }
  plat::Uuid id;
  if (!plat::Uuid::tryParse(id, object.get("entryId")->asString().get())) return;
  entry.entryId = id;
  auto data = object.findMember("data");
  if (data == object.members().end() || data->value->kind() != plat::JsonKind::kObject) return;
  for (const plat::JsonMember& m : static_cast<plat::JsonObject&>(*data->value).members()) {
    plat::String text;
    // Member names are unique: no value is there to compare with.
    if (dataText(*m.value, text))
      entry.data.insert_or_assign(plat::String(m.name.c_str()), std::move(text));
  }
}

plat::SharedPtr<ServerEntry> ServerEntry::create(plat::JsonObject& object) {
  plat::SharedPtr<ServerEntry> entry(new ServerEntry);
  fromJson(*entry, object);
  if (entry->entryId == plat::Uuid()) return plat::SharedPtr<ServerEntry>();
  return entry;
}

void ServerEntry::fromBed(ServerEntry& entry, const hosted::BedMap& map, const char* teamId) {
  plat::Uuid::parse(entry.entryId, map.get("id").asString().c_str());
  entry.host = plat::String(map.get("host").asString().c_str());
  entry.name = plat::String(map.get("name").asString().c_str());
  entry.teamId = plat::String(teamId);
  entry.serverPrincipal.reset();
  entry.data.clear();
  for (const hosted::BedMap::Entry& e : map.get("data").asMap())
    entry.data[plat::String(e.key.c_str())] = plat::String(e.value->asString().c_str());
}

void ServerEntry::toBed(const ServerEntry& entry, hosted::BedMap& map) {
  map.setString("id", entry.entryId.toString(true).c_str());
  map.setString("host", entry.host.c_str());
  map.setString("name", entry.name.c_str());
  plat::SharedPtr<hosted::BedMap> data(new hosted::BedMap);
  for (const auto& [key, value] : entry.data) data->setString(key.c_str(), value.c_str());
  map.set("data", data);
}

SvrConnInfo::SvrConnInfo() {
  principalToken.setSecure(true);
  principalPassword.setSecure(true);
}

SvrConnInfo::SvrConnInfo(const SvrConnInfo& other) : SvrConnInfo() { *this = other; }

SvrConnInfo& SvrConnInfo::operator=(const SvrConnInfo& other) {
  if (this == &other) return *this;
  principalName = other.principalName;
  principalToken.assign(other.principalToken);
  principalPassword.assign(other.principalPassword);
  viewerId = other.viewerId;
  principalExpiryTime = other.principalExpiryTime;
  svr = other.svr;
  return *this;
}

SvrConnInfo::~SvrConnInfo() = default;

void SvrConnInfo::setSecret(plat::MBuf& secret, const char* text) {
  secret.setSecure(true);
  if (!text) {
    secret.clear();
    return;
  }
  secret.assign(static_cast<int32_t>(std::strlen(text) + 1),
                reinterpret_cast<const uint8_t*>(text));
}

const char* SvrConnInfo::secretText(const plat::MBuf& secret) {
  return secret.empty() ? nullptr : reinterpret_cast<const char*>(secret.data());
}

void SvrConnInfo::takeSecret(plat::MBuf& secret, plat::JsonObject& object, const char* name) {
  plat::String text = jsonOptionalText(object, name);
  setSecret(secret, text.get());
  plat::wipeAndFreeStr(text);
}

void SvrConnInfo::fromJson(SvrConnInfo& info, plat::JsonObject& object, int64_t clockOffset) {
  info.principalName = jsonRequiredText(object, "principalName");
  takeSecret(info.principalToken, object, "principalToken");
  takeSecret(info.principalPassword, object, "principalPassword");
  info.viewerId = jsonRequiredText(object, "viewerId");
  info.principalExpiryTime = object.get("principalExpiryTime")->getTime() + clockOffset;
  ServerEntry::fromJson(info.svr, object.get("server")->asObject());
}

}  // namespace hostedremoteaccess
