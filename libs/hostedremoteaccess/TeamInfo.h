#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plat/String.h"
#include "plat/Uuid.h"

namespace hosted {
class BedMap;
}
namespace plat {
class JsonObject;
}

namespace hostedremoteaccess {

// Texts in byte order.
using TextSet = std::set<std::string>;

// One team of the signed-in user.
struct TeamInfo {
  plat::String id;
  plat::String name;
  // The team at the root of this team's organisation; null or empty for a root.
  plat::String rootId;
  TextSet features;
  uint8_t active = 0;
  // "OWNER", "ADMIN", "MANAGER", "TEAM_AUDIT", "TECHNICIAN", ...
  TextSet roles;
  // Why access is restricted ("2FARequired", "Unknown", ...); empty when it is not.
  TextSet restrictions;

  // An element of the team listing. A missing "plan", "name" or "_active",
  // or a member or array element of the wrong kind, throws plat::JsonException.
  static void fromJson(TeamInfo& team, plat::JsonObject& object);
  // The cache form; the BED reader's errors pass to the caller.
  static void fromBed(TeamInfo& team, const hosted::BedMap& map);
  static void toBed(const TeamInfo& team, hosted::BedMap& map);

  // The team's devices may be browsed.
  bool keepwayActive() const { return active != 0; }
  bool isTechnicianTeam() const;
};

// The team order: by name in the user's locale (numbers by value, null
// first), then null ids first, then ids in byte order.
bool teamBefore(const TeamInfo& a, const TeamInfo& b);
void sortTeams(std::vector<TeamInfo>& teams);

// One group of a team's devices.
struct TeamGroup {
  plat::String id;
  plat::String name;
  plat::UuidSet members;

  // "_id", "name" and "members" are required; a member that is not a UUID
  // throws "Invalid Uuid '%s'".
  static void fromJson(TeamGroup& group, plat::JsonObject& object);
  static void fromBed(TeamGroup& group, const hosted::BedMap& map);
  static void toBed(const TeamGroup& group, hosted::BedMap& map);
};

// One node of a team's organisation tree; a null or empty id is an empty node.
struct TeamNode {
  TeamNode() = default;
  TeamNode(const char* nodeId, const char* nodeName) : id(nodeId), name(nodeName) {}

  plat::String id;
  plat::String name;
  std::vector<TeamNode> children;

  bool empty() const { return id.isNull() || !*id.get(); }

  // "id", "name" and "children" are required, read through the subtree.
  static void fromJson(TeamNode& node, plat::JsonObject& object);
  // The node with the id, depth-first, or the shared empty node.
  static const TeamNode& find(const TeamNode& node, const char* id);
  // Visits the node and its subtree depth-first until the visitor answers
  // false; an empty node ends the walk. True when every visit went on.
  using Visitor = std::function<bool(const char* context, const TeamNode& node)>;
  static bool walk(const TeamNode& node, const char* context, const Visitor& visitor);
};

}  // namespace hostedremoteaccess
