#include "hostedremoteaccess/TeamInfo.h"

#include <algorithm>
#include <cstring>

#include "hosted/Bed.h"
#include "loc/LocaleText.h"
#include "plat/Json.h"

namespace hostedremoteaccess {

namespace {

plat::String optionalText(const plat::JsonObject& object, const char* name) {
  auto it = object.findMember(name);
  if (it == object.members().end() || it->value->kind() != plat::JsonKind::kString)
    return plat::String();
  return plat::String(static_cast<plat::JsonString&>(*it->value).get());
}

plat::String requiredText(const plat::JsonObject& object, const char* name) {
  return plat::String(object.get(name)->asString().get());
}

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

// Two nulls are equal; a null equals no text.
bool sameText(const char* a, const char* b) {
  if (!a || !b) return !a && !b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

void TeamInfo::fromJson(TeamInfo& team, plat::JsonObject& object) {
  TeamInfo t;
  plat::JsonObject& plan = object.get("plan")->asObject();
  t.id = optionalText(object, "_id");
  t.name = requiredText(object, "name");
  t.rootId = optionalText(object, "rootId");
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
  if (a.id.isNull() || b.id.isNull()) return a.id.isNull() && !b.id.isNull();
  return std::strcmp(a.id.get(), b.id.get()) < 0;
}

void sortTeams(std::vector<TeamInfo>& teams) { std::sort(teams.begin(), teams.end(), teamBefore); }

void TeamGroup::fromJson(TeamGroup& group, plat::JsonObject& object) {
  TeamGroup g;
  g.id = requiredText(object, "_id");
  g.name = requiredText(object, "name");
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
  n.id = requiredText(object, "id");
  n.name = requiredText(object, "name");
  const auto& children = object.get("children")->asArray().elements();
  n.children.resize(children.size());
  for (size_t i = 0; i < children.size(); i++) fromJson(n.children[i], children[i]->asObject());
  node = std::move(n);
}

const TeamNode& TeamNode::find(const TeamNode& node, const char* id) {
  static const TeamNode kEmpty;
  if (sameText(node.id.get(), id)) return node;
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
