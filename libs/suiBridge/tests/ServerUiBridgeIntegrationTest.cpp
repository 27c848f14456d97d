// The bridge between a server and a desktop application, both played here
// on raw sockets: messages pass both ways unchanged whatever frames they
// come in, the application comes and goes on either pipe, the status
// readers stand down while it is connected, and only this user's
// application is taken.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BridgePeer.h"
#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "os/NamedPipe.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "score/Mode.h"
#include "score/ShortString.h"
#include "score/StatusDb.h"
#include "score/StatusEvent.h"
#include "suiBridge/ServerUiBridge.h"

namespace {

using suibridgetest::Msg;
using suibridgetest::Peer;

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

std::string shortString(const std::string& text) { return static_cast<char>(text.size()) + text; }

// Varied bytes of a given size, so a copy out of place shows.
std::string pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++)
    s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
  return s;
}

class Shell : public suiBridge::ServerUiBridge::Callback {
 public:
  void refresh() override { refreshes++; }
  int refreshes = 0;
};

class ServerUiBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::setAppName("qtmserverui-user");
    // The mode texts in English.
    loc::Localize::instance().reload();
    score::currentMode = score::kModeUser;
    char tmpl[] = "/tmp/suibridge-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    suiBridge::ServerUiBridge::setPipeDirForTest(dir_.c_str());
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    server_ = std::make_unique<Peer>(fds[0]);
    bridge_ = std::make_unique<suiBridge::ServerUiBridge>(os::ioFromFd(fds[1]), &shell_,
                                                          [this] { serverGone_++; });
  }
  void TearDown() override {
    app_.reset();
    bridge_.reset();
    server_.reset();
    suiBridge::ServerUiBridge::setPipeDirForTest(nullptr);
    ::unlink((dir_ + "/app.ServerUiBridge").c_str());
    ::rmdir(dir_.c_str());
  }

  bool waitFor(const std::function<bool()>& done, const char* what) {
    const bool ok = io::test::runUntil(loop_, done);
    EXPECT_TRUE(ok) << "waited for " << what;
    return ok;
  }
  static int connectTo(const std::string& path) { return Peer::connectTo(path); }
  // The application starting after the status menu: it connects to the
  // bridge's pipe.
  void appConnects() {
    const int before = server_->count("uiStarted");
    const int fd = connectTo(bridge_->listenPath());
    ASSERT_GE(fd, 0);
    app_ = std::make_unique<Peer>(fd);
    waitFor([&] { return bridge_->bridged() && server_->count("uiStarted") > before; },
            "the application taken and \"uiStarted\"");
  }
  // The application already running when the status menu starts: the
  // bridge connects to its pipe.
  void appListensThenBridgeConnects() {
    const std::string path = dir_ + "/app.ServerUiBridge";
    const int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(lfd, 1), 0);
    bridge_->connectToGuiApp();
    const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(lfd);
    ::unlink(path.c_str());
    ASSERT_GE(fd, 0);
    app_ = std::make_unique<Peer>(fd);
  }
  void appLeaves() {
    const int before = server_->count("uiStarted");
    app_.reset();
    waitFor([&] { return !bridge_->bridged() && server_->count("uiStarted") > before; },
            "the application gone and \"uiStarted\" again");
  }

  io::FdSelectManager loop_{true};
  std::string dir_;
  Shell shell_;
  std::unique_ptr<Peer> server_;
  std::unique_ptr<Peer> app_;
  std::unique_ptr<suiBridge::ServerUiBridge> bridge_;
  int serverGone_ = 0;
};

TEST_F(ServerUiBridgeTest, MessagesPassBothWaysUnchangedWhateverFramesTheyComeIn) {
  appConnects();
  struct Case {
    const char* what;
    size_t size;
    size_t frame;  // frame payload size
    size_t chunk;  // bytes written at a time (0: all)
  };
  const Case cases[] = {
      {"empty", 0, 32766, 0},
      {"one byte at a time", 300, 32766, 1},
      {"small frames", 5000, 7, 333},
      {"split mid-header", 70000, 32766, 32767},
      {"large", 3 * 1024 * 1024 + 17, 32766, 50000},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string down = pattern(c.size, seed++);
    const std::string up = pattern(c.size, seed++);
    app_->got.clear();
    server_->got.clear();
    // Each followed by another message that must arrive whole after it.
    server_->send("requestOptions", down, c.frame, c.chunk, &loop_);
    server_->send("zz", "after");
    app_->send("setXML", up, c.frame, c.chunk, &loop_);
    app_->send("zz", "after");
    waitFor([&] { return app_->got.size() == 2 && server_->got.size() == 2; }, "both messages");
    ASSERT_EQ(app_->names(), (std::vector<std::string>{"requestOptions", "zz"}));
    EXPECT_TRUE(app_->got[0].second == down) << "the payload changed on its way down";
    EXPECT_EQ(app_->got[1].second, "after");
    ASSERT_EQ(server_->names(), (std::vector<std::string>{"setXML", "zz"}));
    EXPECT_TRUE(server_->got[0].second == up) << "the payload changed on its way up";
  }
}

TEST_F(ServerUiBridgeTest, WithoutAnApplicationTheServersMessagesForItAreDropped) {
  bridge_->connectToGuiApp();  // nobody listens
  waitFor([&] { return server_->count("uiStarted") == 1; }, "\"uiStarted\" alone");
  EXPECT_FALSE(bridge_->bridged());
  server_->send("requestOptions", "lost");
  server_->send("updateUi", bytes({0, 1}));
  waitFor([&] { return bridge_->serverState() == 1; }, "the server's own state");
  appConnects();
  server_->send("requestOptions", "kept");
  waitFor([&] { return app_->count("requestOptions") == 1; }, "the later message");
  EXPECT_EQ(app_->got.back().second, "kept");
  EXPECT_EQ(app_->names(), (std::vector<std::string>{"setServerName", "requestOptions"}));
}

TEST_F(ServerUiBridgeTest, TheStatusComesFromTheServerAloneAndFromTheApplicationWhenBridged) {
  // Alone: the server's status messages are read here.
  server_->send("updateUi", bytes({1, 1}));
  server_->send("privacyStatus", bytes({1}));
  waitFor([&] { return bridge_->serverState() == 1 && bridge_->privacy(); }, "the server's state");
  EXPECT_EQ(score::currentMode, score::kModeService);
  EXPECT_STREQ(bridge_->iconName(), "qtmserverConnected");
  EXPECT_STREQ(bridge_->overlayName(), "statusPrivate");
  EXPECT_EQ(bridge_->toolTip(), "Tessaly Server - Service Mode");
  // An error event of the server's "Event" database.
  std::string add = shortString("");  // the parent: the root
  {
    score::StatusDb::Entry e("stopped", score::StatusEvent::kError, nullptr);
    e.setAttr("title", "Stopped");
    rdr::MemOutStream out;
    e.write(out);
    add += std::string(reinterpret_cast<const char*>(out.data()), out.length());
  }
  server_->send("statusEventDbAdd", add);
  waitFor([&] { return bridge_->statusLevel() == 2; }, "the error level");
  EXPECT_STREQ(bridge_->overlayName(), "statusError") << "the error outranks privacy";
  const int refreshes = shell_.refreshes;

  // Bridged: the same messages reach the application unchanged, and the
  // icon follows the application.
  appConnects();
  server_->send("updateUi", bytes({0, 2}));
  server_->send("privacyStatus", bytes({0}));
  server_->send("statusEventDbAdd", add);
  waitFor([&] { return app_->got.size() == 4; }, "the status messages at the application");
  EXPECT_EQ(app_->names(), (std::vector<std::string>{"setServerName", "updateUi", "privacyStatus",
                                                     "statusEventDbAdd"}));
  EXPECT_EQ(app_->got[1].second, bytes({0, 2}));
  EXPECT_EQ(app_->got[3].second, add);
  EXPECT_EQ(bridge_->serverState(), 1) << "the server no longer drives the icon";
  EXPECT_EQ(shell_.refreshes, refreshes);
  app_->send("updateTrayIcon", bytes({1, 0, 0}));
  waitFor([&] { return bridge_->statusLevel() == 1; }, "the application's level");
  EXPECT_EQ(bridge_->serverState(), 0);
  EXPECT_FALSE(bridge_->privacy());
  EXPECT_STREQ(bridge_->overlayName(), "statusWarning");
  EXPECT_EQ(bridge_->statusWord(), std::string("Warning"));
  // The same values again draw nothing.
  const int drawn = shell_.refreshes;
  app_->send("updateTrayIcon", bytes({1, 0, 0}));
  app_->send("ping", "");
  waitFor([&] { return server_->count("ping") == 1; }, "the next message");
  EXPECT_EQ(shell_.refreshes, drawn);
  EXPECT_EQ(server_->count("updateTrayIcon"), 0) << "read here, never passed to the server";

  // The application gone: the server's next status drives the icon again.
  appLeaves();
  server_->send("updateUi", bytes({0, 2}));
  waitFor([&] { return bridge_->serverState() == 2; }, "the server's state again");
  EXPECT_FALSE(bridge_->isIconVisible());
  server_->send("statusEventDbAdd", add);
  waitFor([&] { return bridge_->statusLevel() == 2; }, "the server's events again");
}

TEST_F(ServerUiBridgeTest, TheApplicationFirstOrLaterHearsTheServersName) {
  server_->send("setServerName", shortString("qtmserver"));
  waitFor([&] { return bridge_->serverName() == "qtmserver"; }, "the server's name");
  // Connecting later to our pipe: "uiStarted" to the server, then the name.
  appConnects();
  waitFor([&] { return app_->count("setServerName") == 1; }, "the name at the application");
  EXPECT_EQ(app_->got[0].second, shortString("qtmserver"));
  appLeaves();

  // Running first: the bridge connects to its pipe, and the name the server
  // sends after "uiStarted" reaches it.
  appListensThenBridgeConnects();
  ASSERT_TRUE(bridge_->bridged());
  EXPECT_EQ(server_->count("uiStarted"), 2);
  server_->send("setServerName", shortString("qtmserver2"));
  waitFor([&] { return app_->count("setServerName") == 2; }, "the new name at the application");
  EXPECT_EQ(app_->got.back().second, shortString("qtmserver2"));
}

TEST_F(ServerUiBridgeTest, TheApplicationComesLeavesAndComesBack) {
  appListensThenBridgeConnects();
  EXPECT_TRUE(bridge_->bridged());
  waitFor([&] { return server_->count("uiStarted") == 1; }, "\"uiStarted\"");
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    server_->send("hello", std::to_string(round));
    waitFor([&] { return app_->count("hello") == 1; }, "the message at this application");
    appLeaves();
    appConnects();
  }
  // A second application replaces the first.
  Peer* first = app_.release();
  appConnects();
  waitFor([&] { return first->closed; }, "the first connection ended");
  server_->send("hello", "second");
  waitFor([&] { return app_->count("hello") == 1; }, "the message at the new application");
  EXPECT_EQ(first->count("hello"), 0);
  delete first;
}

TEST_F(ServerUiBridgeTest, AMessageCutByTheApplicationsDepartureLeavesBothStreamsWhole) {
  appConnects();
  // Downwards: half a message reaches the old application; the rest is
  // dropped and the next application gets only whole messages.
  const std::string big = pattern(200000, 9);
  const std::string framed = io::test::frameMessage("big", big, 32766);
  server_->writeRaw(framed.substr(0, 70000));
  io::test::runTurns(loop_, 5);
  app_.reset();
  waitFor([&] { return !bridge_->bridged(); }, "the application gone");
  appConnects();
  server_->writeRaw(framed.substr(70000));
  server_->send("next", "whole");
  waitFor([&] { return app_->count("next") == 1; }, "the next message");
  EXPECT_EQ(app_->count("big"), 0);

  // Upwards: the server gets the cut message ended where it stood, then
  // "uiStarted"; its channel stays readable.
  const std::string up = io::test::frameMessage("setXML", pattern(100000, 3), 32766);
  const int before = server_->count("uiStarted");
  app_->writeRaw(up.substr(0, 40000));
  io::test::runTurns(loop_, 5);
  app_.reset();
  waitFor([&] { return server_->count("uiStarted") > before; }, "\"uiStarted\" after the cut");
  ASSERT_GE(server_->got.size(), 2u);
  const Msg& cut = server_->got[server_->got.size() - 2];
  EXPECT_EQ(cut.first, "setXML");
  EXPECT_LT(cut.second.size(), 40000u);
  EXPECT_FALSE(server_->closed);
}

TEST_F(ServerUiBridgeTest, TheServerClosingEndsTheProgramEvenWhileBridged) {
  appConnects();
  server_->close();
  waitFor([&] { return serverGone_ == 1; }, "the server's channel to close");
}

TEST_F(ServerUiBridgeTest, OurPipeIsPrivateAndAnotherUsersApplicationIsRefused) {
  struct stat st {};
  ASSERT_EQ(::stat(bridge_->listenPath(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::string(bridge_->listenPath()), dir_ + "/qtmserverui-user.ServerUiBridge");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a part of itself as nobody";
  // Let nobody reach the socket, so that only the check of its user stops it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(bridge_->listenPath(), 0666), 0);
  const std::string path = bridge_->listenPath();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(2);
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = connectTo(path);
    if (fd < 0) _exit(3);
    const std::string msg = io::test::frameMessage("updateTrayIcon", bytes({2, 2, 1}), 32766);
    // Closed before or after it could write: either way unread.
    if (::write(fd, msg.data(), msg.size()) != ssize_t(msg.size()))
      _exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
    char buf[16];
    _exit(::read(fd, buf, sizeof buf) <= 0 ? 0 : 5);
  }
  int status = -1;
  waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, "the other user's peer");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(bridge_->bridged());
  EXPECT_EQ(server_->count("uiStarted"), 0);
  EXPECT_EQ(bridge_->statusLevel(), 0);
}

TEST_F(ServerUiBridgeTest, AFolderThatIsNotPrivateIsRefused) {
  bridge_.reset();
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  EXPECT_THROW(suiBridge::ServerUiBridge(os::ioFromFd(fds[1]), &shell_, [] {}), plat::Exception);
  ::close(fds[0]);
  ::chmod(dir_.c_str(), 0700);
}

}  // namespace
