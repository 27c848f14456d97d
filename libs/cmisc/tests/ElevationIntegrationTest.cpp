#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "LogCapture.h"
#include "ProxyDaemons.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "TestMsgBoxes.h"
#include "cmisc/AuditEvent.h"
#include "cmisc/CReboot.h"
#include "cmisc/Elevation.h"
#include "cmisc/MsgBox.h"
#include "http/HttpConnectConnector.h"
#include "io/Io.h"
#include "io/IpResolver.h"
#include "io/Socks5Connector.h"
#include "io/TcpConnector.h"
#include "plat/Exception.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/SecNegotiation.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using Lines = std::vector<std::string>;

const Lines kAllOffers = {"Elevate", "Elevated", "Reboot"};
constexpr const char* kPassword = "Sesame-9Q";

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

using Boxes = cmisctest::TestMsgBoxes;

// Audit events of one session as "type result local-text".
struct Audits : cmisc::AuditHandler {
  explicit Audits(const void* source) : source(source) {
    cmisc::AuditEvent::setHandler(this, source, true);
  }
  ~Audits() override { cmisc::AuditEvent::setHandler(this, source, false); }
  void handleAuditEvent(const cmisc::AuditEvent& e) override {
    std::string line = e.type();
    if (const char* r = e.field("result")) line += std::string(" ") + r;
    if (*e.localText()) line += std::string(" '") + e.localText() + "'";
    if (!e.isFor("sessionlog")) line += " (not for sessionlog)";
    lines.push_back(line);
  }
  const void* source;
  Lines lines;
};

// An elevation whose prompt is the test.
struct Prompted : cmisc::Elevation {
  using Elevation::Elevation;
  void showPrompt(cmisc::ElevationRequest* r, bool show) override {
    prompts.push_back(std::string(show ? "show" : "withdraw") + (r->forReboot() ? " reboot" : ""));
  }
  void answer(const char* user, const char* password) { sendCredentials(user, password); }
  void decline() { cancel(kCancelled); }
  Lines prompts;
};

struct Done : cmisc::ElevationRequest::Callback {
  void requestDone(const char* failure) override {
    results.push_back(failure ? failure : "elevated");
    request.reset();
  }
  Lines results;
  std::unique_ptr<cmisc::ElevationRequest> request;
};

struct RebootState : cmisc::CReboot::Callback {
  void rebootStateChanged() override { changes++; }
  int changes = 0;
};

// Passes the session's notices on to the objects under test, as their
// modules do.
struct Forward : vwr::CModule {
  Forward(vwr::CSession* s, cmisc::Elevation* e) : CModule(s), elevation(e) {}
  void connectionChanged(vwr::CConn*, bool up) override {
    elevation->connectionChanged(up);
    if (reboot) reboot->connectionChanged(up);
  }
  void sessionStarted() override { elevation->sessionStarted(); }
  cmisc::Elevation* elevation;
  cmisc::CReboot* reboot = nullptr;
};

struct ServerSide {
  Lines offers = kAllOffers;
  // What the server answers an Elevate request with: "ok", "fail", "drop"
  // (the connection ends instead) or "silent".
  std::string reply = "ok";
  // Sent right after ServerInit.
  std::function<void(Peer&)> afterInit;
};

// A session on a 4.1 scripted server offering the extensions, over a
// transport flagged "secureTransport" unless told otherwise, over TCP on
// loopback ("tcp"), or through a proxy on this machine ("socks" for dante,
// "http" for tinyproxy). The server notes each Elevate and Reboot message.
struct ElevationSession {
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server;
  std::unique_ptr<io::test::ProxyDaemon> proxy;
  Boxes boxes;
  Audits audits{&session};
  Prompted elevation{&session};
  RebootState rebootState;
  std::unique_ptr<cmisc::CReboot> reboot;
  Forward forward{&session, &elevation};
  std::mutex mutex;
  Lines seen;  // server thread

  explicit ElevationSession(ServerSide side = {}, bool secure = true, bool withReboot = false,
                            const std::string& via = "")
      : server(via.empty() ? ScriptedRfbServer::Transport::SocketPair
                           : ScriptedRfbServer::Transport::Loopback) {
    rfbtest::useEnglishTexts();
    if (withReboot) {
      reboot = std::make_unique<cmisc::CReboot>(&session, &rebootState);
      forward.reboot = reboot.get();
    }
    if (via.empty()) {
      const int fd = server.takeClientFd();
      module.connector = [fd, secure] {
        std::vector<std::string> flags;
        if (secure) flags.push_back("secureTransport");
        return std::make_unique<vwrtest::FdConnector>(fd, flags);
      };
    } else if (via == "tcp") {
      const int port = server.port();
      module.connector = [port] { return std::make_unique<io::TcpConnector>("127.0.0.1", port); };
    } else {
      const int port = server.port();
      if (via == "socks")
        proxy = std::make_unique<io::test::DanteProxy>(false, io::test::unusedPort());
      else
        proxy = std::make_unique<io::test::TinyProxy>(false, port);
      if (!proxy->ready()) return;
      const std::string endpoint = proxy->endpoint();
      module.connector = [via, port, endpoint]() -> std::unique_ptr<io::IoConnector> {
        if (via == "socks")
          return std::make_unique<io::Socks5Connector>("127.0.0.1", port, endpoint.c_str(), nullptr,
                                                       nullptr);
        return std::make_unique<http::HttpConnectConnector>("127.0.0.1", port, endpoint.c_str(),
                                                            nullptr, nullptr);
      };
    }
    session.registerModule(&module, true);
    session.registerModule(&forward, true);
    session.setAutoReconnectAllowed(false);
    server.run([this, side](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1, nullptr, side.offers);
      if (side.afterInit) side.afterInit(peer);
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          if (r.type != 18) continue;
          if (r.text == "Elevate") {
            rfbtest::ElevateRequest req = rfbtest::parseElevateRequest(r);
            note(req.withCredentials ? "elevate " + req.user + "/" + req.password
                                     : std::string("elevate (remote user asked)"));
            if (side.reply == "ok") peer.elevateResult(true, "");
            if (side.reply == "fail") peer.elevateResult(false, "Bad password");
            if (side.reply == "drop") {
              peer.drop();
              return;
            }
          } else if (r.text == "Reboot") {
            note("reboot");
          }
        }
      } catch (const plat::Exception&) {
        // The client went away.
      }
    });
    session.connect();
    EXPECT_TRUE(vwrtest::runUntil(loop, [this] { return module.started == 1; }));
  }
  // False when the proxy asked for could not run here.
  bool started() const { return !proxy || proxy->ready(); }
  ~ElevationSession() {
    if (!started()) return;
    session.registerModule(&forward, false);
    session.registerModule(&module, false);
    io::IpResolverMgr::resetInstance();
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(line);
  }
  bool waitFor(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  // Closes the session; what the server saw.
  Lines finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
};

// The request flows from the user's answer to the server's: what the
// request ends with, what the server saw, the audit trail and the boxes.
TEST(Elevation, RequestFlows) {
  const std::string failedBox = "16|Elevate session permissions|Elevation failed: ";
  struct Case {
    const char* what;
    ServerSide side;
    bool secure;
    // "accept" with admin and the password, "remote" (empty user), "decline".
    std::string answer;
    std::string result;
    Lines seen, audits, boxes;
  } cases[] = {
      {"accepted",
       {},
       true,
       "accept",
       "elevated",
       {"elevate admin/Sesame-9Q"},
       {"ElevationAttempt", "ElevationResult true 'Technician elevated'"},
       {}},
      {"remote user asked",
       {},
       true,
       "remote",
       "elevated",
       {"elevate (remote user asked)"},
       {"ElevationAttempt", "ElevationResult true 'Technician elevated'"},
       {}},
      {"refused by the server",
       {kAllOffers, "fail", nullptr},
       true,
       "accept",
       "Bad password",
       {"elevate admin/Sesame-9Q"},
       {"ElevationAttempt", "ElevationResult false 'Technician failed to elevate'"},
       {failedBox + "Bad password"}},
      {"cancelled", {}, true, "decline", "Cancelled", {}, {}, {}},
      {"server gone mid-request",
       {kAllOffers, "drop", nullptr},
       true,
       "accept",
       "Not connected",
       {"elevate admin/Sesame-9Q"},
       {"ElevationAttempt", "ElevationResult false 'Technician failed to elevate'"},
       {failedBox + "Not connected"}},
      // Credentials never cross a link that is not encrypted.
      {"unencrypted link",
       {},
       false,
       "accept",
       cmisc::Elevation::kUnencrypted,
       {},
       {"ElevationResult false 'Technician failed to elevate'"},
       {failedBox + cmisc::Elevation::kUnencrypted}},
      {"not offered",
       {{"Reboot"}, "ok", nullptr},
       true,
       "accept",
       "Elevate disabled",
       {},
       {"ElevationResult false 'Technician failed to elevate'"},
       {failedBox + "Elevate disabled"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::test::LogCapture log;
    ElevationSession t(c.side, c.secure);
    Done done;
    done.request = std::make_unique<cmisc::ElevationRequest>(&t.elevation, &done, false);
    EXPECT_EQ(t.elevation.prompts, Lines{"show"});
    if (c.answer == "accept") t.elevation.answer("admin", kPassword);
    if (c.answer == "remote") t.elevation.answer(nullptr, nullptr);
    if (c.answer == "decline") t.elevation.decline();
    ASSERT_TRUE(t.waitFor([&] { return !done.results.empty(); }));
    EXPECT_EQ(done.results, Lines{c.result});
    EXPECT_EQ(done.request, nullptr);
    EXPECT_EQ(t.elevation.pending(), nullptr);
    EXPECT_EQ(t.elevation.isElevated(), c.result == "elevated");
    EXPECT_EQ(t.audits.lines, c.audits);
    EXPECT_EQ(t.boxes.shown, c.boxes);
    // Answering the failure box closes it.
    if (!t.boxes.open.empty()) t.boxes.answer(true);
    EXPECT_TRUE(t.boxes.open.empty());
    EXPECT_EQ(t.finish(), c.seen);
    // The password never reaches the log.
    for (const std::string& line : log.lines())
      EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
}

// Links that look local from here yet may go on across the network: a
// tunnel through a proxy on this machine, and a connection between loopback
// addresses, which a local relay (socat, a container's published port) may
// forward unseen. Credentials never go through either unencrypted. Loopback
// still counts as a secure transport when cipher suites are chosen; the
// tunnel is offered no suite without encryption.
TEST(Elevation, LinksThatMayLeaveTheMachineUnseenCarryNoCredentialsUnencrypted) {
  const struct Case {
    const char* via;
    bool secureTransport;
    qvutil::SecNums offer;
  } cases[] = {
      {"socks", false, {0x0202, 0x0303}},
      {"http", false, {0x0202, 0x0303}},
      {"tcp", true, {0x0202, 0x0303, 0x0101}},
  };
  std::string missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.via);
    ElevationSession t({}, false, false, c.via);
    if (!t.started()) {
      missing += std::string(" ") + c.via;
      continue;
    }
    ASSERT_EQ(t.module.started, 1);
    EXPECT_EQ(t.session.conn()->ioHasProperty(io::Io::kSecureTransport), c.secureTransport);
    EXPECT_EQ(t.session.conn()->ioHasProperty(io::Io::kLoopbackTransport), c.secureTransport);
    rfbtest::NoCipherFactory any;
    rfbsec::CCipherFactoryMgr all;
    for (uint32_t s : {0x0202u, 0x0303u, 0x0101u}) all.registerFactory(s, &any);
    qvutil::SecNums offer;
    bool clientOrder = false;
    vwr::negotiateCipherSuites(all, 0, t.session.conn()->getIoProperties(), offer, clientOrder);
    EXPECT_EQ(offer, c.offer);
    Done done;
    done.request = std::make_unique<cmisc::ElevationRequest>(&t.elevation, &done, false);
    t.elevation.answer("admin", kPassword);
    ASSERT_TRUE(t.waitFor([&] { return !done.results.empty(); }));
    EXPECT_EQ(done.results, Lines{cmisc::Elevation::kUnencrypted});
    if (!t.boxes.open.empty()) t.boxes.answer(true);
    EXPECT_EQ(t.finish(), Lines{}) << "no credentials reached the server";
  }
  if (!missing.empty()) GTEST_SKIP() << "proxy daemon not available:" << missing;
}

// Only the first answer to a request counts: credentials go out once.
TEST(Elevation, CredentialsAreSentOnce) {
  ElevationSession t(ServerSide{kAllOffers, "silent", nullptr});
  Done done;
  done.request = std::make_unique<cmisc::ElevationRequest>(&t.elevation, &done, false);
  t.elevation.answer("admin", kPassword);
  EXPECT_TRUE(t.elevation.awaitingServer());
  t.elevation.answer("admin", "other");
  t.elevation.decline();
  EXPECT_TRUE(done.results.empty());
  EXPECT_EQ(t.finish(), Lines{"elevate admin/Sesame-9Q"});
  // The connection went before the server answered.
  EXPECT_EQ(done.results, Lines{"Not connected"});
}

TEST(Elevation, NewRequestsAbortOlderOnesAndWithdrawingHidesNothingElse) {
  ElevationSession t;
  Done first, second;
  first.request = std::make_unique<cmisc::ElevationRequest>(&t.elevation, &first, false);
  second.request = std::make_unique<cmisc::ElevationRequest>(&t.elevation, &second, true);
  EXPECT_EQ(first.results, Lines{"Aborted"});
  EXPECT_EQ(first.request, nullptr);
  EXPECT_EQ(t.elevation.prompts, (Lines{"show", "show reboot"}));
  EXPECT_EQ(t.elevation.pending(), second.request.get());
  // Withdrawing the pending request withdraws its question.
  second.request.reset();
  EXPECT_EQ(t.elevation.prompts, (Lines{"show", "show reboot", "withdraw reboot"}));
  EXPECT_EQ(t.elevation.pending(), nullptr);
  EXPECT_TRUE(second.results.empty());
  EXPECT_TRUE(t.audits.lines.empty());
  EXPECT_TRUE(t.finish().empty());
}

TEST(Elevation, DestructionAbortsThePendingRequest) {
  vwrtest::Owner owner;
  vwr::CSession session(&owner, record());
  Done done;
  {
    Prompted elevation(&session);
    EXPECT_EQ(cmisc::Elevation::forSession(&session), &elevation);
    done.request = std::make_unique<cmisc::ElevationRequest>(&elevation, &done, false);
  }
  EXPECT_EQ(done.results, Lines{"Aborted"});
  EXPECT_EQ(cmisc::Elevation::forSession(&session), nullptr);
}

// A session the server reports elevated succeeds without asking it again.
TEST(Elevation, AlreadyElevated) {
  ElevationSession t(ServerSide{kAllOffers, "ok", [](Peer& p) { p.elevatedState(true); }});
  ASSERT_TRUE(t.waitFor([&] { return t.elevation.isElevated(); }));
  Done done;
  done.request = std::make_unique<cmisc::ElevationRequest>(&t.elevation, &done, false);
  t.elevation.answer("admin", "pw");
  EXPECT_EQ(done.results, Lines{"elevated"});
  EXPECT_EQ(t.audits.lines, Lines{"ElevationResult true 'Technician elevated'"});
  EXPECT_TRUE(t.finish().empty());
}

TEST(Elevation, AvailabilityIsTheServersOffer) {
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered);
    ElevationSession t(ServerSide{offered ? kAllOffers : Lines{}, "ok", nullptr});
    EXPECT_EQ(t.elevation.isAvailable(), offered);
    t.finish();
  }
}

// Reboot without elevation: the user confirms in a question box.
TEST(Reboot, ConfirmedByTheUser) {
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    ElevationSession t(ServerSide{kAllOffers, "ok", [](Peer& p) { p.rebootNeedsElevation(false); }},
                       true, true);
    ASSERT_TRUE(t.waitFor([&] { return !t.reboot->needsElevation(); }));
    // The server's offer, the elevation's availability and the message.
    EXPECT_EQ(t.rebootState.changes, 3);
    EXPECT_TRUE(t.reboot->isEnabled());
    t.reboot->reboot();
    ASSERT_EQ(t.boxes.shown.size(), 1u);
    EXPECT_EQ(t.boxes.shown[0].substr(0, 29), "292|Reboot remote computer|Ar");
    t.boxes.answer(yes);
    EXPECT_TRUE(t.boxes.open.empty());
    EXPECT_EQ(t.audits.lines,
              yes ? Lines{"RequestReboot 'Technician is rebooting computer'"} : Lines{});
    EXPECT_EQ(t.finish(), yes ? Lines{"reboot"} : Lines{});
  }
}

// Reboot that needs elevation: an elevation request for the reboot first.
TEST(Reboot, ElevatesFirstWhenTheServerAsks) {
  ElevationSession t(ServerSide{kAllOffers, "ok", nullptr}, true, true);
  EXPECT_TRUE(t.reboot->needsElevation());
  EXPECT_TRUE(t.reboot->isEnabled());  // elevation is available
  t.reboot->reboot();
  EXPECT_EQ(t.elevation.prompts, Lines{"show reboot"});
  EXPECT_TRUE(t.boxes.shown.empty());
  t.elevation.answer("admin", kPassword);
  ASSERT_TRUE(t.waitFor([&] { return t.audits.lines.size() == 3; }));
  EXPECT_EQ(t.audits.lines, (Lines{"ElevationAttempt", "ElevationResult true 'Technician elevated'",
                                   "RequestReboot 'Technician is rebooting computer'"}));
  EXPECT_EQ(t.finish(), (Lines{"elevate admin/Sesame-9Q", "reboot"}));
}

TEST(Reboot, NoRebootWhenElevationFailsAndTheServersFailureIsShown) {
  ElevationSession t(ServerSide{kAllOffers, "fail", [](Peer& p) { p.rebootFailed("Busy"); }}, true,
                     true);
  ASSERT_TRUE(t.waitFor([&] { return !t.boxes.shown.empty(); }));
  EXPECT_EQ(t.boxes.shown,
            Lines{"16|Reboot remote computer|Could not reboot the remote computer: Busy"});
  t.boxes.answer(true);
  t.reboot->reboot();
  t.elevation.answer("admin", "bad");
  ASSERT_TRUE(t.waitFor([&] { return t.boxes.shown.size() == 2; }));
  EXPECT_EQ(t.finish(), Lines{"elevate admin/bad"});
}

// Needing elevation where none is offered disables reboot; the state
// follows the server's messages.
TEST(Reboot, EnabledState) {
  struct Case {
    Lines offers;
    int needs;  // -1: the server says nothing
    bool enabled;
  } cases[] = {
      {kAllOffers, -1, true},
      {kAllOffers, 0, true},
      {{"Reboot"}, -1, false},
      {{"Reboot"}, 0, true},
      {{"Elevate", "Elevated"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offers.size() << " offers, needs " << c.needs);
    const int needs = c.needs;
    ElevationSession t(ServerSide{c.offers, "ok",
                                  [needs](Peer& p) {
                                    if (needs >= 0) p.rebootNeedsElevation(needs != 0);
                                    p.bell();
                                  }},
                       true, true);
    ASSERT_TRUE(t.waitFor([&] { return t.session.bells() == 1; }));
    EXPECT_EQ(t.reboot->isEnabled(), c.enabled);
    t.finish();
    EXPECT_FALSE(t.reboot->isEnabled());  // no connection
  }
}

}  // namespace
