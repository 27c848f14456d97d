#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CloudCapsFixture.h"
#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeCaps.h"
#include "FakeClock.h"
#include "ScratchDir.h"
#include "hosted/HostedBootstrapInfo.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "http/HttpUtil.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"
#include "plat/Time.h"

namespace {

using hosted::HostedException;
using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;
using hostedremoteaccess::CapsCall;
using hostedremoteaccess::CapsClient;
using hostedremoteaccess::CapsParams;
using hostedremoteaccess::CapsRequest;

// What a request's owner hears. With deleteIn set it deletes the request
// inside that callback ("complete", "failed" or "wait").
struct Owner : hostedremoteaccess::CapsRequestCallback {
  void requestComplete(CapsCall* call, const plat::MBuf& body, const char*) override {
    outcome = "ok " + std::to_string(call->httpStatus());
    this->body.assign(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(body.size()));
    ends++;
    if (deleteIn == "complete") request.reset();
  }
  void requestFailed(CapsCall*, const HostedException& e) override {
    outcome = e.getErrorCode();
    ends++;
    if (deleteIn == "failed") request.reset();
  }
  bool isSuccessStatus(CapsCall*, int32_t status) override {
    return status == 200 || (accept404 && status == 404);
  }
  void retryScheduled(int32_t ms) override {
    waits.push_back(ms);
    // The wait passes on the loop's clock only.
    if (clock && deleteIn != "wait") clock->advanceMs(ms);
    if (deleteIn == "wait") request.reset();
  }

  std::unique_ptr<CapsRequest> request;
  plattest::FakeClock* clock = nullptr;
  std::string deleteIn;
  bool accept404 = false;
  int ends = 0;
  std::string outcome;
  std::string body;
  std::vector<int32_t> waits;
};

class CapsRequestDoubleTest : public hratest::CloudCapsTest {
 protected:
  void SetUp() override {
    CloudCapsTest::SetUp();
    token = hratest::pyJwt("{\"sub\":\"caps\"}");
    ASSERT_FALSE(token.empty()) << "python3-jwt made no token";
    owner.clock = &clock;
  }
  void TearDown() override {
    owner.request.reset();
    CloudCapsTest::TearDown();
  }

  // The test's clock follows real time while the loop turns; waits the
  // service asks for are skipped by the owner.
  bool runUntil(const std::function<bool()>& done, int limitMs = 20000) {
    int64_t last = plat::monotonicNow();
    return client->runUntil(
        [&] {
          const int64_t now = plat::monotonicNow();
          clock.advanceTicks(now - last);
          last = now;
          return done();
        },
        limitMs);
  }
  // A directory request with the token, run to its end.
  void call(const char* path = "/teams") {
    owner.ends = 0;
    owner.outcome.clear();
    owner.waits.clear();
    owner.request = std::make_unique<CapsRequest>(*caps, 1, path, &owner);
    owner.request->setToken(token.c_str());
    owner.request->start();
    ASSERT_TRUE(runUntil([&] { return owner.ends > 0; })) << "no answer to " << path;
  }
  // The paths asked for under the prefix since the last call, oldest first.
  std::vector<std::string> asked(const std::string& prefix) {
    std::vector<std::string> out;
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"requests","clear":true})");
    plat::JsonPtr list = reply->get("requests");
    auto& all = list->asArray();
    for (int i = 0; i < all.size(); i++) {
      std::string p = all.get(i)->asObject().get("path")->asString().c_str();
      if (p.compare(0, prefix.size(), prefix) == 0) out.push_back(p);
    }
    return out;
  }

  std::string token;
  Owner owner;
};

// One table of answers: the waits taken, the paths asked for in order and
// what the owner is told.
TEST_F(CapsRequestDoubleTest, AnswersAsATable) {
  const std::string https = cloud.httpsBase();
  const std::string future =
      http::formatHttpDate(plat::timeNow() + 30000 * plat::kTicksPerMs).c_str();
  const std::string past =
      http::formatHttpDate(plat::timeNow() - 30000 * plat::kTicksPerMs).c_str();
  const std::string ok =
      R"({"op":"rule","path":"/directory/teams","status":200,"json":{"teams":[]}})";
  auto rule = [](const std::string& status, const std::string& headers, int times = 1,
                 const std::string& path = "/directory/teams") {
    return R"({"op":"rule","path":")" + path + R"(","status":)" + status + R"(,"headers":{)" +
           headers + R"(},"times":)" + std::to_string(times) + "}";
  };
  struct Case {
    const char* what;
    std::vector<std::string> rules;
    bool accept404;
    std::vector<int32_t> waits;  // -N: about N seconds
    std::vector<std::string> paths;
    std::string outcome;
  };
  const std::string t = "/directory/teams";
  const Case cases[] = {
      {"503, Retry-After 2 s",
       {rule("503", R"("Retry-After":"2")"), ok},
       false,
       {2000},
       {t, t},
       "ok 200"},
      {"429, Retry-After a date 30 s ahead",
       {rule("429", R"("Retry-After":")" + future + "\""), ok},
       false,
       {-30},
       {t, t},
       "ok 200"},
      {"503, Retry-After a date past",
       {rule("503", R"("Retry-After":")" + past + "\""), ok},
       false,
       {0},
       {t, t},
       "ok 200"},
      {"503 without Retry-After: no other node",
       {rule("503", "")},
       false,
       {},
       {t},
       "HTTPServiceUnavailable"},
      {"429 without Retry-After", {rule("429", "")}, false, {}, {t}, "HTTPTooManyRequests"},
      {"307 to an absolute https location",
       {rule("307", R"("Location":")" + https + "/directory/moved\""),
        rule("200", "", 1, "/directory/moved")},
       false,
       {},
       {t, "/directory/moved"},
       "ok 200"},
      {"308 to a relative location",
       {rule("308", R"("Location":"/v2/teams")"), rule("200", "", 1, "/directory/v2/teams")},
       false,
       {},
       {t, "/directory/v2/teams"},
       "ok 200"},
      {"307 to an absolute location with an upper-case scheme",
       {rule("307", R"("Location":"HTTPS)" + https.substr(5) + "/directory/moved\""),
        rule("200", "", 1, "/directory/moved")},
       false,
       {},
       {t, "/directory/moved"},
       "ok 200"},
      {"307 to http: with credentials",
       {rule("307", R"("Location":")" + cloud.httpBase() + "/directory/teams\"")},
       false,
       {},
       {t},
       "CAPSBadRedirect"},
      {"307 without Location", {rule("307", "")}, false, {}, {t}, "CAPSBadRedirect"},
      {"a sixth redirect",
       {rule("307", R"("Location":"/teams")", 6)},
       false,
       {},
       {t, t, t, t, t, t},
       "CAPSBadRedirect"},
      {"402", {rule("402", "")}, false, {}, {t}, "CAPSObsolete"},
      {"404, the owner refuses it", {}, false, {}, {t}, "HTTPNotFound"},
      {"404, the owner accepts it", {}, true, {}, {t}, "ok 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.control(R"({"op":"clearRules"})");
    for (const std::string& r : c.rules) cloud.control(r);
    asked("");
    owner.accept404 = c.accept404;
    call();
    EXPECT_EQ(owner.outcome, c.outcome);
    EXPECT_EQ(asked("/directory"), c.paths);
    ASSERT_EQ(owner.waits.size(), c.waits.size());
    for (size_t i = 0; i < c.waits.size(); i++) {
      if (c.waits[i] >= 0) {
        EXPECT_EQ(owner.waits[i], c.waits[i]);
      } else {
        EXPECT_NEAR(owner.waits[i], -c.waits[i] * 1000, 2000);
      }
    }
  }
}

// The token reaches the service; eleven waits, then the answer is the
// owner's.
TEST_F(CapsRequestDoubleTest, ElevenWaitsThenTooManyRequests) {
  cloud.control(
      R"({"op":"rule","path":"/directory/teams","status":429,"headers":{"Retry-After":"1"},"times":12})");
  call();
  EXPECT_EQ(owner.outcome, "HTTPTooManyRequests");
  EXPECT_EQ(owner.waits, std::vector<int32_t>(11, 1000));
  plat::SharedPtr<plat::JsonArray> sent = cloud.requests("/directory/teams");
  ASSERT_EQ(sent->size(), 12);
  EXPECT_EQ(hratest::requestHeader(sent->get(11)->asObject(), "Authorization"), "Bearer " + token);
}

// A service on three nodes, one refusing connections and one answering 500
// (handed out first through the override): the request lands on the third,
// which the next request goes to at once.
TEST_F(CapsRequestDoubleTest, FailingNodesAreLeftForAWorkingOneThatIsRemembered) {
  const std::string good = cloud.accountUri("directory");
  const std::string bad = cloud.httpsBase() + "/node500";
  const std::string refused = "https://127.0.0.1:1/directory";
  cloud.control(R"({"op":"bootstrap","parameters":{"enterprise/directory-uris":")" + refused + ";" +
                bad + ";" + good + R"("}})");
  ParamScope order(
      hosted::hostedBootstrapInfoOverrideParam(),
      ("enterprise/directory-uris=" + refused + ";enterprise/directory-uris=" + bad).c_str());
  cloud.control(R"({"op":"rule","path":"/node500/teams","status":500})");
  cloud.control(R"({"op":"rule","path":"/directory/teams","status":200,"json":{}})");
  asked("");
  call();
  EXPECT_EQ(owner.outcome, "ok 200");
  EXPECT_EQ(std::string(owner.request->url()), good + "/teams");
  EXPECT_EQ(owner.request->nodeAttempts(), 3u);
  std::vector<std::string> paths = asked("");
  paths.erase(std::remove_if(paths.begin(), paths.end(),
                             [](const std::string& p) { return p.rfind("/bootstrap/", 0) == 0; }),
              paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/node500/teams", "/directory/teams"}));
  ASSERT_TRUE(caps->getUri(1));
  EXPECT_EQ(std::string(caps->getUri(1)), good);
  EXPECT_EQ(caps->params().count("enterprise/directory-uris"), 1u) << "parameters recorded";
  call();
  EXPECT_EQ(owner.outcome, "ok 200");
  EXPECT_EQ(asked(""), std::vector<std::string>{"/directory/teams"}) << "straight to the node";
}

// With one node allowed, a refused connection is the owner's at once.
TEST_F(CapsRequestDoubleTest, OneAttemptReportsAConnectionFailureAtOnce) {
  ParamScope one(hostedremoteaccess::hostedCapsMaxAttemptsParam(), "1");
  caps->recordUri(1, "https://127.0.0.1:1/directory", 300, CapsParams());
  call();
  EXPECT_EQ(owner.outcome, "Network");
  EXPECT_EQ(asked(""), std::vector<std::string>{}) << "no bootstrap, no other node";
}

// Required credentials that are missing fail without a word to the service:
// a provider holding nothing, and no provider at all.
TEST_F(CapsRequestDoubleTest, MissingCredentialsFailWithoutContactingTheService) {
  CapsRequest::DummyCapsCredProvider none;
  caps->recordUri(1, cloud.accountUri("directory").c_str(), 300, CapsParams());
  for (hostedremoteaccess::CapsCredProvider* provider :
       {static_cast<hostedremoteaccess::CapsCredProvider*>(&none),
        static_cast<hostedremoteaccess::CapsCredProvider*>(nullptr)}) {
    SCOPED_TRACE(provider ? "empty provider" : "no provider");
    owner.ends = 0;
    owner.request = std::make_unique<CapsRequest>(*caps, provider, 1, "/teams", &owner, true);
    owner.request->start();
    ASSERT_TRUE(runUntil([&] { return owner.ends > 0; }));
    EXPECT_EQ(owner.outcome, "CAPSNoCreds");
    EXPECT_EQ(asked(""), std::vector<std::string>{});
  }
  // Not required: the same call goes out without authorisation.
  cloud.control(R"({"op":"rule","path":"/directory/teams","status":200,"json":{}})");
  owner.ends = 0;
  owner.request = std::make_unique<CapsRequest>(*caps, nullptr, 1, "/teams", &owner, false);
  owner.request->start();
  ASSERT_TRUE(runUntil([&] { return owner.ends > 0; }));
  EXPECT_EQ(owner.outcome, "ok 200");
  EXPECT_EQ(asked(""), std::vector<std::string>{"/directory/teams"});
}

// The service address in use compares its scheme without case; one that is
// not https never gets the credentials.
TEST_F(CapsRequestDoubleTest, CredentialsGoToAnHttpsServiceAddressInAnyCaseAlone) {
  const std::string address = cloud.accountUri("directory");
  ASSERT_EQ(address.compare(0, 8, "https://"), 0) << address;
  cloud.control(R"({"op":"rule","path":"/directory/teams","status":200,"json":{}})");
  struct Case {
    std::string uri;
    std::string outcome;
  } cases[] = {
      {"HTTPS" + address.substr(5), "ok 200"},
      {cloud.httpBase() + "/directory", "GeneralError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    asked("");
    caps->recordUri(1, c.uri.c_str(), 300, CapsParams());
    call();
    EXPECT_EQ(owner.outcome, c.outcome);
    EXPECT_EQ(asked("/directory").size(), c.outcome == "ok 200" ? 1u : 0u);
  }
}

// The owner may delete the request in each callback and during a wait;
// nothing follows (ASan checks the rest).
TEST_F(CapsRequestDoubleTest, TheOwnerMayDeleteTheRequestAnywhere) {
  cloud.control(R"({"op":"rule","path":"/directory/ok","status":200,"json":{}})");
  owner.deleteIn = "complete";
  call("/ok");
  EXPECT_EQ(owner.outcome, "ok 200");
  EXPECT_FALSE(owner.request);
  owner.deleteIn = "failed";
  call("/missing");
  EXPECT_EQ(owner.outcome, "HTTPNotFound");
  EXPECT_FALSE(owner.request);

  cloud.control(
      R"({"op":"rule","path":"/directory/busy","status":503,"headers":{"Retry-After":"1"},"times":1})");
  owner.deleteIn = "wait";
  owner.ends = 0;
  owner.waits.clear();
  owner.request = std::make_unique<CapsRequest>(*caps, 1, "/busy", &owner);
  owner.request->start();
  ASSERT_TRUE(runUntil([&] { return !owner.waits.empty(); })) << "no wait was scheduled";
  EXPECT_FALSE(owner.request);
  clock.advanceMs(5000);
  runUntil([] { return false; }, 300);
  EXPECT_EQ(owner.ends, 0);
  EXPECT_EQ(cloud.requests("/directory/busy")->size(), 1);
}

// Listeners hear the parameters of the configuration that gave a URI: at
// once when they come later, on the next record when they come first.
TEST_F(CapsRequestDoubleTest, ListenersHearTheBootstrapParameters) {
  struct Listener : hostedremoteaccess::CapsClientBootstrapCallback {
    void bootstrapParametersChanged(const CapsParams& p) override {
      calls++;
      int32_t v = 0;
      if (CapsClient::getParamInt(p, "enterprise/sync-poll-interval", v)) interval = v;
    }
    int calls = 0;
    int32_t interval = -1;
  } early, late;
  caps->addRemListener(&early, true);
  EXPECT_EQ(early.calls, 0);
  cloud.control(R"({"op":"bootstrap","extraParameters":[["enterprise/sync-poll-interval","90"]]})");
  call("/ok");
  EXPECT_EQ(early.calls, 1);
  EXPECT_EQ(early.interval, 90);
  caps->addRemListener(&late, true);
  EXPECT_EQ(late.calls, 1) << "called at once";
  EXPECT_EQ(late.interval, 90);
  caps->addRemListener(&early, false);
  caps->recordUri(1, cloud.accountUri("directory").c_str(), 300, caps->params());
  EXPECT_EQ(early.calls, 1);
  EXPECT_EQ(late.calls, 2);
  caps->addRemListener(&late, false);
}

// An operation reads its JSON answer; a body that is not JSON fails it
// with "JSON", a fault of its own with "GeneralError". Each run ends once,
// also when the operation deletes itself in its handler.
TEST_F(CapsRequestDoubleTest, OperationsReadJsonAnswers) {
  struct Teams : hostedremoteaccess::CapsOp {
    using CapsOp::CapsOp;
    void run() { startRequest("/teams", 1, "GET", false); }
    void handleJson(CapsCall*, const plat::JsonObject& o) override {
      count = o.getArray("teams")->size();
      ends++;
      if (self) self->reset();
    }
    void requestFailed(CapsCall*, const HostedException& e) override {
      ends++;
      code = e.getErrorCode();
    }
    int ends = 0;
    int count = -1;
    std::string code;
    std::unique_ptr<Teams>* self = nullptr;
  };
  struct Case {
    const char* what;
    const char* rule;
    int count;
    const char* code;
  } cases[] = {
      {"a page", R"("json":{"teams":[{"id":1},{"id":2}]})", 2, ""},
      {"not JSON", R"("text":"{teams","contentType":"application/json")", -1, "JSON"},
      {"an array at the top", R"("json":[1])", -1, "JSON"},
      {"no teams member", R"("json":{"other":1})", -1, "GeneralError"},
      {"404", R"("status":404)", -1, "HTTPNotFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.control(R"({"op":"clearRules"})");
    std::string rule = std::string(R"({"op":"rule","path":"/directory/teams",)") + c.rule + "}";
    if (!strstr(c.rule, "\"status\"")) rule.insert(rule.size() - 1, R"(,"status":200)");
    cloud.control(rule);
    Teams op(*caps, nullptr);
    op.run();
    ASSERT_TRUE(runUntil([&] { return op.ends > 0; }));
    runUntil([] { return false; }, 100);
    EXPECT_EQ(op.ends, 1);
    EXPECT_EQ(op.count, c.count);
    EXPECT_EQ(op.code, c.code);
  }
  cloud.control(R"({"op":"clearRules"})");
  cloud.control(R"({"op":"rule","path":"/directory/teams","status":200,"json":{"teams":[]}})");
  auto op = std::make_unique<Teams>(*caps, nullptr);
  op->self = &op;
  op->run();
  ASSERT_TRUE(runUntil([&] { return !op; })) << "the operation did not end itself";
}

// The account's credentials ride on the capability client: their token is
// sent, an accepted answer and a revoked token reach their callback.
TEST_F(CapsRequestDoubleTest, CredentialsAuthenticateCapabilityRequests) {
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  hostedremoteaccess::BedCacheFile cache{&store, false};
  hostedremoteaccess::CloudTokenVault noVault{false};
  hostedremoteaccess::CCredentials creds(caps.get(), &cache, 0, &noVault, &clock);
  hratest::RecordingCredCallback cb;
  creds.callback = &cb;
  hostedremoteaccess::CredentialsRecord r;
  r.email = plat::String("alex@example.com");
  r.sessionToken = plat::SecureString(plat::String(token.c_str()));
  r.session = plat::String("S1");
  creds.setSession(r, false);

  auto credCall = [&] {
    owner.ends = 0;
    owner.request = std::make_unique<CapsRequest>(*caps, &creds, 1, "/teams", &owner, true);
    owner.request->start();
    ASSERT_TRUE(runUntil([&] { return owner.ends > 0; }));
  };
  cloud.control(R"({"op":"rule","path":"/directory/teams","status":200,"json":{},"times":1})");
  credCall();
  EXPECT_EQ(owner.outcome, "ok 200");
  EXPECT_EQ(cb.accepted, 1);
  plat::SharedPtr<plat::JsonArray> sent = cloud.requests("/directory/teams");
  ASSERT_EQ(sent->size(), 1);
  EXPECT_EQ(hratest::requestHeader(sent->get(0)->asObject(), "Authorization"), "Bearer " + token);

  cloud.control(
      R"({"op":"rule","path":"/directory/teams","status":401,"json":{"errors":[{"code":"TokenRevoked"}]},"times":1})");
  credCall();
  EXPECT_EQ(owner.outcome, "HTTPUnauthorized");
  EXPECT_EQ(cb.failures, std::vector<std::string>{"AUTHSignedOut"});
  owner.request.reset();
}

}  // namespace
