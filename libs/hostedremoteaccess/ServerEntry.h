#pragma once

#include <cstdint>
#include <map>

#include "plat/MBuf.h"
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
// password are credentials: held in secure buffers (wiped when released or
// replaced), each the text with its terminating NUL, empty when absent.
struct SvrConnInfo {
  SvrConnInfo();
  SvrConnInfo(const SvrConnInfo& other);
  SvrConnInfo& operator=(const SvrConnInfo& other);
  ~SvrConnInfo();

  plat::String principalName;
  plat::MBuf principalToken;
  plat::MBuf principalPassword;
  plat::String viewerId;
  // On the local clock: the server's time plus the response's clock offset.
  int64_t principalExpiryTime = 0;
  ServerEntry svr;

  // The texts, or null when absent.
  const char* token() const { return secretText(principalToken); }
  const char* password() const { return secretText(principalPassword); }
  // Replaces a secret with the text (none when null).
  static void setSecret(plat::MBuf& secret, const char* text);
  static const char* secretText(const plat::MBuf& secret);
  // Moves an optional member's text into a secret, wiping the copy on the way.
  static void takeSecret(plat::MBuf& secret, plat::JsonObject& object, const char* name);

  static void fromJson(SvrConnInfo& info, plat::JsonObject& object, int64_t clockOffset);
};

}  // namespace hostedremoteaccess
