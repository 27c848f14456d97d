// The status database: a publishing end and a mirror on the two ends of
// socket pairs, with the mirror's input whole, split at every byte and in
// single bytes, each time followed by a message that must still arrive.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "rdr/OutStream.h"
#include "score/StatusDb.h"

namespace {

using io::MsgIpc;
using io::test::FnReader;
using io::test::frameMessage;
using io::test::RecordingCallback;
using io::test::reg;
using io::test::runTurns;
using io::test::runUntil;
using io::test::SocketPair;
using score::StatusDb;

// The tree as text: name(order){key=value,...}[children].
std::string dump(const StatusDb::Entry* e) {
  std::string out = e->name() + "(" + std::to_string(static_cast<int32_t>(e->order())) + ")";
  if (!e->attrs().empty()) {
    out += "{";
    bool first = true;
    for (const auto& [k, v] : e->attrs()) {
      if (!first) out += ",";
      first = false;
      out += k + "=" + (v.size() > 20 ? std::to_string(v.size()) + "B" : v);
    }
    out += "}";
  }
  if (!e->children().empty()) {
    out += "[";
    for (size_t i = 0; i < e->children().size(); i++) {
      if (i) out += " ";
      out += dump(e->children()[i].get());
    }
    out += "]";
  }
  return out;
}

struct CountingObserver : StatusDb::Observer {
  void statusDbChanged(StatusDb*) override { calls++; }
  int calls = 0;
};

// Everything the raw end of a socket pair holds now.
std::string drain(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A publishing database whose messages land on a raw descriptor.
struct Publisher {
  Publisher() { channel.ioAccept(new io::FdIo(pair.take(0), true)); }
  std::string wire() { return drain(pair.fd[1]); }

  // Either end may be the second loop of the thread.
  io::FdSelectManager loop{true};
  SocketPair pair;
  RecordingCallback callback;
  MsgIpc channel{&callback, "publisher", false};
  StatusDb db{"Info", &channel};
  StatusDb::Owner owner{&db, true};
};

// A mirroring database fed from a raw descriptor; "sentinel" marks the end
// of what was sent.
struct Mirror {
  Mirror() {
    channel.ioAccept(new io::FdIo(pair.take(0), true));
    db.addRemObserver(&observer, true);
    reg(channel, "sentinel", &sentinel);
  }
  ~Mirror() { db.addRemObserver(&observer, false); }

  // Sends the pieces one loop turn apart, then the sentinel, and waits for it.
  void deliver(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      ASSERT_EQ(::send(pair.fd[1], piece.data(), piece.size(), 0),
                static_cast<ssize_t>(piece.size()));
      loop.runOnce(0);
    }
    const std::string end = frameMessage("sentinel", "", 100);
    ASSERT_EQ(::send(pair.fd[1], end.data(), end.size(), 0), static_cast<ssize_t>(end.size()));
    ASSERT_TRUE(runUntil(loop, [&] { return !sentinel.names.empty() || !channel.isConnected(); }))
        << "waited for the sentinel after the database's messages";
    ASSERT_TRUE(channel.isConnected()) << (callback.errors.empty() ? "" : callback.errors[0]);
  }

  // Either end may be the second loop of the thread.
  io::FdSelectManager loop{true};
  SocketPair pair;
  RecordingCallback callback;
  MsgIpc channel{&callback, "mirror", false};
  StatusDb db{"Info", &channel};
  CountingObserver observer;
  FnReader sentinel;
};

struct Case {
  const char* name;
  std::function<void(Publisher&)> publish;
  const char* tree;   // the mirror's tree afterwards
  int notifications;  // the mirror's observer calls
};

void add(Publisher& p, const char* path, uint32_t order, const char* text = nullptr,
         bool replace = true) {
  StatusDb::EntryRef ref = p.owner.addEntry(path, order, replace);
  if (text) ref->setText("%s", text);
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"children sort by order, newest first among equals",
       [](Publisher& p) {
         add(p, "alpha", 2);
         add(p, "beta", 1);
         add(p, "gamma", 2);
       },
       "Info(1)[beta(1) gamma(2) alpha(2)]", 3},
      {"orders compare signed",
       [](Publisher& p) {
         add(p, "zero", 0);
         add(p, "top", 0x80000000u);
         add(p, "minus", 0xffffffffu);
         add(p, "big", 0x7fffffffu);
       },
       "Info(1)[top(-2147483648) minus(-1) zero(0) big(2147483647)]", 4},
      {"an entry goes with its subtree and attributes",
       [](Publisher& p) {
         StatusDb::EntryRef dlg = p.owner.addEntry("Dlg", 0, true);
         dlg->getOrAddChild("Signature", 0, nullptr, true)->setText("sig %d", 7);
         dlg->getOrAddChild("Conn", 1, nullptr, true)->setAttr("text", "two");
       },
       "Info(1)[Dlg(0)[Signature(0){text=sig 7} Conn(1){text=two}]]", 1},
      {"a child added below a published parent",
       [](Publisher& p) {
         add(p, "Dlg", 0);
         add(p, "Dlg/Catchphrase", 0, "words");
       },
       "Info(1)[Dlg(0)[Catchphrase(0){text=words}]]", 2},
      {"an Add of an existing name replaces its whole subtree",
       [](Publisher& p) {
         add(p, "Dlg", 0);
         add(p, "Dlg/Old", 0, "old");
         add(p, "Dlg", 5, "new");
       },
       "Info(1)[Dlg(5){text=new}]", 3},
      {"without replace the existing entry stays and is sent again",
       [](Publisher& p) {
         add(p, "Dlg", 0, "first");
         add(p, "Dlg", 9, nullptr, false);
       },
       "Info(1)[Dlg(0){text=first}]", 2},
      {"held notifications come once at the release",
       [](Publisher& p) {
         p.db.setNotify(false);
         add(p, "a", 0);
         add(p, "b", 0);
         add(p, "c", 0);
         p.db.setNotify(true);
         // Nothing pending: nobody is called.
         p.db.setNotify(true);
       },
       "Info(1)[c(0) b(0) a(0)]", 1},
      {"a hold without changes calls nobody",
       [](Publisher& p) {
         p.db.setNotify(false);
         p.db.setNotify(true);
       },
       "Info(1)", 0},
      {"an Add below a missing parent is dropped",
       [](Publisher& p) {
         StatusDb::Entry orphan("orphan", 0, nullptr);
         p.db.sendAdd("Missing/Parent", &orphan);
         add(p, "after", 0);
       },
       "Info(1)[after(0)]", 1},
      {"removal by the owner reaches the mirror",
       [](Publisher& p) {
         add(p, "Dlg", 0);
         add(p, "Dlg/Conn", 0, "c");
         add(p, "Dgn", 1, "d");
         StatusDb::Entry* dlg = p.db.findEntry("Dlg");
         p.owner.removeEntry(dlg, dlg->child("Conn"), "Dlg/Conn");
       },
       "Info(1)[Dlg(0) Dgn(1){text=d}]", 4},
      {"a Rem of a missing child changes nothing and tells nobody",
       [](Publisher& p) {
         add(p, "Dlg", 0);
         p.db.sendRem("Dlg/Nothing");
         p.db.sendRem("No/Parent");
       },
       "Info(1)[Dlg(0)]", 1},
      {"removeAll takes every entry of the owner",
       [](Publisher& p) {
         add(p, "a", 0);
         add(p, "b", 1);
         p.owner.removeAll();
       },
       "Info(1)", 4},
      {"a value of 10,000 bytes passes, a longer one is cut",
       [](Publisher& p) {
         StatusDb::EntryRef ref = p.owner.addEntry("v", 0, true);
         ref->setAttr("exact", std::string(10000, 'x'));
         ref->setAttr("long", std::string(10001, 'y'));
       },
       "Info(1)[v(0){exact=10000B,long=10000B}]", 1},
      {"a name of 300 bytes goes as its first 255",
       [](Publisher& p) { add(p, std::string(300, 'n').c_str(), 0); }, nullptr, 1},
  };
  return all;
}

std::string expectedTree(const Case& c) {
  if (c.tree) return c.tree;
  return "Info(1)[" + std::string(255, 'n') + "(0)]";
}

// What the publisher sends for the case.
std::string wireOf(const Case& c, std::string* publisherTree = nullptr) {
  Publisher p;
  c.publish(p);
  if (publisherTree) *publisherTree = dump(p.db.root());
  return p.wire();
}

TEST(StatusDbTest, TheMirrorHoldsWhatThePublisherSent) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::string published;
    const std::string wire = wireOf(c, &published);
    Mirror m;
    m.deliver({wire});
    EXPECT_EQ(dump(m.db.root()), expectedTree(c));
    EXPECT_EQ(m.observer.calls, c.notifications);
    // Both ends agree, but for the publisher's own uncut texts.
    if (c.tree && std::string(c.name).find("cut") == std::string::npos)
      EXPECT_EQ(published, expectedTree(c));
  }
}

TEST(StatusDbTest, InputSplitAtEveryByteAppliesTheSame) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string wire = wireOf(c);
    // The long values make thousands of split points; a stride keeps it quick
    // while still cutting inside every header and length.
    const size_t stride = wire.size() > 4000 ? 97 : 1;
    for (size_t at = 1; at < wire.size(); at += (at < 64 ? 1 : stride)) {
      Mirror m;
      m.deliver({wire.substr(0, at), wire.substr(at)});
      ASSERT_EQ(dump(m.db.root()), expectedTree(c)) << "split at " << at;
      ASSERT_EQ(m.observer.calls, c.notifications) << "split at " << at;
    }
  }
}

TEST(StatusDbTest, InputOneByteAtATimeAppliesTheSame) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string wire = wireOf(c);
    if (wire.size() > 4000) continue;  // the split test covers the long values
    std::vector<std::string> bytes;
    for (char b : wire) bytes.emplace_back(1, b);
    Mirror m;
    m.deliver(bytes);
    EXPECT_EQ(dump(m.db.root()), expectedTree(c));
    EXPECT_EQ(m.observer.calls, c.notifications);
  }
}

// An Add message written by hand: parent path, then one entry with the
// given attributes and no children.
std::string addMessage(const std::string& parent, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& attrs) {
  std::string p;
  p += static_cast<char>(parent.size());
  p += parent;
  p += static_cast<char>(name.size());
  p += name;
  p += std::string("\0\0\0\0", 4);
  p += static_cast<char>(attrs.size() >> 8);
  p += static_cast<char>(attrs.size());
  for (const auto& [k, v] : attrs) {
    p += static_cast<char>(k.size());
    p += k;
    const size_t n = v.size();
    p += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)};
    p += v;
  }
  p += std::string("\0\0", 2);
  return frameMessage("statusInfoDbAdd", p, 32767);
}

TEST(StatusDbTest, TheLaterOfTwoEqualKeysWins) {
  Mirror m;
  m.deliver({addMessage("", "e", {{"k", "first"}, {"k", "second"}})});
  EXPECT_EQ(dump(m.db.root()), "Info(1)[e(0){k=second}]");
}

TEST(StatusDbTest, AnUncutLongValueIsRefusedAndLeavesTheTree) {
  Mirror m;
  m.deliver({addMessage("", "kept", {})});
  const std::string bad = addMessage("", "bad", {{"k", std::string(10001, 'v')}});
  ASSERT_EQ(::send(m.pair.fd[1], bad.data(), bad.size(), 0), static_cast<ssize_t>(bad.size()));
  ASSERT_TRUE(runUntil(m.loop, [&] { return !m.channel.isConnected(); }))
      << "waited for the channel to end after the refused value";
  ASSERT_EQ(m.callback.errors.size(), 1u);
  EXPECT_EQ(m.callback.errors[0], "String exceeds maximum length");
  EXPECT_EQ(dump(m.db.root()), "Info(1)[kept(0)]");
  EXPECT_EQ(m.observer.calls, 1);
}

TEST(StatusDbTest, NestingBeyondTheLimitIsRefused) {
  // Each level: empty name, order, no attributes, one child.
  std::string p("\0", 1);
  for (int i = 0; i <= StatusDb::kMaxDepth + 1; i++) p += std::string("\0\0\0\0\0\0\0\0\x01", 9);
  Mirror m;
  const std::string bad = frameMessage("statusInfoDbAdd", p, 32767);
  ASSERT_EQ(::send(m.pair.fd[1], bad.data(), bad.size(), 0), static_cast<ssize_t>(bad.size()));
  ASSERT_TRUE(runUntil(m.loop, [&] { return !m.channel.isConnected(); }))
      << "waited for the channel to end after the deep message";
  EXPECT_EQ(dump(m.db.root()), "Info(1)");
  EXPECT_EQ(m.observer.calls, 0);
}

TEST(StatusDbTest, AMessageAboveTheChannelLimitEndsTheConnection) {
  std::vector<std::pair<std::string, std::string>> attrs;
  for (int i = 0; i < 110; i++)
    attrs.emplace_back("k" + std::to_string(i), std::string(10000, 'v'));
  const std::string big = addMessage("", "big", attrs);
  ASSERT_GT(big.size(), static_cast<size_t>(StatusDb::kMaxMsgSize));
  Mirror m;
  m.deliver({addMessage("", "kept", {})});
  for (size_t pos = 0; pos < big.size() && m.channel.isConnected();) {
    const ssize_t sent = ::send(m.pair.fd[1], big.data() + pos, big.size() - pos, MSG_DONTWAIT);
    if (sent > 0) pos += static_cast<size_t>(sent);
    m.loop.runOnce(sent > 0 ? 0 : 10);
  }
  ASSERT_TRUE(runUntil(m.loop, [&] { return !m.channel.isConnected(); }))
      << "waited for the channel to end after the oversized message";
  EXPECT_EQ(dump(m.db.root()), "Info(1)[kept(0)]");
  EXPECT_EQ(m.observer.calls, 1);
}

TEST(StatusDbTest, PublishAllDropsPeerEntriesAndSendsOwnOnes) {
  Mirror m;
  Publisher p;
  add(p, "a", 0);
  m.deliver({p.wire()});
  ASSERT_EQ(dump(m.db.root()), "Info(1)[a(0)]");
  // A mirror holding only the peer's entries sends nothing.
  m.db.publishAll();
  EXPECT_EQ(dump(m.db.root()), "Info(1)");
  runTurns(m.loop, 2);
  EXPECT_EQ(drain(m.pair.fd[1]), "");

  // A publisher sends its top-level entries again, in order.
  add(p, "b", 1, "bee");
  (void)p.wire();
  p.db.publishAll();
  Mirror again;
  again.deliver({p.wire()});
  EXPECT_EQ(dump(again.db.root()), "Info(1)[a(0) b(1){text=bee}]");
}

TEST(StatusDbTest, AnOwnerRemovesOnlyItsOwnEntries) {
  Publisher p;
  StatusDb::Owner other(&p.db, true);
  add(p, "shared", 0);
  other.addEntry("shared/theirs", 0, true);
  add(p, "shared/mine", 1);
  other.addEntry("alone", 2, true);
  (void)p.wire();

  StatusDb::Entry* shared = p.db.findEntry("shared");
  other.removeEntry(p.db.root(), shared, "shared");
  EXPECT_EQ(dump(p.db.root()), "Info(1)[shared(0)[mine(1)] alone(2)]");
  // A mirror that starts now gets the same tree.
  p.db.publishAll();
  Mirror m;
  m.deliver({p.wire()});
  EXPECT_EQ(dump(m.db.root()), "Info(1)[shared(0)[mine(1)] alone(2)]");
}

TEST(StatusDbTest, AddingBelowAMissingParentThrows) {
  Publisher p;
  EXPECT_THROW(p.owner.addEntry("No/Child", 0, true), plat::Exception);
}

TEST(StatusDbTest, PathsFindEntriesAndTheRoot) {
  Publisher p;
  add(p, "Dlg", 0);
  add(p, "Dlg/Signature", 0, "s");
  EXPECT_EQ(p.db.findEntry(nullptr), p.db.root());
  EXPECT_EQ(p.db.findEntry(""), p.db.root());
  ASSERT_NE(p.db.findEntry("Dlg/Signature"), nullptr);
  EXPECT_STREQ(p.db.findEntry("Dlg/Signature")->getAttr("text"), "s");
  EXPECT_EQ(p.db.findEntry("Dlg/Signature")->getAttr("other"), nullptr);
  EXPECT_EQ(p.db.findEntry("Dlg/Missing"), nullptr);
  EXPECT_EQ(p.db.findEntry("Dlg/Signature/deeper"), nullptr);
}

TEST(StatusDbTest, MessageNamesFollowTheDatabaseName) {
  Publisher p;
  StatusDb events("Event", &p.channel);
  EXPECT_EQ(events.addName(), "statusEventDbAdd");
  EXPECT_EQ(events.remName(), "statusEventDbRem");
  EXPECT_EQ(events.notifyName(), "statusEventDbNotify");
  EXPECT_EQ(p.db.addName(), "statusInfoDbAdd");
}

TEST(StatusDbTest, ObserversAreKeptOnceAndRemoved) {
  Publisher p;
  CountingObserver o;
  p.db.addRemObserver(&o, true);
  p.db.addRemObserver(&o, true);
  add(p, "a", 0);
  EXPECT_EQ(o.calls, 1);
  p.db.addRemObserver(&o, false);
  p.db.addRemObserver(&o, false);
  add(p, "b", 0);
  EXPECT_EQ(o.calls, 1);
}

}  // namespace
