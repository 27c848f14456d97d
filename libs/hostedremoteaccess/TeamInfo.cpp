#include "hostedremoteaccess/TeamInfo.h"

#include <algorithm>

#include "hosted/Bed.h"
#include "hostedremoteaccess/JsonMembers.h"
#include "loc/LocaleText.h"
#include "plat/Json.h"
#include "plat/StrUtil.h"

namespace hostedremoteaccess {

namespace {

// An optional array of texts: false when it is absent or not an array; an
// element that is not a text throws.
bool optionalTexts(const plat::JsonObject& object, const char* name, TextSet& out) {
  plat::JsonArray* array = object.findArray(name);
  if (!array) return false;
  for (const auto& e : array->elements()) out.insert(e->asString().get());
  return true;
}

plat::SharedPtr<hosted::BedSeq> textSeq(const TextSet& texts) {
  plat::SharedPtr<hosted::BedSeq> seq(new hosted::BedSeq);
  hosted::stringSetToBedSeq(texts, *seq);
  return seq;
}

}  // namespace

void TeamInfo::fromJson(TeamInfo& team, plat::JsonObject& object) {
  TeamInfo t;
  plat::JsonObject& plan = object.get("plan")->asObject();
  t.id = jsonOptionalText(object, "_id");
  t.name = jsonRequiredText(object, "name");
  t.rootId = jsonOptionalText(object, "rootId");
  optionalTexts(plan, "features", t.features);
  t.active = object.get("_active")->asBool().value() ? 1 : 0;
  optionalTexts(object, "_restrictedReasons", t.restrictions);
  if (!optionalTexts(object, "_expandedRoles", t.roles)) optionalTexts(object, "_roles", t.roles);
  team = std::move(t);
}

void TeamInfo::fromBed(TeamInfo& team, const hosted::BedMap& map) {
  TeamInfo t;
  t.active = 1;
  for (const hosted::BedMap::Entry& e : map) {
    const hosted::BedValue& v = *e.value;
    if (e.key == "teamId") {
      t.id = plat::String(v.asString().c_str());
    } else if (e.key == "teamName") {
      t.name = plat::String(v.asString().c_str());
    } else if (e.key == "active") {
      t.active = v.asBool().value() ? 1 : 0;
    } else if (e.key == "roles") {
      t.roles = hosted::bedSeqToStringSet(v.asSeq());
    } else if (e.key == "features") {
      t.features = hosted::bedSeqToStringSet(v.asSeq());
    } else if (e.key == "restrictions") {
      TextSet more = hosted::bedSeqToStringSet(v.asSeq());
      t.restrictions.insert(more.begin(), more.end());
    } else if (e.key == "restriction") {
      // The older cache form: one reason as a number.
      int64_t n = v.asInt().value();
      if (n == 1) t.restrictions.insert("Unknown");
      if (n == 2) t.restrictions.insert("2FARequired");
    }
  }
  team = std::move(t);
}

void TeamInfo::toBed(const TeamInfo& team, hosted::BedMap& map) {
  if (!team.id.isNull()) map.setString("teamId", team.id.get());
  if (!team.name.isNull()) map.setString("teamName", team.name.get());
  map.setBool("active", team.active != 0);
  map.set("roles", textSeq(team.roles));
  map.set("restrictions", textSeq(team.restrictions));
  map.set("features", textSeq(team.features));
}

bool TeamInfo::isTechnicianTeam() const {
  return active != 0 && roles.count("TECHNICIAN") != 0 && restrictions.empty();
}

bool teamBefore(const TeamInfo& a, const TeamInfo& b) {
  int c = loc::compare(a.name.get(), b.name.get());
  if (c != 0) return c < 0;
  // Null ids first, then byte order.
  return plat::strCompare(a.id.get(), b.id.get()) < 0;
}

void sortTeams(std::vector<TeamInfo>& teams) { std::sort(teams.begin(), teams.end(), teamBefore); }

void TeamGroup::fromJson(TeamGroup& group, plat::JsonObject& object) {
  TeamGroup g;
  g.id = jsonRequiredText(object, "_id");
  g.name = jsonRequiredText(object, "name");
  for (const auto& e : object.get("members")->asArray().elements()) {
    plat::Uuid member;
    plat::Uuid::parse(member, e->asString().get());
    g.members.insert(member);
  }
  group = std::move(g);
}

void TeamGroup::fromBed(TeamGroup& group, const hosted::BedMap& map) {
  TeamGroup g;
  g.id = plat::String(map.get("id").asString().c_str());
  g.name = plat::String(map.get("name").asString().c_str());
  const hosted::BedSeq& members = map.get("members").asSeq();
  for (size_t i = 0; i < members.size(); i++) {
    plat::Uuid member;
    plat::Uuid::parse(member, members.at(i)->asString().c_str());
    g.members.insert(member);
  }
  group = std::move(g);
}

void TeamGroup::toBed(const TeamGroup& group, hosted::BedMap& map) {
  map.setString("id", group.id.c_str());
  map.setString("name", group.name.c_str());
  plat::SharedPtr<hosted::BedSeq> members(new hosted::BedSeq);
  for (const plat::Uuid& m : group.members)
    members->append(hosted::BedPtr(new hosted::BedString(m.toString(false).c_str())));
  map.set("members", members);
}

void TeamNode::fromJson(TeamNode& node, plat::JsonObject& object) {
  TeamNode n;
  n.id = jsonRequiredText(object, "id");
  n.name = jsonRequiredText(object, "name");
  const auto& children = object.get("children")->asArray().elements();
  n.children.resize(children.size());
  for (size_t i = 0; i < children.size(); i++) fromJson(n.children[i], children[i]->asObject());
  node = std::move(n);
}

const TeamNode& TeamNode::find(const TeamNode& node, const char* id) {
  static const TeamNode kEmpty;
  if (plat::strCompare(node.id.get(), id) == 0) return node;
  for (const TeamNode& child : node.children) {
    const TeamNode& found = find(child, id);
    if (!found.empty()) return found;
  }
  return kEmpty;
}

bool TeamNode::walk(const TeamNode& node, const char* context, const Visitor& visitor) {
  if (node.empty() || !visitor(context, node)) return false;
  for (const TeamNode& child : node.children)
    if (!walk(child, context, visitor)) return false;
  return true;
}

}  // namespace hostedremoteaccess
