// The server-interface bridge against the qtmserver double's status-menu
// peer, in this process or as a process of its own: connecting and
// accepting, the peer's user checked both ways, starting and stopping the
// server, and the server's status on the interface channels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "OsTestSupport.h"
#include "ScratchDir.h"
#include "SuiTestSupport.h"
#include "io/FdIo.h"
#include "os/AppInfo.h"
#include "os/Elevate.h"
#include "os/LaunchProcess.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "rdr/OutStream.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"
#include "zitherSui/ZitherServerBridgeConnection.h"

namespace {

// The built application, which "start" runs with "startServer".
std::string appProgram() {
  char buf[PATH_MAX];
  const std::string rel = std::string(QTM_APP_DIR) + "/qtmconnect";
  return ::realpath(rel.c_str(), buf) ? std::string(buf) : rel;
}

using suitest::BridgeFixture;
using suitest::param;
using suitest::V;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Fields = std::vector<std::string>;
using Peer = std::unique_ptr<qtmserverdouble::StatusMenuPeer>;

class Bridge : public ::testing::Test, public BridgeFixture {
 protected:
  // A peer that connects to the bridge, and the bridge's "started" for it.
  Peer connectedPeer() {
    const int before = count("started");
    Peer p = peer(false);
    waitFor([&] { return count("started") > before && bridge_->connected(); },
            "the bridge's \"started\" for the peer that connected");
    return p;
  }
  std::string lastTrayIcon() {
    std::string last;
    for (const std::string& m : peerReceived())
      if (m.rfind("updateTrayIcon ", 0) == 0) last = m.substr(15);
    return last;
  }
  int trayIcons() {
    int n = 0;
    for (const std::string& m : peerReceived()) n += m.rfind("updateTrayIcon ", 0) == 0;
    return n;
  }
};

// ---- connecting ----

TEST_F(Bridge, ConnectsAtStartToTheStatusMenuOfTheServerMode) {
  struct Case {
    const char* param;  // null: the default
    const char* mode;
  };
  for (const Case& c : {Case{nullptr, "service"}, Case{"user", "user"}, Case{"virtual", "virtual"},
                        Case{"Virtual", "virtual"}}) {
    SCOPED_TRACE(c.param ? c.param : "default");
    if (c.param) param("_ServerMode")->setParam(c.param, plat::kPriorityPreference);
    // One peer per mode listens; only the right one may be reached.
    Peer right = peer(true, c.mode);
    Peer other = peer(true, std::string(c.mode) == "service" ? "user" : "service");
    makeBridge();
    EXPECT_TRUE(bridge_->connected());
    EXPECT_THAT(names(), ElementsAre("started"));
    waitFor([&] { return right->connected() && score::serverProgram().get(); },
            "the peer's \"setServerName\" to reach the bridge");
    EXPECT_FALSE(other->connected());
    // The double's own "qtmserver", found in the install folder.
    EXPECT_STREQ(score::serverProgram().get(), server().program().c_str());
    bridge_.reset();
    score::clearServerProgram();
    w_.clearSent();
    param("_ServerMode")->unset(plat::kPriorityPreference);
  }
}

TEST_F(Bridge, ANameThatIsNoModeReachesNoPipe) {
  param("_ServerMode")->setParam("../qtmconnect", plat::kPriorityPreference);
  makeBridge();
  EXPECT_FALSE(bridge_->connected());
  EXPECT_TRUE(names().empty());
}

TEST_F(Bridge, ListensInThePrivateFolderAndTakesALaterPeerFromEmptyEachTime) {
  makeBridge();
  EXPECT_FALSE(bridge_->connected());
  EXPECT_TRUE(names().empty()) << "no status-menu process: the interface hears nothing";

  // The socket: the application's "ServerUiBridge" in the user's private
  // folder, readable and writable by the user alone.
  ASSERT_NE(bridge_->listenPath(), nullptr);
  EXPECT_EQ(std::string(bridge_->listenPath()), folder_.folder() + "/qtmconnect.ServerUiBridge");
  struct stat st {};
  ASSERT_EQ(::lstat(bridge_->listenPath(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat(folder_.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Peer p = connectedPeer();
  p->run("event\tdisk\t1\tDisk full\tNo space\tFree some");
  p->run("info\tDlg\t0");
  p->run("info\tDlg/Signature\t0\ttext=sig-1");
  waitFor([&] { return count("updateSignature") == 1; }, "the first signature");
  EXPECT_EQ(bridge_->impl()->events().getEvents().size(), 1u);

  p->drop();
  waitFor([&] { return !bridge_->connected(); }, "the bridge to see the peer go");
  // The server's Impl goes after the failure: no Passjoin code stays shown.
  ASSERT_GE(names().size(), 2u);
  EXPECT_EQ(names()[names().size() - 2], "serverConnectionFailed");
  EXPECT_EQ(names().back(), "turnPassjoinOff");

  // The same status-menu process comes back: a fresh start, with "started".
  w_.clearSent();
  ASSERT_TRUE(p->connectToApp());
  waitFor([&] { return bridge_->connected(); }, "the second connection");
  EXPECT_THAT(names(), ElementsAre("started"));
  EXPECT_TRUE(bridge_->impl()->events().getEvents().empty());
  EXPECT_EQ(bridge_->impl()->info().findEntry("Dlg"), nullptr);
  EXPECT_EQ(bridge_->impl()->statusUpdate().severity(), 0u);

  // Deleting the bridge takes its socket away.
  const std::string path = bridge_->listenPath();
  bridge_.reset();
  EXPECT_FALSE(plat::pathExists(path.c_str()));
}

// A second status-menu process (a second qtmserverui started) takes the
// bridge over: the first loses its connection, the interface starts afresh
// with "started", and what the bridge writes reaches the second alone.
TEST_F(Bridge, ASecondStatusMenuProcessReplacesTheFirst) {
  makeBridge();
  std::vector<std::string> toFirst, toSecond;
  Peer first = connectedPeer();
  first->onMessage([&](const std::string& name, const std::string&) { toFirst.push_back(name); });
  first->run("info\tDlg\t0");
  first->run("info\tDlg/Signature\t0\ttext=sig-1");
  waitFor([&] { return count("updateSignature") == 1; }, "the first peer's signature");

  Peer second = connectedPeer();
  second->onMessage([&](const std::string& name, const std::string&) { toSecond.push_back(name); });
  waitFor([&] { return !first->connected(); }, "the first peer to lose its connection");
  ASSERT_TRUE(bridge_->connected());
  EXPECT_EQ(count("started"), 2);
  // The first's state went with it.
  EXPECT_EQ(bridge_->impl()->info().findEntry("Dlg"), nullptr);
  second->run("info\tDlg\t0");
  second->run("info\tDlg/Signature\t0\ttext=sig-2");
  waitFor([&] { return count("updateSignature") == 2; }, "the second peer's signature");
  toFirst.clear();
  call("initConfig");
  waitFor([&] { return std::count(toSecond.begin(), toSecond.end(), "requestOptions") == 1; },
          "\"requestOptions\" at the second peer");
  EXPECT_TRUE(toFirst.empty());

  // The one that went may come back: it replaces the second in turn.
  ASSERT_TRUE(first->connectToApp());
  waitFor([&] { return !second->connected() && count("started") == 3; },
          "the first peer to take the bridge back");
  EXPECT_TRUE(bridge_->connected());
}

// Run as another user (below): a status-menu peer of that user, listening
// or connecting; the bridge, run as root by the test, must refuse it.
TEST(BridgeAsOtherUser, DISABLED_Peer) {
  ASSERT_NE(geteuid(), 0u) << "meant to run without root";
  os::setAppInfo("qtmserverui", "Tessaly", "tolmar", nullptr, nullptr);
  io::FdSelectManager loop(true);
  qtmserverdouble::Double d(std::getenv("QTM_SUI_DOUBLE"));
  qtmserverdouble::StatusMenuPeer::Options o;
  o.listen = std::string(std::getenv("QTM_SUI_LISTEN")) == "1";
  o.path = std::getenv("QTM_SUI_PATH");
  try {
    qtmserverdouble::StatusMenuPeer peer(d, o);
    // Wait until the bridge has closed what it was given (or time is up).
    bool was = peer.connected();
    for (int i = 0; i < 1000; i++) {
      loop.runOnce(10);
      was = was || peer.connected();
      if (was && !peer.connected()) break;
      if (plat::pathExists((d.dir() + "/other.done").c_str())) break;
    }
  } catch (plat::Exception& e) {
    d.record({"serverUi", "error", e.msg()});
  }
}

TEST_F(Bridge, APeerOfAnotherUserIsRefusedBothWays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  // The other user writes the double's record too.
  plattest::writeFile(server().dir() + "/qtmserver.record", "", 0666);
  ::chmod((server().dir() + "/qtmserver.record").c_str(), 0666);
  auto otherPeer = [&](bool listen, const std::string& path) {
    os::LaunchProcess::Params p =
        ostest::thisProgramAsNobody("BridgeAsOtherUser.DISABLED_Peer",
                                    {"QTM_SUI_PATH=" + path, "QTM_SUI_DOUBLE=" + server().program(),
                                     std::string("QTM_SUI_LISTEN=") + (listen ? "1" : "0")});
    p.dl = 1;
    return std::make_unique<os::LaunchProcess>(p);
  };
  auto connectedTimes = [&] {
    int n = 0;
    for (const auto& r : server().received("serverUi")) n += r[0] == "connected";
    return n;
  };

  // Connecting at start: the other user's status menu listens on the pipe
  // the bridge tries (its folder opened for it, as a planted socket would be).
  const std::string dir = folder_.folder();
  os::socketDir(nullptr);
  ::chmod(folder_.runtimeFolder().c_str(), 0711);
  ::chmod(dir.c_str(), 0777);
  auto listening = otherPeer(true, dir + "/qtmserverui-service.ServerUiBridge");
  ASSERT_TRUE(listening->launch());
  waitFor([&] { return plat::pathExists((dir + "/qtmserverui-service.ServerUiBridge").c_str()); },
          "the other user's peer to listen");
  ::chmod(dir.c_str(), 0700);
  // A runtime folder open to others would not be taken for the sockets.
  ::chmod(folder_.runtimeFolder().c_str(), 0700);
  makeBridge();
  EXPECT_FALSE(bridge_->connected());
  EXPECT_TRUE(names().empty());

  // Accepting: the other user reaches the bridge's socket.
  ::chmod(folder_.runtimeFolder().c_str(), 0711);
  ::chmod(dir.c_str(), 0711);
  ::chmod(bridge_->listenPath(), 0666);
  auto connecting = otherPeer(false, bridge_->listenPath());
  ASSERT_TRUE(connecting->launch());
  waitFor([&] { return connectedTimes() >= 2; }, "the other user's peer to connect");
  idle(300);
  EXPECT_FALSE(bridge_->connected());
  EXPECT_TRUE(names().empty());
  plattest::writeFile(server().dir() + "/other.done", "");
  int status = -1;
  EXPECT_TRUE(connecting->wait(&status, 20000));
  EXPECT_TRUE(listening->wait(&status, 20000));
  ::chmod(dir.c_str(), 0700);
  ::chmod(folder_.runtimeFolder().c_str(), 0700);
}

// ---- starting and stopping ----

class StartStop : public Bridge {
 protected:
  void SetUp() override {
    zitherSui::ZitherServerBridgeConnection::setStartProgram(appProgram().c_str());
    ::setenv("QTM_TEST_START_MARKER_DIR", marker_.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QTM_TEST_START_MARKER_DIR");
    zitherSui::ZitherServerBridgeConnection::setStartProgram(nullptr);
  }
  bool markerThere() { return plat::pathExists((marker_ / "startServer").c_str()); }

  plattest::ScratchDir marker_;
};

TEST_F(StartStop, StartRunsStartServerAndTheStatusMenuThatComesAnswersStarted) {
  if (geteuid() != 0) GTEST_SKIP() << "\"startServer\" needs root (or the elevation prompt)";
  makeBridge();
  call("start");
  EXPECT_TRUE(markerThere()) << "the elevated instance made the start marker";
  EXPECT_TRUE(bridge_->connection().startPending());
  // The server starts its status menu, which connects.
  Peer p = peer(false);
  waitFor([&] { return count("started") == 1; }, "\"started\" as the status menu connects");
  EXPECT_FALSE(bridge_->connection().startPending());
  idle(3 * kSuiTimeoutMs);
  EXPECT_THAT(names(), ElementsAre("started"));
}

TEST_F(StartStop, AStartThatBringsNoStatusMenuFailsAtExpiry) {
  if (geteuid() != 0) GTEST_SKIP() << "\"startServer\" needs root (or the elevation prompt)";
  makeBridge();
  call("start");
  EXPECT_TRUE(markerThere());
  EXPECT_TRUE(names().empty()) << "nothing before the timer";
  waitFor([&] { return count("failedToStart") == 1; }, "\"failedToStart\" at expiry");
}

TEST_F(StartStop, AStartWhileConnectedAnswersStartedAtExpiry) {
  if (geteuid() != 0) GTEST_SKIP() << "\"startServer\" needs root (or the elevation prompt)";
  makeBridge();
  Peer p = connectedPeer();
  w_.clearSent();
  call("start");
  EXPECT_TRUE(names().empty());
  waitFor([&] { return count("started") == 1; }, "\"started\" at expiry");
}

TEST_F(StartStop, AProgramThatCannotRunFailsToStartAtOnce) {
  zitherSui::ZitherServerBridgeConnection::setStartProgram((server().dir() + "/missing").c_str());
  makeBridge();
  call("start");
  EXPECT_THAT(names(), ElementsAre("failedToStart"));
  EXPECT_FALSE(bridge_->connection().startPending());
}

// The text a "failedToStart" map holds under the key; "" for none.
std::string reasonText(const V& why, const char* key) {
  if (why.kind() != V::kMap) return "";
  const auto it = why.getMap().find(V(key));
  return it == why.getMap().end() ? "" : it->second.getString().c_str();
}

TEST_F(StartStop, AStartWithoutTheServerProgramSaysItIsNotInstalledAndAsksForNoRights) {
  plattest::ScratchDir empty;
  score::setServerInstallDir(empty.path().c_str());
  score::clearServerProgram();
  makeBridge();
  call("start");
  EXPECT_THAT(names(), ElementsAre("failedToStart"));
  const V why = last("failedToStart");
  EXPECT_EQ(reasonText(why, "reason"), "notInstalled");
  EXPECT_EQ(reasonText(why, "program"), "qtmserver");
  EXPECT_EQ(reasonText(why, "folder"), empty.path());
  EXPECT_FALSE(bridge_->connection().startPending());
  EXPECT_FALSE(markerThere()) << "nothing was run";
}

TEST_F(StartStop, QuitStopsAUserModeServer) {
  makeBridge();
  Peer p = connectedPeer();
  p->run("updateUi\t0\t0");
  waitFor([&] { return trayIcons() == 1; }, "the first tray icon");
  w_.clearSent();
  call("stop");
  waitFor([&] { return count("stopped") == 1; }, "\"stopped\" at expiry");
  EXPECT_THAT(names(), ElementsAre("serverConnectionFailed", "turnPassjoinOff", "stopped"));
  EXPECT_THAT(peerReceived(), ::testing::Contains("quit "));
}

TEST_F(StartStop, AServerThatStaysAfterQuitFailsToStop) {
  server().set("serverUi.quit", "keep");
  rereadScript();
  makeBridge();
  Peer p = connectedPeer();
  w_.clearSent();
  call("stop");
  waitFor([&] { return count("failedToStop") == 1; }, "\"failedToStop\" at expiry");
  EXPECT_THAT(names(), ElementsAre("failedToStop"));
}

TEST_F(StartStop, StopWithoutAConnectionReportsStopped) {
  makeBridge();
  call("stop");
  waitFor([&] { return count("stopped") == 1; }, "\"stopped\" at expiry");
}

TEST_F(StartStop, TheServiceModeStopRunsTheServerProgramWithStop) {
  for (const char* action : {"drop", "keep"}) {
    SCOPED_TRACE(action);
    server().set("stop.peer", action);
    makeBridge();
    Peer p = connectedPeer();
    p->run("updateUi\t1\t0");
    waitFor([&] { return score::currentMode == score::kModeService; }, "service mode");
    w_.clearSent();
    call("stop");
    const bool drop = std::string(action) == "drop";
    waitFor([&] { return count(drop ? "stopped" : "failedToStop") == 1; }, "the stop's result");
    EXPECT_EQ(count(drop ? "failedToStop" : "stopped"), 0);
    EXPECT_EQ(bridge_->connected(), !drop);
    const auto starts = server().starts();
    ASSERT_FALSE(starts.empty());
    EXPECT_THAT(starts.back().args, ElementsAre(server().program(), "-service", "-stop", "0"));
    bridge_.reset();
    p.reset();
    w_.clearSent();
    score::currentMode = score::kModeUser;
  }
}

TEST_F(StartStop, ResetServicesAsksTheServerToRefreshItsCloudStatus) {
  makeBridge();
  Peer p = connectedPeer();
  call("resetServices");
  waitFor([&] { return !peerReceived().empty() && peerReceived().back() == "refreshCloudStatus "; },
          "\"refreshCloudStatus\" at the peer");
}

// Run as another user (below): the elevation is dismissed for "start" and
// for the settings that "showOptions" opens in service mode.
TEST(StartAsUser, DISABLED_CancelledElevations) {
  ASSERT_NE(geteuid(), 0u) << "meant to run without root";
  suitest::BridgeFixture f(std::getenv("QTM_SUI_DOUBLE"));
  os::elevateCommandParam().setParam(std::getenv("QTM_SUI_ELEVATE"), plat::kPriorityPreference);
  zitherSui::ZitherServerBridgeConnection::setStartProgram(std::getenv("QTM_SUI_APP"));
  f.makeBridge();
  f.call("start");
  EXPECT_THAT(f.names(), ElementsAre("failedToStart")) << "at once, with no timer";
  EXPECT_FALSE(f.bridge_->connection().startPending());

  Peer p = f.peer(false);
  f.waitFor([&] { return f.bridge_->connected(); }, "the peer");
  p->run("updateUi\t1\t0");
  f.waitFor([&] { return score::currentMode == score::kModeService; }, "service mode");
  for (int i = 0; i < 2; i++) {
    f.w_.clearSent();
    p->run("showOptions\t");
    f.waitFor([&] { return f.count("settingsClosed") == 1; }, "\"settingsClosed\"");
    EXPECT_THAT(f.names(), ElementsAre("settingsClosed"));
    EXPECT_FALSE(f.bridge_->impl()->hasConfig());
  }
  os::elevateCommandParam().unset(plat::kPriorityPreference);
}

// Run as another user (below): the system refuses the elevation, and the
// interface hears the elevation command's reason.
TEST(StartAsUser, DISABLED_RefusedElevation) {
  ASSERT_NE(geteuid(), 0u) << "meant to run without root";
  suitest::BridgeFixture f(std::getenv("QTM_SUI_DOUBLE"));
  os::elevateCommandParam().setParam(std::getenv("QTM_SUI_ELEVATE"), plat::kPriorityPreference);
  zitherSui::ZitherServerBridgeConnection::setStartProgram(std::getenv("QTM_SUI_APP"));
  f.makeBridge();
  f.call("start");
  EXPECT_THAT(f.names(), ElementsAre("failedToStart")) << "at once, with no timer";
  const V why = f.last("failedToStart");
  EXPECT_EQ(reasonText(why, "reason"), "elevationRefused");
  EXPECT_EQ(reasonText(why, "detail"),
            "Error executing command as another user: Not authorized This incident has been "
            "reported.");
  os::elevateCommandParam().unset(plat::kPriorityPreference);
}

// Runs the named test of this program as nobody, with a stand-in elevation
// command of the given script.
void runAsNobody(qtmtest::ServerDouble& server, const char* test, const std::string& script) {
  const std::string command = server.dir() + "/pkexec";
  plattest::writeFile(command, script, 0755);
  const os::LaunchProcess::Params p = ostest::thisProgramAsNobody(
      test, {"HOME=/tmp", "QTM_SUI_ELEVATE=" + command, "QTM_SUI_DOUBLE=" + server.program(),
             "QTM_SUI_APP=" + appProgram()});
  os::LaunchProcess child(p);
  int status = -1;
  const plat::String output = child.captureOutput(&status, 120000);
  EXPECT_EQ(status, 0) << output.c_str();
  EXPECT_THAT(output.c_str(), HasSubstr("[  PASSED  ] 1 test"));
}

TEST_F(StartStop, ARefusedElevationFailsAtOnceWithTheCommandsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the test as another user";
  runAsNobody(server(), "StartAsUser.DISABLED_RefusedElevation",
              "#!/bin/sh\nprintf 'Error executing command as another user: Not "
              "authorized\\n\\nThis incident has been reported.\\n' >&2\nexit 127\n");
}

TEST_F(StartStop, ACancelledElevationFailsAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the test as another user";
  runAsNobody(server(), "StartAsUser.DISABLED_CancelledElevations", "#!/bin/sh\nexit 126\n");
}

// ---- status ----

TEST_F(Bridge, UpdateUiAndPrivacyStatusGiveTheTrayIcon) {
  makeBridge();
  Peer p = connectedPeer();
  struct Step {
    const char* command;
    bool writes;        // an "updateTrayIcon" of its own
    const char* state;  // the icon afterwards: severity, status, privacy (hex)
    score::Mode mode;
  };
  const Step steps[] = {
      {"updateUi\t1\t2", true, "000200", score::kModeService},
      {"privacyStatus\t1", true, "000201", score::kModeService},
      {"privacyStatus\t2", true, "000201", score::kModeService},  // any non-zero byte is on
      {"updateUi\t2\t0", true, "000001", score::kModeVirtual},
      {"privacyStatus\t0", true, "000000", score::kModeVirtual},
      {"updateUi\t0\t255", true, "00ff00", score::kModeUser},
      // A mode we do not know is refused whole: nothing stored, nothing written.
      {"updateUi\t3\t1", false, "00ff00", score::kModeUser},
      {"updateUi\t1\t1", true, "000100", score::kModeService},
  };
  int written = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.command);
    p->run(st.command);
    // The same privacy again: its icon shows the bridge has read the step.
    p->run(std::string("privacyStatus\t") + st.state[5]);
    written += st.writes ? 2 : 1;
    waitFor([&] { return trayIcons() == written; }, "the tray icons of the step");
    EXPECT_EQ(lastTrayIcon(), st.state);
    EXPECT_EQ(score::currentMode, st.mode);
  }
}

TEST_F(Bridge, TheWorstEventSeverityReachesTheTrayIconOnlyWhenItChanges) {
  makeBridge();
  Peer p = connectedPeer();
  struct Step {
    const char* command;
    int severity;  // the tray icon's, or -1: no new "updateTrayIcon"
  };
  const Step steps[] = {
      {"info\tDlg\t0", -1},  // no events: severity 0, as it was
      {"info\tDlg/Signature\t0\ttext=s", -1},
      {"event\ta\t1\tA\tda\tsa", 1},
      {"event\tb\t1\tB\tdb\t", -1},
      {"event\tc\t2\tC\tdc\tsc", 2},
      {"remove\tEvent\tc", 1},
      {"remove\tEvent\ta", -1},
      {"remove\tEvent\tb", 0},
  };
  int icons = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.command);
    const int before = count("updateDiagnostics") + count("updateSignature");
    p->run(st.command);
    // Once the signature exists, every change sends it.
    if (st.command != steps[0].command)
      waitFor([&] { return count("updateDiagnostics") + count("updateSignature") > before; },
              "the interface's update");
    if (st.severity >= 0) {
      icons++;
      waitFor([&] { return trayIcons() == icons; }, "the tray icon");
      char want[8];
      std::snprintf(want, sizeof want, "%02x0000", st.severity);
      EXPECT_EQ(lastTrayIcon(), want);
    }
    idle(30);
    EXPECT_EQ(trayIcons(), icons);
  }
}

TEST_F(Bridge, InfoChangesSendTheServersTexts) {
  makeBridge();
  Peer p = connectedPeer();
  p->run("notify\tInfo\t0");
  p->run("info\tDlg\t0");
  p->run("info\tDlg/Signature\t0\ttext=Sig");
  p->run("info\tDlg/Catchphrase\t0\ttext=Catch");
  p->run("info\tDlg/Conn\t0");
  p->run("info\tDlg/ConnOther\t0");
  p->run("info\tDlg/ConnOther/b\t2\ttext=second");
  p->run("info\tDlg/ConnOther/a\t1\ttext=first");
  p->run("info\tDlg/ConnOther/n\t3");
  p->run("info\tDgn\t0");
  p->run("info\tDgn/s1\t1\ttext=Network");
  p->run("info\tDgn/s1/l1\t1\ttext=line one");
  p->run("info\tDgn/s1/l2\t2\ttext=line two\\n");
  p->run("info\tDgn/empty\t2\ttext=No lines");
  p->run("info\tDgn/untitled\t3");
  p->run("info\tDgn/untitled/l\t1\ttext=hidden");
  p->run("event\tdisk\t2\tDisk full\tNo space left\tFree some");
  p->run("event\tnote\t0\tHello\tJust so\t");
  p->run("notify\tInfo\t1");
  waitFor([&] { return count("updateDiagnostics") >= 1 && count("updateSignature") >= 1; },
          "the texts after the batch");
  std::map<std::string, std::string> last;
  for (const auto& c : calls()) last[c.first] = ztw::test::show(c.second);
  EXPECT_EQ(last["updateSignature"], "\"Sig\"");
  EXPECT_EQ(last["updateCatchphrase"], "\"Catch\"");
  EXPECT_EQ(last.count("updateServerDetails"), 0u) << "\"Dlg/Conn\" has no child";
  EXPECT_EQ(last["updateOtherWaysToConnect"], "[\"first\", \"second\"]");
  const std::string rule(47, '-');
  // Events in the database's order: by severity, lowest first.
  const std::string want = "Network\n" + rule + "\nline one\nline two\n\n" + "\nIssues\n" + rule +
                           "\n## Info ##\nHello\n\nJust so\n\n" +
                           "\n## Error ##\nDisk full\n\nNo space left\n\nFree some\n";
  EXPECT_EQ(last["updateDiagnostics"], ztw::test::show(V(want.c_str())));

  w_.clearSent();
  p->run("info\tDlg/Conn/c\t0\ttext=Host\tdetailHtml=<b>x</b>");
  waitFor([&] { return count("updateServerDetails") == 1; }, "the server's details");
  for (const auto& c : calls())
    if (c.first == "updateServerDetails")
      EXPECT_EQ(ztw::test::show(c.second), "[\"Host\", \"<b>x</b>\"]");
  // Every existing entry is sent on each change; absent ones are not.
  EXPECT_EQ(count("updateSignature"), 1);
}

TEST_F(Bridge, ShowOptionsOpensTheSettingsOnceAndInitConfigAsksTheServer) {
  server().set("configHelper.fixture", suitest::serverConfigFixture());
  makeBridge();
  call("initConfig");  // nobody there: nothing
  EXPECT_TRUE(names().empty());
  Peer p = connectedPeer();
  w_.clearSent();
  call("initConfig");
  waitFor([&] { return peerReceived().size() >= 2; }, "the requests at the server");
  EXPECT_THAT(peerReceived(), ElementsAre("updateStatus ", "requestOptions "));

  p->run("showOptions\t");
  waitFor([&] { return count("configReady") == 1; }, "\"configReady\"");
  p->run("showOptions\tsecurity");
  waitFor([&] { return count("configEventResolve") == 1; }, "\"configEventResolve\"");
  for (const auto& c : calls())
    if (c.first == "configEventResolve") EXPECT_EQ(ztw::test::show(c.second), "\"security\"");
  // One settings object, one configuration helper.
  EXPECT_EQ(server().received("configHelper").size(), 1u);
  call("initConfig");
  EXPECT_EQ(count("configReady"), 2) << "the settings are there already";

  call("resetSettings");
  EXPECT_EQ(count("settingsClosed"), 1);
  call("initConfig");
  waitFor([&] { return peerReceived().size() >= 4; }, "the requests again");
  EXPECT_EQ(peerReceived()[2], "updateStatus ");
  EXPECT_EQ(peerReceived()[3], "requestOptions ");
}

TEST_F(Bridge, ABadServerNameIsRefused) {
  makeBridge();
  Peer p = connectedPeer();
  waitFor([&] { return score::serverProgram().get() != nullptr; }, "the first server name");
  for (const char* bad : {"../qtmserver", "/bin/sh", ".."}) {
    p->run(std::string("setServerName\t") + bad);
    p->run("privacyStatus\t0");
  }
  const int before = trayIcons();
  waitFor([&] { return trayIcons() >= 3 && trayIcons() >= before; }, "the bridge to read on");
  EXPECT_STREQ(score::serverProgram().get(), server().program().c_str());
  EXPECT_TRUE(bridge_->connected());
}

// The whole exchange, with the peer a process of its own.
TEST_F(Bridge, AStatusMenuProcessStatusReachesTheInterface) {
  server().set("serverUi.pathComp", folder_.pathComp());
  server().set("serverUi.listen", "0");
  server().set("serverUi.send.1", "updateUi\t1\t0");
  server().set("serverUi.send.2", "info\tDlg\t0");
  server().set("serverUi.send.3", "info\tDlg/Signature\t0\ttext=from the process");
  server().set("serverUi.send.4", "event\tfw\t1\tFirewall\tBlocked\t");
  server().set("serverUi.on.requestOptions", "showOptions\tpermissions");
  server().set("configHelper.fixture", suitest::serverConfigFixture());
  makeBridge();
  os::LaunchProcess::Params lp;
  lp.addArg(server().program().c_str());
  lp.addArg("-serverUi");
  lp.dl = 1;
  os::LaunchProcess peerProcess(lp);
  ASSERT_TRUE(peerProcess.launch());
  waitFor([&] { return count("updateSignature") >= 1 && lastTrayIcon() == "010000"; },
          "the process's status, and the tray icon with its warning");
  EXPECT_EQ(score::currentMode, score::kModeService);
  EXPECT_EQ(count("started"), 1);
  call("initConfig");
  waitFor([&] { return count("configEventResolve") == 1; }, "the settings the server opened");
  // A service-mode stop reaches the process, which goes.
  call("stop");
  waitFor([&] { return count("stopped") == 1; }, "\"stopped\"");
  int status = -1;
  EXPECT_TRUE(peerProcess.wait(&status, 20000));
  EXPECT_EQ(status, 0);
}

// ---- pipe input in pieces ----

TEST_F(Bridge, PeerMessagesSplitAtEveryByteAreReadTheSame) {
  // The wire of a status-menu process's first words, made by the peer's
  // own channel on a socket pair.
  std::string wire;
  {
    io::test::SocketPair pair;
    io::test::RecordingCallback cb;
    io::MsgIpc out(&cb, "wire", false);
    out.ioAccept(new io::FdIo(pair.take(0), true));
    score::StatusEventDb events(&out);
    score::StatusDb info("Info", &out);
    score::StatusDb::Owner infoOwner(&info, true), eventOwner(&events, true);
    auto msg = [&](const char* name, const std::string& payload) {
      out.writeMsg(name).writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
      out.endMsg(true);
    };
    msg("setServerName", std::string("\x09qtmserver", 10));
    msg("updateUi", std::string("\x01\x03", 2));
    msg("privacyStatus", std::string("\x01", 1));
    infoOwner.addEntry("Dlg", 0, true).release();
    {
      auto ref = infoOwner.addEntry("Dlg/Signature", 0, true);
      ref->setAttr("text", "signed");
    }
    score::StatusEvent ev;
    ev.id = "e";
    ev.severity = 2;
    ev.title = "T";
    events.publishEvent(&eventOwner, ev);
    char buf[65536];
    for (ssize_t n; (n = ::recv(pair.fd[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
      wire.append(buf, static_cast<size_t>(n));
  }
  ASSERT_GT(wire.size(), 40u);
  makeBridge();
  const std::string expectedIcons =
      "updateTrayIcon 000300|updateTrayIcon 000301|updateTrayIcon 020301|";
  for (size_t at = 1; at < wire.size(); at++) {
    SCOPED_TRACE("split at " + std::to_string(at));
    score::clearServerProgram();
    score::currentMode = score::kModeUser;
    w_.clearSent();
    const int raw = os::UnixIo::connectUnix(bridge_->listenPath(), false, false);
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(waitFor([&] { return count("started") == 1; }, "the raw connection"));
    ASSERT_EQ(::send(raw, wire.data(), at, 0), static_cast<ssize_t>(at));
    idle(0);
    ASSERT_EQ(::send(raw, wire.data() + at, wire.size() - at, 0),
              static_cast<ssize_t>(wire.size() - at));
    ASSERT_TRUE(waitFor([&] { return count("updateSignature") == 2; }, "the event's update"));
    EXPECT_EQ(score::currentMode, score::kModeService);
    EXPECT_STREQ(score::serverProgram().get(), server().program().c_str());
    EXPECT_EQ(count("updateSignature"), 2) << "on the signature and on the event";
    // What the bridge wrote back: the icon after each of the three changes.
    std::string back;
    // Each is a 2-byte frame header, the name with its length byte and 3 bytes.
    const std::string all = io::test::readFd(raw, 3 * 20);
    for (size_t i = 0; i + 20 <= all.size(); i += 20)
      back += "updateTrayIcon " + qtmserverdouble::toHex(all.substr(i + 17, 3)) + "|";
    EXPECT_EQ(back, expectedIcons);
    ::close(raw);
    ASSERT_TRUE(waitFor([&] { return !bridge_->connected(); }, "the end of the raw connection"));
  }
}

}  // namespace
