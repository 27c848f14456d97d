// The synchronisation managers against the cloud double's address book, on
// the test's clock: what is pushed and listed in each sign-in and window
// state, records other clients deleted, the back-off, the first sign-in
// after a lost cache (the records are uploaded, not deleted), a sign-out
// with unsent changes (they stay as the user's own records), and two
// managers on two profiles converging on one account.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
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

struct ToldLabels : hostedremoteaccess::SyncMgrLbCallback {
  void labelAdded(const plat::Uuid&) override {}
  void labelChanged(const plat::Uuid&) override {}
  void labelSyncDone() override {}
};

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
  std::string labels = dir / "Labels";
  cmisc::LabelStoreFile labelFiles{labels.c_str()};
  Told told;
  ToldLabels toldLb;
  std::unique_ptr<SyncMgrSr> mgr;
  std::unique_ptr<hostedremoteaccess::SyncMgrLb> lb;
  bool signedIn = true;
  hostedremoteaccess::CapsRequest::DummyCapsCredProvider creds;

  Profile() { creds.token = plat::SecureString(plat::String(kToken)); }
  // The managers that run.
  std::vector<SyncMgr*> mgrs() {
    std::vector<SyncMgr*> out;
    for (SyncMgr* m : {static_cast<SyncMgr*>(mgr.get()), static_cast<SyncMgr*>(lb.get())})
      if (m) out.push_back(m);
    return out;
  }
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
    for (Profile* p : {&a, &b}) {
      p->lb.reset();
      p->mgr.reset();
    }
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
// minute later (a failure within that minute still doubles the delay);
// signing out brings it back at once.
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
  // A success, and a failure within its minute: the delay goes on growing
  // (steps that follow each other closely on the clock meet long waits).
  ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for failure 4";
  EXPECT_EQ(a.mgr->retryTimerMs(), 80000);
  cloud.control(R"({"op":"clearRules"})");
  jump(a.mgr->retryTimerMs());
  ASSERT_TRUE(quiet(a)) << "waited for the listing";
  a.mgr->setPaused(false);  // in the background a known tag is not listed again
  rule("GET", 500, 1000);
  a.mgr->refresh();
  ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for failure 5";
  EXPECT_EQ(a.mgr->retryTimerMs(), 160000);
  // A success and a minute without failure: back to 5 s.
  cloud.control(R"({"op":"clearRules"})");
  jump(a.mgr->retryTimerMs());
  ASSERT_TRUE(quiet(a)) << "waited for the listing";
  jump(61000);
  rule("GET", 500, 1000);
  a.mgr->refresh();
  ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for failure 6";
  EXPECT_EQ(a.mgr->retryTimerMs(), 5000);
  jump(a.mgr->retryTimerMs());
  ASSERT_TRUE(advancing([&] { return a.mgr->retryScheduled(); })) << "waited for failure 7";
  EXPECT_EQ(a.mgr->retryTimerMs(), 10000);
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

// The randomised model: two profiles signed in to one account, each with
// both managers, driven by seeded random steps; what the account should hold
// is kept beside them. An edit is the user's own (a record's host, its
// label, a label's place in the tree); "another client" writes the cloud
// directly, so that the profiles meet 412s on stale tags.
struct SyncModel : SyncMgrs {
  // A record as compared: host, friendly name and label number (0: none).
  struct Rec {
    std::string host, name;
    int label = 0;
    bool operator==(const Rec&) const = default;
  };
  using Recs = std::map<int, Rec>;
  using Labels = std::map<int, int>;  // label number: its parent's (0: the top)

  static plat::Uuid labelId(int k) { return id(100 + k); }
  static int labelNumber(const char* text) {
    plat::Uuid u;
    return text && plat::Uuid::tryParse(u, text) ? u.bytes[15] - 100 : 0;
  }
  static std::string text(const Recs& recs) {
    std::string out;
    for (const auto& [n, r] : recs)
      out += (out.empty() ? "" : " ") + std::to_string(n) + "=" + r.host + "/" + r.name + "/" +
             std::to_string(r.label);
    return out;
  }
  static std::string text(const Labels& labels) {
    std::string out;
    for (const auto& [k, parent] : labels)
      out += (out.empty() ? "" : " ") + std::to_string(k) + "<" + std::to_string(parent);
    return out;
  }
  static Rec asRec(const vwr::ServerRec& r) {
    const char* name = r.getField("FriendlyName");
    return {r.host() ? r.host() : "", name ? name : "",
            r.labels.empty() ? 0 : r.labels.begin()->bytes[15] - 100};
  }
  static vwr::ServerRec asRecord(int n, const Rec& want) {
    vwr::ServerRec r = rec(n, want.host.c_str(), want.name.empty() ? nullptr : want.name.c_str());
    if (want.label) r.labels.insert(labelId(want.label));
    return r;
  }

  void startProfile(Profile& p) {
    p.lb.reset();
    p.start(*this);
    p.lb = std::make_unique<hostedremoteaccess::SyncMgrLb>(*caps, &p.creds, &p.toldLb,
                                                           &p.labelFiles, &p.cache, &clock);
    for (SyncMgr* m : p.mgrs()) {
      m->setSignInState(p.signedIn ? 1 : 0);
      m->setPaused(false);
    }
  }
  // What the profile's managers hold.
  static Recs held(Profile& p) {
    Recs out;
    for (const auto& [uuid, r] : p.mgr->entries())
      out[uuid.bytes[15]] = asRec(*static_cast<vwr::ServerRec*>(r.get()));
    return out;
  }
  static Labels heldLabels(Profile& p) {
    Labels out;
    for (const auto& [uuid, l] : p.lb->entries())
      out[uuid.bytes[15] - 100] = labelNumber(l->getField("Parent"));
    return out;
  }
  static Recs onDisk(Profile& p) {
    vwr::ServerRecs all;
    p.files.loadAll(all);
    Recs out;
    for (const vwr::ServerRecPtr& r : all) out[r->uuid.bytes[15]] = asRec(*r);
    return out;
  }
  static Labels labelsOnDisk(Profile& p) {
    cmisc::Labels all;
    p.labelFiles.loadAll(all);
    Labels out;
    for (const cmisc::LabelPtr& l : all)
      out[l->uuid.bytes[15] - 100] = labelNumber(l->getField("Parent"));
    return out;
  }
  plat::SharedPtr<plat::JsonObject> book(const char* kind) {
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
    plat::SharedPtr<plat::JsonValue> b =
        reply->get("books")->asObject().find((std::string(kToken) + "/" + kind).c_str());
    if (!b) return plat::SharedPtr<plat::JsonObject>(new plat::JsonObject);
    return plat::JsonValue::objectPtr(b->asObject().get("entries"));
  }
  static std::string member(const plat::JsonObject& data, const char* name) {
    plat::SharedPtr<plat::JsonValue> v = data.find(name);
    return v ? v->asString().c_str() : "";
  }
  Recs cloudRecs() {
    Recs out;
    plat::SharedPtr<plat::JsonObject> entries = book("SERVER");
    for (const plat::JsonMember& m : entries->members()) {
      plat::Uuid u;
      plat::Uuid::parse(u, m.name.c_str());
      const plat::JsonObject& data = m.value->asObject().get("data")->asObject();
      out[u.bytes[15]] = {member(data, "Host"), member(data, "FriendlyName"),
                          labelNumber(member(data, "Labels").c_str())};
    }
    return out;
  }
  Labels cloudLabels() {
    Labels out;
    plat::SharedPtr<plat::JsonObject> entries = book("LABEL");
    for (const plat::JsonMember& m : entries->members()) {
      plat::Uuid u;
      plat::Uuid::parse(u, m.name.c_str());
      out[u.bytes[15] - 100] =
          labelNumber(member(m.value->asObject().get("data")->asObject(), "Parent").c_str());
    }
    return out;
  }
  // Another client renames record n in the cloud.
  void otherClientRenames(int n, const std::string& name) {
    plat::SharedPtr<plat::JsonObject> entries = book("SERVER");
    plat::SharedPtr<plat::JsonValue> entry = entries->find(id(n).toString(true).c_str());
    if (!entry) return;
    plat::JsonObject data;
    for (const plat::JsonMember& m : entry->asObject().get("data")->asObject().members())
      data.setString(m.name.c_str(), m.value->asString().c_str());
    data.setString("FriendlyName", name.c_str());
    cloud.control(std::string(R"({"op":"addressbook","entries":{")") + kToken + R"(/SERVER":{")" +
                  id(n).toString(true).c_str() + R"(":)" + plat::JsonValue::toString(data).c_str() +
                  "}}}");
    want[n].name = name;
  }

  bool mgrQuiet(SyncMgr& m) {
    return m.state() == SyncMgr::IDLE && !m.retryScheduled() &&
           (m.signInState() != 1 ||
            (m.queue().empty() && m.pollScheduled() && m.pollTimerMs() != 0));
  }
  bool profileQuiet(Profile& p) {
    for (SyncMgr* m : p.mgrs())
      if (!mgrQuiet(*m)) return false;
    return true;
  }
  // Runs until the profile is quiet: the loop turns while an exchange is out,
  // and when all four managers wait on timers only the clock goes on to the
  // next one. False after maxMs on the clock.
  bool settle(Profile& p, int64_t maxMs = 1800000) {
    const int64_t end = clock.monotonicNow() + maxMs * plat::kTicksPerMs;
    while (!client->runUntil([&] { return profileQuiet(p); }, 10)) {
      if (clock.monotonicNow() > end) return false;
      bool waiting = true;
      for (Profile* q : {&a, &b})
        for (SyncMgr* m : q->mgrs()) waiting &= m->state() == SyncMgr::IDLE;
      const int32_t next = client->timers->nextWaitMs();
      if (waiting && next > 0) {
        clock.advanceMs(next);
        client->runTimers();
      } else {
        client->advance(clock, 100);
      }
    }
    return true;
  }
  // Lets ms go by on the clock, the timers due in it running in turn.
  void pass(int64_t ms) {
    const int64_t end = clock.monotonicNow() + ms * plat::kTicksPerMs;
    while (clock.monotonicNow() < end) {
      client->runUntil([] { return false; }, 5);
      bool waiting = true;
      for (Profile* q : {&a, &b})
        for (SyncMgr* m : q->mgrs()) waiting &= m->state() == SyncMgr::IDLE;
      if (!waiting) {
        client->advance(clock, 100);
        continue;
      }
      const int32_t next = client->timers->nextWaitMs();
      const int64_t left = (end - clock.monotonicNow()) / plat::kTicksPerMs;
      clock.advanceMs(next < 0 || next > left ? left : std::max<int64_t>(next, 1));
      client->runTimers();
    }
  }
  void signIn(Profile& p) {
    // A fresh sign-in uploads what the profile holds, laid over the cloud's
    // versions field by field (fields it lacks stay as the cloud has them).
    for (const auto& [n, r] : held(p)) {
      Rec& w = want[n];
      w.host = r.host;
      if (!r.name.empty()) w.name = r.name;
      if (r.label) w.label = r.label;
    }
    for (const auto& [k, parent] : heldLabels(p))
      if (parent || !wantLabels.count(k)) wantLabels[k] = parent;
    p.signedIn = true;
    for (SyncMgr* m : p.mgrs()) {
      m->setSignInState(1);
      m->signedIn();
    }
  }
  void signOut(Profile& p) {
    p.signedIn = false;
    for (SyncMgr* m : p.mgrs()) {
      m->setSignInState(0);
      m->signedOut(false);
    }
  }
  // One of the user's edits on the profile, recorded in want while signed in.
  void edit(Profile& p, std::mt19937& rng, const std::string& tag, int n) {
    const Recs mine = held(p);
    auto heldN = mine.find(n);
    const unsigned kind = rng() % 5;
    note(std::string("edit on ") + (&p == &a ? "a" : "b") + ": " + std::to_string(kind) +
         ", record " + std::to_string(n) + (p.signedIn ? "" : ", signed out"));
    switch (kind) {
      case 0:
        // Only a record this profile holds can go from here.
        if (heldN != mine.end()) {
          p.mgr->remove(rec(n, ""));
          if (p.signedIn) want.erase(n);
        }
        return;
      case 1: {
        // A label moves in the tree: under one made before it, or to the top.
        const int k = 1 + static_cast<int>(rng() % 3);
        const int parent = static_cast<int>(rng() % static_cast<unsigned>(k));
        cmisc::Label l;
        l.uuid = labelId(k);
        l.setField("Name", ("L" + std::to_string(k)).c_str());
        if (parent) l.setParent(labelId(parent));
        const Labels mineLabels = heldLabels(p);
        auto was = mineLabels.find(k);
        if (was != mineLabels.end() && was->second == parent) return;
        p.lb->save(l);
        // A label new here is laid over the cloud's: without a parent it
        // leaves the cloud's parent as it is.
        if (p.signedIn && (was != mineLabels.end() || parent || !wantLabels.count(k)))
          wantLabels[k] = parent;
        return;
      }
      case 2: {
        // A record moves to another label (0: out of every label).
        if (heldN == mine.end()) return;
        Rec r = heldN->second;
        r.label = static_cast<int>(rng() % 4);
        if (r == heldN->second) return;
        p.mgr->save(asRecord(n, r));
        if (!p.signedIn) return;
        if (want.count(n))
          want[n].label = r.label;
        else
          want[n] = r;
        return;
      }
      default: {
        Rec r = heldN != mine.end() ? heldN->second : Rec{};
        r.host = tag;
        p.mgr->save(asRecord(n, r));
        if (!p.signedIn) return;
        if (want.count(n))
          want[n].host = tag;
        else
          want[n] = r;  // made again from what this profile holds
      }
    }
  }

  // A line of the model's own among the log's when tracing.
  void note(const std::string& line) {
    if (tracing)
      fprintf(stderr, "%lld model: %s\n",
              static_cast<long long>(clock.monotonicNow() / plat::kTicksPerMs), line.c_str());
  }

  Recs want;
  Labels wantLabels;
  bool tracing = getenv("QTM_SYNC_TRACE") != nullptr;
};

// Seeded random edits, deletes, label moves, restarts, sign-outs and
// sign-ins on two profiles, with injected failures: 500s on an entry, 412s
// from another client's writes and from the other profile's, and outages
// (the port closed and the open connections dropped) with a sign-out in
// some. After each quiet period every local store equals the cloud and the
// cloud holds every edit made while signed in. QTM_SYNC_SEED gives the
// first seed, QTM_SYNC_RUNS how many runs.
TEST_F(SyncModel, TwoProfilesConvergeUnderRandomSteps) {
  const char* given = getenv("QTM_SYNC_SEED");
  const int runs = getenv("QTM_SYNC_RUNS") ? atoi(getenv("QTM_SYNC_RUNS")) : 1;
  unsigned seed = given ? static_cast<unsigned>(std::stoul(given))
                        : static_cast<unsigned>(std::random_device()());
  // QTM_SYNC_TRACE: every log line on stderr, with the clock's milliseconds.
  std::unique_ptr<plat::test::LogCapture> trace;
  if (getenv("QTM_SYNC_TRACE")) {
    trace = std::make_unique<plat::test::LogCapture>("*", 1000);
    trace->setCallback([this](int, const char* source, const char* line) {
      fprintf(stderr, "%lld %s: %s\n",
              static_cast<long long>(clock.monotonicNow() / plat::kTicksPerMs), source, line);
    });
  }
  for (int run = 0; run < runs; run++, seed++)
    for (bool opaque : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (opaque ? " opaque tags" : " counter tags"));
      std::mt19937 rng(seed);
      for (Profile* p : {&a, &b}) {
        p->lb.reset();
        p->mgr.reset();
        p->cache.remove(SyncQueue::kCacheName);
        vwr::ServerRecs records;
        p->files.loadAll(records);
        for (auto& r : records) p->files.remove(*r);
        cmisc::Labels labels;
        p->labelFiles.loadAll(labels);
        for (auto& l : labels) p->labelFiles.remove(*l);
        p->signedIn = true;
      }
      cloud.control(R"({"op":"clearRules"})");
      cloud.control(std::string(R"({"op":"addressbook","reset":true,"opaqueTags":)") +
                    (opaque ? "true" : "false") + "}");
      want.clear();
      wantLabels.clear();
      for (Profile* p : {&a, &b}) {
        startProfile(*p);
        ASSERT_TRUE(settle(*p)) << "waited for the first listing";
      }
      for (int round = 0; round < 6; round++) {
        for (int step = 0; step < 6; step++) {
          Profile& p = rng() % 2 ? b : a;
          const int n = 1 + static_cast<int>(rng() % 6);
          const std::string tag = "h" + std::to_string(round) + "-" + std::to_string(step);
          SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) +
                       (&p == &a ? " a" : " b"));
          const unsigned kind = rng() % 10;
          note("step " + std::to_string(round) + "." + std::to_string(step) + " on " +
               (&p == &a ? "a" : "b") + ": " + std::to_string(kind) + ", record " +
               std::to_string(n));
          switch (kind) {
            case 5:
              startProfile(p);
              break;
            case 6:
              // One to three 500s on the entry, each a failure the manager
              // retries after its back-off (with one directory node the
              // request has no other to try). Rules left by an earlier step
              // whose edit wrote nothing go first, or they pile up.
              cloud.control(R"({"op":"clearRules"})");
              cloud.control(std::string(R"({"op":"rule","method":"PUT","status":500,"path":)") +
                            "\"/directory/directory/1.0/addressbook/" +
                            id(n).toString(true).c_str() +
                            "\",\"times\":" + std::to_string(1 + rng() % 3) + "}");
              edit(p, rng, tag, n);
              break;
            case 7:
              otherClientRenames(n, "o" + tag);
              break;
            case 8:
              if (p.signedIn)
                signOut(p);
              else
                signIn(p);
              break;
            case 9: {
              // An outage: nothing this profile does meanwhile reaches the
              // cloud; signed out in it, the unsent edits stay local.
              const Recs wantBefore = want;
              const Labels labelsBefore = wantLabels;
              cloud.control(
                  R"({"op":"port","listener":"https","open":false,"dropConnections":true})");
              std::set<int> saved, deleted;
              // Or a record made here, then a kill that takes the queue's
              // cache with it: the record has no tag and no queued PUT (any
              // other change queued would be lost with the cache).
              const bool kill = p.signedIn && rng() % 4 == 0;
              for (int i = 0, count = kill ? 0 : 1 + static_cast<int>(rng() % 3); i < count; i++) {
                const Recs before = held(p);
                const int m = 1 + static_cast<int>(rng() % 6);
                // A record deleted and made again unsent comes back over the
                // cloud's version (field by field when that changed): left out.
                if (deleted.count(m)) continue;
                edit(p, rng, tag + "o" + std::to_string(i), m);
                const Recs after = held(p);
                for (const auto& [k, r] : after)
                  if (!before.count(k) || !(before.at(k) == r)) saved.insert(k);
                if (before.count(m) && !after.count(m)) deleted.insert(m);
              }
              client->advance(clock, 2000);
              if (kill) {
                const int m = 7 + static_cast<int>(rng() % 2);
                if (!held(p).count(m)) {
                  const std::string host = tag + "k";
                  p.mgr->save(rec(m, host.c_str()));
                  want[m] = {host, "", 0};
                  saved.insert(m);
                }
                p.lb.reset();
                p.mgr.reset();
                p.cache.remove(SyncQueue::kCacheName);
                startProfile(p);
                client->advance(clock, 2000);
              }
              if (p.signedIn && rng() % 3 == 0) {
                Recs unsent;
                for (const auto& [m, r] : held(p))
                  if (saved.count(m)) unsent[m] = r;
                signOut(p);
                want = wantBefore;
                wantLabels = labelsBefore;
                Recs kept;
                for (const auto& [m, r] : onDisk(p))
                  if (unsent.count(m)) kept[m] = r;
                EXPECT_EQ(text(kept), text(unsent)) << "the unsent records stay after sign-out";
              }
              cloud.control(R"({"op":"port","listener":"https","open":true})");
              break;
            }
            default:
              edit(p, rng, tag, n);
          }
          ASSERT_TRUE(settle(p)) << "waited for the profile to settle";
          // Now and then the user waits a while: back-offs may come back
          // to 5 s, polls come due.
          if (rng() % 3 == 0) {
            pass(rng() % 180000);
            for (Profile* q : {&a, &b}) ASSERT_TRUE(settle(*q)) << "waited after a pause";
          }
        }
        // Quiet period: both signed in, both list twice, and all agree.
        cloud.control(R"({"op":"clearRules"})");
        // One after the other: the later upload is laid over the earlier.
        for (Profile* p : {&a, &b})
          if (!p->signedIn) {
            signIn(*p);
            ASSERT_TRUE(settle(*p)) << "waited for the upload, round " << round;
          }
        for (int twice = 0; twice < 2; twice++)
          for (Profile* p : {&a, &b}) {
            for (SyncMgr* m : p->mgrs()) m->refresh();
            ASSERT_TRUE(settle(*p)) << "waited for the quiet period, round " << round;
          }
        const std::string expect = text(want), expectLabels = text(wantLabels);
        EXPECT_EQ(text(cloudRecs()), expect) << "round " << round;
        EXPECT_EQ(text(cloudLabels()), expectLabels) << "round " << round;
        for (Profile* p : {&a, &b}) {
          EXPECT_EQ(text(onDisk(*p)), expect) << "round " << round;
          EXPECT_EQ(text(held(*p)), expect) << "round " << round;
          EXPECT_EQ(text(labelsOnDisk(*p)), expectLabels) << "round " << round;
        }
        if (HasFailure()) return;
      }
    }
  for (Profile* p : {&a, &b}) p->lb.reset();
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
