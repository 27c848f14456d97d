#include <gtest/gtest.h>

#include <map>
#include <string>

#include "JsonHelpers.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using hostedremoteaccess::ServerEntry;
using hostedremoteaccess::SvrConnInfo;
using hratest::object;

constexpr const char* kId = "0123456789abcdef0123456789abcdef";
constexpr const char* kDashed = "01234567-89ab-cdef-0123-456789abcdef";

std::map<std::string, std::string> dataOf(const ServerEntry& e) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : e.data) out[k.c_str()] = v.c_str();
  return out;
}

TEST(ServerEntryTest, ServerIdAndEntryIdDecideWhetherAnEntryIsMade) {
  struct Case {
    const char* members;
    const char* host;  // null: no entry
  } cases[] = {
      {R"("serverId":"srv-1","host":"other")", "srv-1"},
      {R"("serverId":7,"host":"other")", "other"},
      {R"("serverId":7)", nullptr},
      {R"("host":"h")", "h"},
      {R"("serverId":null)", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string text = std::string(R"({"name":"N","teamId":"T","entryId":")") + kId + "\"" +
                       (*c.members ? "," : "") + c.members + "}";
    auto entry = ServerEntry::create(*object(text));
    if (!c.host) {
      EXPECT_FALSE(entry) << text;
      continue;
    }
    ASSERT_TRUE(entry) << text;
    EXPECT_STREQ(entry->host.get(), c.host) << text;
    EXPECT_STREQ(entry->entryId.toString(false).c_str(), kId);
    EXPECT_STREQ(entry->name.get(), "N");
    EXPECT_STREQ(entry->teamId.get(), "T");
    EXPECT_EQ(entry->onlineStatus, ServerEntry::kUnknown);
    EXPECT_EQ(entry->seenTime, 0);
  }
}

TEST(ServerEntryTest, EntryIdForms) {
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {
      {kId, true},
      {kDashed, true},
      {"0123456789ABCDEF0123456789ABCDEF", true},
      {"-01-23-45-67-89-ab-cd-ef-01-23-45-67-89-ab-cd-ef", true},
      {"0123456789abcdef0123456789abcde", false},
      {"0123456789abcdef0123456789abcdef0", false},
      {"0123456789abcdef0123456789abcdeg", false},
      {"01234567--89ab-cdef-0123-456789abcdef", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string text =
        std::string(R"({"name":"N","teamId":"T","host":"h","entryId":")") + c.id + "\"}";
    EXPECT_EQ(bool(ServerEntry::create(*object(text))), c.valid) << c.id;
  }
}

TEST(ServerEntryTest, MissingOrWrongMembersAreJsonErrors) {
  const char* bodies[] = {
      R"({"teamId":"T","host":"h","entryId":"0123456789abcdef0123456789abcdef"})",
      R"({"name":3,"teamId":"T","host":"h","entryId":"0123456789abcdef0123456789abcdef"})",
      R"({"name":"N","host":"h","entryId":"0123456789abcdef0123456789abcdef"})",
      R"({"name":"N","teamId":null,"host":"h","entryId":"0123456789abcdef0123456789abcdef"})",
      R"({"name":"N","teamId":"T","host":"h"})",
      R"({"name":"N","teamId":"T","host":"h","entryId":12})",
  };
  for (const char* body : bodies) {
    EXPECT_THROW(ServerEntry::create(*object(body)), plat::JsonException) << body;
  }
  // Without a server id the entry id is never looked at.
  EXPECT_FALSE(ServerEntry::create(*object(R"({"name":"N","teamId":"T"})")));
}

TEST(ServerEntryTest, DataValuesAreTextsAndArraysOfTexts) {
  auto entry = ServerEntry::create(*object(std::string(R"({"name":"N","teamId":"T","host":"h",
      "serverPrincipal":"p@x","entryId":")") +
                                           kId + R"(","data":{
      "ab":["a","b"], "emptyFirst":["","a"], "emptyLast":["a",""], "none":[],
      "number":[1], "mixed":["a",2], "object":{"x":"y"}, "int":5, "bool":true, "null":null,
      "osName":"Debian 12"}})"));
  ASSERT_TRUE(entry);
  std::map<std::string, std::string> want = {{"ab", "a,b"},
                                             {"emptyFirst", "a"},
                                             {"emptyLast", "a,"},
                                             {"none", ""},
                                             {"osName", "Debian 12"}};
  EXPECT_EQ(dataOf(*entry), want);
  EXPECT_STREQ(entry->serverPrincipal.get(), "p@x");

  // A data member that is not an object leaves the map empty.
  entry = ServerEntry::create(*object(std::string(R"({"name":"N","teamId":"T","host":"h",
      "entryId":")") + kId + R"(","data":["a"]})"));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->data.empty());
  EXPECT_TRUE(entry->serverPrincipal.isNull());
}

TEST(ServerEntryTest, BedFormRoundTripsAndNamesWhatIsMissing) {
  ServerEntry e;
  plat::Uuid::parse(e.entryId, kId);
  e.host = plat::String("srv");
  e.name = plat::String("Name");
  e.teamId = plat::String("T1");
  e.serverPrincipal = plat::String("principal");
  e.data[plat::String("osName")] = plat::String("macOS");
  e.data[plat::String("deviceName")] = plat::String("Mac mini");
  hosted::BedMap map;
  ServerEntry::toBed(e, map);
  EXPECT_STREQ(map.get("id").asString().c_str(), kDashed);

  auto encoded = hosted::bedEncode(map);
  hosted::BedReader again(encoded.data(), encoded.size());
  hosted::BedPtr decoded = hosted::bedDecode(again, nullptr, true);
  ServerEntry back;
  back.onlineStatus = ServerEntry::kOnline;
  ServerEntry::fromBed(back, decoded->asMap(), "T2");
  EXPECT_EQ(back.entryId, e.entryId);
  EXPECT_STREQ(back.host.get(), "srv");
  EXPECT_STREQ(back.name.get(), "Name");
  EXPECT_STREQ(back.teamId.get(), "T2");
  EXPECT_TRUE(back.serverPrincipal.isNull());
  EXPECT_EQ(dataOf(back), dataOf(e));

  for (const char* key : {"id", "host", "name", "data"}) {
    hosted::BedMap partial;
    for (const auto& entry : decoded->asMap())
      if (entry.key != key) partial.set(entry.key, entry.value);
    try {
      ServerEntry::fromBed(back, partial, "T");
      ADD_FAILURE() << key;
    } catch (const hosted::BedException& ex) {
      EXPECT_EQ(std::string(ex.msg()), std::string("BED key '") + key + "' not found");
    }
  }
  hosted::BedMap badId;
  for (const auto& entry : decoded->asMap()) badId.set(entry.key, entry.value);
  badId.setString("id", "not-an-id");
  try {
    ServerEntry::fromBed(back, badId, "T");
    ADD_FAILURE();
  } catch (const plat::Exception& ex) {
    EXPECT_STREQ(ex.msg(), "Invalid Uuid 'not-an-id'");
  }
  hosted::BedMap wrongType;
  for (const auto& entry : decoded->asMap()) wrongType.set(entry.key, entry.value);
  wrongType.set("host", hosted::BedPtr(new hosted::BedInt(4)));
  EXPECT_THROW(ServerEntry::fromBed(back, wrongType, "T"), hosted::BedBadType);
}

TEST(SvrConnInfoTest, ExpiryIsOnTheLocalClock) {
  const char* body = R"({"principalName":"svr@cloud","principalToken":"tok","viewerId":"v1",
      "principalExpiryTime":"2025-01-01T00:00:00Z",
      "server":{"name":"N","teamId":"T","serverId":"s1","entryId":"0123"}})";
  const int64_t sent = plat::makeTime(2025, 1, 1, 0, 0, 0);
  for (int64_t offset : {int64_t(0), 42 * plat::kTicksPerSecond, -7 * plat::kTicksPerSecond}) {
    SvrConnInfo info;
    SvrConnInfo::fromJson(info, *object(body), offset);
    EXPECT_EQ(info.principalExpiryTime, sent + offset);
    EXPECT_STREQ(info.principalName.get(), "svr@cloud");
    EXPECT_STREQ(info.token(), "tok");
    EXPECT_TRUE(info.principalToken.secure());
    EXPECT_EQ(info.password(), nullptr);
    EXPECT_STREQ(info.viewerId.get(), "v1");
    // The server's entry id is not checked here.
    EXPECT_STREQ(info.svr.host.get(), "s1");
    EXPECT_EQ(info.svr.entryId, plat::Uuid());
  }
}

// Copies hold their own secure buffers; replacing or clearing one leaves the
// other's text as it was.
TEST(SvrConnInfoTest, CopiesKeepTheSecretsInTheirOwnSecureBuffers) {
  SvrConnInfo a;
  SvrConnInfo::setSecret(a.principalToken, "token-a");
  SvrConnInfo::setSecret(a.principalPassword, "");
  SvrConnInfo b(a);
  SvrConnInfo c;
  c = a;
  SvrConnInfo::setSecret(a.principalToken, nullptr);
  EXPECT_EQ(a.token(), nullptr);
  for (const SvrConnInfo* copy : {&b, &c}) {
    EXPECT_STREQ(copy->token(), "token-a");
    EXPECT_STREQ(copy->password(), "");
    EXPECT_TRUE(copy->principalToken.secure());
    EXPECT_TRUE(copy->principalPassword.secure());
  }
}

TEST(SvrConnInfoTest, RequiredMembers) {
  const char* bodies[] = {
      R"({"viewerId":"v","principalExpiryTime":"2025-01-01T00:00:00Z","server":{"name":"N","teamId":"T"}})",
      R"({"principalName":"p","principalExpiryTime":"2025-01-01T00:00:00Z","server":{"name":"N","teamId":"T"}})",
      R"({"principalName":"p","viewerId":"v","server":{"name":"N","teamId":"T"}})",
      R"({"principalName":"p","viewerId":"v","principalExpiryTime":"tomorrow","server":{"name":"N","teamId":"T"}})",
      R"({"principalName":"p","viewerId":"v","principalExpiryTime":"2025-01-01T00:00:00Z"})",
      R"({"principalName":"p","viewerId":"v","principalExpiryTime":"2025-01-01T00:00:00Z","server":[]})",
      R"({"principalName":"p","viewerId":"v","principalExpiryTime":"2025-01-01T00:00:00Z","server":{"teamId":"T"}})",
  };
  for (const char* body : bodies) {
    SvrConnInfo info;
    EXPECT_THROW(SvrConnInfo::fromJson(info, *object(body), 0), plat::JsonException) << body;
  }
}

}  // namespace
