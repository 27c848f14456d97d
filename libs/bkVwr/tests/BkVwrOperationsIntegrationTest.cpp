// The directory's Beckon session requests against the cloud double: the
// accepted statuses, the members an answer must carry, the audit bodies and
// queue, the deleter, and what goes into request paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "bkVwr/BkAuditLogger.h"
#include "bkVwr/BkSessionDeleter.h"
#include "bkVwr/BkVwrOperations.h"
#include "cmisc/AuditEvent.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "io/IpResolver.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using bkVwr::BkVwrOperations;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;

std::string text(const plat::SharedPtr<plat::JsonValue>& v) { return v->asString().c_str(); }

// What the operations reported, one line per report.
struct Recorder : bkVwr::BkVwrOpsCallback {
  void created(Created& c) override {
    reports.push_back("created");
    code = c.code.c_str();
    sessionId = c.sessionId.c_str();
    principal = c.principalName.c_str();
    serverPrincipal = c.serverPrincipalName.c_str();
    portal = c.brandingPortal.c_str();
    hasSecrets = !c.principalToken.isNull() && !c.principalPassword.isNull();
    renewFrom = c.renewFrom;
    joinBy = c.joinBy;
  }
  void renewed(int64_t from, plat::SecureString& token, plat::SecureString& password) override {
    reports.push_back("renewed");
    renewFrom = from;
    hasSecrets = !token.isNull() && !password.isNull();
  }
  void deleted() override { reports.push_back("deleted"); }
  void auditSent() override { reports.push_back("auditSent"); }
  void failed(const hosted::HostedException& e) override {
    reports.push_back(std::string("failed ") + e.getErrorCode());
    message = e.msg();
  }
  std::vector<std::string> reports;
  std::string code, sessionId, principal, serverPrincipal, portal, message;
  bool hasSecrets = false;
  int64_t renewFrom = 0, joinBy = 0;
};

class BkOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    client = std::make_unique<CloudClient>(cloud);
    caps = std::make_unique<hostedremoteaccess::CapsClient>(client->config, *client->http);
    creds.token = plat::SecureString(plat::String("technician-token"));
  }
  void TearDown() override {
    caps.reset();
    client.reset();
    io::IpResolverMgr::resetInstance();
  }
  // Runs one operation on team's operations until it reports.
  Recorder run(const char* team, const std::function<void(BkVwrOperations&)>& op) {
    Recorder r;
    BkVwrOperations ops(*caps, &creds, team, &r);
    op(ops);
    EXPECT_TRUE(client->runUntil([&] { return !r.reports.empty(); }))
        << "waited for the operation to report";
    EXPECT_EQ(ops.state(), BkVwrOperations::BK_IDLE);
    return r;
  }
  std::string createdSession(const char* team = "team-1") {
    Recorder r = run(team, [](BkVwrOperations& o) { o.create(); });
    EXPECT_EQ(r.reports, std::vector<std::string>{"created"}) << r.message;
    return r.sessionId;
  }
  plat::SharedPtr<plat::JsonObject> beckon(const std::string& json = "{}") {
    std::string c = json;
    c.insert(1, R"("op":"beckon")" + std::string(json.size() > 2 ? "," : ""));
    return cloud.control(c);
  }
  std::string status(const char* kind, int s) {
    return std::string(R"({"statuses":{")") + kind + "\":" + std::to_string(s) + "}}";
  }
  // The raw path of the last request the double heard.
  std::string lastRawPath() {
    auto all = cloud.requests();
    return text(all->get(all->size() - 1)->asObject().get("rawPath"));
  }

  CloudDouble cloud;
  std::unique_ptr<CloudClient> client;
  std::unique_ptr<hostedremoteaccess::CapsClient> caps;
  hostedremoteaccess::CapsRequest::DummyCapsCredProvider creds;
};

TEST_F(BkOpsTest, CreateRenewDeleteAndAuditAcceptTheirStatusesOnly) {
  const int64_t before = plat::timeNow();
  Recorder made = run("team-1", [](BkVwrOperations& o) { o.create(); });
  ASSERT_EQ(made.reports, std::vector<std::string>{"created"}) << made.message;
  EXPECT_EQ(made.code.size(), 9u);
  EXPECT_TRUE(made.hasSecrets);
  EXPECT_EQ(made.principal.rfind("bk-viewer-", 0), 0u) << made.principal;
  EXPECT_EQ(made.serverPrincipal.rfind("bk-server-", 0), 0u) << made.serverPrincipal;
  EXPECT_EQ(made.portal, "https://beckon.example.com/download");
  // Local times: the double's defaults, an hour and ten minutes on.
  EXPECT_NEAR(double(made.renewFrom - before) / plat::kTicksPerMs, 3600e3, 5e3);
  EXPECT_NEAR(double(made.joinBy - before) / plat::kTicksPerMs, 600e3, 5e3);
  auto sent = cloud.requests()->get(cloud.requests()->size() - 1);
  EXPECT_EQ(text(sent->asObject().get("method")), "POST");
  EXPECT_EQ(sent->asObject().get("body")->asObject().size(), 0);
  const std::string sid = made.sessionId;

  const cmisc::AuditEvent event("Rezuroz", "sessionlog", {});
  struct Case {
    const char* name;
    std::string setup;
    std::function<void(BkVwrOperations&)> op;
    std::string report;
  } cases[] = {
      {"create answered 202", status("create", 202), [](BkVwrOperations& o) { o.create(); },
       "failed HTTPAccepted"},
      {"create answered 200", status("create", 200), [](BkVwrOperations& o) { o.create(); },
       "created"},
      {"renew answered 200", "", [&](BkVwrOperations& o) { o.renew(sid.c_str()); }, "renewed"},
      {"renew answered 201", status("renew", 201),
       [&](BkVwrOperations& o) { o.renew(sid.c_str()); }, "failed HTTPCreated"},
      {"audit answered 200", "",
       [&](BkVwrOperations& o) { o.audit(event, sid.c_str(), plat::timeNow(), 1); }, "auditSent"},
      {"audit answered 202", status("audit", 202),
       [&](BkVwrOperations& o) { o.audit(event, sid.c_str(), plat::timeNow(), 2); }, "auditSent"},
      {"audit answered 201", status("audit", 201),
       [&](BkVwrOperations& o) { o.audit(event, sid.c_str(), plat::timeNow(), 3); },
       "failed HTTPCreated"},
      {"delete answered 200", status("delete", 200),
       [&](BkVwrOperations& o) { o.remove(sid.c_str(), "ViewerClosed"); }, "deleted"},
      {"delete answered 204", status("delete", 204),
       [&](BkVwrOperations& o) { o.remove(sid.c_str(), "ViewerClosed"); }, "deleted"},
      {"delete answered 202", status("delete", 202),
       [&](BkVwrOperations& o) { o.remove(sid.c_str(), "ViewerClosed"); }, "failed HTTPAccepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    beckon(R"({"statuses":{"create":201,"renew":200,"audit":200,"delete":204}})");
    if (!c.setup.empty()) beckon(c.setup);
    Recorder r = run("team-1", c.op);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].substr(0, c.report.size()), c.report)
        << r.reports[0] << " " << r.message;
  }
}

// Every member of a create or renew answer is required; a missing one is
// "JSON" and no session becomes active.
TEST_F(BkOpsTest, AnAnswerWithoutAMemberFailsWithJson) {
  for (const char* member : {"_brandingPortal", "code", "joinBy", "principalToken"}) {
    SCOPED_TRACE(member);
    beckon(std::string(R"({"omit":[")") + member + "\"]}");
    Recorder r = run("team-1", [](BkVwrOperations& o) { o.create(); });
    EXPECT_EQ(r.reports, std::vector<std::string>{"failed JSON"});
    EXPECT_TRUE(r.sessionId.empty());
  }
}

TEST_F(BkOpsTest, ARefusedCreationNeedsTheTechnicianRole) {
  beckon(R"({"technicianTeams":["team-1"]})");
  Recorder r = run("team-2", [](BkVwrOperations& o) { o.create(); });
  EXPECT_EQ(r.reports, std::vector<std::string>{"failed DIRBkTechnicianRequired"});
  EXPECT_NE(r.message.find("You must have the Support Technician role in the team"),
            std::string::npos)
      << r.message;
}

// Ids from outside are each one path segment; a team id that cannot be one
// is refused before anything is sent.
TEST_F(BkOpsTest, TeamAndSessionIdsArePercentEncodedAsOneSegment) {
  beckon(R"({"nextIds":["s/1"]})");
  const std::string sid = createdSession("a/b%c");
  EXPECT_EQ(sid, "s/1");
  EXPECT_EQ(lastRawPath(), "/directory/directory/1.0/teams/a%2Fb%25c/viewers");
  Recorder r = run("a/b%c", [&](BkVwrOperations& o) { o.remove(sid.c_str(), "ViewerClosed"); });
  EXPECT_EQ(r.reports, std::vector<std::string>{"deleted"});
  EXPECT_EQ(lastRawPath(),
            "/directory/directory/1.0/teams/a%2Fb%25c/viewers/s%2F1?reason=ViewerClosed");
  auto session = beckon()->get("sessions")->asObject().get("s/1");
  EXPECT_EQ(text(session->asObject().get("team")), "a/b%c");
  EXPECT_EQ(text(session->asObject().get("deleted")), "ViewerClosed");

  const int before = cloud.requests()->size();
  for (const std::string& team :
       {std::string("bad\nteam"), std::string("t\x7f"), std::string(256, 't'), std::string()}) {
    SCOPED_TRACE(team.size());
    Recorder none;
    BkVwrOperations ops(*caps, &creds, team.c_str(), &none);
    try {
      ops.create();
      ADD_FAILURE() << "a team id that cannot go into a path was sent";
    } catch (const hosted::HostedException& e) {
      EXPECT_STREQ(e.getErrorCode(), "DIRBkTeamInvalid");
    }
    EXPECT_EQ(ops.state(), BkVwrOperations::BK_IDLE);
  }
  EXPECT_TRUE(bkVwr::validTeamId(std::string(255, 't').c_str()));
  client->runUntil([] { return false; }, 200);
  EXPECT_EQ(cloud.requests()->size(), before);
}

TEST_F(BkOpsTest, AnOperationWhileAnotherIsPendingIsRefused) {
  Recorder r;
  BkVwrOperations ops(*caps, &creds, "team-1", &r);
  ops.create();
  EXPECT_THROW(ops.create(), plat::Exception);
  ops.cancel();
  EXPECT_EQ(ops.state(), BkVwrOperations::BK_IDLE);
  client->runUntil([] { return false; }, 300);
  EXPECT_TRUE(r.reports.empty()) << "a cancelled request called back";
}

// The audit queue: one request at a time in posting order, each with the
// sequence it was posted with; "data" only for an event with fields; a
// failed entry is dropped and the next goes.
TEST_F(BkOpsTest, TheAuditQueueSendsInOrderAndSkipsAFailedEvent) {
  const std::string sid = createdSession();
  const std::string logPath = "/directory/directory/1.0/teams/team-1/viewers/" + sid + "/log";
  cloud.control(
      R"({"op":"rule","path":")" + logPath +
      R"(","method":"POST","status":409,"json":{"errors":[{"code":"Conflict"}]},"times":1})");
  bkVwr::BkAuditLogger logger(*caps, &creds, "team-1");
  cmisc::AuditEvent::Fields fields;
  fields[plat::String("a")] = plat::String("1");
  fields[plat::String("b")] = plat::String("2");
  cmisc::AuditEvent withFields("Transfer", "sessionlog", fields);
  const int64_t start = plat::timeNow() - 1500 * plat::kTicksPerMs;
  logger.post(cmisc::AuditEvent("First", "sessionlog", {}), "team-1", sid.c_str(), start, 1);
  logger.post(cmisc::AuditEvent("Second", "sessionlog", {}), "team-1", sid.c_str(), start, 2);
  logger.post(withFields, "team-1", sid.c_str(), start, 3);
  EXPECT_TRUE(logger.inFlight());
  EXPECT_EQ(logger.queued(), 2u) << "one request at a time";
  ASSERT_TRUE(client->runUntil([&] { return !logger.inFlight() && logger.queued() == 0; }))
      << "waited for the queue to empty";
  auto sent = cloud.requests(logPath);
  ASSERT_EQ(sent->size(), 3);
  for (int i = 0; i < 3; i++) {
    plat::JsonObject& body = sent->get(i)->asObject().get("body")->asObject();
    EXPECT_EQ(body.get("sequence")->asNumber().value(), i + 1);
    const int64_t ms = body.get("timestamp")->asNumber().value();
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 60000);
    EXPECT_EQ(body.find("data").get() != nullptr, i == 2) << i;
  }
  plat::JsonObject& data = sent->get(2)->asObject().get("body")->asObject().get("data")->asObject();
  EXPECT_EQ(text(data.get("a")), "1");
  EXPECT_EQ(text(data.get("b")), "2");
  EXPECT_EQ(data.size(), 2);
  auto log = beckon()->get("sessions")->asObject().get(sid.c_str())->asObject().getArray("log");
  ASSERT_EQ(log->size(), 2) << "the refused first event is not sent again";
  EXPECT_EQ(text(log->get(0)->asObject().get("type")), "Second");
  EXPECT_EQ(text(log->get(1)->asObject().get("type")), "Transfer");
}

struct Finished : bkVwr::BkSessionDeleter::DeletionCallback {
  void deletionFinished(bool success) override { results.push_back(success); }
  std::vector<bool> results;
};

TEST_F(BkOpsTest, TheDeleterDeletesEachSessionAndTellsItsResult) {
  const std::string one = createdSession("team-1");
  const std::string two = createdSession("team-2");
  Finished finished;
  {
    bkVwr::BkSessionDeleter deleter(*caps, &creds, &finished);
    deleter.deleteSession("team-1", one.c_str(), "ViewerClosed");
    deleter.deleteSession("team-2", two.c_str(), "ServerClosed");
    deleter.deleteSession("team-1", "no-such-session", "Unexpected");
    deleter.deleteSession("bad\x01team", one.c_str(), "Unexpected");
    EXPECT_EQ(finished.results, std::vector<bool>{false}) << "the bad team id at once";
    EXPECT_EQ(deleter.pending(), 3u);
    ASSERT_TRUE(client->runUntil([&] { return deleter.pending() == 0; }))
        << "waited for the deletions";
  }
  std::sort(finished.results.begin(), finished.results.end());
  EXPECT_EQ(finished.results, (std::vector<bool>{false, false, true, true}));
  auto sessions = beckon()->get("sessions");
  EXPECT_EQ(text(sessions->asObject().get(one.c_str())->asObject().get("deleted")), "ViewerClosed");
  EXPECT_EQ(text(sessions->asObject().get(two.c_str())->asObject().get("deleted")), "ServerClosed");

  // A deleter that goes first drops its deletions without a word.
  Finished later;
  const std::string three = createdSession();
  {
    bkVwr::BkSessionDeleter deleter(*caps, &creds, &later);
    deleter.deleteSession("team-1", three.c_str(), "ViewerClosed");
  }
  client->runUntil([] { return false; }, 300);
  EXPECT_TRUE(later.results.empty());
}

}  // namespace
