// The synchronisation managers against the cloud double's address book, on
// the test's clock: what is pushed and listed in each sign-in and window
// state, records other clients deleted, the back-off, the first sign-in
// after a lost cache (the records are uploaded, not deleted), a sign-out
// with unsent changes (they stay as the user's own records), and two
// managers on two profiles converging on one account.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CloudCapsFixture.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "cmisc/Label.h"
#include "cmisc/LabelStore.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/SyncMgr.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"
#include "vwr/ServerRec.h"
#include "vwr/ServerRecStore.h"

namespace {

using hostedremoteaccess::SyncMgr;
using hostedremoteaccess::SyncMgrSr;
using hostedremoteaccess::SyncQueue;

constexpr const char* kToken = "ann-sync-mgr";

struct Told : hostedremoteaccess::SyncMgrSrCallback {
  std::vector<std::string> seen;
  void serverRecAdded(const plat::Uuid& uuid) override {
    seen.push_back("removed " + std::to_string(uuid.bytes[15]));
  }
  void serverRecChanged(const vwr::ServerRec&, const vwr::ServerRec& after) override {
    seen.push_back("updated " + std::to_string(after.uuid.bytes[15]));
  }
  void serverRecSyncDone() override { seen.push_back("done"); }
};

plat::Uuid id(int n) {
  plat::Uuid u;
  u.bytes[6] = 0x40;
  u.bytes[8] = 0x80;
  u.bytes[15] = static_cast<uint8_t>(n);
  return u;
}

vwr::ServerRec rec(int n, const char* host, const char* name = nullptr) {
  vwr::ServerRec r;
  r.uuid = id(n);
  r.setHost(host);
  if (name) r.setField("FriendlyName", name);
  return r;
}

// "n=value" in n's order.
std::string joined(const std::map<int, std::string>& values) {
  std::string out;
  for (const auto& [n, v] : values) out += (out.empty() ? "" : " ") + std::to_string(n) + "=" + v;
  return out;
}

// One profile: its record files and cache, and a manager over them that a
// test may destroy and make again (a restart).
struct Profile {
  plattest::ScratchDir dir;
  std::string records = dir / "ViewerStore";
  vwr::ServerRecStoreFile files{records.c_str(), "tolmar"};
  os::PersistentStoreFile cache{dir.path().c_str()};
  Told told;
  std::unique_ptr<SyncMgrSr> mgr;
  hostedremoteaccess::CapsRequest::DummyCapsCredProvider creds;

  Profile() { creds.token = plat::SecureString(plat::String(kToken)); }
  void start(hratest::CloudCaps& c) {
    mgr.reset();
    mgr = std::make_unique<SyncMgrSr>(*c.caps, &creds, &told, &files, &cache, &c.clock);
  }
  // The hosts of the local record files, "n=host" in UUID order.
  std::string onDisk() {
    vwr::ServerRecs all;
    files.loadAll(all);
    std::map<int, std::string> sorted;
    for (const vwr::ServerRecPtr& r : all)
      sorted[r->uuid.bytes[15]] = std::string(r->host()) + (r->getField("Sequence") ? "" : "*");
    return joined(sorted);
  }
};

struct SyncMgrs : testing::Test, hratest::CloudCaps {
  void SetUp() override {
    startCloud();
    cloud.control(R"({"op":"addressbook","reset":true})");
  }
  void TearDown() override {
    a.mgr.reset();
    b.mgr.reset();
    caps.reset();
  }
  // Runs the loop until the manager is idle with nothing queued.
  bool quiet(Profile& p, int limitMs = 20000) {
    return client->runUntil(
        [&] {
          return p.mgr->state() == SyncMgr::IDLE && p.mgr->queue().empty() &&
                 !p.mgr->retryScheduled() && !(p.mgr->pollScheduled() && p.mgr->pollTimerMs() == 0);
        },
        limitMs);
  }
  // The double's hosts, "n=host" in id order.
  std::string inCloud() {
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
    plat::SharedPtr<plat::JsonValue> book =
        reply->get("books")->asObject().find((std::string(kToken) + "/SERVER").c_str());
    if (!book) return "";
    std::map<int, std::string> sorted;
    for (const plat::JsonMember& m : book->asObject().get("entries")->asObject().members()) {
      plat::Uuid u;
      plat::Uuid::parse(u, m.name.c_str());
      plat::SharedPtr<plat::JsonValue> host =
          m.value->asObject().get("data")->asObject().find("Host");
      sorted[u.bytes[15]] = host ? host->asString().c_str() : "?";
    }
    return joined(sorted);
  }
  // Turns the loop while the clock moves on in half seconds (the request's
  // own retries wait on it), until done() holds; false after maxMs of it.
  bool advancing(const std::function<bool()>& done, int64_t maxMs = 300000) {
    for (int64_t t = 0; !done(); t += 500) {
      if (t >= maxMs) return false;
      client->advance(clock, 500);
    }
    return true;
  }
  // Moves the clock on by ms, turning the loop over the last 200 ms of it.
  void jump(int64_t ms) {
    clock.advanceMs(ms - 200);
    client->advance(clock, 200);
  }
  void rule(const std::string& method, int status, int times, const std::string& path = "") {
    cloud.control(R"({"op":"rule","path":")" +
                  (path.empty() ? "/directory/directory/1.0/addressbook" : path) +
                  R"(","method":")" + method + R"(","status":)" + std::to_string(status) +
                  R"(,"times":)" + std::to_string(times) + "}");
  }

  Profile a, b;
};

// Signed out, saves and removals reach the files only; signed in, the
// record goes up and comes back with its tag; a record deleted in the cloud
// goes from the files and is reported.
TEST_F(SyncMgrs, SignedOutStaysLocalSignedInReachesTheCloud) {
  a.start(*this);
  a.mgr->setSignInState(0);
  a.mgr->setPaused(false);
  a.mgr->save(rec(1, "one"));
  EXPECT_TRUE(a.mgr->queue().empty());
  EXPECT_EQ(a.onDisk(), "1=one*");
  a.mgr->setSignInState(1);
  a.mgr->signedIn();
  ASSERT_TRUE(quiet(a)) << "waited for the upload";
  EXPECT_EQ(inCloud(), "1=one");
  EXPECT_EQ(a.onDisk(), "1=one");
  // Another client deletes it; the next poll removes it here.
  plat::SharedPtr<plat::JsonObject> reply =
      cloud.control(std::string(R"({"op":"addressbook","entries":{")") + kToken + R"(/SERVER":{")" +
                    id(1).toString(true).c_str() + R"(":null}}})");
  a.told.seen.clear();
  a.mgr->refresh();
  ASSERT_TRUE(quiet(a)) << "waited for the listing";
  EXPECT_EQ(a.onDisk(), "");
  EXPECT_EQ(a.told.seen, (std::vector<std::string>{"removed 1", "done"}));
}

// In the background with a known tag a due poll does not list, but changes
// are pushed; coming back polls after 5000 ms (at once the first time).
TEST_F(SyncMgrs, TheBackgroundPushesButDoesNotPoll) {
  a.start(*this);
  a.mgr->setSignInState(1);
  EXPECT_TRUE(a.mgr->pollScheduled());
  EXPECT_EQ(a.mgr->pollTimerMs(), 0);
  ASSERT_TRUE(quiet(a)) << "waited for the first listing";
  EXPECT_EQ(a.mgr->pollTimerMs(), SyncMgr::kDefaultPollMs);
  takeRequests();
  a.mgr->save(rec(2, "two"));
  ASSERT_TRUE(quiet(a)) << "waited for the push in the background";
  EXPECT_EQ(inCloud(), "2=two");
  // An hour on: the poll is due, and in the background it does not list.
  jump(SyncMgr::kDefaultPollMs);
  client->runUntil([] { return false; }, 200);
  std::vector<std::string> sent = takeRequests("/directory/directory/1.0/addressbook?");
  EXPECT_TRUE(sent.empty()) << sent.front();
  EXPECT_FALSE(a.mgr->pollScheduled());
  a.mgr->setPaused(false);
  EXPECT_EQ(a.mgr->pollTimerMs(), 0) << "the first time back polls at once";
  ASSERT_TRUE(quiet(a));
  EXPECT_EQ(takeRequests("/directory/directory/1.0/addressbook?").size(), 1u);
  // Back to the background past the next poll, then forward again: 5 s.
  a.mgr->setPaused(true);
  jump(SyncMgr::kDefaultPollMs);
  EXPECT_FALSE(a.mgr->pollScheduled());
  a.mgr->setPaused(false);
  EXPECT_TRUE(a.mgr->pollScheduled());
  EXPECT_EQ(a.mgr->pollTimerMs(), 5000);
}

// Failures in a row wait 5, 10, 20, 40 s; a success brings 5 s back a
// minute later; signing out brings it back at once.
TEST_F(SyncMgrs, FailuresBackOffAndTheBackOffResets) {
  a.start(*this);
  rule("GET", 500, 1000);
  a.mgr->setSignInState(1);
  std::vector<int32_t> delays;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for failure " << i;
    delays.push_back(a.mgr->retryTimerMs());
    jump(a.mgr->retryTimerMs());
  }
  EXPECT_EQ(delays, (std::vector<int32_t>{5000, 10000, 20000, 40000}));
  a.mgr->setSignInState(0);
  EXPECT_FALSE(a.mgr->retryScheduled());
  a.mgr->setSignInState(1);
  ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for the failure";
  EXPECT_EQ(a.mgr->retryTimerMs(), 5000);
  cloud.control(R"({"op":"clearRules"})");
}

// The first signed-in state after a start whose cache was lost: the records
// that never reached the cloud are queued and uploaded, not deleted.
TEST_F(SyncMgrs, ALostCacheKeepsAndUploadsTheRecords) {
  a.start(*this);
  a.mgr->setSignInState(1);
  ASSERT_TRUE(quiet(a));
  a.mgr->setSignInState(0);
  a.mgr->save(rec(3, "three"));
  a.mgr->save(rec(4, "four"));
  a.mgr.reset();
  a.cache.remove(SyncQueue::kCacheName);
  a.start(*this);
  EXPECT_TRUE(a.mgr->queue().empty());
  a.mgr->setSignInState(1);
  ASSERT_TRUE(quiet(a)) << "waited for the upload";
  EXPECT_EQ(a.onDisk(), "3=three 4=four");
  EXPECT_EQ(inCloud(), "3=three 4=four");
}

// Signing out while the cloud cannot be reached: the record whose change
// never went up stays as the user's own; the one the cloud holds goes.
TEST_F(SyncMgrs, AnOfflineSignOutKeepsTheUnsentRecord) {
  a.start(*this);
  a.mgr->setSignInState(1);
  a.mgr->save(rec(5, "five"));
  ASSERT_TRUE(quiet(a));
  // Every write's connection closes unanswered, as a dead link does.
  cloud.control(std::string(R"({"op":"rule","path":"/directory/directory/1.0/addressbook/)") +
                id(6).toString(true).c_str() + R"(","method":"PUT","close":true,"times":1000})");
  a.mgr->save(rec(6, "six"));
  ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for the push to fail";
  plat::test::LogCapture log("SyncMgr", 100);
  a.mgr->setSignInState(0);
  a.mgr->signedOut(false);
  EXPECT_EQ(a.onDisk(), "6=six*");
  vwr::ServerRecs listed;
  a.mgr->loadAll(listed);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_STREQ(listed[0]->host(), "six");
  EXPECT_EQ(log.textsFrom("SyncMgr").back(),
            "Signed out with 1 server records not in the cloud yet: kept as local ones");
  cloud.control(R"({"op":"clearRules"})");
}

// Two managers on two profiles, one account: seeded random edits, deletes,
// restarts and injected failures; after each quiet period both profiles and
// the cloud hold the same records, and no edit made while signed in is lost.
TEST_F(SyncMgrs, TwoProfilesConvergeUnderRandomEdits) {
  for (bool opaque : {false, true}) {
    cloud.control(std::string(R"({"op":"addressbook","reset":true,"opaqueTags":)") +
                  (opaque ? "true" : "false") + "}");
    const unsigned seed = static_cast<unsigned>(std::random_device()());
    SCOPED_TRACE("seed " + std::to_string(seed) + (opaque ? " opaque tags" : " counter tags"));
    std::mt19937 rng(seed);
    Profile* ps[] = {&a, &b};
    for (Profile* p : ps) {
      p->start(*this);
      p->mgr->setSignInState(1);
      p->mgr->setPaused(false);
      ASSERT_TRUE(quiet(*p));
    }
    std::map<int, std::string> want;  // what the last edit of each record says
    for (int round = 0; round < 8; round++) {
      for (int step = 0; step < 6; step++) {
        Profile& p = *ps[rng() % 2];
        const int n = 1 + static_cast<int>(rng() % 6);
        switch (rng() % 5) {
          case 0:
            // Only a record this profile holds can go from here.
            if (p.mgr->entries().count(id(n))) {
              p.mgr->remove(rec(n, ""));
              want.erase(n);
            }
            break;
          case 1:
            p.mgr.reset();
            p.start(*this);
            p.mgr->setSignInState(1);
            p.mgr->setPaused(false);
            break;
          case 2:
            rule("PUT", 500, 1);
            [[fallthrough]];
          default: {
            const std::string host = "h" + std::to_string(round) + "-" + std::to_string(step);
            p.mgr->save(rec(n, host.c_str()));
            want[n] = host;
          }
        }
        // Let this profile's change go up before the other one edits.
        ASSERT_TRUE(quiet(p, 60000) || (jump(60000), quiet(p, 60000)))
            << "waited for a quiet profile";
      }
      // Quiet period: both poll, and agree with the cloud and the edits.
      for (int twice = 0; twice < 2; twice++)
        for (Profile* p : ps) {
          p->mgr->refresh();
          ASSERT_TRUE(quiet(*p, 60000));
        }
      std::string expect;
      for (const auto& [n, host] : want)
        expect += (expect.empty() ? "" : " ") + std::to_string(n) + "=" + host;
      EXPECT_EQ(inCloud(), expect) << "round " << round;
      EXPECT_EQ(a.onDisk(), expect) << "round " << round;
      EXPECT_EQ(b.onDisk(), expect) << "round " << round;
      if (HasFailure()) return;
    }
    a.mgr.reset();
    b.mgr.reset();
    a.cache.remove(SyncQueue::kCacheName);
    b.cache.remove(SyncQueue::kCacheName);
    for (Profile* p : ps) {
      vwr::ServerRecs all;
      p->files.loadAll(all);
      for (auto& r : all) p->files.remove(*r);
    }
  }
}

// The bootstrap's poll interval: 0 or less changes nothing; a smaller one
// restarts a longer running poll at once.
TEST_F(SyncMgrs, TheBootstrapsPollIntervalShortensThePoll) {
  a.start(*this);
  a.mgr->setSignInState(1);
  ASSERT_TRUE(quiet(a));
  ASSERT_EQ(a.mgr->pollTimerMs(), SyncMgr::kDefaultPollMs);
  const char* uri = caps->getUri(1) ? caps->getUri(1) : "https://127.0.0.1/directory";
  const std::string directory = uri;
  for (const char* v : {"0", "-5", "x"}) {
    caps->recordUri(1, directory.c_str(), caps->maxBackoffSecs(),
                    {{"enterprise/sync-poll-interval", v}});
    EXPECT_EQ(a.mgr->pollIntervalMs(), SyncMgr::kDefaultPollMs) << v;
  }
  caps->recordUri(1, directory.c_str(), caps->maxBackoffSecs(),
                  {{"enterprise/sync-poll-interval", "60000"}});
  EXPECT_EQ(a.mgr->pollIntervalMs(), 60000);
  EXPECT_EQ(a.mgr->pollTimerMs(), 60000);
}

// Saving a record equal to the one held writes and queues nothing; one that
// differs only in its password is written, without the password, and
// queued.
TEST_F(SyncMgrs, AnEqualSaveDoesNothingAndPasswordsStayOut) {
  a.start(*this);
  a.mgr->setSignInState(0);
  a.mgr->save(rec(7, "seven"));
  vwr::ServerRec again = rec(7, "seven");
  EXPECT_TRUE(a.mgr->save(again));
  a.mgr->setSignInState(1);
  ASSERT_TRUE(quiet(a));
  vwr::ServerRec withPassword = *static_cast<vwr::ServerRec*>(a.mgr->entries().at(id(7)).get());
  const char secret[] = "s3cret";
  withPassword.setPassword(reinterpret_cast<const uint8_t*>(secret), 6);
  takeRequests();
  a.mgr->save(withPassword);
  EXPECT_FALSE(a.mgr->queue().empty()) << "a password change is a change";
  ASSERT_TRUE(quiet(a));
  EXPECT_EQ(takeRequests("/directory/directory/1.0/addressbook/").size(), 1u);
  const auto* held = static_cast<vwr::ServerRec*>(a.mgr->entries().at(id(7)).get());
  EXPECT_TRUE(held->password().empty());
  vwr::ServerRecs files;
  a.files.loadAll(files);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0]->password().empty());
  takeRequests();
  a.mgr->save(*held);
  EXPECT_TRUE(a.mgr->queue().empty()) << "an equal record was queued";
}

// Too large for the cloud: a server record loses its thumbnail and goes
// again; still too large (or a label), it stays local and is not retried.
TEST_F(SyncMgrs, ARecordTooLargeLosesItsThumbnailThenStaysLocal) {
  a.start(*this);
  a.mgr->setSignInState(1);
  ASSERT_TRUE(quiet(a));
  const std::string path =
      std::string("/directory/directory/1.0/addressbook/") + id(8).toString(true).c_str();
  rule("PUT", 413, 1, path);
  vwr::ServerRec big = rec(8, "eight");
  const uint8_t thumb[] = {0, 0, 0, 1, 0, 0, 0, 1, 7};
  big.setThumbnail(thumb, sizeof thumb);
  a.mgr->save(big);
  ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for the 413";
  EXPECT_FALSE(static_cast<vwr::ServerRec*>(a.mgr->entries().at(id(8)).get())->hasThumbnail());
  jump(a.mgr->retryTimerMs());
  ASSERT_TRUE(quiet(a)) << "waited for the write without thumbnail";
  EXPECT_EQ(inCloud(), "8=eight");

  rule("PUT", 413, 1, path);
  a.mgr->save(rec(8, "eight-again"));
  ASSERT_TRUE(quiet(a)) << "waited for the write to be given up";
  EXPECT_FALSE(a.mgr->retryScheduled());
  EXPECT_EQ(inCloud(), "8=eight");
  EXPECT_STREQ(static_cast<vwr::ServerRec*>(a.mgr->entries().at(id(8)).get())->host(),
               "eight-again");
}

}  // namespace
