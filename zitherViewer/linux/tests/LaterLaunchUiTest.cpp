// One address book per user: real qtmconnect processes on one profile and
// one address-book pipe folder. A second start brings the first forward
// and ends; a start with a server (UseAddressBook on) is adopted as that
// server's connection process, and the address book starts no process of
// its own for it; a link's start hands the link over ("signInAndConnect")
// and ends, and the address book, with no account to sign in to, connects
// it in a process of its own. With no address book, such a start becomes
// the address book and connects its server from there.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// The qtmconnect processes whose parent is `pid` (its web engine's
// processes are its children too), known by their executable.
std::vector<int> qtmconnectChildrenOf(int pid) {
  std::vector<int> out;
  std::error_code ec;
  const auto program = std::filesystem::canonical(uitest::qtmconnectPath(), ec);
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const int p = std::atoi(e->d_name);
    if (p <= 0) continue;
    const std::string proc = "/proc/" + std::string(e->d_name);
    char state = 0;
    pid_t ppid = 0;
    if (!uitest::procState(p, state, ppid) || ppid != pid) continue;
    const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (!ec && exe == program) out.push_back(p);
  }
  ::closedir(d);
  return out;
}

// A server that shakes hands, waits for the viewer's first update request
// and closes with its reason; `connected` once a viewer got that far.
struct ClosingServer {
  std::atomic<bool> connected{false};
  ScriptedRfbServer script{ScriptedRfbServer::Transport::Loopback, 60000};

  ClosingServer() {
    script.run([this](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      vwrtest::readUntilUpdateRequest(peer);
      connected = true;
      peer.closeReason("Server shutting down", 3, "ServerShutdown");
      vwrtest::readUntilClosed(peer);
    });
  }
  std::string host() const { return "127.0.0.1::" + std::to_string(script.port()); }
};

TEST(LaterLaunch, ASecondStartBringsTheFirstForwardAndAServerIsAdopted) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  uitest::TempDir pipes;
  const std::vector<std::string> shared = {profile.env(), "QTM_TEST_AB_PIPE_DIR=" + pipes.path()};

  // Its parameter arguments go to the connection processes it starts: the
  // link's, whose unencrypted server would otherwise ask first.
  uitest::AppRun first(x, {true, {"WarnUnencrypted=0"}, shared});
  const unsigned long window = first.waitForWindow();
  ASSERT_NE(window, 0u) << first.log();
  ASSERT_TRUE(first.waitForLog("AbComms: Listening on " + pipes.path())) << first.log();
  EXPECT_NE(first.log().find("No existing AB process or command-line server"), std::string::npos)
      << first.log();
  const std::string viewable = "DISPLAY=" + x.display() + " xwininfo -id " +
                               std::to_string(window) + " | grep -q IsViewable";

  {
    SCOPED_TRACE("a second start without a server");
    // Put away first, so that coming forward shows. A window the window
    // manager has not framed yet would be shown again as it takes it on.
    const std::string framed = "DISPLAY=" + x.display() + " xprop -id " + std::to_string(window) +
                               " _NET_FRAME_EXTENTS | grep -q =";
    ASSERT_TRUE(uitest::iterateUntil([&] { return std::system(framed.c_str()) == 0; }, 20000))
        << "waited for openbox to frame the first window";
    // The page shows and focuses its window once the application has
    // started; either would undo an earlier minimise.
    const std::string forward = "The window was brought forward";
    ASSERT_TRUE(uitest::iterateUntil(
        [&] {
          const std::string log = first.log();
          const size_t at = log.find(forward);
          return at != std::string::npos && log.find(forward, at + 1) != std::string::npos;
        },
        30000))
        << "waited for the page to show and focus the first window\n"
        << first.log();
    ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool windowminimize --sync " +
                           std::to_string(window))
                              .c_str()),
              0);
    // xdotool's wait ends once the window is marked hidden; openbox may
    // unmap its frame a moment later.
    ASSERT_TRUE(uitest::iterateUntil([&] { return std::system(viewable.c_str()) != 0; }, 20000))
        << "waited for the minimised window to go from the screen";
    uitest::AppRun second(x, {true, {}, shared});
    const int status = second.waitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << second.log();
    EXPECT_NE(second.log().find("Brought existing viewer to foreground"), std::string::npos)
        << second.log();
    EXPECT_EQ(second.log().find("No existing AB process"), std::string::npos) << second.log();
    EXPECT_TRUE(first.waitForLog("AbComms: connected")) << first.log();
    EXPECT_TRUE(uitest::iterateUntil([&] { return std::system(viewable.c_str()) == 0; }, 20000))
        << "waited for the first window to come forward\n"
        << first.log();
  }

  {
    SCOPED_TRACE("a start with a server");
    ClosingServer server;
    const std::string host = server.host();
    uitest::AppRun launch(x, {true, {"UseAddressBook=1", "WarnUnencrypted=0", host}, shared});
    ASSERT_TRUE(uitest::iterateUntil([&] { return server.connected.load(); }, 60000))
        << "waited for the adopted launch to reach the server\n"
        << launch.log() << "\n"
        << first.log();
    EXPECT_TRUE(server.script.wait()) << server.script.error();
    EXPECT_NE(launch.log().find("Handed " + host + " to the address book"), std::string::npos)
        << launch.log();
    EXPECT_EQ(launch.log().find("No existing AB process"), std::string::npos) << launch.log();
    EXPECT_TRUE(first.waitForLog("Adopted a later launch as the connection process for " + host))
        << first.log();
    // The launch is the connection process: the address book started none.
    EXPECT_EQ(first.log().find("Started connection process"), std::string::npos) << first.log();
    for (int c : qtmconnectChildrenOf(first.pid())) {
      std::string all = uitest::procFile(c, "cmdline");
      for (char& ch : all)
        if (!ch) ch = ' ';
      ADD_FAILURE() << "the address book has a child process: " << c << " " << all;
    }
    EXPECT_TRUE(launch.waitForLog("Server shutting down")) << launch.log();
  }

  {
    // The pipe's texts hold 255 bytes: a longer server is not handed over
    // (the address book hears nothing of it) and the launch keeps it.
    SCOPED_TRACE("a server too long for the pipe");
    const auto connections = [&first] {
      const std::string log = first.log();
      size_t n = 0;
      for (size_t at = log.find("AbComms: connected"); at != std::string::npos;
           at = log.find("AbComms: connected", at + 1))
        n++;
      return n;
    };
    const size_t before = connections();
    const std::string host(300, 'h');
    uitest::AppRun launch(x, {true, {"UseAddressBook=1", host}, shared});
    EXPECT_TRUE(launch.waitForLog(
        host + " is too long to hand to the address book: connecting from this process"))
        << launch.log();
    EXPECT_EQ(launch.log().find("No existing AB process"), std::string::npos) << launch.log();
    EXPECT_EQ(connections(), before) << first.log();
  }

  {
    // What the desktop's link hand-over starts ("-uri"): the address book
    // takes the link over, and this launch ends.
    SCOPED_TRACE("a link");
    ClosingServer server;
    const std::string host = server.host();
    const std::string link = "tolmar://127.0.0.1:" + std::to_string(server.script.port());
    uitest::AppRun launch(x,
                          {true, {"UseAddressBook=1", "WarnUnencrypted=0", "-uri", link}, shared});
    const int status = launch.waitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << launch.log();
    EXPECT_NE(
        launch.log().find("Handed " + host + " to the address book, to connect after signing in"),
        std::string::npos)
        << launch.log();
    ASSERT_TRUE(uitest::iterateUntil([&] { return server.connected.load(); }, 60000))
        << "waited for the address book's connection process to reach the link's server\n"
        << first.log();
    EXPECT_TRUE(server.script.wait()) << server.script.error();
    EXPECT_TRUE(first.waitForLog("No account to sign in to: connecting to server '" + host + "'"))
        << first.log();
    EXPECT_EQ(qtmconnectChildrenOf(first.pid()).size(), 1u) << first.log();
  }
  EXPECT_TRUE(first.running()) << first.log();
}

// No address book answers a start with a server and UseAddressBook on: the
// start becomes the address book (it listens for later launches) and the
// server is its first connection, in a connection process of its own. A
// connection file's settings go with it: with a high quality the connection
// process asks for full colour from the start, where the automatic one
// starts with a palette.
TEST(LaterLaunch, AServersStartWithNoAddressBookBecomesItAndConnects) {
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "a connection file" : "a server");
    uitest::XServer x(true);
    ASSERT_TRUE(x.ok());
    uitest::Profile profile;
    uitest::TempDir pipes;
    ClosingServer server;
    const std::string host = server.host();
    std::vector<std::string> args = {"UseAddressBook=1", "WarnUnencrypted=0", host};
    if (file) {
      const std::string path = pipes.path() + "/server.tolmar";
      std::ofstream(path) << "Host=" << host << "\nQuality=High\n";
      args.back() = "-config";
      args.push_back(path);
    }
    uitest::AppRun launch(x, {true, args, {profile.env(), "QTM_TEST_AB_PIPE_DIR=" + pipes.path()}});
    ASSERT_TRUE(uitest::iterateUntil([&] { return server.connected.load(); }, 60000))
        << "waited for the address book's connection process to reach the server\n"
        << launch.log();
    EXPECT_TRUE(server.script.wait()) << server.script.error();
    const std::string log = launch.log();
    EXPECT_NE(log.find("No existing AB process or command-line server"), std::string::npos) << log;
    EXPECT_NE(log.find("The address book connects " + host + " once it has started"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("AbComms: Listening on " + pipes.path()), std::string::npos) << log;
    EXPECT_EQ(qtmconnectChildrenOf(launch.pid()).size(), 1u) << log;
    // The connection process's lines reach the address book's log through
    // its pipe, a moment after they happened.
    const std::string format = file ? "depth 24 (32 bpp)" : "depth 8 (8 bpp) colour-map";
    EXPECT_TRUE(launch.waitForLog("QualSelector: Using pixel format " + format)) << launch.log();
    EXPECT_TRUE(launch.running()) << log;
  }
}

}  // namespace
