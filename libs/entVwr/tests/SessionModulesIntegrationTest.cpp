/*
 * Runs the elevation, reboot and keystroke modules in a connected vwr::CSession and checks both
 * ends: what the interface windows are told, and what a scripted server reads on its own thread.
 * ModuleSession builds everything, connects, and leaves its constructor after waiting for the
 * session to start. A test then plays the interface with call(), reads what the windows received
 * with sent(), and ends with finish(), which closes the session, waits for the server and returns
 * its notes. Those notes are complete only after finish().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "HeadlessWindows.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "cmisc/AuditEvent.h"
#include "cmisc/ElevationZither.h"
#include "entVwr/CModuleZitherElevate.h"
#include "entVwr/CModuleZitherKeystrokes.h"
#include "entVwr/CModuleZitherReboot.h"
#include "entVwr/MsgBoxZither.h"
#include "entVwr/ZitherFeatures.h"
#include "io/IpResolver.h"
#include "plat/Exception.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;
using Lines = std::vector<std::string>;

// kElevate carries the button ("enable" out, "elevate" in); kElevation carries the credentials
// question that follows ("show" out, "elevationResult" in).
constexpr const char* kElevate = entVwr::CModuleZitherElevate::kChannel;
constexpr const char* kElevation = cmisc::ElevationZither::kChannel;
constexpr const char* kReboot = entVwr::CModuleZitherReboot::kChannel;
constexpr const char* kClipboard = entVwr::CModuleZitherClipboardKeystrokes::kChannel;
constexpr const char* kPasswd = entVwr::CModuleZitherPasswdKeystrokes::kChannel;
constexpr const char* kMsgBox = entVwr::MsgBoxZither::kChannel;

const Lines kAllOffers = {"Elevate", "Elevated", "Reboot"};

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  // The session does not dial this address: the connector in ModuleSession hands it one end of a
  // socket pair.
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

struct TextClipboard : vwr::Clipboard {
  std::optional<std::string> text() override { return value; }
  void setText(const std::string& t) override { value = t; }
  std::optional<std::string> value;
};

// Notes the types of the audit events of one source. The handler is registered by address, so the
// destructor has to take it out again with the same source.
struct Audits : cmisc::AuditHandler {
  explicit Audits(const void* s) : source(s) { cmisc::AuditEvent::setHandler(this, s, true); }
  ~Audits() override { cmisc::AuditEvent::setHandler(this, source, false); }
  void handleAuditEvent(const cmisc::AuditEvent& e) override { types.push_back(e.type()); }
  const void* source;
  Lines types;
};

struct Setup {
  Lines offers = kAllOffers;
  // Runs on the server thread, after the handshake and before the server starts reading messages.
  std::function<void(Peer&)> afterInit;
  // Runs on the test's thread before the features are registered with the session, so the modules
  // find the password and settings already in place.
  std::function<void(vwr::CSession&)> beforeConnect;
};

// A session in headless interface windows with the application's elevation,
// keystroke and reboot modules, on a 4.1 scripted server (over a transport
// flagged "secureTransport") that notes keys, Elevate and Reboot messages.
struct ModuleSession {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CFeatureMgr features;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::SocketPair};
  entVwr::MsgBoxZitherFactory boxes;
  TextClipboard clipboard;
  // Declared after session, whose address is the source it listens to, and so destroyed before it.
  Audits audits{&session};
  std::mutex mutex;
  // One line for each message noted, such as "key 0x61 1" for a pressed "a"; guarded by mutex.
  Lines seen;  // server thread

  explicit ModuleSession(Setup setup = {}) {
    rfbtest::useEnglishTexts();
    // Makes the message boxes of the modules appear on kMsgBox, where a test can answer them. The
    // destructor uninstalls the factory before boxes goes.
    cmisc::MsgBoxFactory::install(&boxes);
    entVwr::createZitherSessionFeatures(&features);
    features.setAllEnabled(true);
    // There is one client descriptor, and the connector gives out that same number each time it is
    // called, so the session can connect only once; automatic reconnection is therefore turned off
    // below.
    const int fd = server.takeClientFd();
    module.connector = [fd] {
      return std::make_unique<vwrtest::FdConnector>(fd,
                                                    std::vector<std::string>{"secureTransport"});
    };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
    session.desktop().setClipboard(&clipboard);
    if (setup.beforeConnect) setup.beforeConnect(session);
    features.registerSession(&session, true);
    // setup is captured by value because this runs on the server thread, possibly after the
    // constructor and its parameter are gone.
    server.run([this, setup](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1, nullptr, setup.offers);
      if (setup.afterInit) setup.afterInit(peer);
      try {
        // The loop has no exit of its own: it ends when reading throws because the client closed
        // the connection.
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          char line[64];
          // Type 4 is the RFB key event. Type 18 messages are told apart by the name in r.text,
          // and other messages are read and dropped.
          if (r.type == 4) {
            std::snprintf(line, sizeof line, "key 0x%x %d", r.key, r.down ? 1 : 0);
            note(line);
          } else if (r.type == 18 && r.text == "Elevate") {
            rfbtest::ElevateRequest req = rfbtest::parseElevateRequest(r);
            note("elevate " + req.user + "/" + req.password);
            // Elevation is granted whatever the credentials are; a test of a refusal would need
            // another answer here.
            peer.elevateResult(true, "");
          } else if (r.type == 18 && r.text == "Reboot") {
            note("reboot");
          }
        }
      } catch (const plat::Exception&) {
        // The client went away.
      }
    });
    session.connect();
    // The modules announce their state around the session start, so waiting here lets a test read
    // sent() straight away.
    EXPECT_TRUE(vwrtest::runUntil(loop, [this] { return module.started == 1; }));
  }
  ~ModuleSession() {
    // The features and the module are withdrawn while the session they are registered with still
    // exists; the members are destroyed only after this body.
    features.registerSession(&session, false);
    session.registerModule(&module, false);
    cmisc::MsgBoxFactory::install(nullptr);
    io::IpResolverMgr::resetInstance();
  }
  // Called on the server thread, while the test's thread reads seen in finish(); hence the lock.
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(line);
  }
  // Calls a method as the page in the given window would and decodes the reply; window 0 is the
  // main one.
  DecodedReply call(const char* channel, const char* method, const V& args = V(),
                    int64_t window = 0) {
    return ztw::test::decodeReply(w.engine(window)->call(channel, method, args).reply);
  }
  Lines sent(const char* channel, int64_t window = 0) {
    Lines out;
    // This is the whole history of the channel in that window, not just what is new, so the counts
    // and lists tests compare grow with each announcement.
    for (const auto& [method, arg] : w.received(window, channel)) {
      std::string line = method;
      // Only a boolean argument is written out: "enable" with true becomes "enable true", while a
      // call with any other argument shows its method name alone.
      if (arg.kind() == V::kBool) line += arg.getBool() ? " true" : " false";
      out.push_back(line);
    }
    return out;
  }
  int64_t subWindow() {
    int64_t id =
        w.manager.createWindow(plat::String("connectedViewerSubWindow"), {10, 10}, {1280, 720});
    // By the time this returns, the modules have sent the new window their present state, which
    // tests read with sent(channel, id).
    w.announce(id);
    return id;
  }
  // Returns the first module of the session that is an M, or null. The pointer is borrowed and is
  // no longer good once the features are unregistered from the session.
  template <typename M>
  M* find() {
    for (vwr::CModule* m : session.modules())
      if (auto* found = dynamic_cast<M*>(m)) return found;
    return nullptr;
  }
  Lines finish() {
    // The order matters: closing makes the server's read throw, which ends its loop, and only
    // after wait() is seen sure to hold the last message.
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
};

// The notes the server makes when text is typed: a press and a release for each character, so "a"
// gives "key 0x61 1" and "key 0x61 0". Meant for ASCII, where the key number is the character
// code.
Lines keys(const std::string& text) {
  Lines out;
  for (char c : text) {
    char line[32];
    std::snprintf(line, sizeof line, "key 0x%x 1", static_cast<unsigned>(c));
    out.push_back(line);
    std::snprintf(line, sizeof line, "key 0x%x 0", static_cast<unsigned>(c));
    out.push_back(line);
  }
  return out;
}

TEST(ElevateModule, EnableFollowsTheOfferAndReachesNewWindows) {
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered);
    ModuleSession t({offered ? kAllOffers : Lines{"Reboot"}, nullptr, nullptr});
    // Only a change is announced at session start.
    EXPECT_EQ(t.sent(kElevate), offered ? Lines{"enable true"} : Lines{});
    // A new window is told the state even when it is "enable false", and the main window hears it
    // again, so without the offer its list goes from empty to one entry.
    const int64_t id = t.subWindow();
    const std::string now = offered ? "enable true" : "enable false";
    EXPECT_EQ(t.sent(kElevate, id), Lines{now});
    EXPECT_EQ(t.sent(kElevate).back(), now);
    t.finish();
  }
}

// "elevate" from any window asks through the elevation channel; the answer
// from the interface goes to the server and the request ends.
TEST(ElevateModule, ElevateEndToEnd) {
  ModuleSession t;
  auto* m = t.find<entVwr::CModuleZitherElevate>();
  ASSERT_NE(m, nullptr);
  const int64_t id = t.subWindow();
  DecodedReply reply = t.call(kElevate, "elevate", V(), id);
  EXPECT_EQ(reply.kind, DecodedReply::kSuccess);
  EXPECT_TRUE(reply.result.isNull());
  EXPECT_EQ(t.sent(kElevation), Lines{"show"});
  // The question is shown in both windows, though only the second one asked for it.
  EXPECT_EQ(t.sent(kElevation, id), Lines{"show"});
  EXPECT_TRUE(m->requestPending());
  // Wrong kinds fail the call and change nothing.
  EXPECT_EQ(t.call(kElevation, "elevationResult", V(V::List{V(int32_t(1)), V("a"), V("b")})).kind,
            DecodedReply::kError);
  // The answer is a list of accepted, user and password; one that is too short is refused like one
  // of the wrong kinds.
  EXPECT_EQ(t.call(kElevation, "elevationResult", V(V::List{V(true)})).kind, DecodedReply::kError);
  EXPECT_TRUE(m->requestPending());
  reply = t.call(kElevation, "elevationResult", V(V::List{V(true), V("admin"), V("Sesame-9Q")}));
  EXPECT_EQ(reply.kind, DecodedReply::kSuccess);
  // The answer from the interface only sends the request. It stays pending until the server's
  // result has been read, so the loop has to run.
  ASSERT_TRUE(vwrtest::runUntil(t.loop, [&] { return !m->requestPending(); }));
  EXPECT_TRUE(m->elevation().isElevated());
  EXPECT_EQ(t.audits.types, (Lines{"ElevationAttempt", "ElevationResult"}));
  EXPECT_EQ(t.finish(), Lines{"elevate admin/Sesame-9Q"});
}

TEST(ElevateModule, SecondPressAbortsTheFirstAndCancelEnds) {
  ModuleSession t;
  auto* m = t.find<entVwr::CModuleZitherElevate>();
  ASSERT_NE(m, nullptr);
  t.call(kElevate, "elevate");
  t.call(kElevate, "elevate");
  EXPECT_EQ(t.sent(kElevation), (Lines{"show", "show"}));
  EXPECT_TRUE(m->requestPending());
  // False in the first place cancels. One cancel is enough after two presses, because the second
  // press replaced the first request.
  t.call(kElevation, "elevationResult", V(V::List{V(false), V(""), V("")}));
  EXPECT_FALSE(m->requestPending());
  // Nothing was sent to the server, so no attempt is audited either.
  EXPECT_TRUE(t.audits.types.empty());
  EXPECT_TRUE(t.finish().empty());
}

// The module going while the credentials question is open (the session
// ends) withdraws its request; nothing reaches the server.
TEST(ElevateModule, SessionEndWhileAsking) {
  ModuleSession t;
  t.call(kElevate, "elevate");
  // Unregistering the features removes their modules while the session itself stays open. The
  // destructor of ModuleSession makes this call a second time.
  t.features.registerSession(&t.session, false);
  EXPECT_EQ(t.find<entVwr::CModuleZitherElevate>(), nullptr);
  // The channel has gone with the module.
  EXPECT_EQ(t.call(kElevation, "elevationResult", V(V::List{V(true), V("a"), V("b")})).kind,
            DecodedReply::kNotHandled);
  EXPECT_TRUE(t.finish().empty());
}

TEST(RebootModule, ShowEnabledAndRebootThroughTheMessageBox) {
  // The bell is a marker: messages are handled in the order sent, so once it is counted the
  // session has dealt with rebootNeedsElevation too.
  ModuleSession t({kAllOffers,
                   [](Peer& p) {
                     p.rebootNeedsElevation(false);
                     p.bell();
                   },
                   nullptr});
  ASSERT_TRUE(vwrtest::runUntil(t.loop, [&] { return t.session.bells() == 1; }));
  // Told again at each change: the offer, the session start, elevation
  // becoming available, the server saying none is needed.
  EXPECT_EQ(t.sent(kReboot).back(), "showEnabled true");
  const int64_t id = t.subWindow();
  EXPECT_EQ(t.sent(kReboot, id), Lines{"showEnabled true"});
  // Success here means only that the question was put; the server hears of a reboot after the box
  // is answered with yes.
  EXPECT_EQ(t.call(kReboot, "reboot", V(), id).kind, DecodedReply::kSuccess);
  auto shown = t.w.received(0, kMsgBox);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].second.getMap().at(V("buttons")), V("yesNo"));
  // The box is answered by its id, so the id is taken from what the window was shown.
  const V boxId = shown[0].second.getMap().at(V("id"));
  t.call(kMsgBox, "msgBoxResult", V(V::List{boxId, V(true)}));
  EXPECT_EQ(t.audits.types, Lines{"RequestReboot"});
  EXPECT_EQ(t.finish(), Lines{"reboot"});
}

TEST(RebootModule, NeedingElevationWithoutItDisables) {
  ModuleSession t({{"Reboot"}, nullptr, nullptr});
  const Lines sent = t.sent(kReboot);
  // Without this check the count of zero below would also pass if nothing had been sent at all.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "showEnabled true"), 0);
  t.finish();
}

TEST(ClipboardKeystrokesModule, EnableAndSendWithTheLimit) {
  ModuleSession t({kAllOffers, nullptr,
                   [](vwr::CSession& s) { s.config().set("ClipboardKeystrokesEnable", "1", 30); }});
  EXPECT_EQ(t.sent(kClipboard), Lines{"enable true"});
  t.clipboard.value = "ab";
  DecodedReply reply = t.call(kClipboard, "send");
  EXPECT_EQ(reply.kind, DecodedReply::kSuccess);
  EXPECT_EQ(reply.result, V(true));
  // Over the limit nothing is typed, yet the typer was enabled.
  t.clipboard.value = std::string(129, 'z');
  EXPECT_EQ(t.call(kClipboard, "send").result, V(true));
  // 128 characters is the most that is typed. Both calls return true, so the difference shows only
  // in the server's notes.
  t.clipboard.value = std::string(128, 'y');
  EXPECT_EQ(t.call(kClipboard, "send").result, V(true));
  // The setting is changed during the session, and the next "send" already returns false.
  t.session.config().set("ClipboardKeystrokesEnable", "0", 30);
  t.clipboard.value = "c";
  EXPECT_EQ(t.call(kClipboard, "send").result, V(false));
  // "ab" and the 128 letters "y" make 130 characters and so 260 lines; any "z" or "c" typed would
  // break the comparison.
  Lines want = keys("ab" + std::string(128, 'y'));
  EXPECT_EQ(t.finish(), want);
}

// The default enables typing only on the logon desktop.
TEST(ClipboardKeystrokesModule, FollowsTheLogonDesktop) {
  ModuleSession t({kAllOffers,
                   [](Peer& p) {
                     p.enableExtension("LogonDesktop", true);
                     p.extensionMsg("LogonDesktop", {1});
                   },
                   nullptr});
  ASSERT_TRUE(vwrtest::runUntil(t.loop, [&] { return t.session.inLogonDesktop(); }));
  // The first value is from the session start, before the server's message; the second follows the
  // change to the logon desktop.
  EXPECT_EQ(t.sent(kClipboard), (Lines{"enable false", "enable true"}));
  t.finish();
}

TEST(PasswdKeystrokesModule, TypedWithinItsPeriodOnly) {
  ModuleSession t({kAllOffers, nullptr, [](vwr::CSession& s) {
                     s.setPassword("pw");
                     s.config().set("PasswordKeystrokesEnable", "1", 30);
                     s.config().set("PasswordKeystrokesTime", "1", 30);
                   }});
  EXPECT_EQ(t.sent(kPasswd), Lines{"enable true"});
  // This has to come while the period is still running; the wait below then lasts until the second
  // announcement.
  EXPECT_EQ(t.call(kPasswd, "send").result, V(true));
  // The period ends: "enable" false, and nothing more is typed.
  ASSERT_TRUE(vwrtest::runUntil(
      t.loop, [&] { return t.sent(kPasswd).size() == 2; }, 5000));
  EXPECT_EQ(t.sent(kPasswd).back(), "enable false");
  EXPECT_EQ(t.call(kPasswd, "send").result, V(false));
  // "pw" appears once, from the call made within the period.
  EXPECT_EQ(t.finish(), keys("pw"));
}

TEST(PasswdKeystrokesModule, NothingWithoutAPasswordOrForAnUntypableOne) {
  {
    ModuleSession t;
    // With no password there is no announcement at all, not even "enable false".
    EXPECT_TRUE(t.sent(kPasswd).empty());
    EXPECT_EQ(t.call(kPasswd, "send").result, V(false));
    EXPECT_TRUE(t.finish().empty());
  }
  ModuleSession t({kAllOffers, nullptr, [](vwr::CSession& s) {
                     // The escape ends before "w", which is not a hex digit, so the password is
                     // "p", the control character 1 and "w". One character that cannot be typed
                     // stops the whole password: not even "p" reaches the server.
                     s.setPassword("p\x01w");
                     s.config().set("PasswordKeystrokesEnable", "1", 30);
                     s.config().set("PasswordKeystrokesTime", "0", 30);
                   }});
  EXPECT_EQ(t.sent(kPasswd), Lines{"enable true"});
  // As with clipboard text over the limit, true says that typing was enabled, not that keys were
  // sent.
  EXPECT_EQ(t.call(kPasswd, "send").result, V(true));
  EXPECT_TRUE(t.finish().empty());
}

}  // namespace
