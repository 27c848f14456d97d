// Status events read from entries of the "Event" database, in user and
// service modes, and published to a mirror over a socket pair.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "score/Mode.h"
#include "score/StatusEvent.h"

namespace {

using score::StatusDb;
using score::StatusEvent;
using score::StatusEventDb;

class ModeScope {
 public:
  explicit ModeScope(score::Mode mode) : saved_(score::currentMode) { score::currentMode = mode; }
  ~ModeScope() { score::currentMode = saved_; }

 private:
  score::Mode saved_;
};

struct EventCase {
  const char* name;
  uint32_t order;
  std::vector<std::pair<const char*, const char*>> attrs;
  // Expected in user mode, then the flags expected in service mode.
  uint32_t severity, recovery, userFlags, serviceFlags;
  std::optional<std::string> resolver;
};

TEST(StatusEventTest, EntriesGiveSeverityRecoveryFlagsAndResolver) {
  const std::vector<EventCase> cases = {
      {"no recovery attribute", 0, {}, 0, 0, 0, 0, std::nullopt},
      {"resolver without recovery is not read",
       2,
       {{"resolver", "r"}, {"recFlags", "4"}},
       2,
       0,
       0,
       0,
       std::nullopt},
      {"forced flags", 1, {{"recovery", "3"}, {"recFlags", "4"}}, 1, 3, 6, 7, std::nullopt},
      {"forced flags without flags", 0, {{"recovery", "3"}}, 0, 3, 2, 3, std::nullopt},
      {"a resolver's recovery", 2, {{"recovery", "1"}, {"resolver", "fixIt"}}, 2, 1, 0, 0, "fixIt"},
      {"an asking resolver's recovery",
       1,
       {{"recovery", "2"}, {"resolver", "r2"}, {"recFlags", "9"}},
       1,
       2,
       9,
       9,
       "r2"},
      {"a web page", 0, {{"recovery", "4"}, {"recFlags", "1"}}, 0, 4, 1, 1, std::nullopt},
      {"updates", 0, {{"recovery", "5"}}, 0, 5, 0, 0, std::nullopt},
      {"recovery text that is no number", 1, {{"recovery", "soon"}}, 1, 0, 0, 0, std::nullopt},
      {"flags text that is no number",
       1,
       {{"recovery", "4"}, {"recFlags", "x"}},
       1,
       4,
       0,
       0,
       std::nullopt},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatusDb::Entry entry("id1", c.order, nullptr);
    entry.setAttr("title", "T");
    for (const auto& [k, v] : c.attrs) entry.setAttr(k, v);
    for (score::Mode mode : {score::kModeUser, score::kModeService}) {
      ModeScope scope(mode);
      StatusEvent e(entry);
      EXPECT_EQ(e.id, "id1");
      EXPECT_EQ(e.title, "T");
      EXPECT_EQ(e.description, std::nullopt);
      EXPECT_EQ(e.severity, c.severity);
      EXPECT_EQ(e.recovery, c.recovery);
      EXPECT_EQ(e.recFlags, mode == score::kModeUser ? c.userFlags : c.serviceFlags);
      EXPECT_EQ(e.resolver, c.resolver);
    }
  }
}

TEST(StatusEventTest, EntriesBreakingTheLimitsAreRefused) {
  const std::vector<std::pair<uint32_t, std::vector<std::pair<const char*, const char*>>>> bad = {
      {3, {}},
      {0xffffffffu, {}},
      {0, {{"recovery", "6"}}},
      {0, {{"recovery", "-1"}}},
      {0, {{"recovery", "1"}}},
      {0, {{"recovery", "2"}, {"resolver", ""}}},
  };
  for (const auto& [order, attrs] : bad) {
    StatusDb::Entry entry("bad", order, nullptr);
    for (const auto& [k, v] : attrs) entry.setAttr(k, v);
    EXPECT_THROW(StatusEvent{entry}, plat::Exception) << order;
  }
}

TEST(StatusEventTest, SeverityNames) {
  EXPECT_STREQ(StatusEvent::severityName(0), "Info");
  EXPECT_STREQ(StatusEvent::severityName(1), "Warning");
  EXPECT_STREQ(StatusEvent::severityName(2), "Error");
  EXPECT_STREQ(StatusEvent::severityName(3), "Invalid");
  EXPECT_TRUE(score::isValidRecovery(5));
  EXPECT_FALSE(score::isValidRecovery(6));
  EXPECT_FALSE(score::isValidSeverity(3));
}

StatusEvent event(const char* id, uint32_t severity, uint32_t recovery = 0,
                  const char* resolver = nullptr) {
  StatusEvent e;
  e.id = id;
  e.severity = severity;
  e.description = std::string("about ") + id;
  e.setRecovery(recovery, resolver, 0);
  return e;
}

struct RecordingResolver : StatusEventDb::Resolver {
  using Resolver::Resolver;
  void resolve(const char* id) override { ids.push_back(id); }
  std::vector<std::string> ids;
};

struct CountingObserver : StatusDb::Observer {
  void statusDbChanged(StatusDb*) override { calls++; }
  int calls = 0;
};

// A publishing and a mirroring event database joined by a socket pair.
class EventPairTest : public ::testing::Test {
 protected:
  EventPairTest() {
    publisherChannel.ioAccept(new io::FdIo(pair.take(0), true));
    mirrorChannel.ioAccept(new io::FdIo(pair.take(1), true));
    mirror.addRemObserver(&observer, true);
  }
  ~EventPairTest() override { mirror.addRemObserver(&observer, false); }

  // Waits until the mirror holds what the publisher holds.
  void sync() {
    ASSERT_TRUE(io::test::runUntil(loop, [&] { return same(); }))
        << "waited for the mirror to hold the publisher's events";
  }
  bool same() {
    std::vector<StatusEvent> a = publisher.getEvents(), b = mirror.getEvents();
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i].id != b[i].id || a[i].severity != b[i].severity || a[i].title != b[i].title ||
          a[i].description != b[i].description || a[i].recovery != b[i].recovery ||
          a[i].resolver != b[i].resolver || a[i].recFlags != b[i].recFlags)
        return false;
    }
    return true;
  }

  io::FdSelectManager loop;
  io::test::SocketPair pair;
  io::test::RecordingCallback callback;
  io::MsgIpc publisherChannel{&callback, "server", false};
  io::MsgIpc mirrorChannel{&callback, "ui", false};
  StatusEventDb publisher{&publisherChannel};
  StatusEventDb mirror{&mirrorChannel};
  StatusDb::Owner owner{&publisher, true};
  CountingObserver observer;
};

TEST_F(EventPairTest, PublishedEventsReachTheMirrorSortedBySeverity) {
  publisher.publishEvent(&owner, event("a", 0));
  publisher.publishEvent(&owner, event("b", 2, 1, "fix"));
  publisher.publishEvent(&owner, event("c", 2, 3));
  publisher.publishEvent(&owner, event("d", 1, 5));
  sync();
  std::vector<StatusEvent> got = mirror.getEvents();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].id, "a");
  EXPECT_EQ(got[1].id, "d");
  EXPECT_EQ(got[2].id, "c");
  EXPECT_EQ(got[3].id, "b");
  EXPECT_EQ(got[3].resolver, "fix");
  EXPECT_EQ(got[2].recFlags, 2u);
  // Titles of none go as empty texts.
  EXPECT_EQ(got[0].title, "");
  EXPECT_EQ(observer.calls, 4);

  uint32_t count = 99;
  EXPECT_EQ(mirror.worstSeverity(&count), 2u);
  EXPECT_EQ(count, 2u);

  // A new event of an id replaces the old one; a removed event goes.
  publisher.publishEvent(&owner, event("b", 0));
  StatusDb::Entry* c = publisher.findEntry("c");
  owner.removeEntry(publisher.root(), c, "c");
  sync();
  EXPECT_EQ(mirror.worstSeverity(&count), 1u);
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(mirror.getEvent("b").has_value());
  EXPECT_EQ(mirror.getEvent("b")->severity, 0u);
  EXPECT_FALSE(mirror.getEvent("c").has_value());

  owner.removeAll();
  sync();
  EXPECT_EQ(mirror.worstSeverity(&count), 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(EventPairTest, ABatchTellsTheMirrorOnce) {
  publisher.setNotify(false);
  for (const char* id : {"x", "y", "z"}) publisher.publishEvent(&owner, event(id, 1));
  publisher.setNotify(true);
  sync();
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return mirror.notifying(); }))
      << "waited for the release of notifications";
  EXPECT_EQ(observer.calls, 1);
}

TEST_F(EventPairTest, APeerEventBreakingTheLimitsIsLeftOut) {
  StatusDb::EntryRef bad = owner.addEntry("bad", 7, true);
  bad.release();
  publisher.publishEvent(&owner, event("good", 1));
  sync();
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return mirror.root()->children().size() == 2; }))
      << "waited for both entries";
  EXPECT_FALSE(mirror.getEvent("bad").has_value());
  uint32_t count = 0;
  EXPECT_EQ(mirror.worstSeverity(&count), 1u);
  EXPECT_EQ(count, 1u);
}

TEST_F(EventPairTest, ResolversAreFoundByTheEventsResolverName) {
  RecordingResolver first(&mirror, "fix");
  EXPECT_TRUE(mirror.hasResolver("fix"));
  EXPECT_FALSE(mirror.hasResolver("other"));
  mirror.resolve(event("e1", 2, 1, "fix"));
  mirror.resolve(event("e2", 2, 1, "other"));
  mirror.resolve(event("e3", 2));
  EXPECT_EQ(first.ids, std::vector<std::string>{"e1"});
  {
    // A second resolver of the name takes over; when it goes, the name is free.
    RecordingResolver second(&mirror, "fix");
    mirror.resolve(event("e4", 2, 2, "fix"));
    EXPECT_EQ(second.ids, std::vector<std::string>{"e4"});
  }
  EXPECT_FALSE(mirror.hasResolver("fix"));
  mirror.resolve(event("e5", 2, 1, "fix"));
  EXPECT_EQ(first.ids, std::vector<std::string>{"e1"});
}

TEST_F(EventPairTest, AReplacedResolverGoingLeavesItsSuccessor) {
  auto first = std::make_unique<RecordingResolver>(&mirror, "fix");
  RecordingResolver second(&mirror, "fix");
  first.reset();
  EXPECT_TRUE(mirror.hasResolver("fix"));
  mirror.resolve(event("e1", 2, 1, "fix"));
  EXPECT_EQ(second.ids, std::vector<std::string>{"e1"});
}

}  // namespace
