/*
 * Tests how features supply modules to a session and how the session then uses them to connect,
 * translate errors, close and hold a password. Recording modules write what they are asked and
 * told into a shared trace, and the tests compare that trace or the session's module list with an
 * exact expected order. Connections are half-closed socket pairs, so an attempt ends without a
 * real server once the event loop runs. Modules registered by hand live on the stack or in a
 * unique_ptr, so they must be unregistered before they are destroyed.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "LogCapture.h"
#include "SessionFixture.h"
#include "io/FdManager.h"
#include "os/Dumpable.h"
#include "plat/Exception.h"
#include "rfb/ConnClose.h"
#include "vwr/CConn.h"
#include "vwr/CFeature.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using vwrtest::RecordingModule;
using vwrtest::Trace;

// A feature whose module for each session records into the trace.
class TracedFeature : public vwr::CFeature {
 public:
  TracedFeature(const char* name, vwr::CFeatureMgr* mgr, Trace* trace)
      : CFeature(name, mgr), trace_(trace) {}

 protected:
  // Passing name() makes trace entries start with the feature's name. The unique_ptr hands the
  // module over, so tests look it up with findModule() and don't delete it.
  void createModule(vwr::CSession* session) override {
    registerModule(std::make_unique<RecordingModule>(session, name(), trace_));
  }

 private:
  // Not owned. The trace belongs to the Fixture, which the tests declare before the manager so
  // that it is destroyed after it.
  Trace* trace_;
};

// Declared first in the tests that use it: locals are destroyed in reverse order, so the loop,
// trace and owner outlive the session and modules that point to them.
struct Fixture {
  io::FdSelectManager loop;
  Trace trace;
  vwrtest::Owner owner;
  // Some tests compare message texts word for word, so the language has to be fixed first.
  Fixture() { rfbtest::useEnglishTexts(); }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done, 5000); }
};

TEST(CFeature, ModulesFollowTheFeatureAndTheSession) {
  Fixture f;
  vwr::CFeatureMgr mgr;
  EXPECT_EQ(vwr::CFeatureMgr::inst(), &mgr);
  // release() leaves the test with a plain pointer for lookups; the test doesn't delete the
  // feature.
  auto* chat = std::make_unique<TracedFeature>("Chat", &mgr, &f.trace).release();
  auto* audio = std::make_unique<TracedFeature>("Audio", &mgr, &f.trace).release();
  audio->setEnabled(true);
  {
    vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
    // A session made while a feature is disabled gets no module from it.
    mgr.registerSession(&session, true);
    EXPECT_EQ(chat->findModule(&session), nullptr);
    ASSERT_NE(audio->findModule(&session), nullptr);
    // Enabling a feature reaches sessions that are already registered, so chat's module appears
    // without another registerSession().
    chat->setEnabled(true);
    ASSERT_NE(chat->findModule(&session), nullptr);
    // Newest first.
    ASSERT_EQ(session.modules().size(), 2u);
    // Audio's module joined at registration and chat's when it was enabled, so chat's is the newer
    // one and sits at index 0.
    EXPECT_EQ(session.modules()[0], chat->findModule(&session));
    audio->setEnabled(false);
    EXPECT_EQ(audio->findModule(&session), nullptr);
    EXPECT_EQ(session.modules().size(), 1u);
    // Chat is still enabled here, so it is the session's leaving alone that takes its module away.
    mgr.registerSession(&session, false);
    EXPECT_TRUE(session.modules().empty());
    EXPECT_EQ(chat->findModule(&session), nullptr);
  }
  EXPECT_TRUE(f.trace.empty());  // no connection ever existed
}

// A module that cannot be made leaves the session without it, and the other
// features still make theirs.
TEST(CFeature, ModuleThatCannotBeMadeIsLeftOut) {
  class Failing : public vwr::CFeature {
   public:
    using CFeature::CFeature;

   protected:
    // Throws before anything is registered, so there is no half-made module to remove.
    void createModule(vwr::CSession*) override { throw plat::Exception("no audio device"); }
  };
  Fixture f;
  vwr::CFeatureMgr mgr;
  std::make_unique<Failing>("Audio", &mgr).release()->setEnabled(true);
  auto* chat = std::make_unique<TracedFeature>("Chat", &mgr, &f.trace).release();
  chat->setEnabled(true);
  vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
  // The module is requested here, not when the feature was enabled, because no session was
  // registered then. The exception must stay inside this call, or chat's module would not be made.
  mgr.registerSession(&session, true);
  ASSERT_EQ(session.modules().size(), 1u);
  EXPECT_EQ(session.modules()[0], chat->findModule(&session));
  mgr.registerSession(&session, false);
}

// A feature that connects first has its module asked before those of
// later features, whatever its own place; the others keep newest first.
TEST(CFeature, AFeatureThatConnectsFirstIsAskedFirst) {
  class First : public TracedFeature {
   public:
    using TracedFeature::TracedFeature;
    bool connectsFirst() const override { return true; }
  };
  Fixture f;
  vwr::CFeatureMgr mgr;
  auto* incoming = std::make_unique<First>("Incoming", &mgr, &f.trace).release();
  auto* tcp = std::make_unique<TracedFeature>("Tcp", &mgr, &f.trace).release();
  auto* udp = std::make_unique<TracedFeature>("Udp", &mgr, &f.trace).release();
  // Enabled in the order they were created. Plain newest first would give Udp, Tcp, Incoming;
  // connectsFirst() moves Incoming to the front and leaves Udp before Tcp.
  for (vwr::CFeature* feature :
       {static_cast<vwr::CFeature*>(incoming), static_cast<vwr::CFeature*>(tcp),
        static_cast<vwr::CFeature*>(udp)})
    feature->setEnabled(true);
  vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
  mgr.registerSession(&session, true);
  ASSERT_EQ(session.modules().size(), 3u);
  EXPECT_EQ(session.modules()[0], incoming->findModule(&session));
  EXPECT_EQ(session.modules()[1], udp->findModule(&session));
  EXPECT_EQ(session.modules()[2], tcp->findModule(&session));
  mgr.registerSession(&session, false);
  EXPECT_TRUE(session.modules().empty());
}

TEST(CSession, ModuleJoiningOrLeavingWhileAConnectionExistsHearsOfIt) {
  Fixture f;
  vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
  RecordingModule early(&session, "early", &f.trace);
  // Offers a connector that never completes: the attempt stays open.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  // Captures fds by reference, so the array has to be alive when connect() asks for the connector.
  early.connector = [&] {
    return std::make_unique<vwrtest::FdConnector>(fds[0], std::vector<std::string>{});
  };
  session.registerModule(&early, true);
  session.connect();
  ASSERT_NE(session.conn(), nullptr);
  EXPECT_EQ(session.currentIo(), nullptr);  // the object comes before its transport
  RecordingModule late(&session, "late", &f.trace);
  // The connection object already exists, so joining reports "late up" at once and leaving reports
  // "late down". The connector was chosen earlier, so late is not asked for one.
  session.registerModule(&late, true);
  session.registerModule(&late, false);
  EXPECT_EQ(f.trace, (Trace{"early up", "early makeConnector", "late up", "late down"}));
  ASSERT_TRUE(f.runUntil([&] { return session.ended(); }));
  // early was declared after session and is destroyed before it, so it has to leave first or the
  // session would keep a dangling pointer.
  session.registerModule(&early, false);
}

// A module whose farewell throws has left all the same: the session must
// not call it again once its owner has deleted it.
TEST(CSession, AModuleWhoseFarewellThrowsHasLeft) {
  Fixture f;
  vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
  RecordingModule early(&session, "early", &f.trace);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  early.connector = [&] {
    return std::make_unique<vwrtest::FdConnector>(fds[0], std::vector<std::string>{});
  };
  session.registerModule(&early, true);
  session.connect();
  ASSERT_NE(session.conn(), nullptr);
  struct Throwing : vwr::CModule {
    using CModule::CModule;
    void connectionChanged(vwr::CConn*, bool up) override {
      // Joining succeeds and just the farewell throws, which puts the failure in the middle of
      // unregistering.
      if (!up) throw plat::Exception("write: Broken pipe (32)");
    }
  };
  // Held by pointer so that it can be deleted while the session is still connected.
  auto leaving = std::make_unique<Throwing>(&session);
  session.registerModule(leaving.get(), true);
  EXPECT_THROW(session.registerModule(leaving.get(), false), plat::Exception);
  // The exception reaches the caller, yet the module must already be off the list.
  EXPECT_EQ(session.modules(), std::vector<vwr::CModule*>{&early});
  // Deleted before the loop runs. The connection's end is still to be announced, and a leftover
  // entry would make the session call a deleted object.
  leaving.reset();
  ASSERT_TRUE(f.runUntil([&] { return session.ended(); })) << "the session never ended";
  session.registerModule(&early, false);
}

TEST(CSession, ConnectorChoiceNewestFirstAndFailures) {
  struct Case {
    const char* name;
    // An offer sets the module's connector. newerThrows is applied last, so it would replace an
    // offer from the newer module.
    bool olderOffers, newerOffers, newerThrows;
    // Just the makeConnector entries, in the order expected.
    Trace asked;
    const char* type;
  };
  const Case cases[] = {
      // The newest module is asked first and its offer wins.
      {"newest wins", true, true, false, {"new makeConnector"}, "EndOfStream"},
      {"older asked next",
       true,
       false,
       false,
       {"new makeConnector", "old makeConnector"},
       "EndOfStream"},
      {"throwing fails the attempt", true, false, true, {"new makeConnector"}, "Refused"},
      {"nobody offers",
       false,
       false,
       false,
       {"new makeConnector", "old makeConnector"},
       "NoConnectionMethod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
    // A further attempt would ask the modules again and add entries that the expected lists don't
    // have.
    session.setAutoReconnectAllowed(false);
    RecordingModule older(&session, "old", &f.trace), newer(&session, "new", &f.trace);
    // A peer that is already gone: the attempt ends at once.
    auto gone = [] {
      int fds[2];
      // EXPECT rather than ASSERT: a failing ASSERT does a bare return, which doesn't compile in a
      // lambda that returns a value.
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      ::close(fds[1]);
      return std::make_unique<vwrtest::FdConnector>(fds[0], std::vector<std::string>{});
    };
    if (c.olderOffers) older.connector = gone;
    if (c.newerOffers) newer.connector = gone;
    // This lambda has no return statement, so its return type must be written out to match what a
    // connector returns.
    if (c.newerThrows)
      newer.connector = []() -> std::unique_ptr<io::IoConnector> {
        rfb::ConnClose refused("no way", "Refused", rfb::ConnClose::kConfig);
        throw refused;
      };
    session.registerModule(&older, true);
    session.registerModule(&newer, true);
    session.connect();
    ASSERT_TRUE(f.runUntil([&] { return session.ended(); }));
    Trace asked;
    // Up and down entries are dropped. For "older asked next" this leaves "new makeConnector",
    // "old makeConnector": the newer module offers nothing, so the question passes on, and the
    // older one's dead peer then gives EndOfStream.
    for (const std::string& e : f.trace)
      if (e.find("makeConnector") != std::string::npos) asked.push_back(e);
    EXPECT_EQ(asked, c.asked);
    EXPECT_STREQ(session.closeReason().type(), c.type);
    if (std::string(c.type) == "NoConnectionMethod") {
      EXPECT_STREQ(session.closeReason().msg(),
                   "No connection method is available for this server.");
      EXPECT_EQ(session.closeReason().reason(), rfb::ConnClose::kConfig);
    }
    // The owner hears of the end exactly once, even when no connector was found.
    EXPECT_EQ(f.owner.ended, 1);
    session.registerModule(&older, false);
    session.registerModule(&newer, false);
  }
}

TEST(CSession, ErrorTranslationAsksNewestFirstUntilOneSettles) {
  Fixture f;
  vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
  RecordingModule a(&session, "a", &f.trace), b(&session, "b", &f.trace),
      c(&session, "c", &f.trace);
  // Settles the matter without changing the reason, unlike b, which replaces it. c has no handler,
  // so it is recorded and the question passes on.
  a.onConnectFailed = [](const plat::Exception&, rfb::ConnClose&) { return true; };
  b.onConnectFailed = [](const plat::Exception&, rfb::ConnClose& r) {
    // Replaces text and type but carries over the reason code, which is why kError is still
    // expected below.
    r = rfb::ConnClose("The server refused the connection", "Refused", r.reason());
    return true;
  };
  session.registerModule(&a, true);
  session.registerModule(&b, true);
  session.registerModule(&c, true);
  {
    plat::test::LogCapture log("CSession");
    rfb::ConnClose r = session.translate(plat::Exception("Connection refused"));
    EXPECT_STREQ(r.msg(), "The server refused the connection");
    EXPECT_STREQ(r.type(), "Refused");
    EXPECT_EQ(r.reason(), rfb::ConnClose::kError);
    // b returned true, so a, the oldest, is not asked. Each entry ends with the type of the reason
    // at that moment, which is empty for a plain exception.
    EXPECT_EQ(f.trace, (Trace{"c connectFailed ", "b connectFailed "}));
    EXPECT_EQ(log.textsFrom("CSession"),
              (std::vector<std::string>{"translated high-level error from: Connection refused"}));
  }
  // Without b the question goes from c on to a, which accepts the reason as it stands.
  session.registerModule(&b, false);
  f.trace.clear();
  {
    // A close reason is kept as it is; nothing changed, nothing logged.
    plat::test::LogCapture log("CSession");
    rfb::ConnClose peer("Bye", "ServerShutdown", rfb::ConnClose::kPeer);
    rfb::ConnClose r = session.translate(peer);
    EXPECT_STREQ(r.msg(), "Bye");
    EXPECT_EQ(r.reason(), rfb::ConnClose::kPeer);
    EXPECT_EQ(f.trace, (Trace{"c connectFailed ServerShutdown", "a connectFailed ServerShutdown"}));
    EXPECT_TRUE(log.textsFrom("CSession").empty());
  }
  session.registerModule(&a, false);
  session.registerModule(&c, false);
}

TEST(CSession, CloseBeforeAnyConnectionEndsOnTheLoop) {
  Fixture f;
  vwr::CSession session(&f.owner, plat::SharedPtr<vwr::ServerRec>());
  RecordingModule holder(&session, "m", &f.trace);
  // The module refuses the close, so the first close() is put off and the owner is told nothing.
  holder.allowClose = false;
  session.registerModule(&holder, true);
  session.close();
  EXPECT_TRUE(session.closeDeferred());
  EXPECT_EQ(f.owner.closing, 0);
  holder.allowClose = true;
  // The test asks again once the module allows it; this call clears the deferral and tells the
  // owner that closing has begun.
  session.close();
  EXPECT_FALSE(session.closeDeferred());
  EXPECT_EQ(f.owner.closing, 1);
  EXPECT_FALSE(session.ended());  // from the loop, never inside close
  ASSERT_TRUE(f.runUntil([&] { return session.ended(); }));
  EXPECT_STREQ(session.closeType(), "ViewerClosed");
  EXPECT_STREQ(session.closeReason().msg(), "Tessaly Rezuroz closed the connection.");
  session.registerModule(&holder, false);
}

TEST(CSession, NoCoreFileCanHoldASessionPassword) {
  // The dumpable flag belongs to the whole process, so the later checks mean something only if it
  // starts out set.
  ASSERT_TRUE(os::processDumpable()) << "the test starts dumpable";
  // Held by pointer so that each session can be destroyed at a chosen moment. No connection is
  // made.
  auto a = std::make_unique<vwr::CSession>(nullptr, plat::SharedPtr<vwr::ServerRec>());
  auto b = std::make_unique<vwr::CSession>(nullptr, plat::SharedPtr<vwr::ServerRec>());
  EXPECT_TRUE(os::processDumpable()) << "no password yet";
  a->setPassword("first");
  EXPECT_FALSE(os::processDumpable());
  // Replacing a password must not count as a second holder. Sessions holding one go 1, 1, 2, then
  // 1 after a.reset() and 0 once b is cleared; counting a twice would leave the process undumpable
  // at that point.
  a->setPassword("replaced");
  b->setPassword("second");
  a.reset();
  EXPECT_FALSE(os::processDumpable()) << "the other session still holds one";
  b->setPassword("");
  EXPECT_TRUE(os::processDumpable()) << "an empty password is none";
  b->setPassword("again");
  EXPECT_FALSE(os::processDumpable());
  // Destroying a session gives up its password just as clearing it does.
  b.reset();
  EXPECT_TRUE(os::processDumpable()) << "the last password is gone";
}

}  // namespace
