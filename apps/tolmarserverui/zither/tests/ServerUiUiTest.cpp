// qtmserverui as the server starts it: the qtmserver double plays the
// server on the launch pipe, and a desktop application played here comes
// and goes on the "ServerUiBridge" pipes; the command lines and modes; the
// command link with and without the test features.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BridgePeer.h"
#include "IoTestLoop.h"
#include "ServerDouble.h"
#include "ServerUiRun.h"
#include "StatusMenuPeer.h"
#include "SuiTestSupport.h"
#include "UiSession.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "score/ServerProgram.h"
#include "zitherSui/ZitherServerBridge.h"

namespace {

using suibridgetest::Peer;
using namespace serveruitest;

TEST(ServerUi, CommandLinesAndModes) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  ServerRun run(x, false);
  const std::string notDirectly = "This program is not intended to be run directly.";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"a mode with nothing after it", {"user"}, 1, notDirectly},
      {"no mode", {"sideways", "3"}, 1, notDirectly},
      {"accept-connection without a pipe", {"-QueryConnectApp", "virtual"}, 1, notDirectly},
      {"accept-connection without a mode",
       {"-QueryConnectApp", "sideways", "-dummy"},
       1,
       notDirectly},
      {"-QueryConnectApp is exact", {"-queryconnectapp", "user", "-dummy"}, 1, notDirectly},
      // Its standard error goes to the pipe's debug log (none here) first.
      {"a launch pipe whose server has gone", {"user", run.runDir() + "/gone.sock"}, 1, ""},
      // Standard input is empty: the made-up request's channel ends at once.
      {"accept-connection on standard input",
       {"-QueryConnectApp", "virtual", "-dummy", "Log=*:file:100"},
       0,
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uitest::progress("case: %s", c.what);
    std::vector<std::string> argv{serverUiProgram()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string out = run.outputPath("direct-" + std::to_string(n++));
    EXPECT_EQ(uitest::runProgram(argv, run.env(), out, 30000), c.status);
    EXPECT_NE(readFile(out).find(c.says), std::string::npos) << readFile(out);
  }
  EXPECT_NE(readFile(run.logs() + "/qtmserverui-user.log").find("Error contacting server: "),
            std::string::npos);
  // The accept-connection process keeps its own log beside the status menu's.
  EXPECT_TRUE(exists(run.logs() + "/qtmserverui-virtual-qc.log"));
  EXPECT_FALSE(exists(run.logs() + "/qtmserverui-virtual.log"));

  // A mode in capitals, started by the server: named qtmserverui-service.
  run.start("SERVICE");
  io::FdSelectManager loop(true);
  waitFor(
      loop, [&] { return run.received("uiStarted") == 1; }, "\"uiStarted\"");
  EXPECT_TRUE(exists(run.runDir() + "/qtmserverui-service.ServerUiBridge"));
  EXPECT_TRUE(exists(run.logs() + "/qtmserverui-service.log"));
  // Without the test features nothing listens for scripts.
  EXPECT_FALSE(exists(run.runDir() + "/qtmserverui-service.MuiComms"));
  // The server's channel closing ends it with status 0.
  ASSERT_TRUE(run.command("drop"));
  waitFor(
      loop, [&] { return run.ended(); }, "the double to end");
  bool exited0 = false;
  for (const Fields& f : run.records()) exited0 |= f.size() == 2 && f[0] == "exit" && f[1] == "0";
  EXPECT_TRUE(exited0) << run.output();

  // The accept-connection process on its launch pipe lives as long as its
  // channel, and ends with 0.
  ServerRun query(x, false);
  query.server().set("server.query", "1");
  query.start("virtual", "Log=*:file:100");
  // The double records its start before its control socket listens: the
  // command goes through once the peer is there.
  ASSERT_TRUE(waitFor(
      loop, [&] { return query.command("drop"); }, "the double's peer to take \"drop\""));
  waitFor(
      loop, [&] { return query.ended(); }, "the double to end");
  exited0 = false;
  for (const Fields& f : query.records()) exited0 |= f.size() == 2 && f[0] == "exit" && f[1] == "0";
  EXPECT_TRUE(exited0) << query.output();
  EXPECT_TRUE(exists(query.logs() + "/qtmserverui-virtual-qc.log"));
}

TEST(ServerUi, BridgesTheServerAndTheApplicationAsItComesAndGoes) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  ServerRun run(x, false);
  io::FdSelectManager loop(true);
  run.server().set("server.send.1", "setServerName\tqtmserver");
  // A large message of a name this process does not know, as the server's
  // answer to the application's request.
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + (i >> 11));
  run.server().set("server.on.requestOptions", "raw\tshowOptions\t" + hex(big));
  run.start("user");
  waitFor(
      loop, [&] { return run.received("uiStarted") == 1; }, "\"uiStarted\" with no application");

  const std::string pipe = run.runDir() + "/qtmserverui-user.ServerUiBridge";
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE(round);
    // The application starts: it connects to the status menu's pipe.
    const int fd = Peer::connectTo(pipe);
    ASSERT_GE(fd, 0);
    Peer app(fd);
    waitFor(
        loop, [&] { return app.count("setServerName") == 1; }, "the server's name");
    EXPECT_EQ(app.got[0].second, std::string("\x09qtmserver"));
    waitFor(
        loop, [&] { return run.received("uiStarted") == 2 * round; },
        "\"uiStarted\" for the application");

    // Down: the server's status passes now.
    ASSERT_TRUE(run.command("updateUi\t0\t1"));
    waitFor(
        loop, [&] { return app.count("updateUi") == 1; }, "the server's status");
    EXPECT_EQ(app.got[1].second, std::string("\x00\x01", 2));

    // Up: the application's messages reach the server unchanged, split or
    // not; its tray status stays here. The server's large answer comes down.
    app.send("updateTrayIcon", std::string("\x02\x00\x01", 3));
    app.send("requestOptions", "section", 3, 2, &loop);
    waitFor(
        loop, [&] { return app.count("showOptions") == 1; }, "the large answer");
    EXPECT_TRUE(app.got[2].second == big) << "the payload changed on its way";
    EXPECT_EQ(run.received("requestOptions"), round);
    EXPECT_EQ(run.received("updateTrayIcon"), 0);
    bool same = false;
    for (const Fields& f : run.records())
      same |= f.size() == 3 && f[1] == "requestOptions" && f[2] == hex("section");
    EXPECT_TRUE(same);
    // The application quits: the status menu rebuilds its status source.
    // (One that comes back before that is seen takes the connection over
    // without a departure: the next one waits for it, as a restart would.)
    app.close();
    waitFor(
        loop, [&] { return run.received("uiStarted") == 2 * round + 1; },
        "\"uiStarted\" once it left");
  }

  // The server's channel closes while an application is connected: the
  // process ends with status 0 all the same.
  Peer app(Peer::connectTo(pipe));
  waitFor(
      loop, [&] { return run.received("uiStarted") == 6; }, "the last application");
  ASSERT_TRUE(run.command("drop"));
  waitFor(
      loop, [&] { return app.closed; }, "the application's connection to end");
  waitFor(
      loop, [&] { return run.ended(); }, "the double to end");
  bool exited0 = false;
  for (const Fields& f : run.records()) exited0 |= f.size() == 2 && f[0] == "exit" && f[1] == "0";
  EXPECT_TRUE(exited0) << run.output();
}

TEST(ServerUi, ReachesAnApplicationThatRunsFirst) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  ServerRun run(x, false);
  io::FdSelectManager loop(true);
  // The application's pipe, as its test builds place it.
  const std::string path = run.runDir() + "/app.ServerUiBridge";
  const int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(lfd, 1), 0);
  // The server names itself after "uiStarted", as it does for a new status source.
  run.server().set("server.on.uiStarted", "setServerName\tqtmserver");
  run.start("user");
  int fd = -1;
  waitFor(
      loop, [&] { return (fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; },
      "the status menu to connect");
  ::close(lfd);
  Peer app(fd);
  waitFor(
      loop, [&] { return run.received("uiStarted") == 1; }, "\"uiStarted\" once bridged");
  waitFor(
      loop, [&] { return app.count("setServerName") == 1; }, "the server's name");
  ASSERT_TRUE(run.command("privacyStatus\t1"));
  waitFor(
      loop, [&] { return app.count("privacyStatus") == 1; }, "the server's status passed on");
  app.close();
  waitFor(
      loop, [&] { return run.received("uiStarted") == 2; }, "\"uiStarted\" once it left");
}

TEST(ServerUi, TheCommandLinkAnswersTestScripts) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  ServerRun run(x, true);
  io::FdSelectManager loop(true);
  run.start("user");
  waitFor(
      loop, [&] { return run.received("uiStarted") == 1; }, "\"uiStarted\"");
  const std::string path = run.runDir() + "/qtmserverui-user.MuiComms";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << run.output();
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  uitest::MuiLink link;
  ASSERT_TRUE(link.open(path));
  EXPECT_EQ(link.command("version"), "2");
  EXPECT_EQ(link.command("dialogs"), "") << "no dialog is open";
  for (const char* line : {"frobnicate", "", "state 7", "click nosuch.button", "menu nosuch x",
                           "menubar listitems", "inspect"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(link.command(line), "0");
  }
  EXPECT_EQ(link.command("menu"), "statusMenu") << "the status menu is the one pop-up menu";
  // A line longer than a command may be ends that connection only.
  link.command(std::string(2000, 'x'), 5000);
  uitest::MuiLink again;
  ASSERT_TRUE(again.open(path));
  EXPECT_EQ(again.command("version"), "2");
  EXPECT_EQ(run.received("uiStarted"), 1) << "the process went on";
}

}  // namespace

// The desktop application's own end of the bridge (zitherSui, in this
// process on headless windows) against qtmserverui and the double.
namespace {

TEST(ServerUi, TheApplicationsOwnBridgeWorksThroughIt) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  suitest::BridgeFixture f;
  uitest::TempDir home;
  std::vector<std::string> env = uitest::appEnvironment(x.display(), home.path(), false);
  // Both ends' pipes in the run's own folder.
  const std::string dir = home.path() + "/run";
  zitherSui::ZitherServerBridge::setPipeDirForTest(dir.c_str());
  suitest::param("_ServerMode")->setParam("user", plat::kPriorityPreference);
  qtmtest::ServerDouble& server = f.server();
  server.set("server.program", serverUiProgram());
  server.set("server.mode", "user");
  server.set("server.args", "Log=*:stderr:100");
  server.set("server.send.1", "info\tDlg\t0");
  server.set("server.send.2", "info\tDlg/Signature\t0\ttext=Amber Falcon Seven");
  server.set("server.on.uiStarted", "setServerName\tqtmserver");
  const std::string output = uitest::testLogDir() + "/own-bridge." + std::to_string(::getpid());
  const pid_t pid = uitest::spawn({server.program(), "-server"}, env, -1, output);
  ASSERT_GT(pid, 0);
  const auto uiStarted = [&] {
    int n = 0;
    for (const Fields& r : server.received("server"))
      n += r.size() >= 2 && r[0] == "recv" && r[1] == "uiStarted";
    return n;
  };
  ASSERT_TRUE(f.waitFor([&] { return uiStarted() == 1; }, "qtmserverui's \"uiStarted\""));

  // The application starts: it reaches the status menu on its pipe, and the
  // server's status, sent again for the new source, reaches its interface.
  f.makeBridge();
  ASSERT_TRUE(f.bridge_->connected()) << readFile(output);
  EXPECT_TRUE(f.waitFor([&] { return uiStarted() == 2; }, "\"uiStarted\" for the application"));
  EXPECT_TRUE(f.waitFor([&] { return f.count("updateSignature") >= 1; }, "the server's signature"));
  EXPECT_TRUE(f.waitFor([&] { return score::serverProgram().get() != nullptr; },
                        "the server's name at the application"));
  // Its own requests reach the server unchanged.
  f.call("initConfig");
  EXPECT_TRUE(f.waitFor(
      [&] {
        int n = 0;
        for (const Fields& r : server.received("server"))
          n += r.size() >= 2 && r[0] == "recv" &&
               (r[1] == "updateStatus" || r[1] == "requestOptions");
        return n == 2;
      },
      "\"updateStatus\" and \"requestOptions\" at the server"));
  // The application quits; the status menu stays for the server.
  f.bridge_.reset();
  EXPECT_TRUE(f.waitFor([&] { return uiStarted() == 3; }, "\"uiStarted\" once it left"));
  uitest::stopProcess(pid);
  zitherSui::ZitherServerBridge::setPipeDirForTest(nullptr);
  score::clearServerProgram();
}

}  // namespace
