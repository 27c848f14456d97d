#pragma once

#include <cstdint>
#include <map>

#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Uuid.h"

namespace hosted {
class BedMap;
}
namespace plat {
class JsonObject;
}

namespace hostedremoteaccess {

// One computer of a cloud team directory.
struct ServerEntry {
  enum OnlineStatus : uint32_t { kOnline = 0, kOffline = 1, kUnknown = 2 };

  // All zero: the entry is not valid.
  plat::Uuid entryId;
  // The computer's server id; null when the directory gave none.
  plat::String host;
  plat::String name;
  plat::String teamId;
  plat::String serverPrincipal;
  // Free-form attributes ("osName", "deviceName", "machineName", ...).
  std::map<plat::String, plat::String> data;
  // Filled from presence, never from the directory's own forms.
  uint32_t onlineStatus = kUnknown;
  // 100 ns ticks since 1601; 0 when never seen.
  int64_t seenTime = 0;

  // Fills the entry from a directory object. A missing or non-text "name"
  // or "teamId" throws plat::JsonException; an entry without a server id or
  // a readable "entryId" keeps a zero entryId.
  static void fromJson(ServerEntry& entry, plat::JsonObject& object);
  // The entry of a directory object, or null when it has no valid entry id.
  static plat::SharedPtr<ServerEntry> create(plat::JsonObject& object);

  // The cache form: "id", "host", "name" and "data", all required.
  static void fromBed(ServerEntry& entry, const hosted::BedMap& map, const char* teamId);
  static void toBed(const ServerEntry& entry, hosted::BedMap& map);
};

using ServerEntryPtr = plat::SharedPtr<ServerEntry>;

// The answer of the server-connection request. The principal's token and
// password are credentials: held in memory only, wiped when released.
struct SvrConnInfo {
  SvrConnInfo() = default;
  SvrConnInfo(const SvrConnInfo&) = default;
  SvrConnInfo& operator=(const SvrConnInfo&) = default;
  ~SvrConnInfo();

  plat::String principalName;
  plat::String principalToken;
  plat::String principalPassword;
  plat::String viewerId;
  // On the local clock: the server's time plus the response's clock offset.
  int64_t principalExpiryTime = 0;
  ServerEntry svr;

  static void fromJson(SvrConnInfo& info, plat::JsonObject& object, int64_t clockOffset);
};

}  // namespace hostedremoteaccess
