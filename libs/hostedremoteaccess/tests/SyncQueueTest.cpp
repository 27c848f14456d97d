// The synchronisation queue: how changes join the queue, how the cloud's
// answer and a failure fold back, how the queue lies over a listing, and its
// cache file, which keeps both kinds' queues apart across saves and
// restarts and reads a file of the old one-kind form into both.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FuzzCorpus.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/SyncQueue.h"
#include "os/PersistentStore.h"
#include "plat/MBuf.h"
#include "plat/Timer.h"
#include "rdr/MemOutStream.h"

namespace {

using hostedremoteaccess::PendingOp;
using hostedremoteaccess::SyncQueue;
using Records = SyncQueue::Records;

plat::Uuid id(int n) {
  plat::Uuid u;
  u.bytes[15] = static_cast<uint8_t>(n);
  return u;
}

// "Name=a Sequence=3" as a record of uuid n (0: none).
vwr::SyncablePtr rec(int n, const std::string& fields) {
  vwr::SyncablePtr r(new vwr::Syncable);
  if (n) r->uuid = id(n);
  size_t at = 0;
  while (at < fields.size()) {
    size_t end = fields.find(' ', at);
    if (end == std::string::npos) end = fields.size();
    const std::string f = fields.substr(at, end - at);
    const size_t eq = f.find('=');
    r->setField(f.substr(0, eq).c_str(), f.substr(eq + 1).c_str());
    at = end + 1;
  }
  return r;
}

std::string fieldsOf(const vwr::Syncable& r) {
  std::string out;
  for (const auto& [name, value] : r.fields())
    out += (out.empty() ? "" : " ") + std::string(name.c_str()) + "=" + value.c_str();
  return out;
}

struct Queue {
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  std::vector<std::string> writes;
  Records entries;
  SyncQueue q{"SERVER", &store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
              [this](const vwr::SyncablePtr& r) {
                writes.push_back(std::to_string(r->uuid.bytes[15]) + ": " + fieldsOf(*r));
              }};

  // "PUT 1 {Name=a} DELETE 2 {Sequence=3}", the front first.
  std::string queue() const {
    std::string out;
    for (const PendingOp& p : q.pending())
      out += (out.empty() ? "" : " ") + std::string(p.op == PendingOp::PUT ? "PUT " : "DELETE ") +
             std::to_string(p.uuid.bytes[15]) + " {" + fieldsOf(*p.orig) + "}";
    return out;
  }
  std::string entry(int n) const {
    auto e = entries.find(id(n));
    return e == entries.end() ? "(none)" : fieldsOf(*e->second);
  }
  // A local edit: the new version replaces the old in entries.
  void edit(int n, const std::string& fields) {
    auto e = entries.find(id(n));
    vwr::SyncablePtr old = e == entries.end() ? vwr::SyncablePtr() : e->second;
    vwr::SyncablePtr now = rec(n, fields);
    entries[id(n)] = now;
    q.queuePut(old, now, true);
  }
  void remove(int n) {
    vwr::SyncablePtr gone = entries.at(id(n));
    entries.erase(id(n));
    q.queueDelete(*gone);
  }
  bool cacheExists() {
    plat::MBuf data;
    return store.load(SyncQueue::kCacheName, data);
  }
};

// Each case: the records and changes before, the event, then the queue,
// the local records and the local store's writes it leaves.
TEST(SyncQueue, ChangesFoldIntoTheQueueAndTheAnswersFoldBack) {
  struct Case {
    const char* what;
    std::function<void(Queue&)> run;
    std::string queue;
    std::string entry1;
    std::vector<std::string> writes;
  } cases[] = {
      {"two edits while the first PUT waits: one PUT with the first base",
       [](Queue& t) {
         t.entries[id(1)] = rec(1, "Name=a Sequence=\"3\"");
         t.edit(1, "Name=b Sequence=\"3\"");
         t.edit(1, "Name=c Sequence=\"3\"");
       },
       "PUT 1 {Name=a}",
       "Name=c Sequence=\"3\"",
       {}},
      {"an edit while the PUT is in flight: its base becomes the cloud version",
       [](Queue& t) {
         t.entries[id(1)] = rec(1, "Name=a Host=h Sequence=\"3\"");
         t.edit(1, "Name=b Host=h Sequence=\"3\"");
         t.q.setPushing(true);
         t.edit(1, "Name=b Host=k Sequence=\"3\"");
         t.q.completePush(rec(1, "Name=b Host=h Note=cloud Sequence=\"4\""), t.entries);
       },
       "PUT 1 {Host=h Name=b Note=cloud}",
       "Host=k Name=b Note=cloud Sequence=\"4\"",
       {"1: Host=k Name=b Note=cloud Sequence=\"4\""}},
      {"a PUT carried out alone: the local record is the cloud's",
       [](Queue& t) {
         t.edit(1, "Name=a");
         t.q.setPushing(true);
         t.q.completePush(rec(1, "Name=a Sequence=\"1\""), t.entries);
       },
       "",
       "Name=a Sequence=\"1\"",
       {"1: Name=a Sequence=\"1\""}},
      {"deleting a record whose creating PUT waits leaves nothing",
       [](Queue& t) {
         t.edit(1, "Name=a");
         t.remove(1);
       },
       "",
       "(none)",
       {}},
      {"deleting while its creating PUT is in flight: the tag comes with the answer",
       [](Queue& t) {
         t.edit(1, "Name=a");
         t.q.setPushing(true);
         t.remove(1);
         t.q.completePush(rec(1, "Name=a Sequence=\"1\""), t.entries);
       },
       "DELETE 1 {Sequence=\"1\"}",
       "(none)",
       {}},
      {"deleted, then made again while the DELETE waits: a PUT over the deleted tag",
       [](Queue& t) {
         t.entries[id(1)] = rec(1, "Name=a Sequence=\"5\"");
         t.remove(1);
         t.edit(1, "Name=z");
       },
       "PUT 1 {}",
       "Name=z Sequence=\"5\"",
       {}},
      {"a failed DELETE with a PUT behind it becomes that PUT over the tag",
       [](Queue& t) {
         t.entries[id(1)] = rec(1, "Name=a Sequence=\"5\"");
         t.remove(1);
         t.q.setPushing(true);
         t.edit(1, "Name=z");
         t.q.setPushing(false);
         t.q.mergeFailedFront(false, t.entries);
       },
       "PUT 1 {}",
       "Name=z Sequence=\"5\"",
       {}},
      {"a failed PUT keeps its older base over a later PUT",
       [](Queue& t) {
         t.entries[id(1)] = rec(1, "Name=a Sequence=\"5\"");
         t.edit(1, "Name=b Sequence=\"5\"");
         t.q.setPushing(true);
         t.edit(1, "Name=c Sequence=\"5\"");
         t.q.setPushing(false);
         t.q.mergeFailedFront(false, t.entries);
       },
       "PUT 1 {Name=a}",
       "Name=c Sequence=\"5\"",
       {}},
      {"a failed PUT with a DELETE behind it becomes the DELETE",
       [](Queue& t) {
         t.entries[id(1)] = rec(1, "Name=a Sequence=\"5\"");
         t.edit(1, "Name=b Sequence=\"5\"");
         t.q.setPushing(true);
         t.remove(1);
         t.q.setPushing(false);
         t.q.mergeFailedFront(false, t.entries);
       },
       "DELETE 1 {Sequence=\"5\"}",
       "(none)",
       {}},
      {"a failed creating PUT with a DELETE behind it leaves nothing",
       [](Queue& t) {
         t.edit(1, "Name=b");
         t.q.setPushing(true);
         t.remove(1);
         t.q.setPushing(false);
         t.q.mergeFailedFront(true, t.entries);
       },
       "",
       "(none)",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Queue t;
    c.run(t);
    EXPECT_EQ(t.queue(), c.queue);
    EXPECT_EQ(t.entry(1), c.entry1);
    EXPECT_EQ(t.writes, c.writes);
  }
}

// A listing over a queue holding a changed record (laid over the cloud's
// newer version), a deleted one still listed (left out), one with a PUT the
// listing lacks (made again, without a tag) and a DELETE of one already
// gone (dropped).
TEST(SyncQueue, TheQueueLiesOverAFreshListing) {
  Queue t;
  t.entries[id(1)] = rec(1, "Name=a Host=h Sequence=\"1\"");
  t.entries[id(2)] = rec(2, "Name=gone Sequence=\"1\"");
  t.entries[id(4)] = rec(4, "Name=dropped Sequence=\"1\"");
  t.edit(1, "Name=mine Host=h Sequence=\"1\"");
  t.remove(2);
  t.edit(3, "Name=new");
  t.remove(4);
  Records listing;
  listing[id(1)] = rec(1, "Name=a Host=theirs Sequence=\"7\"");
  listing[id(2)] = rec(2, "Name=gone Sequence=\"1\"");
  t.q.applyPendingToListing(t.entries, listing);
  EXPECT_EQ(t.queue(), "PUT 1 {Host=theirs Name=a} DELETE 2 {Sequence=\"1\"} PUT 3 {}");
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(fieldsOf(*listing.at(id(1))), "Host=theirs Name=mine Sequence=\"7\"");
  EXPECT_EQ(fieldsOf(*listing.at(id(3))), "Name=new");
}

TEST(SyncQueue, UploadAllQueuesEveryRecordWithoutItsTag) {
  Queue t;
  t.entries[id(2)] = rec(2, "Name=b Sequence=\"1\"");
  t.entries[id(1)] = rec(1, "Name=a");
  t.q.uploadAll(t.entries);
  EXPECT_EQ(t.queue(), "PUT 1 {} PUT 2 {}");
  EXPECT_EQ(t.entry(1), "Name=a");
  EXPECT_FALSE(t.entries.at(id(2))->hasField("Sequence"));
}

TEST(SyncQueue, ACounterTagIsBumpedAndAnyOtherKept) {
  struct Case {
    const char* tag;
    const char* bumped;
  } cases[] = {{"\"41\"", "\"42\""},
               {"41", "\"42\""},
               {"\"-2\"", "\"-1\""},
               {"\"4a\"", "\"4a\""},
               {"W/\"1\"", "W/\"1\""},
               {"\"\"", "\"\""},
               {"\"2147483647\"", "\"2147483648\""}};
  for (const Case& c : cases) EXPECT_STREQ(SyncQueue::bumpSequenceTag(c.tag).c_str(), c.bumped);
  EXPECT_TRUE(SyncQueue::bumpSequenceTag(nullptr).isNull());
}

// Written and read back equal; an empty queue without tag removes the file.
TEST(SyncQueue, TheCacheReadsBackWhatWasWrittenAndGoesWhenEmpty) {
  Queue t;
  t.entries[id(1)] = rec(1, "Name=a Sequence=\"1\"");
  t.entries[id(2)] = rec(2, "Name=b Sequence=\"2\"");
  t.edit(1, "Name=a2 Sequence=\"1\"");
  t.remove(2);
  t.q.setSequenceTag("\"9\"");
  t.q.saveCache();
  SyncQueue again(
      "SERVER", &t.store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
      [](const vwr::SyncablePtr&) {});
  again.loadCache(t.entries);
  ASSERT_EQ(again.pending().size(), 2u);
  EXPECT_STREQ(again.sequenceTag().c_str(), "\"9\"");
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(again.pending()[i].uuid, t.q.pending()[i].uuid);
    EXPECT_EQ(again.pending()[i].op, t.q.pending()[i].op);
    EXPECT_TRUE(again.pending()[i].orig->equals(*t.q.pending()[i].orig));
  }
  // Both carried out: nothing left, no file.
  t.q.setPushing(true);
  t.q.completePush(rec(1, "Name=a2 Sequence=\"3\""), t.entries);
  t.q.setPushing(true);
  t.q.completePush(vwr::SyncablePtr(), t.entries);
  t.q.setSequenceTag(nullptr);
  t.q.saveCache();
  EXPECT_FALSE(t.cacheExists());
}

// Server records and labels keep their queues in one file: neither's save
// takes the other's queue, and after a restart each reads its own.
TEST(SyncQueue, BothKindsSurviveEachOthersSavesAndARestart) {
  plattest::ScratchDir dir;
  os::PersistentStoreFile store(dir.path().c_str());
  auto make = [] { return vwr::SyncablePtr(new vwr::Syncable); };
  auto none = [](const vwr::SyncablePtr&) {};
  Records servers, labels;
  servers[id(1)] = rec(1, "Host=h");
  labels[id(2)] = rec(2, "Name=l");
  {
    SyncQueue s("SERVER", &store, make, none), l("LABEL", &store, make, none);
    s.queuePut(vwr::SyncablePtr(), servers[id(1)], true);
    s.setSequenceTag("\"s1\"");
    l.queuePut(vwr::SyncablePtr(), labels[id(2)], true);
    s.saveCache();
    l.setSequenceTag("\"l1\"");
    l.saveCache();
  }
  SyncQueue s("SERVER", &store, make, none), l("LABEL", &store, make, none);
  s.loadCache(servers);
  l.loadCache(labels);
  ASSERT_EQ(s.pending().size(), 1u);
  EXPECT_EQ(s.pending()[0].uuid, id(1));
  EXPECT_STREQ(s.sequenceTag().c_str(), "\"s1\"");
  ASSERT_EQ(l.pending().size(), 1u);
  EXPECT_EQ(l.pending()[0].uuid, id(2));
  EXPECT_STREQ(l.sequenceTag().c_str(), "\"l1\"");
}

// A file written the old way (one kind's queue at the top): each kind takes
// the PUTs of its own records, the tag is dropped, and the kind that saves
// first leaves the rest for the other.
TEST(SyncQueue, ACacheOfTheOldFormIsReadIntoBothKinds) {
  plattest::ScratchDir dir;
  os::PersistentStoreFile store(dir.path().c_str());
  hosted::BedMap old;
  auto* ops = new hosted::BedSeq;
  old.set("pending", hosted::BedPtr(ops));
  for (int n : {1, 2}) {
    auto* m = new hosted::BedMap;
    m->setString("uuid", id(n).toString(true).c_str());
    m->setString("op", "PUT");
    m->set("orig", hosted::BedPtr(new hosted::BedMap));
    ops->append(hosted::BedPtr(m));
  }
  old.setString("sequence", "\"7\"");
  const std::vector<uint8_t> bytes = hosted::bedEncode(old);
  plat::MBuf data;
  data.assign(static_cast<int32_t>(bytes.size()), bytes.data());
  store.save(SyncQueue::kCacheName, data);

  auto make = [] { return vwr::SyncablePtr(new vwr::Syncable); };
  auto none = [](const vwr::SyncablePtr&) {};
  Records servers, labels;
  servers[id(1)] = rec(1, "Host=h");
  labels[id(2)] = rec(2, "Name=l");
  SyncQueue s("SERVER", &store, make, none);
  s.loadCache(servers);
  s.saveCache();
  SyncQueue l("LABEL", &store, make, none);
  l.loadCache(labels);
  ASSERT_EQ(s.pending().size(), 1u);
  EXPECT_EQ(s.pending()[0].uuid, id(1));
  EXPECT_TRUE(s.sequenceTag().isNull());
  ASSERT_EQ(l.pending().size(), 1u) << "the server kind's save took the labels' queue";
  EXPECT_EQ(l.pending()[0].uuid, id(2));
  EXPECT_TRUE(l.sequenceTag().isNull());
}

// What a load keeps: one operation per record, a PUT only for a record
// present, a DELETE only for one absent and with a tag; a file that is not
// a cache (an unknown operation, cut short, another format) is an empty
// queue with one line in the log.
TEST(SyncQueue, ALoadKeepsWhatFitsAndADamagedCacheIsAnEmptyQueue) {
  Queue t;
  t.entries[id(1)] = rec(1, "Name=a Sequence=\"1\"");
  t.entries[id(3)] = rec(3, "Name=c Sequence=\"1\"");
  t.edit(1, "Name=a2 Sequence=\"1\"");
  t.remove(3);
  t.edit(4, "Name=d");
  t.q.setSequenceTag("\"2\"");
  t.q.saveCache();
  plat::MBuf good;
  ASSERT_TRUE(t.store.load(SyncQueue::kCacheName, good));

  Records now;
  now[id(3)] = rec(3, "Name=c");  // the DELETE's record is back: dropped
  now[id(1)] = rec(1, "Name=a2");
  // 4 is gone locally: its PUT is dropped.
  SyncQueue q(
      "SERVER", &t.store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
      [](const vwr::SyncablePtr&) {});
  q.loadCache(now);
  ASSERT_EQ(q.pending().size(), 1u);
  EXPECT_EQ(q.pending()[0].uuid, id(1));
  // Two operations for one record: the first stays.
  {
    hosted::BedMap file;
    auto* ops = new hosted::BedSeq;
    for (const char* op : {"PUT", "DELETE"}) {
      auto* one = new hosted::BedMap;
      one->setString("uuid", id(1).toString(false).c_str());
      one->setString("op", op);
      auto* orig = new hosted::BedMap;
      orig->setString("Sequence", "\"1\"");
      one->set("orig", hosted::BedPtr(orig));
      ops->append(hosted::BedPtr(one));
    }
    auto* kind = new hosted::BedMap;
    kind->set("pending", hosted::BedPtr(ops));
    file.set("SERVER", hosted::BedPtr(kind));
    const std::vector<uint8_t> bytes = hosted::bedEncode(file);
    plat::MBuf data;
    data.assign(static_cast<int32_t>(bytes.size()), bytes.data());
    t.store.save(SyncQueue::kCacheName, data);
    SyncQueue twice(
        "SERVER", &t.store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
        [](const vwr::SyncablePtr&) {});
    twice.loadCache(now);
    ASSERT_EQ(twice.pending().size(), 1u);
    EXPECT_EQ(twice.pending()[0].op, PendingOp::PUT);
    EXPECT_FALSE(twice.pending()[0].orig->hasField("Sequence")) << "a PUT's base has no tag";
  }

  auto withOp = [](const char* op) {
    hosted::BedMap file;
    auto* ops = new hosted::BedSeq;
    auto* one = new hosted::BedMap;
    one->setString("uuid", id(1).toString(true).c_str());
    one->setString("op", op);
    one->set("orig", hosted::BedPtr(new hosted::BedMap));
    ops->append(hosted::BedPtr(one));
    auto* kind = new hosted::BedMap;
    kind->set("pending", hosted::BedPtr(ops));
    kind->setString("sequence", "\"2\"");
    file.set("SERVER", hosted::BedPtr(kind));
    return hosted::bedEncode(file);
  };
  std::vector<std::vector<uint8_t>> damaged = {
      withOp("PATCH"),
      std::vector<uint8_t>(good.data(), good.data() + good.size() / 2),
      {'{', '"', 'p', '"', '}'},
  };
  for (size_t i = 0; i < damaged.size(); i++) {
    SCOPED_TRACE(i);
    plat::MBuf data;
    data.assign(static_cast<int32_t>(damaged[i].size()), damaged[i].data());
    t.store.save(SyncQueue::kCacheName, data);
    plat::test::LogCapture log("SyncQueue", 100);
    SyncQueue d(
        "SERVER", &t.store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
        [](const vwr::SyncablePtr&) {});
    d.loadCache(now);
    EXPECT_TRUE(d.pending().empty());
    EXPECT_TRUE(d.sequenceTag().isNull());
    EXPECT_EQ(log.textsFrom("SyncQueue").size(), 1u);
  }
}

// The fuzz target's seeds are caches these tests make: both kinds in one
// file, the old one-kind form, an unknown operation and a file cut short.
TEST(SyncQueue, TheFuzzSeedsAreTheTestsCaches) {
  plattest::Corpus corpus;
  auto bytesOf = [](os::PersistentStore& store) {
    plat::MBuf data;
    store.load(SyncQueue::kCacheName, data);
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
  };
  Queue t;
  t.entries[id(1)] = rec(1, "Name=a Sequence=\"1\"");
  t.entries[id(2)] = rec(2, "Name=b Sequence=\"2\"");
  t.edit(1, "Name=a2 Sequence=\"1\"");
  t.remove(2);
  t.edit(3, "Name=c");
  t.q.setSequenceTag("\"9\"");
  t.q.saveCache();
  SyncQueue labels(
      "LABEL", &t.store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
      [](const vwr::SyncablePtr&) {});
  labels.queuePut(vwr::SyncablePtr(), rec(4, "Name=label"), true);
  const std::string both = bytesOf(t.store);
  corpus["both-kinds"] = both;
  corpus["cut-short"] = both.substr(0, both.size() / 2);
  hosted::BedMap old;
  auto* ops = new hosted::BedSeq;
  old.set("pending", hosted::BedPtr(ops));
  for (const char* op : {"PUT", "DELETE", "PATCH"}) {
    auto* m = new hosted::BedMap;
    m->setString("uuid", id(5).toString(true).c_str());
    m->setString("op", op);
    auto* orig = new hosted::BedMap;
    orig->setString("Sequence", "\"3\"");
    m->set("orig", hosted::BedPtr(orig));
    ops->append(hosted::BedPtr(m));
    const std::vector<uint8_t> bytes = hosted::bedEncode(old);
    corpus[std::string("old-form-") + op] = std::string(bytes.begin(), bytes.end());
  }
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hostedremoteaccess/fuzz/corpus/SyncCacheFuzz", corpus);
}

// A store that counts its saves, and a loop on a clock the test moves.
struct SavesOnALoop {
  struct Counting : os::PersistentStoreFile {
    using os::PersistentStoreFile::PersistentStoreFile;
    int saves = 0;
    void save(const char* key, const plat::MBuf& data) override {
      saves++;
      os::PersistentStoreFile::save(key, data);
    }
  };
  plattest::ScratchDir dir;
  Counting store{dir.path().c_str()};
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
};

// With a loop, a burst of changes writes the cache once, on the loop's
// next turn; a queue that goes before that turn writes it as it goes.
TEST(SyncQueue, ABurstOfChangesIsSavedOnceOnTheLoopsNextTurn) {
  SavesOnALoop t;
  auto& store = t.store;
  auto& timers = t.timers;
  auto make = [] { return vwr::SyncablePtr(new vwr::Syncable); };
  auto none = [](const vwr::SyncablePtr&) {};
  Records entries;
  {
    SyncQueue q("SERVER", &store, make, none);
    for (int n = 1; n <= 3; n++) {
      entries[id(n)] = rec(n, "Name=x");
      q.queuePut(vwr::SyncablePtr(), entries[id(n)], true);
    }
    EXPECT_EQ(store.saves, 0);
    timers.processTimers();
    EXPECT_EQ(store.saves, 1);
    entries[id(4)] = rec(4, "Name=y");
    q.queuePut(vwr::SyncablePtr(), entries[id(4)], true);
  }
  EXPECT_EQ(store.saves, 2);
  SyncQueue back("SERVER", &store, make, none);
  back.loadCache(entries);
  EXPECT_EQ(back.pending().size(), 4u);
}

// The file as the queue's map would encode: the other kinds' members of the
// file before (the old form's queue under each other kind), then the kind's
// {"pending", "sequence"}, through the value tree and bedEncode.
std::vector<uint8_t> treeForm(const char* kind, const plat::MBuf* before,
                              const std::deque<PendingOp>& pending, const char* tag) {
  hosted::BedMap file;
  if (before) {
    hosted::BedReader reader(before->data(), static_cast<size_t>(before->size()));
    hosted::BedPtr top = hosted::bedDecode(reader, nullptr, true);
    const hosted::BedMap& m = top->asMap();
    if (m.find("pending") != m.end()) {
      hosted::BedPtr old(new hosted::BedMap);
      for (const auto& e : m)
        if (e.key != "sequence") old->asMap().set(e.key, e.value);
      for (const char* k : {"SERVER", "LABEL"})
        if (std::string(k) != kind) file.set(k, old);
    } else {
      for (const auto& e : m)
        if (e.key != kind) file.set(e.key, e.value);
    }
  }
  if (!pending.empty() || tag) {
    hosted::BedPtr mine(new hosted::BedMap);
    hosted::BedPtr ops(new hosted::BedSeq);
    for (const PendingOp& p : pending) {
      hosted::BedPtr m(new hosted::BedMap);
      m->asMap().setString("uuid", p.uuid.toString(true).c_str());
      m->asMap().setString("op", p.op == PendingOp::PUT ? "PUT" : "DELETE");
      hosted::BedPtr orig(new hosted::BedMap);
      vwr::FieldMap fields;
      p.orig->getFields(fields);
      for (const auto& [name, value] : fields) orig->asMap().setString(name.c_str(), value.c_str());
      m->asMap().set("orig", orig);
      ops->asSeq().append(m);
    }
    mine->asMap().set("pending", ops);
    if (tag) mine->asMap().setString("sequence", tag);
    file.set(kind, mine);
  }
  return hosted::bedEncode(file);
}

// The cache is written op by op without building its value tree: the bytes
// equal the tree's encoding for queues of every shape, beside another
// kind's member written before or after, and over a file of the old form.
TEST(SyncQueue, TheCacheBytesEqualTheEncodedMap) {
  std::mt19937 rng(11);
  const char* const names[] = {"Host", "FriendlyName", "Sequence", "Uuid", "Name", "Thumb"};
  auto randomRecord = [&](int n) {
    std::string fields;
    for (const char* name : names)
      if (rng() % 3 == 0)
        fields += std::string(fields.empty() ? "" : " ") + name + "=" +
                  (rng() % 2 ? "op" : "v" + std::to_string(rng() % 40));
    return rec(n, fields);
  };
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    plattest::ScratchDir dir;
    os::PersistentStoreFile store(dir.path().c_str());
    auto make = [] { return vwr::SyncablePtr(new vwr::Syncable); };
    auto none = [](const vwr::SyncablePtr&) {};
    SyncQueue s("SERVER", &store, make, none), l("LABEL", &store, make, none);
    Records servers, labels;
    auto fill = [&](SyncQueue& q, Records& entries, int from) {
      const int count = static_cast<int>(rng() % 12);
      for (int i = 0; i < count; i++) {
        const int n = from + static_cast<int>(rng() % 20);
        auto e = entries.find(id(n));
        if (e != entries.end() && rng() % 3 == 0) {
          vwr::SyncablePtr gone = e->second;
          gone->setField("Sequence", "\"3\"");
          entries.erase(e);
          q.queueDelete(*gone);
          continue;
        }
        vwr::SyncablePtr old = e == entries.end() ? vwr::SyncablePtr() : e->second;
        vwr::SyncablePtr now = randomRecord(n);
        entries[id(n)] = now;
        q.queuePut(old ? old : (rng() % 2 ? randomRecord(n) : vwr::SyncablePtr()), now, false);
      }
      if (rng() % 2) q.setSequenceTag(("\"" + std::to_string(rng() % 9) + "\"").c_str());
    };
    if (round % 3 == 0) {
      // A file of the old form to begin with.
      Queue seed;
      seed.edit(1, "Name=x");
      hosted::BedMap old;
      old.set("pending", hosted::BedPtr(new hosted::BedSeq));
      old.setString("sequence", "\"7\"");
      const std::vector<uint8_t> bytes = hosted::bedEncode(old);
      plat::MBuf data;
      data.assign(static_cast<int32_t>(bytes.size()), bytes.data());
      store.save(SyncQueue::kCacheName, data);
    }
    for (int step = 0; step < 4; step++) {
      const bool server = rng() % 2;
      SyncQueue& q = server ? s : l;
      fill(q, server ? servers : labels, server ? 0 : 100);
      plat::MBuf before;
      const bool had = store.load(SyncQueue::kCacheName, before);
      const std::vector<uint8_t> want = treeForm(
          server ? "SERVER" : "LABEL", had ? &before : nullptr, q.pending(), q.sequenceTag().get());
      q.saveCache();
      plat::MBuf got;
      if (!store.load(SyncQueue::kCacheName, got)) {
        EXPECT_EQ(want, hosted::bedEncode(hosted::BedMap())) << "step " << step;
        continue;
      }
      ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.end()), want) << "step " << step;
    }
  }
}

// A save that only records carried-out work waits up to kLaterMs and joins
// the next; a change in the meantime writes everything on the loop's next
// turn, and a queue that goes writes what waits. Between its own writes a
// queue still takes the other kind's changes to the file.
TEST(SyncQueue, CarriedOutWorkIsSavedLaterAndChangesAtOnce) {
  SavesOnALoop t;
  auto& store = t.store;
  auto& clock = t.clock;
  auto& timers = t.timers;
  auto make = [] { return vwr::SyncablePtr(new vwr::Syncable); };
  auto none = [](const vwr::SyncablePtr&) {};
  Records entries, labels;
  auto pending = [&](Records& which, const char* kind) {
    SyncQueue back(kind, &store, make, none);
    back.loadCache(which);
    return back.pending().size();
  };
  {
    SyncQueue q("SERVER", &store, make, none);
    for (int n = 1; n <= 4; n++) {
      entries[id(n)] = rec(n, "Name=x");
      q.queuePut(vwr::SyncablePtr(), entries[id(n)], true);
    }
    timers.processTimers();
    ASSERT_EQ(store.saves, 1);
    // Two pushes carried out: nothing written for kLaterMs.
    for (int n = 1; n <= 2; n++) {
      q.setPushing(true);
      ASSERT_FALSE(q.completePush(rec(n, "Name=x Sequence=\"1\""), entries));
      q.saveCache(false);
      clock.advanceMs(SyncQueue::kLaterMs / 4);
      timers.processTimers();
    }
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(pending(entries, "SERVER"), 4u);
    clock.advanceMs(SyncQueue::kLaterMs);
    timers.processTimers();
    EXPECT_EQ(store.saves, 2);
    EXPECT_EQ(pending(entries, "SERVER"), 2u);
    // A push carried out, then an edit: both written on the next turn.
    q.setPushing(true);
    q.completePush(rec(3, "Name=x Sequence=\"1\""), entries);
    q.saveCache(false);
    // Meanwhile the labels' queue writes its own member.
    {
      SyncQueue l("LABEL", &store, make, none);
      labels[id(9)] = rec(9, "Name=l");
      l.queuePut(vwr::SyncablePtr(), labels[id(9)], true);
    }
    EXPECT_EQ(store.saves, 3);
    entries[id(5)] = rec(5, "Name=y");
    q.queuePut(vwr::SyncablePtr(), entries[id(5)], true);
    timers.processTimers();
    EXPECT_EQ(store.saves, 4);
    EXPECT_EQ(pending(entries, "SERVER"), 2u);
    EXPECT_EQ(pending(labels, "LABEL"), 1u) << "the server kind's write lost the labels' queue";
    // A carried-out push waiting when the queue goes is written as it goes.
    q.setPushing(true);
    q.completePush(rec(4, "Name=x Sequence=\"1\""), entries);
    q.saveCache(false);
  }
  EXPECT_EQ(store.saves, 5);
  EXPECT_EQ(pending(entries, "SERVER"), 1u);
  EXPECT_EQ(pending(labels, "LABEL"), 1u);
}

}  // namespace
