#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CloudCapsFixture.h"
#include "FakeCaps.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/DirRequests.h"
#include "http/native/NativeHttpClient.h"
#include "os/AppInfo.h"
#include "os/Folders.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using hosted::HostedException;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;
using namespace hostedremoteaccess;

constexpr const char* kTeam = "5f1c0a7e9b2d4c3e8a6f0b1d";
// The double's session code.
constexpr const char* directoryTestSessionCode = "123456789";

// The process's profile (the default store, the HTTP archive) in a scratch
// folder, set before anything uses it.
struct Profile {
  plattest::ScratchDir dir;
  Profile() {
    if (!os::isAppNameSet()) os::setAppName("qtmdirtest");
    os::setUserConfigDDir(dir.path().c_str());
  }
  const std::string& path() const { return dir.path(); }
};
Profile profile;

struct ClosedPort {
  ClosedPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no port to hold closed";
    port = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  int port = 0;
};

// Every owner interface at once: each report becomes one line of text.
struct Owner : DirListTeams::Callback,
               DirListGroups::Callback,
               DirGetEntries::Callback,
               DirGetPresence::Callback,
               DirGetActiveConnections::Callback,
               DirReadEntry::Callback,
               DirSvrConn::Callback,
               DirPassjoin::Callback {
  void end(const std::string& text, const HostedException* error) {
    result = error ? std::string("error ") + error->getErrorCode() : text;
    reports++;
  }
  void listTeamsResult(std::vector<TeamInfo>& teams, const HostedException* error) override {
    std::string t = "teams";
    for (const TeamInfo& team : teams) t += std::string(" ") + team.name.c_str();
    end(t, error);
  }
  void listGroupsResult(std::vector<TeamGroup>& groups, const HostedException* error) override {
    std::string t = "groups";
    for (const TeamGroup& g : groups) t += " " + std::string(g.id.c_str());
    end(t, error);
  }
  void entriesNotModified() override { end("not modified", nullptr); }
  void entriesResult(EntrySlice& page, const char* next, const char* etag) override {
    std::string t = "entries";
    for (const ServerEntryPtr& e : page.entries) t += " " + std::string(e->name.c_str());
    t += std::string(" next=") + (next ? next : "null") + " etag=" + (etag ? etag : "null");
    end(t, nullptr);
  }
  void entriesFailed(const HostedException& error) override { end("", &error); }
  void presenceResult(DirGetPresence::PresenceMap& map, const char* next,
                      const HostedException* error) override {
    std::string t = "presence";
    for (const auto& [id, p] : map)
      t += " " + id + (p.online ? ":on" : ":off") + (p.lastSeen ? ":seen" : ":0");
    t += std::string(" next=") + (next ? next : "null");
    end(t, error);
  }
  void activeConnectionsResult(DirGetActiveConnections::CountMap& counts, uint32_t total,
                               const HostedException* error) override {
    std::string t = "counts total=" + std::to_string(total);
    for (const auto& [id, n] : counts) t += " " + id + "=" + std::to_string(n);
    end(t, error);
  }
  void readEntryResult(const ServerEntryPtr& entry, const HostedException* error) override {
    end(entry ? std::string("entry ") + entry->name.c_str() : "entry none", error);
  }
  void serverConnResult(const SvrConnInfo& info) override {
    end(std::string("conn ") + info.viewerId.c_str() + " " + info.svr.host.c_str(), nullptr);
  }
  void serverConnFailed(const HostedException& error) override { end("", &error); }
  void passjoinResult(const SvrConnInfo& info) override {
    end(std::string("passjoin ") + info.viewerId.c_str() + " " + info.svr.host.c_str() + " " +
            info.svr.serverPrincipal.c_str(),
        nullptr);
  }
  void passjoinFailed(const HostedException& error) override { end("", &error); }

  int reports = 0;
  std::string result;
};

class DirRequestsTest : public hratest::CloudCapsTest {
 protected:
  void SetUp() override {
    CloudCapsTest::SetUp();
    creds.token = plat::SecureString(plat::String("directory-test-token"));
  }
  void TearDown() override {
    op.reset();
    CloudCapsTest::TearDown();
  }

  // Runs the request made by make to its report, then a little more so that
  // a second report would show.
  void run(const std::function<std::unique_ptr<CapsOp>()>& make) {
    owner = Owner();
    cloud.control(R"({"op":"requests","clear":true})");
    op = make();
    ASSERT_TRUE(client->runUntil([&] { return owner.reports > 0; })) << "no report";
    client->runUntil([] { return false; }, 50);
    EXPECT_EQ(owner.reports, 1);
  }
  // The last request the double saw under the account services: raw path
  // with its query, and its headers.
  plat::SharedPtr<plat::JsonObject> lastRequest() {
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"requests"})");
    plat::JsonArray& all = reply->get("requests")->asArray();
    for (int i = all.size() - 1; i >= 0; i--) {
      plat::JsonObject& r = all.get(i)->asObject();
      std::string path = r.get("path")->asString().c_str();
      if (path.rfind("/directory/", 0) == 0 || path.rfind("/presence/", 0) == 0)
        return plat::JsonValue::objectPtr(all.get(i));
    }
    return plat::SharedPtr<plat::JsonObject>();
  }
  CapsRequest::DummyCapsCredProvider creds;
  Owner owner;
  std::unique_ptr<CapsOp> op;
};

// Each request: what goes out, what the owner hears and what is logged.
TEST_F(DirRequestsTest, EachRequestAsksItsPathAndReadsItsAnswer) {
  plat::Uuid entry0, missing;
  plat::Uuid::parse(entry0, "00112233445566778899aabbccddeeff");
  plat::Uuid::parse(missing, "ffffffff-ffff-ffff-ffff-fffffffffff0");
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CapsOp>(Owner&)> make;
    const char* rawPath;
    const char* header;  // "Name: value" expected on the request, or null
    const char* result;
    const char* log;  // a line expected in the log, or null
  } cases[] = {
      {"teams for the browser",
       [&](Owner& o) { return std::make_unique<DirListTeams>(*caps, &creds, &o, nullptr, true); },
       "/directory/directory/1.0/teams?includeRestricted=true",
       "Authorization: Bearer directory-test-token", "teams Branch 2 Front Office Lapsed",
       "DirListTeams: List teams for role <null>"},
      {"teams with a role to encode",
       [&](Owner& o) { return std::make_unique<DirListTeams>(*caps, &creds, &o, "A&B=C", false); },
       "/directory/directory/1.0/teams?role=A%26B%3DC", nullptr,
       "teams Branch 2 Front Office Lapsed", "DirListTeams: List teams for role A&B=C"},
      {"groups",
       [&](Owner& o) { return std::make_unique<DirListGroups>(*caps, &creds, &o, kTeam); },
       "/directory/directory/1.0/teams/5f1c0a7e9b2d4c3e8a6f0b1d/groups?type=ENTRY", nullptr,
       "groups g-reception g-empty", "DirListGroups: Listed 2 groups"},
      {"first entry page: one without an id is dropped",
       [&](Owner& o) {
         return std::make_unique<DirGetEntries>(*caps, &creds, &o, kTeam, nullptr, nullptr);
       },
       "/directory/directory/1.0/teams/5f1c0a7e9b2d4c3e8a6f0b1d/entries", nullptr,
       "entries Computer 0 Computer 1 next=2 etag=\"entries-v1\"", nullptr},
      {"second entry page",
       [&](Owner& o) {
         return std::make_unique<DirGetEntries>(*caps, &creds, &o, kTeam, "2", nullptr);
       },
       "/directory/directory/1.0/teams/5f1c0a7e9b2d4c3e8a6f0b1d/entries?from=2", nullptr,
       "entries next=null etag=\"entries-v1\"", nullptr},
      {"entries unchanged",
       [&](Owner& o) {
         return std::make_unique<DirGetEntries>(*caps, &creds, &o, kTeam, nullptr,
                                                "\"entries-v1\"");
       },
       "/directory/directory/1.0/teams/5f1c0a7e9b2d4c3e8a6f0b1d/entries",
       "If-None-Match: \"entries-v1\"", "not modified", nullptr},
      {"entries changed since the tag",
       [&](Owner& o) {
         return std::make_unique<DirGetEntries>(*caps, &creds, &o, kTeam, nullptr, "\"old\"");
       },
       nullptr, "If-None-Match: \"old\"",
       "entries Computer 0 Computer 1 next=2 etag=\"entries-v1\"", nullptr},
      {"presence, first page",
       [&](Owner& o) {
         return std::make_unique<DirGetPresence>(*caps, &creds, &o, kTeam, nullptr);
       },
       "/presence/presence/1.0/5f1c0a7e9b2d4c3e8a6f0b1d", nullptr,
       "presence srv-0:on:seen srv-1:off:0 next=2",
       "DirGetPresence: Get presence for team 5f1c0a7e9b2d4c3e8a6f0b1d, page <null>"},
      {"presence, a page token to encode",
       [&](Owner& o) { return std::make_unique<DirGetPresence>(*caps, &creds, &o, kTeam, "2"); },
       "/presence/presence/1.0/5f1c0a7e9b2d4c3e8a6f0b1d?page=2", nullptr,
       "presence srv-2:off:0 next=null", "DirGetPresence: Got 1 presence events"},
      {"connection counts",
       [&](Owner& o) {
         return std::make_unique<DirGetActiveConnections>(*caps, &creds, &o, kTeam);
       },
       "/directory/directory/1.0/teams/5f1c0a7e9b2d4c3e8a6f0b1d/connections/counts", nullptr,
       "counts total=3 srv-0=2 srv-1=0 srv-2=1",
       "DirGetActiveConnections: Server 'srv-0' has 2 connection(s)"},
      {"one entry by id",
       [&](Owner& o) { return std::make_unique<DirReadEntry>(*caps, &creds, &o, entry0); },
       "/directory/directory/1.0/entries/00112233445566778899aabbccddeeff", nullptr,
       "entry Computer 0",
       "DirReadEntry: Got server entry 00112233-4455-6677-8899-aabbccddeeff team "
       "5f1c0a7e9b2d4c3e8a6f0b1d"},
      {"server connection",
       [&](Owner& o) { return std::make_unique<DirSvrConn>(*caps, &creds, &o, "srv-0", true); },
       "/directory/directory/1.0/servers/srv-0/connection", "Connection: close",
       "conn viewer-7 srv-0", "DirSvrConn: Initiate server connection to srv-0"},
      {"server connection without credentials",
       [&](Owner& o) { return std::make_unique<DirSvrConn>(*caps, nullptr, &o, "srv-0", false); },
       "/directory/directory/1.0/servers/srv-0/connection", nullptr, "conn viewer-7 srv-0",
       "DirSvrConn: Got server connection result"},
      {"Passjoin",
       [&](Owner& o) { return std::make_unique<DirPassjoin>(*caps, &creds, &o, "123456789"); },
       "/directory/directory/1.0/server-codes/123456789", nullptr,
       "passjoin viewer-pj srv-0 principal-0", "DirPassjoin: Got Passjoin result"},
      {"ids that try to leave their path segment",
       [&](Owner& o) { return std::make_unique<DirListGroups>(*caps, &creds, &o, "../teams?x=/"); },
       "/directory/directory/1.0/teams/..%2Fteams%3Fx%3D%2F/groups?type=ENTRY", nullptr,
       "error HTTPNotFound", "DirListGroups: List groups failed: "},
      {"a server id of dots",
       [&](Owner& o) { return std::make_unique<DirSvrConn>(*caps, &creds, &o, "..", false); },
       "/directory/directory/1.0/servers/%2E%2E/connection", nullptr, "error DIRNoServer", nullptr},
      {"an unknown team",
       [&](Owner& o) { return std::make_unique<DirGetActiveConnections>(*caps, &creds, &o, "t"); },
       nullptr, nullptr, "error HTTPNotFound", nullptr},
      {"an unknown entry",
       [&](Owner& o) { return std::make_unique<DirReadEntry>(*caps, &creds, &o, missing); },
       "/directory/directory/1.0/entries/fffffffffffffffffffffffffffffff0", nullptr,
       "error HTTPNotFound", nullptr},
      {"a server gone",
       [&](Owner& o) { return std::make_unique<DirSvrConn>(*caps, &creds, &o, "srv-9", true); },
       nullptr, nullptr, "error DIRNoServer", "DirSvrConn: Initiate server connection failed: "},
      {"a server refused",
       [&](Owner& o) {
         return std::make_unique<DirSvrConn>(*caps, &creds, &o, "srv-locked", true);
       },
       nullptr, nullptr, "error DIRLoginRequired", nullptr},
      {"a wrong session code",
       [&](Owner& o) { return std::make_unique<DirPassjoin>(*caps, &creds, &o, "000"); }, nullptr,
       nullptr, "error HTTPNotFound", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::test::LogCapture log("Dir*");
    run([&] { return c.make(owner); });
    EXPECT_EQ(owner.result, c.result);
    plat::SharedPtr<plat::JsonObject> sent = lastRequest();
    ASSERT_TRUE(sent) << "nothing reached the double";
    if (c.rawPath) EXPECT_EQ(sent->get("rawPath")->asString().c_str(), std::string(c.rawPath));
    if (c.header) {
      std::string h = c.header;
      size_t colon = h.find(": ");
      EXPECT_EQ(hratest::sentHeader(*sent, h.substr(0, colon).c_str()), h.substr(colon + 2));
    }
    if (c.log) {
      std::vector<std::string> lines = log.lines();
      bool found = false;
      for (const std::string& l : lines) found |= l.find(c.log) != std::string::npos;
      EXPECT_TRUE(found) << "no log line " << c.log;
    }
    op.reset();
  }
}

}  // namespace

namespace {

// The failures of the services and of the exchange reach the owner once,
// with their codes.
TEST_F(DirRequestsTest, FailuresReachTheOwnerOnceWithTheirCodes) {
  ParamScope oneAttempt(hostedCapsMaxAttemptsParam(), "1");
  const std::string teams = "/directory/directory/1.0/teams";
  // A port bound and never listened on: connections to it are refused, and
  // nothing else can take it while the test holds it.
  ClosedPort closed;
  const std::string closedBase = "https://127.0.0.1:" + std::to_string(closed.port) + "/directory";
  struct Case {
    const char* what;
    std::string rule;  // a rule for the teams path, or empty
    bool withCreds;
    const char* result;
    bool toClosedPort = false;
  } cases[] = {
      {"401", R"("status":401,"json":{"errors":[{"code":"Unauthorized"}]})", true,
       "error HTTPUnauthorized"},
      {"403", R"("status":403,"json":{"errors":[{"code":"Forbidden","field":"role"}]})", true,
       "error HTTPForbidden"},
      {"404", R"("status":404)", true, "error HTTPNotFound"},
      {"500", R"("status":500)", true, "error HTTPInternalServerError"},
      {"503", R"("status":503)", true, "error HTTPServiceUnavailable"},
      {"a closed connection", R"("close":true)", true, "error Network"},
      {"a closed port", "", true, "error Network", true},
      {"a body that is not JSON",
       R"("status":200,"text":"{teams","contentType":"application/json")", true, "error JSON"},
      {"no teams member", R"("status":200,"json":{"other":[]})", true, "error JSON"},
      {"a team without its name", R"("status":200,"json":{"teams":[{"plan":{},"_active":true}]})",
       true, "error JSON"},
      {"no teams at all", R"("status":200,"json":{"teams":[]})", true, "teams"},
      {"no session", "", false, "error CAPSNoCreds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.control(R"({"op":"clearRules"})");
    if (!c.rule.empty()) cloud.control(R"({"op":"rule","path":")" + teams + "\"," + c.rule + "}");
    // An account without a session: a provider with nothing to give.
    CapsRequest::DummyCapsCredProvider signedOut;
    caps->recordUri(kDirectoryService,
                    c.toClosedPort ? closedBase.c_str() : cloud.accountUri("directory").c_str(),
                    300, CapsParams());
    run([&] {
      return std::make_unique<DirListTeams>(*caps, c.withCreds ? &creds : &signedOut, &owner,
                                            nullptr, true);
    });
    EXPECT_EQ(owner.result, c.result);
    op.reset();
  }
  cloud.control(R"({"op":"clearRules"})");
}

TEST_F(DirRequestsTest, ANotModifiedAnswerWithoutATagIsAFailure) {
  cloud.control(R"({"op":"rule","path":"/directory/directory/1.0/teams/t/entries","status":304})");
  run([&] {
    return std::make_unique<DirGetEntries>(*caps, &creds, &owner, "t", nullptr, nullptr);
  });
  EXPECT_EQ(owner.result.rfind("error ", 0), 0u) << owner.result;
}

TEST_F(DirRequestsTest, AnEntryBehindMandatory2FAIsReportedAsSuch) {
  plat::Uuid id;
  plat::Uuid::parse(id, "ffffffffffffffffffffffffffffffff");
  run([&] { return std::make_unique<DirReadEntry>(*caps, &creds, &owner, id); });
  EXPECT_EQ(owner.result, "error DIR2FARequired");
}

TEST_F(DirRequestsTest, FakePassjoinAsksForTheCodeAsAServerId) {
  ParamScope fake(fakePassjoinParam(), "1");
  run([&] { return std::make_unique<DirPassjoin>(*caps, nullptr, &owner, "srv-0"); });
  EXPECT_EQ(owner.result, "passjoin viewer-7 srv-0 principal-0");
  plat::SharedPtr<plat::JsonObject> sent = lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_STREQ(sent->get("method")->asString().c_str(), "GET");
  EXPECT_STREQ(sent->get("rawPath")->asString().c_str(),
               "/directory/directory/1.0/servers/srv-0/connection");
}

// The session code is a secret: it reaches the service, never the log,
// the HTTP archive or any file of the profile.
TEST_F(DirRequestsTest, ThePassjoinCodeIsKeptOutOfLogsArchivesAndFiles) {
  const char* code = directoryTestSessionCode;
  ParamScope har(http::httpHarDumpParam(), "1");
  plat::test::LogCapture log("*", 1000);
  run([&] { return std::make_unique<DirPassjoin>(*caps, &creds, &owner, code); });
  EXPECT_EQ(owner.result, "passjoin viewer-pj srv-0 principal-0");
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find(code), std::string::npos) << line;
  for (const std::string& secret : {"pj-token-not-secret", "pj-password-not-secret"})
    for (const std::string& line : log.lines())
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  bool harSeen = false;
  for (const auto& f : std::filesystem::recursive_directory_iterator(profile.path())) {
    if (!f.is_regular_file()) continue;
    harSeen |= f.path().filename() == "httpRequests.har";
    std::ifstream in(f.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(code), std::string::npos) << f.path();
    EXPECT_EQ(bytes.find("pj-token-not-secret"), std::string::npos) << f.path();
  }
  EXPECT_TRUE(harSeen) << "no HTTP archive was written under " << profile.path();
}

}  // namespace
