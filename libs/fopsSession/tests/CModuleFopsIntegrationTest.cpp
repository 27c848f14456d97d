// A real viewer session over TCP on loopback with file transfer: the
// scripted RFB server offers "SFops" and relays its extension messages to
// the file-operations server double, which serves a folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FopsRelay.h"
#include "FopsTestServer.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "TestLocales.h"
#include "cmisc/AuditEvent.h"
#include "fops/LocalEntry.h"
#include "fopsSession/CModuleFopsBase.h"
#include "io/IpResolver.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using Lines = std::vector<std::string>;

// Until the file manager's feature registers it.
bool registerShareFiles(vwr::CSession& session) {
  // Created with a default of false, so sharing stays off unless a session's constructor turns it
  // on.
  session.config().newBoolParam("ShareFiles", "ftCommon_client_param_sharefiles", false);
  return true;
}

// Gives the command's exit status, or -1 when the shell did not end normally, so comparing with 0
// catches both kinds of failure.
int sh(const std::string& command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The temporary stream is closed at the end of the statement, so the data has been handed over
// before a transfer can open the file.
void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// A file that can't be opened reads as "", the same as an empty one, so compare with contents that
// are not empty.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The module under test, as the interface module derives it.
struct Module : fops::CModuleFopsBase {
  using CModuleFopsBase::CModuleFopsBase;
  // Logs the module's state at each change: "on" with the service available, "mgr" with a manager
  // alone, "off" with neither. An available service implies a manager, so it has to be tested
  // first.
  void stateChanged() override {
    states.push_back(isServiceAvailable() ? "on" : mgr() ? "mgr" : "off");
  }
  // The base class acts first; the count then tells startFops() that the file-operations session
  // is up.
  void serverReady() override {
    CModuleFopsBase::serverReady();
    ready++;
  }
  void sessionClosed(bool failed) override { closed.push_back(failed); }
  plat::String peerLanguage() const override { return plat::String(language.c_str()); }
  Lines states;
  int ready = 0;
  std::vector<bool> closed;
  std::string language;
};

// Collects the audit events raised for one source, here the session. The same source pointer is
// kept for the destructor, which has to undo exactly the registration the constructor made.
struct Audits : cmisc::AuditHandler {
  explicit Audits(const void* source) : source(source) {
    cmisc::AuditEvent::setHandler(this, source, true);
  }
  ~Audits() override { cmisc::AuditEvent::setHandler(this, source, false); }
  void handleAuditEvent(const cmisc::AuditEvent& e) override { events.push_back(e); }
  // "result name fromPath>toPath (from>to)" of the sessionlog events.
  Lines transfers() const {
    Lines out;
    for (const cmisc::AuditEvent& e : events)
      if (e.isFor("sessionlog"))
        out.push_back(std::string(e.field("result")) + " " + e.field("name") + " " +
                      e.field("fromPath") + ">" + e.field("toPath") + " (" + e.field("from") + ">" +
                      e.field("to") + ")");
    return out;
  }
  const void* source;
  std::vector<cmisc::AuditEvent> events;
};

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// One viewer session joined to a scripted server, with a scratch folder for each end: local is the
// viewer's, remote is the root the server serves. A test calls finish() at its end to close the
// session and see that the server ended without an error.
struct FopsSession {
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule connect{&session, "m", &trace};
  // Members are built in the order they are declared, so the parameter exists before module, whose
  // base class holds a pointer to a BoolParameter.
  bool registered = registerShareFiles(session);
  Module module{&session};
  Audits audits{&session};
  plattest::ScratchDir local;
  plattest::ScratchDir remote;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  // Both are atomic because the server's callback uses them while the test's own thread runs the
  // session.
  std::atomic<int> fopsMessages{0};
  std::atomic<bool> dropNow{false};

  explicit FopsSession(bool share, std::vector<std::string> offers = {"SFops"},
                       fopstest::FopsServerKind kind = fopstest::FopsServerKind::Double) {
    rfbtest::useEnglishTexts();
    if (!*os::getAppName(true)) os::setAppName("qtmconnect");
    // Set before the modules are registered and the session connects, so a sharing session has its
    // manager from the start.
    session.config().set("ShareFiles", share ? "1" : "0", 10);
    const int port = server.port();
    connect.connector = [port] { return vwrtest::loopbackConnector(port); };
    session.registerModule(&connect, true);
    session.registerModule(&module, true);
    // A dropped connection has to stay down: one test waits for the manager to vanish, and a new
    // connection could bring it back.
    session.setAutoReconnectAllowed(false);
    std::string root = remote.path();
    // root, offers and kind are copied into the callback because they are the constructor's own
    // variables and the server goes on using them after it returns.
    server.run([this, root, offers, kind](Peer& peer) {
      // Counts each message the viewer sends for file operations, whether or not a drop is wanted.
      // With dropNow set, messages 1 to 6 are answered and the seventh makes the callback return
      // false, which drops the connection.
      fopstest::serveFops(
          peer, root, offers, {},
          [this](fopstest::FopsServerSide&) { return !(++fopsMessages > 6 && dropNow); }, kind);
    });
    session.connect();
    EXPECT_TRUE(vwrtest::runUntil(loop, [this] { return connect.started == 1; }))
        << "waited for the session to start";
  }
  // The session was given plain pointers to the two modules, and they are destroyed before it, so
  // they are unregistered first.
  ~FopsSession() {
    session.registerModule(&module, false);
    session.registerModule(&connect, false);
    io::IpResolverMgr::resetInstance();
  }
  // Opens the file-operations session inside the running RFB session and waits for its ServerInit.
  // Needs a manager, so sharing has to be on, and is meant to be called once per session, since it
  // waits for a count of exactly 1. It returns void because the ASSERT macros require that.
  void startFops() {
    ASSERT_NE(module.mgr(), nullptr);
    module.mgr()->proto().setSession(true);
    ASSERT_TRUE(vwrtest::runUntil(loop, [this] { return module.ready == 1; }))
        << "waited for ServerInit of the file-operations session";
  }
  // Counts only the transfer records, not the chat notices that come with them.
  bool waitForAudits(size_t transfers) {
    return vwrtest::runUntil(loop, [&] { return audits.transfers().size() >= transfers; });
  }
  // The loop has to settle after the close so that the server sees the viewer leave; only then can
  // the wait for it end.
  void finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

TEST(CModuleFops, ShareFilesOffNeverRegistersTheExtension) {
  FopsSession s(false);
  EXPECT_EQ(s.module.mgr(), nullptr);
  EXPECT_EQ(s.session.conn()->findExtension("CFops"), nullptr);
  EXPECT_FALSE(s.module.isServiceAvailable());
  // Turned on while connected: the manager comes at the next settings change.
  s.session.config().set("ShareFiles", "1", 10);
  EXPECT_EQ(s.module.mgr(), nullptr);
  s.session.settingsChanged();
  ASSERT_NE(s.module.mgr(), nullptr);
  EXPECT_NE(s.session.conn()->findExtension("CFops"), nullptr);
  // The server made its offer during the handshake, before the manager existed, so the offer has
  // to be remembered for a manager that comes later.
  EXPECT_TRUE(s.module.isServiceAvailable());
  EXPECT_EQ(s.module.states.back(), "on");
  s.startFops();
  // And off again: the manager goes.
  s.session.config().set("ShareFiles", "0", 10);
  s.session.settingsChanged();
  EXPECT_EQ(s.module.mgr(), nullptr);
  EXPECT_EQ(s.session.conn()->findExtension("CFops"), nullptr);
  EXPECT_EQ(s.module.states.back(), "off");
  s.finish();
}

// An empty list of offers: the manager depends on the parameter and the connection alone, while
// availability also needs the server's offer.
TEST(CModuleFops, ServerWithoutTheServiceLeavesItUnavailable) {
  FopsSession s(true, {});
  ASSERT_NE(s.module.mgr(), nullptr);
  EXPECT_FALSE(s.module.isServiceAvailable());
  s.finish();
}

// The sessions' transfers against the double and against the server's own
// protocol and local file server.
class CModuleFopsServers : public ::testing::TestWithParam<fopstest::FopsServerKind> {};

// The empty prefix keeps the suite's plain name, so the tests end in "/Double" or "/Helper".
INSTANTIATE_TEST_SUITE_P(, CModuleFopsServers,
                         ::testing::Values(fopstest::FopsServerKind::Double,
                                           fopstest::FopsServerKind::Helper),
                         [](const auto& info) {
                           return info.param == fopstest::FopsServerKind::Helper ? "Helper"
                                                                                 : "Double";
                         });

TEST_P(CModuleFopsServers, TransfersFilesAndFoldersBothWaysAndAuditsEach) {
  FopsSession s(true, {"SFops"}, GetParam());
  s.startFops();
  // The "empty" and "none" folders hold no files; the recursive diff below fails if a transfer
  // leaves such folders out.
  ASSERT_EQ(sh("mkdir -p '" + s.remote / "tree/a/b" + "' '" + s.remote / "tree/empty" + "'"), 0);
  ASSERT_EQ(sh("mkdir -p '" + s.local / "up/x/y" + "' '" + s.local / "up/none" + "'"), 0);
  for (int i = 0; i < 5; i++) {
    // Sizes run from 5 bytes for i = 0 to 1,200,033 for i = 4, and each file repeats a letter of
    // its own, so swapped contents show up in the diff.
    std::string data(i * 300007 + 5, static_cast<char>('k' + i));
    writeFile(s.remote / ("tree/a/r" + std::to_string(i)), data);
    writeFile(s.local / ("up/x/l" + std::to_string(i)), data);
  }
  writeFile(s.remote / "tree/a/b/deep", "deep");
  writeFile(s.local / "one.txt", "one file");
  writeFile(s.remote / "two.txt", "another file");
  fops::CFopsMgr& mgr = *s.module.mgr();
  // All four jobs are queued before the loop runs again, so the two directions share one session.
  // An empty remote folder means the server's root.
  mgr.download(s.local.path().c_str(), "tree", true);
  mgr.upload((s.local / "up").c_str(), "");
  mgr.upload((s.local / "one.txt").c_str(), "");
  mgr.download(s.local.path().c_str(), "two.txt", false);
  ASSERT_TRUE(s.waitForAudits(4)) << "waited for four transfers";
  // Any differences go to stderr, where they appear in the test's log.
  EXPECT_EQ(sh("diff -r '" + s.remote / "tree" + "' '" + s.local / "tree" + "' >&2"), 0);
  EXPECT_EQ(sh("diff -r '" + s.local / "up" + "' '" + s.remote / "up" + "' >&2"), 0);
  EXPECT_EQ(readFile(s.remote / "one.txt"), "one file");
  EXPECT_EQ(readFile(s.local / "two.txt"), "another file");
  // Audit records give local paths without the leading slash, so "/tmp/x" is expected as "tmp/x".
  std::string localRel = s.local.path().substr(1);
  std::string app = os::getAppName();
  Lines transfers = s.audits.transfers();
  // The order in which the jobs finish is not part of what is tested.
  std::sort(transfers.begin(), transfers.end());
  EXPECT_EQ(transfers,
            (Lines{"Completed one.txt " + localRel + "/one.txt>one.txt (" + app + ">127.0.0.1)",
                   "Completed tree tree>" + localRel + "/tree (127.0.0.1>" + app + ")",
                   "Completed two.txt two.txt>" + localRel + "/two.txt (127.0.0.1>" + app + ")",
                   "Completed up " + localRel + "/up>up (" + app + ">127.0.0.1)"}));
  // Each transfer also has its notice for the chat.
  int notices = 0;
  for (const cmisc::AuditEvent& e : s.audits.events) {
    if (!e.isFor("chat2")) continue;
    notices++;
    // The notice carries no fields; its content is in the local and peer texts.
    EXPECT_TRUE(e.fields().empty());
    EXPECT_STREQ(e.type(), "FileTransfer");
  }
  EXPECT_EQ(notices, 4);
  s.finish();
}

TEST_P(CModuleFopsServers, NoticesAreInTheLocalAndThePeersLanguage) {
  // Stays in force for both cases below, so the local text is German each time, whatever the
  // peer's language.
  loctest::LocaleParamScope german("de");
  struct Case {
    const char* what;
    bool cancel;
    const char* local;
    const char* peer;
    const char* result;
  } cases[] = {
      {"completed", false, "Vom Techniker hochgeladene Dateien:\nf.txt",
       "Technician uploaded files:\nf.txt", "Completed"},
      {"cancelled", true, "Datei-Upload abgebrochen:\nf.txt", "Annulation du chargement :\nf.txt",
       "TechnicianCancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FopsSession s(true, {"SFops"}, GetParam());
    // An empty language stands for English, so the first case expects an English peer text and the
    // second a French one.
    s.module.language = c.cancel ? "fr" : "";
    s.startFops();
    writeFile(s.local / "f.txt", std::string(1 << 20, 'q'));
    s.module.mgr()->upload((s.local / "f.txt").c_str(), "");
    // Cancelled before the loop runs again, so the server's answers can't have completed the
    // upload first.
    if (c.cancel) s.module.mgr()->cancelAll();
    ASSERT_TRUE(s.waitForAudits(1)) << "waited for the transfer's end";
    // The wait ends at the transfer record, so this also requires the chat notice to be raised in
    // the same turn of the loop, right after it.
    ASSERT_EQ(s.audits.events.size(), 2u);
    EXPECT_STREQ(s.audits.events[0].field("result"), c.result);
    EXPECT_STREQ(s.audits.events[1].localText(), c.local);
    EXPECT_STREQ(s.audits.events[1].peerText(), c.peer);
    s.finish();
  }
}

TEST_P(CModuleFopsServers, DroppedConnectionEndsEveryJobLeavingNoTemporaryFile) {
  FopsSession s(true, {"SFops"}, GetParam());
  // Set before the first message, so the count includes those that open the file-operations
  // session and the drop comes at the seventh.
  s.dropNow = true;
  s.startFops();
  // At 8 MiB each, neither transfer is expected to be complete when the connection drops.
  writeFile(s.remote / "big", std::string(8 << 20, 'b'));
  writeFile(s.local / "up", std::string(8 << 20, 'u'));
  s.module.mgr()->download(s.local.path().c_str(), "big", false);
  s.module.mgr()->upload((s.local / "up").c_str(), "");
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] { return s.module.mgr() == nullptr; }))
      << "waited for the connection to drop";
  // Jobs that end with their manager leave neither a transfer record nor a chat notice.
  EXPECT_TRUE(s.audits.events.empty());
  // Only the uploaded file: no temporary, no partial download.
  std::vector<std::string> names;
  for (const fops::DirEntry& e : fops::listDir(s.local.path().c_str(), true, true))
    names.push_back(e.name.c_str());
  // "up" is the upload's own source, which has to survive; any other name would be a remnant of
  // the download.
  EXPECT_EQ(names, std::vector<std::string>{"up"});
  s.finish();
}

}  // namespace
