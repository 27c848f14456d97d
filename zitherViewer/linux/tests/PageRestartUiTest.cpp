// A web process that ends under a running window: the window loads its page
// again, the fresh page gets what it needs (the test gate, the desktop's
// texture and size), and the test link answers all along.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;

// The web processes among the descendants of pid.
std::vector<pid_t> webProcessesOf(pid_t root) {
  std::map<pid_t, pid_t> parentOf;
  std::map<pid_t, std::string> nameOf;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    parentOf[pid] = ppid;
    nameOf[pid] = line.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, comm] : nameOf) {
    // The kernel keeps 15 characters of "WebKitWebProcess".
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t p = parentOf[pid]; p > 1; p = parentOf.count(p) ? parentOf[p] : 0)
      if (p == root) {
        found.push_back(pid);
        break;
      }
  }
  return found;
}

bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
  for (int waited = 0; !done(); waited += 50) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Kills the window's web process as a crash would, and waits for the
// program to notice.
void killWebProcess(uitest::AppRun& app) {
  std::vector<pid_t> web;
  ASSERT_TRUE(waitUntil([&] { return !(web = webProcessesOf(app.pid())).empty(); }))
      << "qtmconnect (pid " << app.pid() << ") has no web process";
  ASSERT_EQ(web.size(), 1u) << "one window, one web process";
  uitest::progress("killing the web process %d of qtmconnect %d", web[0], app.pid());
  ASSERT_EQ(kill(web[0], SIGKILL), 0);
  ASSERT_TRUE(app.waitForLog("loading the page again")) << app.log();
}

TEST(PageRestart, TheMainWindowLoadsItsPageAgainAndItAnswersTheTestLink) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true});
  ASSERT_NE(app.waitForWindow(), 0u) << app.log();
  ASSERT_TRUE(app.waitForControl("homeWelcomeTitle")) << app.log();

  killWebProcess(app);
  // A command while no page runs is answered (with an error, or by the new
  // page), never left hanging.
  std::string reply = app.linkCommand("state homeWelcomeTitle");
  EXPECT_TRUE(reply.rfind("error ", 0) == 0 || reply.rfind("shown ", 0) == 0) << reply;
  // The fresh page was told that test features are on: its driver answers.
  ASSERT_TRUE(app.waitForControl("homeWelcomeTitle")) << app.log();
  EXPECT_EQ(app.linkCommand("click homeWelcomeTitle"), "1\n\n");
  EXPECT_NE(app.linkCommand("state homeWelcomeTitle").find("\nlabel Welcome\n"), std::string::npos);
  EXPECT_NE(app.log().find("The page started again"), std::string::npos) << app.log();
  EXPECT_TRUE(app.running());
}

constexpr int kW = 320, kH = 240;
// The pinned toolbar's strip above the desktop.
constexpr int kTop = 30;

void colourAt(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 200 : 40);
  bgr[1] = static_cast<uint8_t>(y * 255 / kH);
  bgr[2] = static_cast<uint8_t>(x * 255 / kW);
}

// Window pixels that differ from the server's desktop below the strip; -1
// when the window cannot be read.
long desktopDifferences(const std::string& display, unsigned long window) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h) || w < kW || h < kTop + kH) return -1;
  long diff = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint8_t want[3];
      colourAt(x, y, want);
      uint32_t v = px[static_cast<size_t>(y + kTop) * w + x];
      diff +=
          (v & 0xffffff) != (uint32_t(want[0]) | uint32_t(want[1]) << 8 | uint32_t(want[2]) << 16);
    }
  return diff;
}

TEST(PageRestart, ASessionWindowShowsItsDesktopAgainInTheFreshPage) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  std::atomic<bool> shown{false};
  // One picture, and nothing new after it: what the fresh page shows comes
  // from what the session already has.
  server.run([&shown](ScriptedRfbServer::Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
    const rfb::Rect frame(0, 0, kW, kH);
    peer.rawUpdate({{frame, vwrtest::picture(pf, frame, colourAt)}});
    vwrtest::readUntilUpdateRequest(peer);
    shown = true;
    try {
      for (;;) peer.readClientMessage();
    } catch (const plat::Exception&) {
      // The viewer has gone.
    }
  });
  uitest::AppRun app(
      x,
      {true, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0", "Quality=High"}});
  ASSERT_TRUE(waitUntil([&] { return shown.load(); }, 60000)) << app.log();
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  const std::string& d = x.display();
  ASSERT_TRUE(waitUntil([&] { return desktopDifferences(d, window) == 0; }))
      << desktopDifferences(d, window) << " pixels differ\n"
      << app.log();
  ASSERT_TRUE(app.waitForControl("toolbarMenuButton")) << app.log();

  killWebProcess(app);
  // The fresh page knows the desktop's texture and size without a new
  // update from the server, and its toolbar answers the test link.
  ASSERT_TRUE(app.waitForControl("toolbarMenuButton")) << app.log();
  EXPECT_TRUE(waitUntil([&] { return desktopDifferences(d, window) == 0; }))
      << desktopDifferences(d, window) << " pixels differ\n"
      << app.log();
  EXPECT_TRUE(app.running());
}

// The message box's text the page shows now, "" when it shows none.
std::string shownBoxText(uitest::AppRun& app) {
  const std::string state = app.linkCommand("state msgBoxText", 5000);
  if (state.rfind("shown 1\n", 0) != 0) return "";
  const size_t label = state.find("\nlabel ");
  return label == std::string::npos
             ? ""
             : state.substr(label + 7, state.find('\n', label + 7) - label - 7);
}

// Waits until the page shows a box whose text holds what, answers it with
// the button, and returns what it showed ("" when it never did).
std::string answerBox(uitest::AppRun& app, const std::string& what, const char* button) {
  std::string text;
  if (!waitUntil([&] { return (text = shownBoxText(app)).find(what) != std::string::npos; }))
    return text.empty() ? "(no box)" : text;
  // What the click does is checked, not its reply: the program may end first.
  app.linkCommand(std::string("click ") + button);
  return text;
}

// The reboot question is open when the web process is replaced, and then
// the server goes with a reason: the fresh page shows the question again
// before the error box, No reaches the question and OK the error, which
// ends the program. Paired by position, the error's OK was the question's
// Yes and the program went on waiting for the error's answer.
TEST(PageRestart, OpenMessageBoxesComeBackAndEachAnswerReachesItsOwnBox) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
  std::atomic<bool> closeNow{false};
  std::atomic<int> reboots{0};
  server.run([&](ScriptedRfbServer::Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1, nullptr, {"Reboot"});
    peer.rebootNeedsElevation(false);
    rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
    const rfb::Rect frame(0, 0, kW, kH);
    peer.rawUpdate({{frame, vwrtest::picture(pf, frame, colourAt)}});
    try {
      while (!closeNow) {
        if (!peer.inputReady(100)) continue;
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (r.type == 18 && r.text == "Reboot") reboots++;
      }
      peer.closeReason("Server shutting down", 3, "ServerShutdown");
      vwrtest::readUntilClosed(peer);
    } catch (const plat::Exception&) {
      // The viewer has gone.
    }
  });
  uitest::AppRun app(x,
                     {true, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(app.waitForControl("toolbarRebootButton", 60000)) << app.log();
  ASSERT_EQ(app.linkCommand("click toolbarRebootButton"), "1\n\n");
  const std::string question = "reboot the remote computer";
  std::string text;
  ASSERT_TRUE(waitUntil([&] {
    return (text = shownBoxText(app)).find(question) != std::string::npos;
  })) << "the reboot question never showed: "
      << text << "\n"
      << app.log();

  killWebProcess(app);
  ASSERT_TRUE(app.waitForControl("toolbarMenuButton")) << app.log();
  closeNow = true;
  ASSERT_TRUE(app.waitForLog("Session ended: Server shutting down", 60000)) << app.log();
  // The fresh page's first box is the question, the error after it.
  const std::string first = answerBox(app, question, "msgBoxSecondButton");
  EXPECT_NE(first.find(question), std::string::npos)
      << "waited for the fresh page to show the reboot question again; it showed: " << first << "\n"
      << app.log();
  const std::string second = answerBox(app, "Server shutting down", "msgBoxFirstButton");
  EXPECT_NE(second.find("Server shutting down"), std::string::npos)
      << "waited for the error box; the page showed: " << second << "\n"
      << app.log();
  const int status = app.waitForExit(60000);
  ASSERT_NE(status, -1) << "the program still runs after the error's OK\n" << app.log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  EXPECT_EQ(reboots, 0);
  const std::string log = app.log();
  EXPECT_EQ(log.find("Reboot not sent"), std::string::npos) << log;
  EXPECT_EQ(log.find("Reboot requested"), std::string::npos) << log;
}

}  // namespace
