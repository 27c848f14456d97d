/*
 * Checks how a directory entry and its team are turned into the viewer's server record. Small
 * builders make an entry and a team with fixed names, and two flatteners turn the record's
 * properties and info pairs into standard containers that compare and print well. The table test
 * runs each entry and team through getServerRecFromServer and compares the complete result, so an
 * unexpected extra property fails as surely as a missing one. The second test covers a team whose
 * id differs from the entry's, and null ids and hosts.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "hostedremoteaccess/ServerRecFromServer.h"
#include "hostedremoteaccess/TeamInfo.h"

namespace {

using hostedremoteaccess::ServerEntry;
using hostedremoteaccess::TeamInfo;

using Props = std::map<std::string, std::string>;  // "<null>" for a null value
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kNull = "<null>";

Props propsOf(const vwr::ServerRec& rec) {
  Props out;
  // A null value becomes "<null>" so that it stays distinct from an empty one: an entry without
  // osName gives a null OsName, one with an empty osName gives "".
  for (const auto& [k, v] : rec.props) out[k.c_str()] = v.isNull() ? kNull : v.get();
  return out;
}

// A vector rather than a map, so the order of the info pairs is compared too.
Pairs infoOf(const vwr::ServerRec& rec) {
  Pairs out;
  for (const auto& [k, v] : rec.info) out.emplace_back(k.c_str(), v.isNull() ? kNull : v.get());
  return out;
}

// With the defaults, unknown status and seen time 0, the record is expected to have neither an
// OnlineStatus nor a SeenTime property.
ServerEntry entry(std::initializer_list<std::pair<const char*, const char*>> data,
                  uint32_t online = ServerEntry::kUnknown, int64_t seen = 0) {
  ServerEntry e;
  plat::Uuid::parse(e.entryId, "00112233445566778899aabbccddeeff");
  e.host = plat::String("srv-42");
  e.name = plat::String("Reception");
  e.teamId = plat::String("team-1");
  for (const auto& [k, v] : data) e.data[plat::String(k)] = plat::String(v);
  e.onlineStatus = online;
  e.seenTime = seen;
  return e;
}

TeamInfo team(std::initializer_list<const char*> roles, const char* id = "team-1") {
  TeamInfo t;
  t.id = plat::String(id);
  t.name = plat::String("Front Office");
  // The order given here does not matter to the expected text: OWNER, ADMIN is expected as
  // "ADMIN,OWNER".
  for (const char* r : roles) t.roles.insert(r);
  t.active = 1;
  return t;
}

TEST(ServerRecFromServerTest, EntriesAndTeamsToRecords) {
  const Props base = {{"BrowsedName", "Reception"}, {"TeamRoles", "ADMIN,OWNER"},
                      {"TeamName", "Front Office"}, {"OsName", kNull},
                      {"DeviceName", kNull},        {"ServerVersion", kNull}};
  const Pairs basePairs = {{"hostedremoteaccess_browser_team_name", "Reception"},
                           {"hostedremoteaccess_browser_team", "Front Office"}};
  // Takes its first argument by value, so base stays as it is for the next case; a key already in
  // base, such as the null OsName, is overwritten.
  auto with = [](Props p, Props more) {
    for (auto& [k, v] : more) p[k] = v;
    return p;
  };
  auto pairsWith = [&](const char* details) {
    Pairs p = basePairs;
    p.emplace_back("hostedremoteaccess_browser_deviceDetails", details);
    return p;
  };
  // Details joins machine and OS with " | " and puts the device on a line of its own: rec-01,
  // macOS 14 and Mac mini give "rec-01 | macOS 14\nMac mini", and without the OS "rec-01\nMac
  // mini". Keys that are present but empty still give an empty Details, while absent keys give
  // none. A seen time of -5 leaves SeenTime out.
  struct Case {
    const char* what;
    ServerEntry e;
    TeamInfo t;
    Props props;
    Pairs pairs;
  } cases[] = {
      {"no details", entry({{"other", "x"}}), team({"OWNER", "ADMIN"}), base, basePairs},
      {"device name only", entry({{"deviceName", "Mac mini"}}), team({"OWNER", "ADMIN"}),
       with(base, {{"DeviceName", "Mac mini"}, {"Details", "Mac mini"}}), pairsWith("Mac mini")},
      {"OS only", entry({{"osName", "macOS 14"}}), team({"OWNER", "ADMIN"}),
       with(base, {{"OsName", "macOS 14"}, {"Details", "macOS 14"}}), pairsWith("macOS 14")},
      {"all three",
       entry({{"machineName", "rec-01"},
              {"osName", "macOS 14"},
              {"deviceName", "Mac mini"},
              {"serverVersion", "7.1"},
              {"macAddrs", "aa:bb,cc:dd"}}),
       team({"OWNER", "ADMIN"}),
       with(base, {{"OsName", "macOS 14"},
                   {"DeviceName", "Mac mini"},
                   {"ServerVersion", "7.1"},
                   {"MacAddresses", "aa:bb,cc:dd"},
                   {"Details", "rec-01 | macOS 14\nMac mini"}}),
       pairsWith("rec-01 | macOS 14\nMac mini")},
      {"machine and device", entry({{"machineName", "rec-01"}, {"deviceName", "Mac mini"}}),
       team({"OWNER", "ADMIN"}),
       with(base, {{"DeviceName", "Mac mini"}, {"Details", "rec-01\nMac mini"}}),
       pairsWith("rec-01\nMac mini")},
      {"empty values", entry({{"machineName", ""}, {"osName", ""}}), team({"OWNER", "ADMIN"}),
       with(base, {{"OsName", ""}, {"Details", ""}}), pairsWith("")},
      {"online, seen", entry({}, ServerEntry::kOnline, 133000000000000000),
       team({"OWNER", "ADMIN"}),
       with(base, {{"OnlineStatus", "2"}, {"SeenTime", "133000000000000000"}}), basePairs},
      {"offline", entry({}, ServerEntry::kOffline, -5), team({"OWNER", "ADMIN"}),
       with(base, {{"OnlineStatus", "1"}}), basePairs},
      {"no roles", entry({}), team({}), with(base, {{"TeamRoles", kNull}}), basePairs},
      {"one role", entry({}), team({"TECHNICIAN"}), with(base, {{"TeamRoles", "TECHNICIAN"}}),
       basePairs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vwr::ServerRecPtr rec = hostedremoteaccess::getServerRecFromServer(c.e, c.t);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->uuid, c.e.entryId);
    EXPECT_EQ(rec->browsedUuid, c.e.entryId);
    EXPECT_STREQ(rec->host(), "srv-42");
    EXPECT_STREQ(rec->getField("TeamId"), "team-1");
    EXPECT_EQ(propsOf(*rec), c.props);
    EXPECT_EQ(infoOf(*rec), c.pairs);
    EXPECT_STREQ(rec->displayName().c_str(), "Reception");
  }
}

TEST(ServerRecFromServerTest, EntryOfAnotherTeamIsWarnedAboutAndKept) {
  plat::test::LogCapture capture("Assertion", 1000);
  vwr::ServerRecPtr rec = hostedremoteaccess::getServerRecFromServer(entry({}), team({}, "other"));
  ASSERT_TRUE(rec);
  // The team id comes from the entry and the team name from the team, even though the two do not
  // belong together.
  EXPECT_STREQ(rec->getField("TeamId"), "team-1");
  EXPECT_STREQ(vwr::getProp(*rec, "TeamName"), "Front Office");
  auto lines = capture.textsFrom("Assertion");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Warning: ", 0), 0u) << lines[0];

  // Two null team ids are the same team; an entry without a host keeps none.
  ServerEntry e = entry({});
  e.teamId.reset();
  e.host.reset();
  rec = hostedremoteaccess::getServerRecFromServer(e, team({}, nullptr));
  // The capture keeps the earlier line, so a count still at one means that the second conversion
  // logged nothing.
  EXPECT_EQ(capture.textsFrom("Assertion").size(), 1u);
  EXPECT_EQ(rec->host(), nullptr);
  EXPECT_EQ(rec->getField("TeamId"), nullptr);
}

}  // namespace
