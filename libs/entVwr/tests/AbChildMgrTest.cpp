// The address book's end of its connection processes, against scripted
// children on socket pairs (adopted pipes): what each message does, what is
// refused, shared readers, the log attachment and the end of a child.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "entVwr/AbChildMgr.h"
#include "entVwr/ChildAbComms.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "plat/BinToHex.h"
#include "plat/LogSrcViaIpc.h"
#include "plat/Time.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace {

using entVwr::AbChild;
using entVwr::AbChildMgr;

// Stands in for the address book behind the manager. Notices without a payload share one events
// list, so tests can check their order and use the last one as a marker; saved records and
// thumbnails are kept apart with their contents.
struct Calls : entVwr::AbChildMgrCallback {
  std::vector<vwr::ServerRecPtr> saved;
  std::vector<std::pair<plat::Uuid, std::vector<uint8_t>>> thumbs;
  std::vector<std::string> events;
  void childAddedOrRemoved(bool added) override { events.push_back(added ? "added" : "removed"); }
  void saveRec(const vwr::ServerRecPtr& r) override { saved.push_back(r); }
  void saveThumb(const plat::Uuid& u, const plat::MBuf& t) override {
    // The bytes are copied out, because the buffer is only lent for the call.
    thumbs.emplace_back(u, std::vector<uint8_t>(t.begin(), t.end()));
  }
  void reloadPrefs() override { events.push_back("reloadPrefs"); }
  std::vector<plat::String> childArgs() override { return {}; }
  void refreshUi() override { events.push_back("refreshUi"); }
  // Read by the manager through keepsPasswords(); a test changes it between adoptions.
  bool keeps = true;
  bool keepsPasswords() override { return keeps; }
};

// Records every message by name, with the payload as text where it is one.
struct Recorder : io::MsgIpc::Reader {
  std::vector<std::string> names;
  std::vector<std::string> texts;
  std::vector<int32_t> levels;
  std::vector<int> keeps;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    // A null name is stored as an empty string, since building a std::string from null is
    // undefined.
    names.push_back(name ? name : "");
    // Each branch reads its payload in the type and order the manager writes it. Messages without
    // a branch, such as "fg" and "close", are recorded by name alone.
    if (names.back() == "setLogLevel") levels.push_back(in.readS32());
    if (names.back() == "keepsPasswords") keeps.push_back(in.readU8());
    if (names.back() == "connectToServer") texts.push_back(in.readString(1 << 20).c_str());
    if (names.back() == "cloudTokens") {
      // As the connection process takes them.
      hostedremoteaccess::CloudTokenVault vault(false);
      entVwr::readCloudTokens(in, vault);
      plat::String account, session;
      plat::SecureString token, refresh;
      if (vault.heldTokens(account, session, token, refresh))
        tokens.push_back(std::string(account.c_str()) + " " + session.c_str() + " " +
                         token.c_str() + " " + refresh.c_str());
    }
    return true;
  }
  // Filled only when the message really carried tokens; one that says none are held appears in
  // names but adds nothing here.
  std::vector<std::string> tokens;
};

// The connection process's end of one pipe, in this process.
struct ScriptedChild : io::MsgIpc::Callback {
  io::MsgIpc channel;
  Recorder got;
  bool closed = false;

  explicit ScriptedChild(int fd, bool blocking = false)
      : channel(this, entVwr::kChildAbComms, blocking) {
    channel.allowMsgSize(entVwr::kChildMsgSize);
    // A reader added without a name receives each message of this end, whatever it is called.
    channel.addReader(nullptr, &got);
    channel.ioAccept(new io::FdIo(fd, true));
  }
  // Set when the manager's end goes away. Tests check that it stays false after refused messages,
  // which shows that the pipe survived them.
  void msgIpcShutdown(io::MsgIpc*) override { closed = true; }

  void save(const vwr::ServerRec& r) { entVwr::writeSave(channel, r); }
  // Sends the text unchecked under the same name as save(), so a test can send records that
  // writeSave would not produce.
  void saveText(const std::string& text) {
    rdr::OutStream& out = channel.writeMsg("save");
    out.writeString(text.data(), int32_t(text.size()));
    channel.endMsg();
  }
  // The declared length is normally the real one. Passing 0 or more overrides it: thumb(16, 1 <<
  // 20) claims a mebibyte and sends 16 bytes. A negative length cannot be sent this way, because
  // it means "not given".
  void thumb(int32_t length, int32_t declared = -1) {
    rdr::OutStream& out = channel.writeMsg("saveThumb");
    out.writeS32(declared >= 0 ? declared : length);
    std::vector<uint8_t> bytes(size_t(length), 0x11);
    // Below 8 bytes there is no room for the fixed head, so the plain fill stays.
    if (length >= 8) bytes = thumbBytes(length);
    out.writeBytes(bytes.data(), length);
    channel.endMsg();
  }
  void empty(const char* name) {
    channel.writeMsg(name);
    channel.endMsg();
  }
  // Gives the same bytes for the same length, so tests can compare what arrived with a second
  // call. The length must be at least 8, because the head is copied in without a check.
  static std::vector<uint8_t> thumbBytes(int32_t length) {
    std::vector<uint8_t> b(size_t(length), 0x22);
    const uint8_t head[8] = {0, 0, 0, 64, 0, 0, 0, 40};
    std::copy(head, head + 8, b.begin());
    return b;
  }
};

// Each call makes a new UUID, so two records for the same host still count as different children.
vwr::ServerRecPtr record(const char* host, const char* name = nullptr) {
  vwr::ServerRecPtr r(new vwr::ServerRec);
  r->setHost(host);
  if (name) r->setField("FriendlyName", name);
  r->ensureUuid();
  return r;
}

// The members are destroyed in reverse order: the scripted children, then the manager, then the
// callbacks it points to, and the loop last.
struct MgrFixture : testing::Test {
  io::FdSelectManager loop;
  Calls calls;
  std::unique_ptr<AbChildMgr> mgr = std::make_unique<AbChildMgr>(&calls);
  std::vector<std::unique_ptr<ScriptedChild>> kids;

  MgrFixture() { os::initSocketLayer(); }

  // A scripted child adopted for the record.
  AbChild* adopt(const vwr::ServerRecPtr& r) {
    // The child takes fds[1] and the manager fds[0]. The children are stored in order of adoption,
    // so kids[0] belongs to the first record adopted; references to them stay valid as the vector
    // grows, because it holds pointers.
    int fds[2];
    os::socketPairNoInherit(fds);
    kids.push_back(std::make_unique<ScriptedChild>(fds[1]));
    return mgr->adopt(r, io::IoHandle(new io::FdIo(fds[0], true)));
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done, 10000); }
};

TEST_F(MgrFixture, AnAdoptedChildGetsItsLevelAndRecordAndIsBroughtForwardAfterwards) {
  vwr::ServerRecPtr r = record("office.example", "Office");
  r->props[plat::String("BrowsedName")] = plat::String("Browsed");
  r->props[plat::String("LogLevel")] = plat::String("100");
  const uint8_t pw[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  r->setPassword(pw, 8);
  AbChild* child = adopt(r);
  ScriptedChild& kid = *kids.back();
  ASSERT_TRUE(runUntil([&] { return kid.got.texts.size() == 1; }));
  EXPECT_EQ(calls.events, (std::vector<std::string>{"added"}));
  ASSERT_FALSE(kid.got.levels.empty());
  // The level may be sent more than once, so each one received is checked instead of the number of
  // messages.
  for (int32_t level : kid.got.levels) EXPECT_EQ(level, 100);
  const std::string& text = kid.got.texts[0];
  EXPECT_NE(text.find("Host=office.example\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BrowsedName=Browsed\n"), std::string::npos) << text;
  // The password travels as two hexadecimal digits per byte, so the 8 bytes 9 to 2 become
  // 0908070605040302.
  EXPECT_NE(text.find("Password=0908070605040302\n"), std::string::npos) << text;
  EXPECT_TRUE(AbChildMgr::childLog().isAttached(&child->channel()));

  // The same UUID again: "fg", no second child.
  mgr->connect(vwr::ServerRecPtr(new vwr::ServerRec(*r)));
  ASSERT_TRUE(runUntil([&] { return kid.got.names.back() == "fg"; }));
  EXPECT_EQ(mgr->children().size(), 1u);
  // Closing is a request to the child. Its pipe stays open until the child ends it, which is why
  // another message still gets through below.
  mgr->closeAll();
  ASSERT_TRUE(runUntil([&] { return kid.got.names.back() == "close"; }));
  child->sendNamed("reloadCreds");
  ASSERT_TRUE(runUntil([&] { return kid.got.names.back() == "reloadCreds"; }));
}

TEST_F(MgrFixture, AChildIsToldBeforeItsRecordWhetherPasswordsWouldBeKept) {
  for (bool keeps : {true, false}) {
    SCOPED_TRACE(keeps);
    // Changed before each adoption on the same manager, so the second child shows that the answer
    // is asked for anew and not remembered from the first.
    calls.keeps = keeps;
    adopt(record(keeps ? "kept.example" : "dropped.example"));
    ScriptedChild& kid = *kids.back();
    ASSERT_TRUE(runUntil([&] { return kid.got.texts.size() == 1; })) << "the record";
    EXPECT_EQ(kid.got.keeps, std::vector<int>{keeps ? 1 : 0});
    const auto at = [&](const char* name) {
      return std::find(kid.got.names.begin(), kid.got.names.end(), name) - kid.got.names.begin();
    };
    EXPECT_LT(at("keepsPasswords"), at("connectToServer"));
  }
}

// Tokens the Secret Service refused live in the address book alone: a child
// is given them before its record, so that its session finds them; none
// when the address book holds none.
TEST_F(MgrFixture, AChildIsGivenTheCloudTokensTheAddressBookHoldsBeforeItsRecord) {
  hostedremoteaccess::CloudTokenVault vault(false);
  // The manager keeps the pointer, and the vault is local to this test while the manager belongs
  // to the fixture. It is therefore taken back at the end, before the vault goes.
  mgr->setCloudTokens(&vault);
  for (bool holding : {true, false}) {
    SCOPED_TRACE(holding);
    if (holding)
      vault.hold("alex@example.com", "S1", "session-token", "refresh-token");
    else
      vault.release();
    adopt(record(holding ? "held.example" : "none.example"));
    ScriptedChild& kid = *kids.back();
    ASSERT_TRUE(runUntil([&] { return kid.got.texts.size() == 1; })) << "the record";
    const auto at = [&](const char* name) {
      return std::find(kid.got.names.begin(), kid.got.names.end(), name) - kid.got.names.begin();
    };
    if (!holding) {
      // A name that was never received gives the size of the list. The record has already arrived
      // by now, so tokens sent ahead of it would be in the list.
      EXPECT_EQ(at("cloudTokens"), std::ptrdiff_t(kid.got.names.size()));
      continue;
    }
    EXPECT_LT(at("cloudTokens"), at("connectToServer"));
    ASSERT_EQ(kid.got.tokens.size(), 1u);
    EXPECT_EQ(kid.got.tokens[0], "alex@example.com S1 session-token refresh-token");
  }
  mgr->setCloudTokens(nullptr);
}

TEST_F(MgrFixture, ARecordWithoutHostStartsNothing) {
  // Covers a host that was never set, an empty one and one of nothing but white space; the call
  // after the loop passes no record at all. None may start a process or report "added".
  for (const char* host : {static_cast<const char*>(nullptr), "", " \t\r\n"}) {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    if (host) r->setHost(host);
    r->ensureUuid();
    mgr->connect(r);
  }
  mgr->connect(vwr::ServerRecPtr());
  EXPECT_TRUE(mgr->children().empty());
  EXPECT_TRUE(calls.events.empty());
}

TEST_F(MgrFixture, SavesComeBackStampedAndOthersAreRefusedWithoutEndingThePipe) {
  vwr::ServerRecPtr r = record("office.example");
  AbChild* child = adopt(r);
  ScriptedChild& kid = *kids.back();
  const int64_t before = plat::timeNow();

  vwr::ServerRec changed(*r);
  changed.setField("UserName", "ann");
  kid.save(changed);
  // Starts as a copy, so the UUID is the one thing that differs from a save that is taken.
  vwr::ServerRec other(*r);
  plat::Uuid::generate(other.uuid);
  kid.save(other);
  std::string text = entVwr::connectToServerText(*r);
  kid.saveText(text + "Password=zz\n");
  kid.saveText("no record here");
  // Used as a marker: messages of one pipe are handled in order, so once this one is seen the
  // saves before it have been taken or refused and can be counted.
  kid.empty("refreshUi");
  ASSERT_TRUE(
      runUntil([&] { return !calls.events.empty() && calls.events.back() == "refreshUi"; }));
  ASSERT_EQ(calls.saved.size(), 1u) << "another UUID, bad hexadecimal and no record are refused";
  EXPECT_EQ(calls.saved[0]->uuid, r->uuid);
  EXPECT_STREQ(calls.saved[0]->getField("UserName"), "ann");
  int64_t stamped = 0;
  ASSERT_TRUE(plat::tryParseIsoTime(stamped, calls.saved[0]->getField("ConnTime")));
  // The bound leaves one second of slack below the time taken at the start.
  EXPECT_GE(stamped, before - plat::kTicksPerSecond);
  EXPECT_FALSE(kid.closed);
  EXPECT_EQ(mgr->children().size(), 1u);
  EXPECT_EQ(child->record().get(), r.get()) << "the child's own record never changes";

  // A password sent back stays with the record, in its secure buffer.
  const uint8_t pw[8] = {1, 1, 2, 3, 5, 8, 13, 21};
  vwr::ServerRec withPw(*r);
  withPw.setPassword(pw, 8);
  // The password is sent as hexadecimal text like the rest of the record, and must end up in a
  // secure buffer of the same 8 bytes.
  kid.saveText(entVwr::connectToServerText(withPw));
  ASSERT_TRUE(runUntil([&] { return calls.saved.size() == 2; }));
  EXPECT_TRUE(calls.saved[1]->password().secure());
  EXPECT_EQ(calls.saved[1]->password().size(), 8);
}

TEST_F(MgrFixture, ThumbnailsUpToOneMebibyteAreTakenAndLargerOnesRefused) {
  AbChild* first = adopt(record("a.example"));
  AbChild* second = adopt(record("b.example"));
  ScriptedChild& a = *kids[0];
  ScriptedChild& b = *kids[1];
  // Of the messages on this pipe only the first, with 36864 bytes, is kept. The next is one byte
  // over the limit of 1048576.
  a.thumb(36864);
  a.thumb((1 << 20) + 1);
  a.thumb(0);
  a.thumb(16, 1 << 20);  // says more than it holds
  a.thumb(10, 0);        // says nothing: an empty thumbnail changes nothing
  {
    rdr::OutStream& out = a.channel.writeMsg("saveThumb");
    // Written by hand, since thumb() takes a negative length as not given.
    out.writeS32(-5);
    a.channel.endMsg();
  }
  // Exactly the limit, and still taken.
  b.thumb(1 << 20);
  a.empty("reloadPrefs");
  // The marker speaks for the first pipe alone, as there is no order between two pipes; the count
  // of 2 waits for the thumbnail from the other.
  ASSERT_TRUE(
      runUntil([&] { return calls.thumbs.size() == 2 && calls.events.back() == "reloadPrefs"; }));
  EXPECT_EQ(calls.thumbs[0].first, first->uuid());
  EXPECT_EQ(calls.thumbs[0].second, ScriptedChild::thumbBytes(36864));
  EXPECT_EQ(calls.thumbs[1].first, second->uuid());
  EXPECT_EQ(calls.thumbs[1].second.size(), size_t(1 << 20));
  EXPECT_FALSE(a.closed);
  EXPECT_FALSE(b.closed);
}

TEST_F(MgrFixture, MessagesSplitAtEveryByteAllArrive) {
  vwr::ServerRecPtr r = record("split.example");
  // The bytes of a save, a thumbnail and a refresh, as the child frames them.
  int cap[2];
  os::socketPairNoInherit(cap);
  {
    // Blocking: every message is in the socket once written.
    ScriptedChild writer(cap[1], true);
    vwr::ServerRec changed(*r);
    changed.setField("Note", "line\nbreak");
    writer.save(changed);
    // Kept small on purpose: nobody reads until the block ends, so a blocking write that filled
    // the socket's buffer would never return.
    writer.thumb(300);
    writer.empty("refreshUi");
  }
  std::string bytes;
  char buf[4096];
  // Leaving the block closed the writer's end, so read() gives 0 after the last byte and the loop
  // stops.
  for (ssize_t n; (n = ::read(cap[0], buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
  ::close(cap[0]);
  // The thumbnail alone is 300 bytes, so a shorter capture would mean that the test feeds less
  // than the three messages.
  ASSERT_GT(bytes.size(), 300u);

  int fds[2];
  os::socketPairNoInherit(fds);
  mgr->adopt(r, io::IoHandle(new io::FdIo(fds[0], true)));
  for (size_t i = 0; i < bytes.size(); i++) {
    // One byte for each turn of the loop, so the manager meets an incomplete message at each
    // possible point, inside names and lengths as well as contents.
    ASSERT_EQ(::write(fds[1], bytes.data() + i, 1), 1);
    loop.runOnce(0);
  }
  ASSERT_TRUE(
      runUntil([&] { return !calls.events.empty() && calls.events.back() == "refreshUi"; }));
  ASSERT_EQ(calls.saved.size(), 1u);
  EXPECT_STREQ(calls.saved[0]->getField("Note"), "line\nbreak");
  ASSERT_EQ(calls.thumbs.size(), 1u);
  EXPECT_EQ(calls.thumbs[0].second, ScriptedChild::thumbBytes(300));
  ::close(fds[1]);
}

TEST_F(MgrFixture, SharedReadersReachPresentAndLaterChildrenUntilRemoved) {
  struct Shared : io::MsgIpc::Reader {
    std::vector<std::string> got;
    bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
      got.push_back(in.readString8().c_str());
      return true;
    }
  } closeTemp, other;
  auto send = [](ScriptedChild& kid, const char* name, const char* text) {
    rdr::OutStream& out = kid.channel.writeMsg(name);
    out.writeString8(text);
    kid.channel.endMsg();
  };
  adopt(record("a.example"));
  // Registered after the first child and before the second, so the test covers a child already
  // present and one that comes later.
  mgr->addReader("closeTempSession", &other);
  mgr->addReader("closeTempSession", &closeTemp);  // the later reader takes the name
  adopt(record("b.example"));
  send(*kids[0], "closeTempSession", "first");
  send(*kids[1], "closeTempSession", "second");
  ASSERT_TRUE(runUntil([&] { return closeTemp.got.size() == 2; }));
  EXPECT_TRUE(other.got.empty());
  mgr->removeReader(&closeTemp);
  adopt(record("c.example"));
  for (auto& kid : kids) send(*kid, "closeTempSession", "late");
  // Marks the end of the first child's messages only. That the others have no reader left is
  // checked directly on their channels below, which also shows that the replaced reader does not
  // come back.
  kids[0]->empty("refreshUi");
  ASSERT_TRUE(
      runUntil([&] { return !calls.events.empty() && calls.events.back() == "refreshUi"; }));
  EXPECT_EQ(closeTemp.got.size(), 2u);
  for (const auto& c : mgr->children())
    EXPECT_EQ(c->channel().readerFor("closeTempSession"), nullptr);
}

TEST_F(MgrFixture, AChildWhosePipeClosesLeavesAtOnceWithItsReadersAndLog) {
  struct Shared : io::MsgIpc::Reader {
    bool readMsg(const char*, rdr::InStream&, io::MsgIpc*) override { return true; }
  } shared;
  mgr->addReader("closeTempSession", &shared);
  vwr::ServerRecPtr r = record("gone.example");
  AbChild* child = adopt(r);
  adopt(record("stays.example"));
  // Taken while the child exists. After the child has left, the pointer serves only as a key for
  // isAttached and must not be followed.
  io::MsgIpc* channel = &child->channel();
  EXPECT_EQ(channel->readerFor("closeTempSession"), &shared);
  // Both adoptions must be reported before the first child goes, or the order of events checked
  // below would not be certain.
  ASSERT_TRUE(runUntil([&] { return calls.events.size() == 2; }));
  kids[0].reset();  // the process ends
  ASSERT_TRUE(runUntil([&] { return mgr->children().size() == 1; }));
  EXPECT_EQ(calls.events, (std::vector<std::string>{"added", "added", "removed"}));
  EXPECT_FALSE(AbChildMgr::childLog().isAttached(channel));
  EXPECT_EQ(mgr->find(r->uuid), nullptr);
  // The object itself goes on the next turn; the other child is untouched.
  loop.runOnce(0);
  loop.runOnce(0);
  EXPECT_EQ(mgr->children()[0]->channel().readerFor("closeTempSession"), &shared);
  // The reader is local to this test, so it is withdrawn before it goes out of scope.
  mgr->removeReader(&shared);
  // Deleting the manager deletes the rest, telling nobody.
  mgr.reset();
  // Still two "added" and one "removed": the second child's end is not reported when the manager
  // itself goes, but its pipe does close.
  EXPECT_EQ(calls.events.size(), 3u);
  ASSERT_TRUE(runUntil([&] { return kids[1]->closed; }));
}

TEST(AbChildMgr, LogLevelComesFromTheRecordWhenItIsANumber) {
  struct Case {
    const char* prop;
    int32_t level;
  } cases[] = {{nullptr, -1}, {"100", 100}, {"0", 0}, {"-3", -1}, {"loud", -1}, {"30x", -1}};
  // The whole text must be a number of 0 or more: "100" gives 100 and "0" gives 0, while "30x" is
  // not cut down to 30 and "-3" is not passed on. Those, words and a missing property give -1.
  for (const Case& c : cases) {
    vwr::ServerRec r;
    if (c.prop) r.props[plat::String("LogLevel")] = plat::String(c.prop);
    EXPECT_EQ(entVwr::childLogLevel(r), c.level) << (c.prop ? c.prop : "none");
  }
}

}  // namespace
