// qtmagent end to end: the server double reaches it in user mode (over a
// launch pipe) or in service mode (on the user's pipe), under an Xvfb of the
// test's own, with logind played by dbusmock on a private system bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AgentFixture.h"
#include "AgentRig.h"
#include "ScratchDir.h"
#include "ServerDouble.h"
#include "TestDaemon.h"
#include "XServer.h"
#include "os/AppInfo.h"
#include "os/LoginSession.h"
#include "os/SocketUtil.h"
#include "plat/File.h"
#include "svr/agent/AgentApp.h"

namespace {

using agenttest::sh;
using agenttest::shOutput;
using agenttest::waitFor;

using agenttest::AgentFixture;
using agenttest::count;
using agenttest::dump;
using agenttest::has;
using agenttest::Line;
using agenttest::Lines;

using agenttest::realPath;

// The user's service pipe, as the agent names it.
std::string servicePath(bool preLogin) {
  return svr::AgentAppService::pipePath(realPath(agenttest::agentProgram()).c_str(), preLogin,
                                        ::getuid());
}

// The stand-in for an interface program: it writes a line on the descriptor
// named after its first argument, answers "ping" with "pong" and ends.
constexpr const char* kStandIn =
    "import os, sys\n"
    "fd = int(sys.argv[1])\n"
    "os.write(fd, ('stand-in ' + ' '.join(sys.argv[2:]) + '\\n').encode())\n"
    "line = b''\n"
    "while not line.endswith(b'\\n'):\n"
    "    c = os.read(fd, 1)\n"
    "    if not c: break\n"
    "    line += c\n"
    "os.write(fd, b'pong\\n' if line == b'ping\\n' else b'what\\n')\n";

class AgentProgram : public AgentFixture {
 protected:
  std::string xclipOut() {
    return shOutput("DISPLAY=" + x_.display() + " xclip -selection clipboard -o 2>/dev/null");
  }
  bool xclipIn(const std::string& text) {
    return sh("printf %s '" + text + "' | DISPLAY=" + x_.display() +
              " xclip -selection clipboard -i >/dev/null 2>&1") == 0;
  }

  // A user-mode session over the steps: "local text" is copied here when
  // the double waits for "copied"; the viewer's text must be on the
  // clipboard when it waits for "pasted".
  void copyThenPaste(const std::vector<std::string>& list) {
    steps(list);
    startDouble("user");
    ASSERT_TRUE(waitRecord({"step", "waitFile copied"})) << dump(records());
    ASSERT_TRUE(xclipIn("local text"));
    touch("copied");
    ASSERT_TRUE(waitRecord({"step", "waitFile pasted"})) << dump(records());
    EXPECT_TRUE(waitFor([&] { return xclipOut() == "from the viewer"; }))
        << "the viewer's text reached the clipboard; it holds '" << xclipOut() << "'";
    touch("pasted");
    ASSERT_EQ(waitDouble(), 0) << dump(records());
  }
};

TEST_F(AgentProgram, UserModeShowsTheScreenTakesThePointerAndEndsWithTheLink) {
  steps({"pointer 100 50 0", "update"});
  startDouble("user");
  ASSERT_EQ(waitDouble(), 0) << dump(records());
  Lines got = records();
  EXPECT_TRUE(has(got, {"init", "ok"})) << dump(got);
  EXPECT_TRUE(has(got, {"rect", "640x480"})) << dump(got);
  EXPECT_TRUE(has(got, {"setPixelBuffer", "640x480", "640", "new"})) << dump(got);
  EXPECT_EQ(count(got, "mapped"), 1) << dump(got);
  EXPECT_EQ(count(got, "fbUpdate"), 1) << dump(got);
  EXPECT_TRUE(has(got, {"agentExit", "0"})) << "the link's end ends user mode\n" << dump(got);
  EXPECT_NE(shOutput("DISPLAY=" + x_.display() + " xdotool getmouselocation").find("x:100 y:50"),
            std::string::npos)
      << "the viewer's pointer reached the X screen";
}

TEST_F(AgentProgram, ServiceModeSaysOnConsoleAndWaitsForTheNextActivate) {
  const std::string path = servicePath(false);
  agenttest::AgentProcess agent({"service"});
  ASSERT_TRUE(waitFor([&] { return os::isSocketNameBound(path.c_str()); }))
      << "the agent never listened on " << path << "\n"
      << agent.errors();
  {
    agenttest::AgentProcess second({"service"});
    EXPECT_EQ(second.waitExit(30000), 1) << "a second agent of the same user and state";
    EXPECT_NE(second.errors().find("name already bound"), std::string::npos) << second.errors();
  }
  steps({"update"});
  sd_.set("agentLink.pipe", path);
  sd_.set("agentLink.sessions", "2");
  startDouble("service");
  ASSERT_EQ(waitDouble(), 0) << dump(records());
  Lines got = records();
  EXPECT_EQ(count(got, "onConsole"), 2) << dump(got);
  EXPECT_TRUE(has(got, {"onConsole", "1"})) << dump(got);
  EXPECT_EQ(count(got, "init"), 2) << "activated again after the first link ended\n" << dump(got);
  EXPECT_TRUE(agent.running()) << "service mode outlives its links\n" << agent.errors();
  ::kill(agent.pid(), SIGTERM);
  EXPECT_EQ(agent.waitExit(30000), 0) << "SIGTERM ends the agent with status 0\n" << agent.errors();
}

// Service mode needs the session from logind: without it the agent ends
// and says what it could not reach.
TEST_F(AgentProgram, ServiceModeWithoutItsSessionSaysWhatIsMissing) {
  struct Case {
    std::vector<std::string> env;
    const char* says;
  };
  const Case cases[] = {
      {{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus"}, "the system bus cannot be reached"},
      {{"XDG_SESSION_ID=nosuch"}, "logind (org.freedesktop.login1) gave no session nosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    agenttest::AgentProcess agent({"service"}, c.env);
    EXPECT_EQ(agent.waitExit(30000), 1) << agent.errors();
    EXPECT_NE(agent.errors().find(std::string("Unable to get GUI session info: ") + c.says),
              std::string::npos)
        << agent.errors();
  }
}

// Another local user sees the agent's process id and may create names in
// /dev/shm before the server starts the desktop.
TEST_F(AgentProgram, ServiceStartsItsDesktopWhateverNamesAnotherUserTookInSharedMemory) {
  const std::string path = servicePath(false);
  agenttest::AgentProcess agent({"service"});
  ASSERT_TRUE(waitFor([&] { return os::isSocketNameBound(path.c_str()); }))
      << "the agent never listened on " << path << "\n"
      << agent.errors();
  const std::string stem =
      "/dev/shm/" + std::string(os::getAppPathComp()) + "-" + std::to_string(agent.pid()) + "-";
  struct Remove {
    std::string stem;
    ~Remove() { sh("rm -f '" + stem + "'*"); }
  } remove{stem};
  std::string takeNames =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups touch" : "touch";
  for (int serial = 1; serial <= 300; serial++)
    takeNames += " '" + stem + std::to_string(serial) + "'";
  ASSERT_EQ(sh(takeNames), 0);
  steps({"update"});
  sd_.set("agentLink.pipe", path);
  startDouble("service");
  EXPECT_EQ(waitDouble(), 0) << dump(records());
  EXPECT_TRUE(has(records(), {"init", "ok"})) << dump(records());
  EXPECT_EQ(count(records(), "setPixelBuffer"), 1) << dump(records());
  EXPECT_EQ(count(records(), "fbUpdate"), 1) << dump(records());
  EXPECT_TRUE(agent.running()) << agent.errors();
}

TEST_F(AgentProgram, SessionEventsReachTheServer) {
  struct Row {
    const char* what;
    std::function<bool()> act;
    const char* message;
    Line record;
  };
  const std::vector<Row> rows = {
      {"session made inactive",
       [&] { return logind_.setSessionProperty("c1", "Active", "<false>"); },
       "userSwitch",
       {"userSwitch", "0"}},
      {"session active again",
       [&] { return logind_.setSessionProperty("c1", "Active", "<true>"); },
       "userSwitch",
       {"userSwitch", "1"}},
      {"PrepareForSleep",
       [&] { return logind_.managerSignal("PrepareForSleep", "b", "[<true>]"); },
       "sleep",
       {"sleep"}},
      {"PrepareForShutdown",
       [&] { return logind_.managerSignal("PrepareForShutdown", "b", "[<true>]"); },
       "logout",
       {"logout"}},
      {"the session removed",
       [&] {
         return logind_.managerSignal(
             "SessionRemoved", "so", "[<'c1'>, <objectpath '/org/freedesktop/login1/session/c1'>]");
       },
       "logout",
       {"logout"}},
  };
  std::vector<std::string> list;
  for (size_t i = 0; i < rows.size(); i++) {
    list.push_back("waitFile e" + std::to_string(i));
    list.push_back(std::string("wait ") + rows[i].message);
  }
  steps(list);
  startDouble("user");
  for (size_t i = 0; i < rows.size(); i++) {
    const std::string file = "e" + std::to_string(i);
    ASSERT_TRUE(waitRecord({"step", "waitFile " + file})) << rows[i].what << "\n"
                                                          << dump(records());
    ASSERT_TRUE(rows[i].act()) << rows[i].what;
    touch(file);
  }
  ASSERT_EQ(waitDouble(), 0) << dump(records());
  Lines got = records();
  for (const Row& r : rows) EXPECT_TRUE(has(got, r.record)) << r.what << "\n" << dump(got);
  EXPECT_EQ(count(got, "logout"), 2) << dump(got);
}

TEST_F(AgentProgram, PreLoginAgentServesTheLoginScreenUntilSomeoneLogsIn) {
  ASSERT_TRUE(logind_.addSession("g1", ::getuid(), "greeter"));
  ASSERT_TRUE(logind_.setSessionProperty("g1", "Class", "<'greeter'>"));
  const std::string path = servicePath(true);
  agenttest::AgentProcess agent({"service"}, {"XDG_SESSION_ID=g1"});
  ASSERT_TRUE(waitFor([&] { return os::isSocketNameBound(path.c_str()); }))
      << "a pre-login agent listens on the path ending .1\n"
      << agent.errors();
  steps({"update"});
  sd_.set("agentLink.pipe", path);
  startDouble("service");
  ASSERT_EQ(waitDouble(), 0) << dump(records());
  EXPECT_TRUE(has(records(), {"onConsole", "1"})) << dump(records());
  EXPECT_TRUE(agent.running()) << agent.errors();
  // Someone logs in: their session takes the console.
  ASSERT_TRUE(logind_.addSession("c2", ::getuid() + 1000, "alice"));
  EXPECT_EQ(agent.waitExit(30000), 0) << "the login was noticed\n" << agent.errors();
}

TEST_F(AgentProgram, ClipboardGoesBothWaysWhenEnabled) {
  sd_.set("agentLink.agentArgs", "EnableClipboard=1");
  copyThenPaste({"waitFile copied", "wait serverCutText", "cutText from the viewer",
                 "waitFile pasted", "update"});
  Lines got = records();
  EXPECT_TRUE(has(got, {"serverCutText", "local text"})) << dump(got);
  EXPECT_EQ(count(got, "serverCutText"), 1) << "the server's own text does not come back\n"
                                            << dump(got);
}

TEST_F(AgentProgram, ClipboardOffSendsNoLocalCopyButTakesTheServersText) {
  copyThenPaste({"waitFile copied", "cutText from the viewer", "waitFile pasted", "update"});
  EXPECT_EQ(count(records(), "serverCutText"), 0) << dump(records());
}

TEST_F(AgentProgram, LaunchUiStartsTheProgramWithTheServersDescriptor) {
  const std::string standIn = sd_.dir() + "/stand-in.py";
  {
    FILE* f = std::fopen(standIn.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(kStandIn, f);
    std::fclose(f);
  }
  sd_.set("agentLink.ui.ok.1", "/usr/bin/python3\t" + standIn);
  sd_.set("agentLink.ui.ok.2", "one\ttwo");
  sd_.set("agentLink.ui.missing.1", "/nonexistent/qtm-stand-in");
  sd_.set("agentLink.ui.missing.talk", "0");
  sd_.set("agentLink.ui.none.talk", "0");
  steps({"launchUi ok", "launchUi missing", "launchUi none", "update"});
  startDouble("user");
  ASSERT_EQ(waitDouble(), 0) << dump(records());
  Lines got = records();
  Lines launches;
  for (const Line& l : got)
    if (!l.empty() && (l[0] == "launchUiReply" || l[0] == "launchUi")) launches.push_back(l);
  ASSERT_EQ(launches.size(), 6u) << dump(got);
  EXPECT_EQ(launches[0], (Line{"launchUiReply", "1"}));
  EXPECT_EQ(launches[1], (Line{"launchUi", "heard", "stand-in one two"}))
      << "the program found its descriptor under the number it was given";
  EXPECT_EQ(launches[2], (Line{"launchUi", "heard", "pong"}));
  EXPECT_EQ(launches[3], (Line{"launchUi", "eof"})) << "the agent closed its copy";
  ASSERT_EQ(launches[4].size(), 4u) << dump(got);
  EXPECT_EQ(launches[4][1], "0");
  EXPECT_NE(launches[4][2].find("does not exist or is not executable"), std::string::npos)
      << launches[4][2];
  ASSERT_GE(launches[5].size(), 2u);
  EXPECT_EQ(launches[5][1], "0") << "only the descriptor's number: not a program";
}

class Changes : public os::ConsoleUserMonitor::Callback {
 public:
  void consoleUserChanged(os::ConsoleUserMonitor*) override { count++; }
  int count = 0;
};

TEST(ConsoleUser, NoneThenTheLoginScreenThenSomeone) {
  agenttest::Logind logind;
  ASSERT_TRUE(logind.ok());
  Changes changes;
  os::ConsoleUserMonitor monitor(&changes);
  bool loginWindow = true;
  EXPECT_EQ(monitor.consoleUser(loginWindow), 0u);
  EXPECT_FALSE(loginWindow) << "no session in front";

  ASSERT_TRUE(logind.addSession("g1", 0, "greeter"));
  ASSERT_TRUE(logind.setSessionProperty("g1", "Class", "<'greeter'>"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return changes.count >= 1; }, 20000))
      << "waited for seat0's active session to change";
  EXPECT_EQ(monitor.consoleUser(loginWindow), 0u);
  EXPECT_TRUE(loginWindow) << "the login screen's session";

  const int before = changes.count;
  ASSERT_TRUE(logind.addSession("c7", 4321, "alice"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return changes.count > before; }, 20000))
      << "waited for the login to be noticed";
  EXPECT_EQ(monitor.consoleUser(loginWindow), 4321u);
  EXPECT_FALSE(loginWindow);
}

// A user the machine does not know, for the tests that run the agent as
// someone else; away from every real user's socket folder.
uid_t strangerUid() { return 50000 + uid_t(::getpid() % 10000) * 2; }

std::vector<std::string> asUser(uid_t uid) {
  return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
          "--clear-groups"};
}

class StrangerHome {
 public:
  explicit StrangerHome(uid_t uid) {
    // A home the user cannot own is none.
    if (::chown(dir_.path().c_str(), uid, uid) == 0) home_ = dir_.path();
    ::chmod(home_.c_str(), 0700);
  }
  std::string env() const { return "HOME=" + home_; }

 private:
  plattest::ScratchDir dir_;
  std::string home_;
};

TEST_F(AgentProgram, ServiceRefusesASocketFolderPlantedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play two other users";
  const uid_t victim = strangerUid();
  const std::string folder = os::tmpSocketDirPath(std::to_string(victim).c_str()).get();
  plat::rmDirNoThrow(folder.c_str(), true);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), victim + 1, victim + 1), 0) << "planted by the next user";
  StrangerHome home(victim);
  agenttest::AgentProcess agent({"service"}, {home.env()}, asUser(victim));
  EXPECT_EQ(agent.waitExit(30000), 1) << agent.errors();
  EXPECT_EQ(::access((folder + "/" +
                      svr::AgentAppService::pipeFileName(
                          realPath(agenttest::agentProgram()).c_str(), false))
                         .c_str(),
                     F_OK),
            -1)
      << "no pipe in someone else's folder";
  plat::rmDirNoThrow(folder.c_str(), true);
}

// Another user whom the socket folder's mode does not stop, so that only
// the agent's own check stands between it and the agent.
std::vector<std::string> asUserPastFileModes(uid_t uid) {
  std::vector<std::string> argv = asUser(uid);
  argv.push_back("--inh-caps=+dac_override");
  argv.push_back("--ambient-caps=+dac_override");
  return argv;
}

TEST_F(AgentProgram, ServiceServesRootAndItsOwnUserAndClosesAnyOtherPeerUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the agent as another user";
  const uid_t user = strangerUid() + 1;
  const std::string folder = os::tmpSocketDirPath(std::to_string(user).c_str()).get();
  plat::rmDirNoThrow(folder.c_str(), true);
  StrangerHome home(user);
  agenttest::AgentProcess agent({"service"}, {home.env()}, asUser(user));
  const std::string path =
      folder + "/" +
      svr::AgentAppService::pipeFileName(realPath(agenttest::agentProgram()).c_str(), false);
  ASSERT_TRUE(waitFor([&] { return os::isSocketNameBound(path.c_str()); })) << agent.errors();
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user);
  EXPECT_EQ(st.st_mode & 077, 0u);

  const std::string record = sd_.dir() + "/qtmserver.record";
  steps({"update"});
  sd_.set("agentLink.pipe", path);
  struct Row {
    const char* who;
    std::vector<std::string> prefix;
    bool served;
  };
  const Row rows[] = {
      {"root, as a service-mode server runs", {}, true},
      {"the agent's own user", asUser(user), true},
      {"a third user", asUserPastFileModes(user + 2), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.who);
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chown(record.c_str(), user, user), 0);
    startDouble("service", r.prefix);
    if (r.served) {
      EXPECT_EQ(waitDouble(), 0) << dump(records());
      EXPECT_EQ(count(records(), "onConsole"), 1) << dump(records());
      EXPECT_TRUE(has(records(), {"init", "ok"})) << dump(records());
    } else {
      EXPECT_EQ(waitDouble(), 1) << dump(records());
      EXPECT_EQ(count(records(), "onConsole"), 0) << "closed before a byte\n" << dump(records());
      EXPECT_EQ(count(records(), "error"), 1) << dump(records());
    }
    EXPECT_TRUE(agent.running()) << agent.errors();
  }
  plat::rmDirNoThrow(folder.c_str(), true);
}

}  // namespace
