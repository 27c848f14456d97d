// The listening viewer's command line: "-listen [PORT]" and the descriptor of
// "-listenerchild", as tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entVwr/CFeatureListenMode.h"
#include "entVwr/ListeningViewerUnixMac.h"
#include "io/TcpIo.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "vwr/CFeatureMgr.h"

namespace {

struct PortCase {
  std::vector<const char*> args;
  int used;  // 0: refused
  int port;
};

TEST(ListenMode, ListenTakesAnOptionalPortOfOneTo65535) {
  const PortCase cases[] = {
      {{"-listen"}, 1, 5500},
      {{"-listen", "Quality=Low"}, 1, 5500},
      {{"-listen", "-listenerchild"}, 1, 5500},
      {{"-listen", "5901"}, 2, 5901},
      {{"-listen", "1"}, 2, 1},
      {{"-listen", "65535"}, 2, 65535},
      {{"-listen", "0"}, 0, 0},
      {{"-listen", "65536"}, 0, 0},
      {{"-listen", "5500x"}, 0, 0},
      {{"-listen", "99999999999999999999"}, 0, 0},
  };
  for (const PortCase& c : cases) {
    std::string name;
    for (const char* a : c.args) name += std::string(a) + " ";
    SCOPED_TRACE(name);
    vwr::CFeatureMgr mgr;
    auto* feature = std::make_unique<entVwr::CFeatureListenMode>(&mgr).release();
    std::vector<const char*> argv = c.args;
    argv.push_back(nullptr);
    if (!c.used) {
      EXPECT_THROW(feature->handleCommandLineArg(argv.data()), plat::BadCmdLineArg);
      continue;
    }
    EXPECT_EQ(feature->handleCommandLineArg(argv.data()), c.used);
    EXPECT_EQ(feature->listenPort(), c.port);
    EXPECT_FALSE(feature->isListenerChild());
    // One mode only.
    const char* again[] = {"-listen", nullptr};
    EXPECT_THROW(feature->handleCommandLineArg(again), plat::BadCmdLineArg);
  }
}

TEST(ListenMode, OtherArgumentsAreNotTheFeatures) {
  vwr::CFeatureMgr mgr;
  auto* feature = std::make_unique<entVwr::CFeatureListenMode>(&mgr).release();
  for (const char* arg : {"-listening", "listen", "5500", "-child"}) {
    const char* argv[] = {arg, nullptr};
    EXPECT_EQ(feature->handleCommandLineArg(argv), 0) << arg;
  }
  EXPECT_EQ(feature->listenPort(), 0);
}

// An open descriptor of each kind; closed at the end of the test.
struct Fds {
  std::vector<int> fds;
  ~Fds() {
    for (int fd : fds) ::close(fd);
  }
  int keep(int fd) {
    fds.push_back(fd);
    return fd;
  }
};

TEST(ListenMode, ChildIoTakesOnlyTheDecimalNumberOfAStreamSocket) {
  Fds open;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  open.keep(pair[1]);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  open.keep(pipeFds[0]);
  open.keep(pipeFds[1]);
  const int file = open.keep(::open("/dev/null", O_RDONLY));
  const int dgram = open.keep(::socket(AF_INET, SOCK_DGRAM, 0));
  const int closed = open.keep(::dup(file));
  ::close(closed);
  open.fds.pop_back();

  const std::string socketText = std::to_string(pair[0]);
  const std::string bad[] = {
      "",
      socketText + "x",
      "x" + socketText,
      " " + socketText,
      "+" + socketText,
      "-" + socketText,
      "0x" + socketText,
      "99999999999",
      std::to_string(pipeFds[0]),
      std::to_string(file),
      std::to_string(dgram),
      std::to_string(closed),
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE("\"" + text + "\"");
    const char* argv[] = {text.c_str(), "next", nullptr};
    const char* const* cursor = argv;
    try {
      entVwr::ListeningViewerUnixMac::childIo(cursor);
      ADD_FAILURE() << "taken";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "Bad listener child invocation");
    }
    EXPECT_EQ(cursor, argv) << "the cursor moved";
  }
  // Nothing after "-listenerchild".
  const char* none[] = {nullptr};
  const char* const* cursor = none;
  EXPECT_THROW(entVwr::ListeningViewerUnixMac::childIo(cursor), plat::Exception);

  // A stream socket is wrapped, and the cursor moves past it.
  const char* argv[] = {socketText.c_str(), "Quality=Low", nullptr};
  cursor = argv;
  io::IoHandle io = entVwr::ListeningViewerUnixMac::childIo(cursor);
  ASSERT_TRUE(io);
  EXPECT_EQ(cursor, argv + 1);
  // The connection owns the descriptor now, close-on-exec.
  EXPECT_NE(::fcntl(pair[0], F_GETFD) & FD_CLOEXEC, 0);
}

TEST(ListenMode, TheSlotIsOnlyTheDecimalNumberOfAPipeAndStaysThisProcesssOwn) {
  Fds open;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  open.keep(pipeFds[0]);
  open.keep(pipeFds[1]);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  open.keep(pair[0]);
  open.keep(pair[1]);
  const int file = open.keep(::open("/dev/null", O_RDONLY));
  const int closed = ::dup(file);
  ::close(closed);

  const std::string slotText = std::to_string(pipeFds[1]);
  const std::string bad[] = {
      "",
      slotText + "x",
      "-" + slotText,
      "99999999999",
      std::to_string(pair[0]),
      std::to_string(file),
      std::to_string(closed),
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE("\"" + text + "\"");
    const char* argv[] = {text.c_str(), nullptr};
    const char* const* cursor = argv;
    EXPECT_THROW(entVwr::ListeningViewerUnixMac::childSlot(cursor), plat::Exception);
    EXPECT_EQ(cursor, argv) << "the cursor moved";
  }

  // Through the command line: a process started from the child must not
  // hold the slot, so it becomes close-on-exec.
  {
    vwr::CFeatureMgr mgr;
    auto* feature = std::make_unique<entVwr::CFeatureListenMode>(&mgr).release();
    const char* argv[] = {"-listenerslot", slotText.c_str(), "-listenerchild", nullptr};
    EXPECT_EQ(feature->handleCommandLineArg(argv), 2);
    EXPECT_NE(::fcntl(pipeFds[1], F_GETFD) & FD_CLOEXEC, 0);
    // Once only, and not with "-listen".
    EXPECT_THROW(feature->handleCommandLineArg(argv), plat::BadCmdLineArg);
    const char* listen[] = {"-listen", nullptr};
    EXPECT_THROW(feature->handleCommandLineArg(listen), plat::BadCmdLineArg);
  }
  // The feature closes the slot once its session starts, or as it goes
  // (here): the reading end then sees its end.
  open.fds.erase(std::find(open.fds.begin(), open.fds.end(), pipeFds[1]));
  char byte;
  EXPECT_EQ(::read(pipeFds[0], &byte, 1), 0);
}

TEST(ListenMode, ATcpSocketBecomesATcpConnection) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  const std::string text = std::to_string(accepted);
  const char* argv[] = {text.c_str(), nullptr};
  const char* const* cursor = argv;
  io::IoHandle io = entVwr::ListeningViewerUnixMac::childIo(cursor);
  EXPECT_NE(dynamic_cast<io::TcpIo*>(io.get()), nullptr);
  EXPECT_NE(std::string(io->peerEndpoint()).find("127.0.0.1"), std::string::npos)
      << io->peerEndpoint();
  io.reset();
  ::close(client);
  ::close(listener);
}

}  // namespace
