// The directory's answers and a cached team state as the cloud double's
// own fixtures and BED codec write them, read by this side; and the reverse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/DirBrowserTeams.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "hostedremoteaccess/TeamInfo.h"
#include "plat/Json.h"

namespace {

using namespace hostedremoteaccess;

const std::string kScript =
    std::string("/usr/bin/python3 -B ") + QTM_CLOUDDOUBLE_DIR + "/directory.py";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

plat::MBuf bytesOf(const std::string& text) {
  plat::MBuf out;
  out.assign(static_cast<int32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
  return out;
}

plat::SharedPtr<plat::JsonObject> body(const std::string& path) {
  return parseJsonBody(bytesOf(readFile(path)), "application/json");
}

class DirectoryFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string cmd = kScript + " write '" + dir_.path() + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }
  std::string path(const char* name) const { return dir_ / name; }

  plattest::ScratchDir dir_;
};

TEST_F(DirectoryFixtures, AnswersReadIntoRecords) {
  std::vector<TeamInfo> teams;
  auto teamsDoc = body(path("teams.json"));
  for (const auto& e : teamsDoc->get("teams")->asArray().elements()) {
    teams.emplace_back();
    TeamInfo::fromJson(teams.back(), e->asObject());
  }
  ASSERT_EQ(teams.size(), 3u);
  EXPECT_STREQ(teams[0].name.get(), "Front Office");
  EXPECT_EQ(teams[0].roles, (TextSet{"ADMIN", "OWNER", "TECHNICIAN"}));
  EXPECT_EQ(teams[0].features, (TextSet{"AUDIT_LOG", "PER_USER"}));
  EXPECT_TRUE(teams[0].isTechnicianTeam());
  EXPECT_EQ(teams[1].restrictions, TextSet{"2FARequired"});
  EXPECT_EQ(teams[1].roles, TextSet{"MANAGER"});
  EXPECT_TRUE(teams[2].id.isNull());
  EXPECT_FALSE(teams[2].keepwayActive());

  std::vector<TeamGroup> groups;
  auto groupsDoc = body(path("groups.json"));
  for (const auto& e : groupsDoc->get("groups")->asArray().elements()) {
    groups.emplace_back();
    TeamGroup::fromJson(groups.back(), e->asObject());
  }
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].members.size(), 2u);
  EXPECT_TRUE(groups[1].members.empty());

  std::vector<ServerEntryPtr> entries;
  auto entriesDoc = body(path("entries.json"));
  for (const auto& e : entriesDoc->get("entries")->asArray().elements())
    if (auto entry = ServerEntry::create(e->asObject())) entries.push_back(entry);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0]->host.get(), "srv-0");
  EXPECT_STREQ(entries[1]->host.get(), "host-only-1");
  const ServerEntry& first = *entries[0];
  EXPECT_STREQ(first.data.at(plat::String("macAddrs")).get(),
               "a4:83:e7:00:00:00,a4:83:e7:01:00:00");
  EXPECT_STREQ(first.data.at(plat::String("tags")).get(), "");
  EXPECT_EQ(first.data.count(plat::String("cpuCount")), 0u);

  SvrConnInfo info;
  SvrConnInfo::fromJson(info, *body(path("connection.json")), 0);
  EXPECT_STREQ(info.principalName.get(), "srv-0@cloud.invalid");
  EXPECT_STREQ(info.svr.host.get(), "srv-0");

  TeamNode tree;
  TeamNode::fromJson(tree, *body(path("tree.json")));
  EXPECT_STREQ(TeamNode::find(tree, "n2").name.get(), "Node 2");

  size_t paged = 0;
  auto pageDoc = body(path("entries-page.json"));
  for (const auto& e : pageDoc->get("entries")->asArray().elements())
    paged += ServerEntry::create(e->asObject()) ? 1 : 0;
  EXPECT_EQ(paged, 1000u);
}

TEST_F(DirectoryFixtures, MalformedAnswersFailWithTheJsonError) {
  size_t seen = 0;
  for (const auto& file : std::filesystem::directory_iterator(path("bad"))) {
    std::string name = file.path().filename().string();
    std::string reader = name.substr(0, name.find('-'));
    auto object = body(file.path().string());
    auto read = [&] {
      if (reader == "team") {
        TeamInfo t;
        TeamInfo::fromJson(t, *object);
      } else if (reader == "group") {
        TeamGroup g;
        TeamGroup::fromJson(g, *object);
      } else if (reader == "node") {
        TeamNode n;
        TeamNode::fromJson(n, *object);
      } else if (reader == "entry") {
        ServerEntry::create(*object);
      } else if (reader == "connection") {
        SvrConnInfo info;
        SvrConnInfo::fromJson(info, *object, 0);
      } else {
        ADD_FAILURE() << "unknown reader of " << name;
      }
    };
    if (readFile(file.path().string()).find("not-a-uuid") != std::string::npos)
      EXPECT_THROW(read(), plat::Exception) << name;
    else
      EXPECT_THROW(read(), plat::JsonException) << name;
    seen++;
  }
  EXPECT_GE(seen, 30u);
}

TEST_F(DirectoryFixtures, TeamStateFromTheDoublesEncoder) {
  std::string bytes = readFile(path("team-state.bed"));
  hosted::BedReader reader(bytes.data(), bytes.size());
  hosted::BedPtr state = hosted::bedDecode(reader, nullptr, true);
  const hosted::BedMap& map = state->asMap();

  TeamInfo team;
  TeamInfo::fromBed(team, map.get("summary").asMap());
  EXPECT_STREQ(team.id.get(), "5f1c0a7e9b2d4c3e8a6f0b1d");
  EXPECT_STREQ(team.name.get(), "Front Office");
  EXPECT_TRUE(team.isTechnicianTeam());
  EXPECT_EQ(team.features, (TextSet{"AUDIT_LOG", "PER_USER"}));
  TeamInfo older;
  TeamInfo::fromBed(older, map.get("older").asMap());
  EXPECT_TRUE(older.keepwayActive());
  EXPECT_EQ(older.restrictions, TextSet{"2FARequired"});

  TeamGroup group;
  TeamGroup::fromBed(group, map.get("groups").asSeq().get(0).asMap());
  EXPECT_STREQ(group.name.get(), "Reception");
  EXPECT_EQ(group.members.size(), 2u);

  const hosted::BedSeq& entries = map.get("entries").asSeq();
  ASSERT_EQ(entries.size(), 2u);
  ServerEntry e;
  ServerEntry::fromBed(e, entries.get(0).asMap(), team.id.get());
  EXPECT_STREQ(e.entryId.toString().c_str(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_STREQ(e.host.get(), "srv-0");
  EXPECT_STREQ(e.teamId.get(), team.id.get());
  EXPECT_STREQ(e.data.at(plat::String("osName")).get(), "macOS 14.0");
  ServerEntry::fromBed(e, entries.get(1).asMap(), team.id.get());
  EXPECT_TRUE(e.data.empty());
}

TEST_F(DirectoryFixtures, OurCacheFormsReadByTheDoublesDecoder) {
  TeamInfo team;
  team.id = plat::String("t1");
  team.name = plat::String("Équipe");
  team.active = 1;
  team.roles = {"OWNER", "ADMIN"};
  team.features = {"PER_USER"};
  TeamGroup group;
  group.id = plat::String("g1");
  group.name = plat::String("Lab");
  plat::Uuid id;
  plat::Uuid::parse(id, "00112233445566778899aabbccddeeff");
  group.members.insert(id);
  ServerEntry entry;
  entry.entryId = id;
  entry.host = plat::String("srv-0");
  entry.name = plat::String("Computer 0");
  entry.data[plat::String("osName")] = plat::String("macOS");

  hosted::BedMap state;
  plat::SharedPtr<hosted::BedMap> summary(new hosted::BedMap);
  TeamInfo::toBed(team, *summary);
  state.set("summary", summary);
  plat::SharedPtr<hosted::BedMap> groupMap(new hosted::BedMap);
  TeamGroup::toBed(group, *groupMap);
  plat::SharedPtr<hosted::BedSeq> groups(new hosted::BedSeq);
  groups->append(groupMap);
  state.set("groups", groups);
  plat::SharedPtr<hosted::BedMap> entryMap(new hosted::BedMap);
  ServerEntry::toBed(entry, *entryMap);
  plat::SharedPtr<hosted::BedSeq> entries(new hosted::BedSeq);
  entries->append(entryMap);
  state.set("entries", entries);

  std::vector<uint8_t> encoded = hosted::bedEncode(state);
  std::string file = path("ours.bed");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  std::string cmd = kScript + " read '" + file + "' > '" + path("ours.json") + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(readFile(path("ours.json")),
            "{\"entries\": [{\"data\": {\"osName\": \"macOS\"}, \"host\": \"srv-0\", \"id\": "
            "\"00112233-4455-6677-8899-aabbccddeeff\", \"name\": \"Computer 0\"}], "
            "\"groups\": [{\"id\": \"g1\", \"members\": [\"00112233445566778899aabbccddeeff\"], "
            "\"name\": \"Lab\"}], \"summary\": {\"active\": true, \"features\": [\"PER_USER\"], "
            "\"restrictions\": [], \"roles\": [\"ADMIN\", \"OWNER\"], \"teamId\": \"t1\", "
            "\"teamName\": \"\\u00c9quipe\"}}\n");
}

// The directory cache as the double writes it: the team states load; one
// whose second team is malformed keeps the first and reports the BED error.
TEST_F(DirectoryFixtures, DirectoryCacheFromTheDoublesEncoder) {
  auto load = [&](const char* name, DirBrowserTeams& teams) {
    std::string bytes = readFile(path(name));
    hosted::BedReader reader(bytes.data(), bytes.size());
    hosted::BedPtr cache = hosted::bedDecode(reader, nullptr, true);
    teams.loadListings(cache->asMap());
  };
  DirBrowserTeams teams;
  load("directories.bed", teams);
  ASSERT_EQ(teams.size(), 2u);
  const DirBrowserTeam& front = **teams.begin();
  EXPECT_STREQ(front.tag.c_str(), "\"entries-v1\"");
  EXPECT_STREQ(front.team.name.c_str(), "Front Office");
  ASSERT_EQ(front.groups.size(), 1u);
  ASSERT_EQ(front.entries.entries.size(), 2u);
  EXPECT_STREQ(front.entries.entries[1]->teamId.c_str(), "5f1c0a7e9b2d4c3e8a6f0b1d");
  EXPECT_EQ(front.entryIds.size(), 2u);
  EXPECT_FALSE((*std::next(teams.begin()))->team.keepwayActive());
  ab::Scopes scopes;
  teams.getScopes(scopes, nullptr);
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_EQ(scopes[0].rights, 2u);

  // Written by us, read by the double's decoder: the same listings.
  hosted::BedMap ours;
  teams.saveListings(ours);
  std::vector<uint8_t> encoded = hosted::bedEncode(ours);
  std::ofstream(path("ours.bed"), std::ios::binary)
      .write(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  std::string cmd = kScript + " read '" + path("ours.bed") + "' > '" + path("ours.json") + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  cmd = kScript + " read '" + path("directories.bed") + "' > '" + path("theirs.json") + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  auto listings = [&](const char* name) {
    return plat::JsonValue::toString(*body(path(name))->get("listings"));
  };
  EXPECT_STREQ(listings("ours.json").c_str(), listings("theirs.json").c_str());

  DirBrowserTeams partial;
  EXPECT_THROW(load("directories-malformed.bed", partial), hosted::BedException);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_STREQ((*partial.begin())->team.name.c_str(), "Front Office");
}

// The fuzz targets' seeds are the double's bodies: the files in the tree are
// what its corpus command writes now.
TEST_F(DirectoryFixtures, FuzzSeedsAreTheDoublesBodies) {
  std::string cmd = kScript + " corpus '" + path("corpus") + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  const std::string tree = std::string(QTM_SOURCE_DIR) + "/libs/hostedremoteaccess/fuzz/corpus";
  size_t files = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(path("corpus"))) {
    if (!file.is_regular_file()) continue;
    std::string relative = std::filesystem::relative(file.path(), path("corpus")).string();
    EXPECT_EQ(readFile(tree + "/" + relative), readFile(file.path().string())) << relative;
    files++;
  }
  // Other targets' seeds share the tree: count only the double's targets.
  size_t inTree = 0;
  for (const auto& target : std::filesystem::directory_iterator(path("corpus"))) {
    const std::string name = target.path().filename().string();
    for (const auto& file : std::filesystem::recursive_directory_iterator(tree + "/" + name))
      inTree += file.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(inTree, files);
  EXPECT_GT(files, 20u);
}

}  // namespace
