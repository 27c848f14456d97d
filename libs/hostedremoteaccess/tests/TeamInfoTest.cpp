#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JsonHelpers.h"
#include "TestLocales.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/TeamInfo.h"
#include "plat/Json.h"

namespace {

using hostedremoteaccess::TeamGroup;
using hostedremoteaccess::TeamInfo;
using hostedremoteaccess::TeamNode;
using hostedremoteaccess::TextSet;
using hratest::object;

TeamInfo teamFromJson(const char* text) {
  TeamInfo t;
  TeamInfo::fromJson(t, *object(text));
  return t;
}

TEST(TeamInfoTest, JsonForm) {
  TeamInfo t = teamFromJson(R"({"plan":{"features":["PER_USER","AUDIT"],"other":1},
      "_id":"t1","name":"Sales","rootId":"r0","_active":true,
      "_restrictedReasons":["2FARequired"],"_expandedRoles":["TECHNICIAN","ADMIN"],
      "_roles":["OWNER"]})");
  EXPECT_STREQ(t.id.get(), "t1");
  EXPECT_STREQ(t.name.get(), "Sales");
  EXPECT_STREQ(t.rootId.get(), "r0");
  EXPECT_EQ(t.features, (TextSet{"AUDIT", "PER_USER"}));
  EXPECT_EQ(t.roles, (TextSet{"ADMIN", "TECHNICIAN"}));
  EXPECT_EQ(t.restrictions, TextSet{"2FARequired"});
  EXPECT_TRUE(t.keepwayActive());
  EXPECT_FALSE(t.isTechnicianTeam());

  t = teamFromJson(R"({"plan":{"features":"x"},"_id":5,"name":"","rootId":[],"_active":false,
      "_expandedRoles":"ADMIN","_roles":["OWNER"]})");
  EXPECT_TRUE(t.id.isNull());
  EXPECT_TRUE(t.rootId.isNull());
  EXPECT_TRUE(t.features.empty());
  EXPECT_EQ(t.roles, TextSet{"OWNER"});
  EXPECT_FALSE(t.keepwayActive());

  t = teamFromJson(R"({"plan":{},"name":"n","_active":true})");
  EXPECT_TRUE(t.id.isNull());
  EXPECT_TRUE(t.roles.empty());
  EXPECT_TRUE(t.restrictions.empty());
}

TEST(TeamInfoTest, JsonErrors) {
  const char* bodies[] = {
      R"({"_id":"t","name":"n","_active":true})",
      R"({"plan":[],"_id":"t","name":"n","_active":true})",
      R"({"plan":{},"_id":"t","_active":true})",
      R"({"plan":{},"_id":"t","name":null,"_active":true})",
      R"({"plan":{},"_id":"t","name":"n"})",
      R"({"plan":{},"_id":"t","name":"n","_active":1})",
      R"({"plan":{"features":["a",1]},"name":"n","_active":true})",
      R"({"plan":{},"name":"n","_active":true,"_restrictedReasons":[null]})",
      R"({"plan":{},"name":"n","_active":true,"_expandedRoles":[["ADMIN"]]})",
      R"({"plan":{},"name":"n","_active":true,"_roles":[{}]})",
  };
  for (const char* body : bodies) {
    TeamInfo t;
    EXPECT_THROW(TeamInfo::fromJson(t, *object(body)), plat::JsonException) << body;
  }
}

TEST(TeamInfoTest, TechnicianTeams) {
  struct Case {
    uint8_t active;
    TextSet roles;
    TextSet restrictions;
    bool technician;
  } cases[] = {
      {1, {"TECHNICIAN"}, {}, true},  {1, {"ADMIN", "TECHNICIAN"}, {}, true},
      {0, {"TECHNICIAN"}, {}, false}, {1, {"TECHNICIAN"}, {"Unknown"}, false},
      {1, {"ADMIN"}, {}, false},
  };
  for (const Case& c : cases) {
    TeamInfo t;
    t.active = c.active;
    t.roles = c.roles;
    t.restrictions = c.restrictions;
    EXPECT_EQ(t.isTechnicianTeam(), c.technician);
  }
}

hosted::BedPtr roundTrip(const hosted::BedMap& map) {
  auto encoded = hosted::bedEncode(map);
  hosted::BedReader reader(encoded.data(), encoded.size());
  return hosted::bedDecode(reader, nullptr, true);
}

TEST(TeamInfoTest, BedForm) {
  TeamInfo t = teamFromJson(R"({"plan":{"features":["F"]},"_id":"t1","name":"Sales",
      "rootId":"r","_active":false,"_restrictedReasons":["Unknown"],"_roles":["OWNER","ADMIN"]})");
  hosted::BedMap map;
  TeamInfo::toBed(t, map);
  TeamInfo back;
  TeamInfo::fromBed(back, roundTrip(map)->asMap());
  EXPECT_STREQ(back.id.get(), "t1");
  EXPECT_STREQ(back.name.get(), "Sales");
  EXPECT_TRUE(back.rootId.isNull());
  EXPECT_EQ(back.active, 0);
  EXPECT_EQ(back.roles, t.roles);
  EXPECT_EQ(back.restrictions, t.restrictions);
  EXPECT_EQ(back.features, t.features);

  // Null texts are left out; an empty map is an active team with nothing else.
  hosted::BedMap nulls;
  TeamInfo::toBed(TeamInfo(), nulls);
  EXPECT_EQ(nulls.find("teamId"), nulls.end());
  EXPECT_EQ(nulls.find("teamName"), nulls.end());
  TeamInfo empty;
  TeamInfo::fromBed(empty, hosted::BedMap());
  EXPECT_TRUE(empty.keepwayActive());
  EXPECT_TRUE(empty.id.isNull());
  EXPECT_TRUE(empty.name.isNull());
}

TEST(TeamInfoTest, OlderRestrictionNumber) {
  struct Case {
    int64_t number;
    TextSet restrictions;
  } cases[] = {{1, {"2FARequired", "Unknown"}},
               {2, {"2FARequired"}},
               {0, {"2FARequired"}},
               {3, {"2FARequired"}},
               {-1, {"2FARequired"}}};
  for (const Case& c : cases) {
    // Either order of the two keys holds the reason once.
    for (bool numberFirst : {true, false}) {
      hosted::BedMap map;
      hosted::BedPtr seq(new hosted::BedSeq);
      seq->asSeq().append(hosted::BedPtr(new hosted::BedString("2FARequired")));
      if (numberFirst) map.set("restriction", hosted::BedPtr(new hosted::BedInt(c.number)));
      map.set("restrictions", seq);
      if (!numberFirst) map.set("restriction", hosted::BedPtr(new hosted::BedInt(c.number)));
      TeamInfo t;
      TeamInfo::fromBed(t, map);
      EXPECT_EQ(t.restrictions, c.restrictions) << c.number;
    }
  }
}

TEST(TeamInfoTest, BedTypeErrors) {
  const char* keys[] = {"teamId",       "teamName", "active",     "roles",
                        "restrictions", "features", "restriction"};
  for (const char* key : keys) {
    hosted::BedMap map;
    map.set(key, hosted::BedPtr(new hosted::BedOpaque("x", 1)));
    TeamInfo t;
    EXPECT_THROW(TeamInfo::fromBed(t, map), hosted::BedBadType) << key;
  }
  hosted::BedMap map;
  hosted::BedPtr seq(new hosted::BedSeq);
  seq->asSeq().append(hosted::BedPtr(new hosted::BedInt(1)));
  map.set("roles", seq);
  TeamInfo t;
  EXPECT_THROW(TeamInfo::fromBed(t, map), hosted::BedBadType);
}

TeamInfo team(const char* id, const char* name) {
  TeamInfo t;
  t.id = plat::String(id);
  t.name = plat::String(name);
  return t;
}

TEST(TeamInfoTest, SortByNameThenId) {
  loctest::LocaleParamScope locale("en_US");
  std::vector<TeamInfo> teams = {team("b", "Team 10"), team("a", "Team 9"), team("z", "alpha"),
                                 team("c", "Beta"),    team("a", "Beta"),   team(nullptr, "Beta"),
                                 team("x", nullptr),   team("y", "team 9")};
  hostedremoteaccess::sortTeams(teams);
  std::vector<std::string> order;
  for (const TeamInfo& t : teams)
    order.push_back(std::string(t.name.c_str()) + "/" + (t.id ? t.id.get() : "-"));
  EXPECT_EQ(order, (std::vector<std::string>{"/x", "alpha/z", "Beta/-", "Beta/a", "Beta/c",
                                             "team 9/y", "Team 9/a", "Team 10/b"}));
}

TEST(TeamGroupTest, JsonAndBedForms) {
  TeamGroup g;
  TeamGroup::fromJson(g, *object(R"({"_id":"g1","name":"Lab","members":[
      "0123456789ABCDEF0123456789ABCDEF","01234567-89ab-cdef-0123-456789abcdef",
      "ffffffffffffffffffffffffffffffff"]})"));
  EXPECT_STREQ(g.id.get(), "g1");
  EXPECT_STREQ(g.name.get(), "Lab");
  ASSERT_EQ(g.members.size(), 2u);

  hosted::BedMap map;
  TeamGroup::toBed(g, map);
  const hosted::BedSeq& members = map.get("members").asSeq();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.at(0)->asString().str(), "0123456789abcdef0123456789abcdef");
  TeamGroup back;
  TeamGroup::fromBed(back, roundTrip(map)->asMap());
  EXPECT_STREQ(back.id.get(), "g1");
  EXPECT_STREQ(back.name.get(), "Lab");
  EXPECT_EQ(back.members, g.members);

  for (const char* key : {"id", "name", "members"}) {
    hosted::BedMap partial;
    for (const auto& e : map)
      if (e.key != key) partial.set(e.key, e.value);
    try {
      TeamGroup::fromBed(back, partial);
      ADD_FAILURE() << key;
    } catch (const hosted::BedException& e) {
      EXPECT_EQ(std::string(e.msg()), std::string("BED key '") + key + "' not found");
    }
  }
}

TEST(TeamGroupTest, JsonErrors) {
  const char* bodies[] = {
      R"({"name":"n","members":[]})",
      R"({"_id":"g","members":[]})",
      R"({"_id":"g","name":"n"})",
      R"({"_id":"g","name":"n","members":{}})",
      R"({"_id":"g","name":"n","members":[1]})",
  };
  for (const char* body : bodies) {
    TeamGroup g;
    EXPECT_THROW(TeamGroup::fromJson(g, *object(body)), plat::JsonException) << body;
  }
  TeamGroup g;
  try {
    TeamGroup::fromJson(g, *object(R"({"_id":"g","name":"n","members":["nope"]})"));
    ADD_FAILURE();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Invalid Uuid 'nope'");
  }
}

TEST(TeamNodeTest, TreeSearchAndWalk) {
  TeamNode root;
  TeamNode::fromJson(root, *object(R"({"id":"r","name":"Root","children":[
      {"id":"a","name":"A","children":[{"id":"a1","name":"A1","children":[]}]},
      {"id":"","name":"Blank","children":[{"id":"b1","name":"B1","children":[]}]},
      {"id":"c","name":"C","children":[]}]})"));
  ASSERT_EQ(root.children.size(), 3u);

  struct Find {
    const char* id;
    const char* name;  // null: the empty node
  } finds[] = {{"r", "Root"}, {"a1", "A1"},    {"c", "C"},
               {"b1", "B1"},  {"zz", nullptr}, {nullptr, nullptr}};
  for (const Find& f : finds) {
    const TeamNode& n = TeamNode::find(root, f.id);
    if (f.name)
      EXPECT_STREQ(n.name.get(), f.name) << f.id;
    else
      EXPECT_TRUE(n.empty() && n.name.isNull() && n.children.empty());
  }
  // The blank node itself matches its id, but a child's blank match is no result.
  EXPECT_STREQ(TeamNode::find(root.children[1], "").name.get(), "Blank");
  EXPECT_TRUE(TeamNode::find(root, "").empty());

  std::vector<std::string> seen;
  auto visit = [&](const char* context, const TeamNode& n) {
    seen.push_back(std::string(context) + ":" + n.id.c_str());
    return std::string(n.id.c_str()) != "c";
  };
  // The blank subtree ends the walk before "c".
  EXPECT_FALSE(TeamNode::walk(root, "ctx", visit));
  EXPECT_EQ(seen, (std::vector<std::string>{"ctx:r", "ctx:a", "ctx:a1"}));
  seen.clear();
  EXPECT_TRUE(TeamNode::walk(root.children[0], "x", visit));
  EXPECT_EQ(seen, (std::vector<std::string>{"x:a", "x:a1"}));
  seen.clear();
  EXPECT_FALSE(TeamNode::walk(root.children[2], "x", visit));
  EXPECT_EQ(seen, (std::vector<std::string>{"x:c"}));
}

TEST(TeamNodeTest, EmptyTree) {
  TeamNode empty;
  EXPECT_TRUE(TeamNode::find(empty, "a").empty());
  EXPECT_EQ(&TeamNode::find(empty, "a"), &TeamNode::find(TeamNode("x", "X"), "b"));
  bool called = false;
  EXPECT_FALSE(TeamNode::walk(empty, "", [&](const char*, const TeamNode&) {
    called = true;
    return true;
  }));
  EXPECT_FALSE(called);
  // The empty node matches a null id.
  EXPECT_EQ(&TeamNode::find(empty, nullptr), &empty);
}

TEST(TeamNodeTest, JsonErrors) {
  const char* bodies[] = {
      R"({"name":"n","children":[]})",
      R"({"id":"i","children":[]})",
      R"({"id":"i","name":"n"})",
      R"({"id":"i","name":"n","children":[{"id":"j","name":"m"}]})",
      R"({"id":"i","name":"n","children":["j"]})",
  };
  for (const char* body : bodies) {
    TeamNode n;
    EXPECT_THROW(TeamNode::fromJson(n, *object(body)), plat::JsonException) << body;
  }
}

}  // namespace
