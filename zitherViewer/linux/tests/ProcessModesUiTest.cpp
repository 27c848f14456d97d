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
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
#include "rfb/PixelCopy.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr int kW = 640, kH = 480;

struct Result {
  int status = -1;
  std::string out;
};

// Runs the program to its end without a display; standard output and error
// together. uid: run as that user (root only).
Result runPlain(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                uid_t uid = static_cast<uid_t>(-1)) {
  uitest::TempDir dir;
  const std::string outPath = dir.path() + "/out";
  std::vector<std::string> argv = {uitest::qtmconnectPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  for (char** e = environ; *e; ++e) envCopy.emplace_back(*e);
  std::vector<char*> cenv;
  for (std::string& e : envCopy) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  chmod(outPath.c_str(), 0666);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(out, 2);
    if (uid != static_cast<uid_t>(-1) && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  close(out);
  Result r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  std::ifstream in(outPath);
  std::stringstream s;
  s << in.rdbuf();
  r.out = s.str();
  return r;
}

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
  Result other = runPlain({"startServer"}, {"QTM_TEST_START_MARKER_DIR=" + markerDir + "2"},
                          nobody->pw_uid);
  if (other.status == 126 || other.status == 127) GTEST_SKIP() << "not runnable as nobody";
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("Must run as root"), std::string::npos) << other.out;
  EXPECT_NE(stat((markerDir + "2/startServer").c_str(), &st), 0);
}

TEST(ProcessModes, HelpAndBadArgumentsEndWithoutAWindow) {
  uitest::TempDir home;
  const std::vector<std::string> env = {"HOME=" + home.path(), "DISPLAY=", "QTM_TEST_FEATURES_DIR="};
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"-help"}, "HOST"},
      {{"-nosuchoption"}, "-nosuchoption"},
      {{"127.0.0.1", "127.0.0.2"}, "127.0.0.2"},
      {{"-child"}, "-child"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Result r = runPlain(c.args, env);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

// A picture with smooth and busy parts, in the client's format.
std::vector<uint8_t> picture(const rfb::PixelFormat& pf) {
  const rfb::Rect frame(0, 0, kW, kH);
  rfb::ManagedPixelBuffer bgra(rfb::PixelFormat::byteBGRA(), frame);
  int32_t stride = 0;
  uint8_t* p = bgra.getPixelsRW(frame, &stride);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint8_t* px = p + (static_cast<size_t>(y) * stride + x) * 4;
      px[0] = static_cast<uint8_t>(x * 255 / kW);
      px[1] = static_cast<uint8_t>(y * 255 / kH);
      px[2] = static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 200 : 40);
      px[3] = 255;
    }
  rfb::ManagedPixelBuffer out(pf, frame);
  bgra.copyRectTo(frame.tl, out, frame, rfb::pixelOpCopy);
  std::vector<uint8_t> bytes(static_cast<size_t>(kW) * kH * (pf.bpp / 8));
  out.getImage(bytes.data(), frame);
  return bytes;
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
  uitest::AppRun app(x, {false, {"127.0.0.1::" + std::to_string(server.port()),
                                 "WarnUnencrypted=0"}});
  int status = app.waitForExit(60000);
  ASSERT_NE(status, -1) << app.log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  EXPECT_TRUE(server.wait()) << server.error();
  const std::string log = app.log();
  EXPECT_NE(log.find("StartApp: Starting the application"), std::string::npos) << log;
  EXPECT_NE(log.find("Session ended: Server shutting down"), std::string::npos) << log;
  EXPECT_EQ(log.find("Reconnecting"), std::string::npos) << log;
}

TEST(ProcessModes, SigtermClosesTheSessionAndEndsWithZero) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> shown{false};
  server.run([&shown](Peer& peer) { serve(peer, false, &shown); });
  uitest::AppRun app(x, {false, {"127.0.0.1::" + std::to_string(server.port()),
                                 "WarnUnencrypted=0"}});
  ASSERT_TRUE(uitest::iterateUntil([&] { return shown.load(); }, 60000)) << app.log();
  int status = app.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_NE(app.log().find("SIGTERM"), std::string::npos) << app.log();
}

// The address book's part, as it will play it: a loop that reads the
// child's messages non-blocking.
struct Parent : entVwr::ConnectionProcess::Callback {
  io::FdSelectManager loop;
  std::vector<std::string> logLines;
  std::vector<plat::MBuf> thumbs;
  int saves = 0;
  bool gone = false;

  void childLog(entVwr::ConnectionProcess*, int level, const char* source,
                const char* text) override {
    logLines.push_back(std::string(source) + ": " + text);
  }
  void childThumb(entVwr::ConnectionProcess*, const plat::MBuf& thumb) override {
    thumbs.emplace_back();
    thumbs.back().assign(thumb);
  }
  void childSave(entVwr::ConnectionProcess*, plat::SharedPtr<vwr::ServerRec>) override {
    saves++;
  }
  void childGone(entVwr::ConnectionProcess*) override { gone = true; }

  bool logged(const std::string& text) const {
    for (const std::string& l : logLines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string allLog() const {
    std::string all;
    for (const std::string& l : logLines) all += l + "\n";
    return all;
  }
};

entVwr::ConnectionProcess::Options childOptions(const uitest::XServer& x, const std::string& home,
                                                std::vector<std::string> args = {}) {
  entVwr::ConnectionProcess::Options options;
  options.program = plat::String(uitest::qtmconnectPath());
  for (const std::string& var : uitest::appEnvironment(x.display(), home, false)) {
    size_t eq = var.find('=');
    options.env[plat::String(var.substr(0, eq).c_str())] = plat::String(var.substr(eq + 1).c_str());
  }
  for (const std::string& a : args) options.args.emplace_back(a.c_str());
  options.output = plat::String((home + "/child.out").c_str());
  options.logLevel = 100;
  return options;
}

plat::SharedPtr<vwr::ServerRec> recordFor(int port) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", ("127.0.0.1::" + std::to_string(port)).c_str());
  rec->setField("FriendlyName", "Scripted server");
  // The record's fields are the session's settings.
  rec->setField("WarnUnencrypted", "0");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  ASSERT_TRUE(vwrtest::runUntil(parent.loop, [&] { return parent.gone; }, 60000))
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

TEST(ProcessModes, ChildRefusesOutboundConnectionsWhenTheyAreNotAllowed) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::TempDir home;
  Parent parent;
  std::unique_ptr<entVwr::ConnectionProcess> child = entVwr::launchConnectionProcess(
      *recordFor(1), &parent, childOptions(x, home.path(), {"AllowOutboundConnections=0"}));
  ASSERT_TRUE(vwrtest::runUntil(parent.loop, [&] { return parent.gone; }, 60000))
      << parent.allLog() << fileText(home.path() + "/child.out");
  int status = -2;
  ASSERT_TRUE(child->wait(&status, 20000));
  EXPECT_EQ(status, 1) << parent.allLog();
  EXPECT_TRUE(parent.logged("Outbound connections are not supported")) << parent.allLog();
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
