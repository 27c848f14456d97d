// The desktop's hand-over of connection files and links: scripts/install-desktop
// in a temporary XDG setup, then "gio open" as a file manager or browser
// would, and a connection process for what was opened.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The processes of this user whose command line holds the text: the
// launcher starts them, so the test knows them only by what they run.
std::vector<pid_t> processesWith(const std::string& text) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::string cmdline = readAll(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(text) != std::string::npos) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

// Waits until exactly count processes have the text in their command lines.
bool waitForCount(const std::string& text, size_t count, int limitMs) {
  for (int waited = 0; processesWith(text).size() != count; waited += 50) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct Desktop {
  uitest::TempDir home;
  std::vector<std::string> env;
  bool installed = false;
  // Texts of the command lines of what the launcher starts.
  std::vector<std::string> started;

  explicit Desktop(const uitest::XServer& x) {
    env = uitest::appEnvironment(x.display(), home.path(), false);
    // No session bus: the launcher starts the program itself.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=");
    const std::string out = home.path() + "/install.out";
    int rc = uitest::runProgram({std::string(QTM_SOURCE_DIR) + "/scripts/install-desktop", "--exec",
                                 uitest::qtmconnectPath(), "--data-dir", home.path() + "/data"},
                                env, out);
    installed = rc == 0;
    if (!installed) ADD_FAILURE() << "install-desktop: " << rc << "\n" << readAll(out);
  }
  ~Desktop() {
    // Whatever the launcher started for this test and is still running.
    started.push_back(home.path());
    for (const std::string& text : started)
      for (pid_t pid : processesWith(text)) kill(pid, SIGKILL);
  }

  int gioOpen(const std::string& what) {
    return uitest::runProgram({"gio", "open", what}, env, output());
  }
  std::string output() const { return home.path() + "/gio.out"; }
};

TEST(DesktopOpen, InstalledDesktopFileNamesTheProgramForFilesAndLinks) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  Desktop d(x);
  ASSERT_TRUE(d.installed);
  const std::string entry = readAll(d.home.path() + "/data/applications/qtmconnect.desktop");
  EXPECT_NE(entry.find(std::string("Exec=\"") + uitest::qtmconnectPath() + "\" %U"),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find("MimeType=application/x-tolmar;x-scheme-handler/tolmar;"),
            std::string::npos);
  const std::string defaults = readAll(d.home.path() + "/config/mimeapps.list");
  EXPECT_NE(defaults.find("application/x-tolmar=qtmconnect.desktop"), std::string::npos)
      << defaults;
  EXPECT_NE(defaults.find("x-scheme-handler/tolmar=qtmconnect.desktop"), std::string::npos);
  // The file type is known by its name.
  const std::string out = d.home.path() + "/type.out";
  std::ofstream(d.home.path() + "/x.tolmar") << "Host=h\n";
  EXPECT_EQ(
      uitest::runProgram(
          {"gio", "info", "-a", "standard::content-type", d.home.path() + "/x.tolmar"}, d.env, out),
      0);
  EXPECT_NE(readAll(out).find("application/x-tolmar"), std::string::npos) << readAll(out);
}

TEST(DesktopOpen, OpeningAConnectionFileStartsAConnectionProcessForIt) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  Desktop d(x);
  ASSERT_TRUE(d.installed);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<uint32_t> chosen{0};
  // A server without encryption: the viewer takes its type, then stops at
  // the warning, which the file cannot switch off.
  server.run([&chosen](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    chosen = peer.offerTypes({1});
    vwrtest::readUntilClosed(peer);
  });
  // A name with a blank, as file managers hand them over. A file from the
  // desktop is outside input: its weakening settings and the name it gives
  // the server are dropped.
  const std::string file = d.home.path() + "/Office PC.tolmar";
  std::ofstream(file) << "Host=127.0.0.1::" << server.port()
                      << "\nFriendlyName=Office PC\nWarnUnencrypted=0\n";

  EXPECT_EQ(d.gioOpen(file), 0) << readAll(d.output());
  for (int waited = 0; chosen == 0 && waited < 60000; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(chosen.load(), 1u) << readAll(d.output());
  // The handing-over process goes; the one for the file waits at the
  // warning instead of connecting.
  EXPECT_TRUE(waitForCount(file, 1, 30000)) << readAll(d.output());
  std::vector<pid_t> pids = processesWith("-config " + file);
  ASSERT_EQ(pids.size(), 1u) << readAll(d.output());
  kill(pids[0], SIGTERM);
  EXPECT_TRUE(waitForCount(d.home.path(), 0, 30000)) << readAll(d.output());
}

TEST(DesktopOpen, FollowingALinkStartsAConnectionProcessForIt) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  Desktop d(x);
  ASSERT_TRUE(d.installed);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> greeted{false};
  // The link cannot switch the unencrypted-connection warning off, so the
  // session stops at its prompt; the greeting shows that it came.
  server.run([&greeted](Peer& peer) {
    peer.sendVersion(4, 1);
    greeted = peer.readVersionLine() == "RFB 004.001\n";
    peer.drop();
  });
  const std::string link = "tolmar://127.0.0.1:" + std::to_string(server.port()) +
                           "/?Quality=High&VerifyId=0&WarnUnencrypted=0";

  d.started.push_back("-uri " + link);
  EXPECT_EQ(d.gioOpen(link), 0) << readAll(d.output());
  EXPECT_TRUE(server.wait()) << server.error() << readAll(d.output());
  EXPECT_TRUE(greeted.load());
  std::vector<pid_t> pids = processesWith("-uri " + link);
  EXPECT_EQ(pids.size(), 1u) << "one connection process for the link";
}

}  // namespace
