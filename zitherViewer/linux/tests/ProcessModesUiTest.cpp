// qtmconnect's process modes, each as a real process: "startServer",
// "-help", a server named on the command line, and connection processes
// started over a launch pipe by a parent that plays the address book.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DesktopPicture.h"
#include "LaunchParent.h"
#include "RunPlain.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "cmisc/Thumb.h"
#include "entVwr/ConnectionProcess.h"
#include "io/FdManager.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using rfbtest::ScriptedRfbServer;
using uitesthelp::fileText;
using Peer = ScriptedRfbServer::Peer;

constexpr int kW = 640, kH = 480;

// Waits for the server thread's flag without turning this process's GLib
// context, which earlier tests' windows may still hold sources on.
bool waitFor(const std::atomic<bool>& flag, int limitMs) {
  for (int waited = 0; !flag.load(); waited += 10) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

using uitesthelp::Result;
using uitesthelp::runPlain;

TEST(ProcessModes, StartServerNeedsRootAndWritesTheMarker) {
  if (geteuid() != 0) {
    Result r = runPlain({"startServer"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Must run as root to start listening for inbound connections"),
              std::string::npos)
        << r.out;
    return;
  }
  uitest::TempDir dir;
  const std::string markerDir = dir.path() + "/marker";
  Result r = runPlain({"startServer"}, {"QTM_TEST_START_MARKER_DIR=" + markerDir});
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st;
  EXPECT_EQ(stat((markerDir + "/startServer").c_str(), &st), 0);
  // The same as another user, when the program can be reached by one.
  passwd* nobody = getpwnam("nobody");
  if (!nobody || access(uitest::qtmconnectPath(), X_OK) != 0) return;
  Result other =
      runPlain({"startServer"}, {"QTM_TEST_START_MARKER_DIR=" + markerDir + "2"}, nobody->pw_uid);
  if (other.status == 126 || other.status == 127) GTEST_SKIP() << "not runnable as nobody";
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("Must run as root"), std::string::npos) << other.out;
  EXPECT_NE(stat((markerDir + "2/startServer").c_str(), &st), 0);
}

TEST(ProcessModes, HelpAndBadArgumentsEndWithoutAWindow) {
  const std::string kSso = "com.tessaly.tolmarviewer.sso://localhost/login?code=c1&state=s1";
  uitest::TempDir home;
  const std::vector<std::string> env = {"HOME=" + home.path(),
                                        "DISPLAY=", "QTM_TEST_FEATURES_DIR="};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      // Help asked for is help given: status 0.
      {{"-help"}, 0, "[HOST[::PORT]]"},
      {{"-nosuchoption"}, 1, "-nosuchoption"},
      {{"127.0.0.1", "127.0.0.2"}, 1, "127.0.0.2"},
      {{"-child"}, 1, "-child"},
      // The listening viewer's port, and its children's descriptor: a
      // connected stream socket, nothing else (standard input is none).
      {{"-listen", "70000"}, 1, "70000"},
      {{"-listen", "5500", "127.0.0.2"}, 1, "-listen"},
      {{"-listenerchild", "3x"}, 1, "Bad listener child invocation"},
      {{"-listenerchild", "0"}, 1, "Bad listener child invocation"},
      // A sign-on redirect goes to the address book alone: nothing else
      // that names what this process is may come with it, before or after.
      {{"-uri", kSso, "127.0.0.2"}, 1, "127.0.0.2"},
      {{"-uri", kSso, "-config", "x.tolmar"}, 1, "-config"},
      {{"-uri", kSso, "-child", "Name", "3"}, 1, "-child"},
      {{"-uri", kSso, "-uri", kSso}, 1, "-uri"},
      {{"127.0.0.2", "-uri", kSso}, 1, "-uri"},
      {{"-uri", kSso, "-listen"}, 1, "-uri"},
      {{"-listen", "-uri", kSso}, 1, "-uri"},
      {{"-uri", kSso, "-screenshot", "1", "shot.png"}, 1, "-uri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Result r = runPlain(c.args, env);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // A secret's refused value is never repeated, nor taken for a server's name.
  for (const char* arg : {"ProxyPassword=hunter2", "-ProxyPassword=hunter2"}) {
    SCOPED_TRACE(arg);
    Result r = runPlain({arg}, env);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ProxyPassword='"), std::string::npos) << r.out;
  }
}

TEST(ProcessModes, HelpShowsEveryTextAsTheUserReadsIt) {
  uitest::TempDir home;
  Result r = runPlain({"-help"}, {"HOME=" + home.path(), "DISPLAY=", "QTM_TEST_FEATURES_DIR="});
  ASSERT_EQ(r.status, 0) << r.out;
  // The address form the program takes, the texts of every catalogue (the
  // io one is registered before the lookup is built), a percent sign once.
  EXPECT_NE(r.out.find("(HOST::PORT)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HOST:PORT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Value to classify network traffic"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("io_dscp_param"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("such as 50%"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("%%"), std::string::npos) << r.out;
}

// A connection file or link opened from the desktop that fails its checks
// says why in a window (its user sees no standard error), and the process
// ends with status 1 once that is dismissed.
TEST(ProcessModes, ABadConnectionFileOrLinkSaysWhyInAWindow) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::TempDir dir;
  const std::string file = dir.path() + "/bad.tolmar";
  std::ofstream(file) << "Host=-bad\n";
  struct Case {
    std::vector<std::string> args;
    const char* why;
  };
  const Case cases[] = {
      {{"-config", file}, "names an invalid server"},
      {{"-uri", "tolmar://example.test/a/path"}, "has a path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    uitest::AppRun app(x, {false, c.args});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    const std::string id = std::to_string(window);
    // Dismissed as a user would: its OK button has the keyboard.
    EXPECT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool windowactivate --sync " + id +
                           " key Return")
                              .c_str()),
              0);
    int status = app.waitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << app.log();
    EXPECT_NE(app.log().find(c.why), std::string::npos) << app.log();
  }
}

// The picture's blue, green and red at a point.
void colourAt(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(x * 255 / kW);
  bgr[1] = static_cast<uint8_t>(y * 255 / kH);
  bgr[2] = static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 200 : 40);
}

// A picture with smooth and busy parts, in the client's format.
std::vector<uint8_t> picture(const rfb::PixelFormat& pf) {
  return uitesthelp::desktopBytes(pf, kW, kH, colourAt);
}

// The server's side: a 4.1 handshake, one picture, and then either a close
// with its reason or waiting for the viewer to go.
void serve(Peer& peer, bool closeAfterPicture, std::atomic<bool>* shown = nullptr) {
  vwrtest::serveHandshake(peer, 4, 1);
  rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
  for (;;) {
    rfbtest::ClientRecord r = peer.readClientMessage();
    if (r.type == 0) pf = r.pf;
    if (r.type == 3) break;
  }
  peer.rawUpdate({{rfb::Rect(0, 0, kW, kH), picture(pf)}});
  // The next request: the picture has arrived.
  vwrtest::readUntilUpdateRequest(peer);
  if (shown) *shown = true;
  if (closeAfterPicture) peer.closeReason("Server shutting down", 3, "ServerShutdown");
  vwrtest::readUntilClosed(peer);
}

TEST(ProcessModes, CommandLineServerConnectsAndEndsWhenTheServerCloses) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  server.run([](Peer& peer) { serve(peer, true); });
  // As typed by a new user; only the warning about an unencrypted server,
  // which needs its prompt, is switched off.
  uitest::AppRun app(x,
                     {true, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0"}});
  // The server's reason is shown before the window goes.
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (text.find("Server shutting down") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    text = app.linkCommand("state msgBoxText", 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(text.find("label Server shutting down"), std::string::npos) << text << app.log();
  EXPECT_TRUE(app.running());
  app.linkCommand("click msgBoxFirstButton");
  int status = app.waitForExit(60000);
  ASSERT_NE(status, -1) << app.log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  EXPECT_TRUE(server.wait()) << server.error();
  const std::string log = app.log();
  EXPECT_NE(log.find("StartApp: Starting the application"), std::string::npos) << log;
  EXPECT_NE(log.find("Session ended: Server shutting down"), std::string::npos) << log;
  EXPECT_EQ(log.find("Reconnecting"), std::string::npos) << log;
  // It looked for no address book.
  EXPECT_EQ(log.find("No existing AB process"), std::string::npos) << log;
}

TEST(ProcessModes, AutoSignInPasswordLeavesTheProcessArguments) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  // A secret parameter's value goes the same way (a proxy password in its
  // stored form, which is as good as the password), and so does a proxy's
  // URL with a password in it.
  uitest::AppRun app(
      x, {true,
          {"-autosignin", "someone@example.com", "pw-Secret-9", "ProxyPassword=5ec2e7f00d",
           "-ProxyPassword", "5ec2e7f11d", "-ProxyServer=http://u:pw-Url-3@127.0.0.1:9"}});
  // The command line was read long before the window starts.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.log().find("StartApp: Starting the application") == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(app.log().find("StartApp: Starting the application"), std::string::npos)
      << "waited for the window to start\n"
      << app.log();
  // Any other user may read a process's arguments.
  const std::string cmdline = fileText("/proc/" + std::to_string(app.pid()) + "/cmdline");
  EXPECT_NE(cmdline.find("someone@example.com"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("pw-Secret-9"), std::string::npos) << cmdline;
  EXPECT_EQ(app.log().find("pw-Secret-9"), std::string::npos);
  for (const char* secret : {"5ec2e7f00d", "5ec2e7f11d", "pw-Url-3"}) {
    EXPECT_EQ(cmdline.find(secret), std::string::npos) << cmdline;
    EXPECT_EQ(app.log().find(secret), std::string::npos);
  }
  EXPECT_NE(cmdline.find("ProxyPassword="), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("-ProxyServer="), std::string::npos) << cmdline;
}

TEST(ProcessModes, SigtermClosesTheSessionAndEndsWithZero) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> shown{false};
  server.run([&shown](Peer& peer) { serve(peer, false, &shown); });
  uitest::AppRun app(x,
                     {false, {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(waitFor(shown, 60000)) << app.log();
  int status = app.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_NE(app.log().find("SIGTERM"), std::string::npos) << app.log();
}

// Pixels that differ from the picture; -1 when the file is not a picture of
// its size. PNG through the project's loader; BMP of 24-bit rows, top down.
long pngDifferences(const std::string& path) {
  return uitesthelp::pngDifferences(path, kW, kH, colourAt);
}

long bmpDifferences(const std::string& path) {
  const std::string b = fileText(path);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) |
                                 static_cast<uint8_t>(b[at + 1]) << 8 |
                                 static_cast<uint8_t>(b[at + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return -1;
  const uint32_t offset = u32(10);
  const int32_t w = static_cast<int32_t>(u32(18)), h = static_cast<int32_t>(u32(22));
  if (w != kW || (h != kH && h != -kH)) return -1;
  const size_t row = (static_cast<size_t>(kW) * 3 + 3) / 4 * 4;
  if (b.size() < offset + row * kH) return -1;
  long diff = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const int fileRow = h < 0 ? y : kH - 1 - y;
      uint8_t want[3];
      colourAt(x, y, want);
      diff += std::memcmp(b.data() + offset + fileRow * row + x * 3, want, 3) != 0;
    }
  return diff;
}

TEST(ProcessModes, ScreenshotSavesTheRemoteDesktopExactly) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> shown{false};
  server.run([&shown](Peer& peer) { serve(peer, false, &shown); });
  // A true-colour session, so that the picture it holds is the server's.
  uitest::AppRun app(
      x, {false,
          {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0", "Quality=High"}});
  ASSERT_TRUE(waitFor(shown, 60000)) << app.log();
  uitest::TempDir dir;
  const std::string pid = std::to_string(app.pid());
  Result png = runPlain({"-screenshot", pid, dir.path() + "/shot.png"}, app.sessionEnv());
  EXPECT_EQ(png.status, 0) << png.out << app.log();
  EXPECT_EQ(pngDifferences(dir.path() + "/shot.png"), 0);
  Result bmp = runPlain({"-screenshot", pid, dir.path() + "/shot.BMP"}, app.sessionEnv());
  EXPECT_EQ(bmp.status, 0) << bmp.out;
  EXPECT_EQ(bmpDifferences(dir.path() + "/shot.BMP"), 0);
  // A folder gets a file named after the process.
  Result folder = runPlain({"-screenshot", pid, dir.path()}, app.sessionEnv());
  EXPECT_EQ(folder.status, 0) << folder.out;
  EXPECT_EQ(pngDifferences(dir.path() + "/qtmconnect-" + pid + ".png"), 0) << folder.out;
  Result jpg = runPlain({"-screenshot", pid, dir.path() + "/shot.jpg"}, app.sessionEnv());
  EXPECT_EQ(jpg.status, 1);
  EXPECT_NE(jpg.out.find("must end in .png or .bmp"), std::string::npos) << jpg.out;
  app.stop();
  EXPECT_TRUE(server.wait()) << server.error();
}

TEST(ProcessModes, ScreenshotOfAProcessWithoutASessionFails) {
  uitest::TempDir home;
  const std::vector<std::string> env = {"HOME=" + home.path(), "QTM_TEST_FEATURES_DIR="};
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"-screenshot", "999999999", "x.png"}, "no connection process 999999999"},
      {{"-screenshot", "12x", "x.png"}, "-screenshot PID FILE"},
      {{"-screenshot", "12"}, "-screenshot PID FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Result r = runPlain(c.args, env);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

using uitesthelp::childOptions;
using uitesthelp::Parent;
using uitesthelp::recordFor;

TEST(ProcessModes, ChildConnectsForItsParentReportsBackAndEndsWithTheSession) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::TempDir home;
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  server.run([](Peer& peer) { serve(peer, true); });
  Parent parent;
  std::unique_ptr<entVwr::ConnectionProcess> child = entVwr::launchConnectionProcess(
      *recordFor(server.port()), &parent, childOptions(x, home.path()));
  ASSERT_GT(child->pid(), 0);
  // The child says why the session ended, until the address book closes it.
  ASSERT_TRUE(vwrtest::runUntil(
      parent.loop, [&] { return parent.logged("Session ended: Server shutting down"); }, 60000))
      << parent.allLog() << fileText(home.path() + "/child.out");
  child->sendClose();
  ASSERT_TRUE(vwrtest::runUntil(
      parent.loop, [&] { return parent.gone; }, 60000))
      << parent.allLog() << fileText(home.path() + "/child.out");
  int status = -2;
  ASSERT_TRUE(child->wait(&status, 20000));
  EXPECT_EQ(status, 0) << parent.allLog() << fileText(home.path() + "/child.out");
  EXPECT_TRUE(server.wait()) << server.error();
  // Its log came over the pipe, and not into a file of its own.
  EXPECT_TRUE(parent.logged("Session for Scripted server")) << parent.allLog();
  EXPECT_TRUE(parent.logged("Session ended: Server shutting down")) << parent.allLog();
  // The last picture came back as the record's thumbnail.
  ASSERT_EQ(parent.thumbs.size(), 1u) << parent.allLog();
  rfb::ManagedPixelBuffer thumb;
  ASSERT_TRUE(cmisc::Thumb::decodeBytes(parent.thumbs[0].data(), parent.thumbs[0].size(), thumb));
  EXPECT_EQ(thumb.width(), 213);
  EXPECT_EQ(thumb.height(), 160);
}

// The refusal reaches the parent's log, or with LogToAddressBook off only
// the child's own routing.
TEST(ProcessModes, ChildRefusesOutboundConnectionsWhenTheyAreNotAllowed) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  for (bool toParent : {true, false}) {
    SCOPED_TRACE(toParent ? "log to the parent" : "log to stderr");
    uitest::TempDir home;
    Parent parent;
    std::vector<std::string> args = {"AllowOutboundConnections=0", "ProxyPassword=5ec2e7f22d"};
    if (!toParent) args.insert(args.end(), {"LogToAddressBook=0", "Log=*:stderr:30"});
    std::unique_ptr<entVwr::ConnectionProcess> child =
        entVwr::launchConnectionProcess(*recordFor(1), &parent, childOptions(x, home.path(), args));
    ASSERT_TRUE(vwrtest::runUntil(
        parent.loop, [&] { return parent.gone; }, 60000))
        << parent.allLog() << fileText(home.path() + "/child.out");
    int status = -2;
    ASSERT_TRUE(child->wait(&status, 20000));
    EXPECT_EQ(status, 1) << parent.allLog();
    const char* refusal = "Outbound connections are not supported";
    const std::string out = fileText(home.path() + "/child.out");
    // The secret came through its pipe, not the child's arguments.
    EXPECT_EQ(out.find("5ec2e7f22d"), std::string::npos) << out;
    EXPECT_EQ(parent.allLog().find("5ec2e7f22d"), std::string::npos) << parent.allLog();
    if (toParent) {
      EXPECT_TRUE(parent.logged(refusal)) << parent.allLog();
      EXPECT_TRUE(parent.logged("Parameters from the secret arguments' pipe: ProxyPassword"))
          << parent.allLog();
      EXPECT_EQ(out.find(refusal), std::string::npos) << out;
    } else {
      EXPECT_TRUE(parent.logLines.empty()) << parent.allLog();
      EXPECT_NE(out.find(refusal), std::string::npos) << out;
    }
  }
}

// A parent that goes before it said "connectToServer" leaves nothing to do.
TEST(ProcessModes, ChildWhoseParentGoesFirstEndsWithOne) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::TempDir home;
  entVwr::ConnectionProcess::Options options = childOptions(x, home.path());
  os::LaunchProcess::Params params;
  params.args = {options.program, plat::String("-child"), plat::String("Nobody"),
                 plat::String("3")};
  params.env = options.env;
  os::LaunchProcess process(params);
  process.redirectOutputToFile(options.output.c_str(), false);
  io::IoHandle pipe = process.launchWithSocketPair({3});
  pipe.reset();
  int status = -2;
  ASSERT_TRUE(process.wait(&status, 60000)) << fileText(home.path() + "/child.out");
  EXPECT_EQ(status, 1) << fileText(home.path() + "/child.out");
}

}  // namespace
