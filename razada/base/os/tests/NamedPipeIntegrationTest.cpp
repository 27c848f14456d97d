// Named local sockets: binding rules, permissions, refresh, names and the
// peer-user check against a process running as another user.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OsTestSupport.h"
#include "ScratchDir.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/TcpIo.h"
#include "os/LaunchProcess.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/File.h"

namespace {

// Keeps each accepted connection in a handle, so it stays open until the collector goes.
struct Collector : io::IoAcceptor {
  void ioAccept(io::Io* io) override { got.emplace_back(io); }
  std::vector<io::IoHandle> got;
};

// Connects without wrapping the descriptor in an Io. The caller closes it.
int rawConnect(const std::string& path) {
  return os::UnixIo::connectUnix(path.c_str(), false, false);
}

// ioFromFd looks at the descriptor itself: a pipe gives neither socket type, a Unix socket gives
// UnixIo and an accepted TCP connection gives TcpIo. The test closes only the ends that it did not
// hand over.
TEST(NamedPipe, IoFromFdPicksTheConnectionKind) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  io::IoHandle fromPipe(os::ioFromFd(p[0]));
  EXPECT_EQ(dynamic_cast<os::UnixIo*>(fromPipe.get()), nullptr);
  EXPECT_EQ(dynamic_cast<io::TcpIo*>(fromPipe.get()), nullptr);
  close(p[1]);

  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);  // inheritable on purpose
  io::IoHandle fromUnix(os::ioFromFd(s[0]));
  ASSERT_NE(dynamic_cast<os::UnixIo*>(fromUnix.get()), nullptr);
  // The pair was made without close-on-exec, so ioFromFd must have set it.
  EXPECT_FALSE(os::getInheritable(s[0]));
  // A socket pair has no path, so the name says "anon" and shows the peer's user, which here is
  // the test's own.
  EXPECT_EQ(std::string(fromUnix->displayName()),
            "<unix-server-anon-uid-" + std::to_string(geteuid()) + ">");
  close(s[1]);

  const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in sa {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the kernel picks a free one. getsockname then reads it back into sa
  // for the connect.
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(l, 1), 0);
  socklen_t len = sizeof sa;
  getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
  const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The connect has already completed through the listen queue, so this accept finds it at once
  // and one thread can play both sides.
  io::IoHandle fromTcp(os::ioFromFd(accept4(l, nullptr, nullptr, SOCK_CLOEXEC)));
  EXPECT_NE(dynamic_cast<io::TcpIo*>(fromTcp.get()), nullptr);
  close(c);
  close(l);
}

TEST(NamedPipe, SecondListenerNeedsReplace) {
  // Declared before the listeners, here and in the tests below, so that it is destroyed after
  // them.
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  const std::string path = dir / "sock";
  os::NamedPipeOptions opt;
  auto first = std::make_unique<os::NamedPipeListener>(path.c_str(), opt);
  // The first listener is still alive, so without replace the second must fail and leave the name
  // alone.
  try {
    os::NamedPipeListener second(path.c_str(), opt);
    FAIL() << "bound twice";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), EADDRINUSE);
    EXPECT_THAT(e.msg(), ::testing::StartsWith("name already bound"));
  }
  opt.replace = true;
  os::NamedPipeListener second(path.c_str(), opt);
  const int fd = rawConnect(path);
  // The new connection arrives at the second listener although the first still exists: replace has
  // moved the path over to it.
  io::IoHandle got(second.acceptIo());
  EXPECT_TRUE(got);
  close(fd);
  first.reset();
}

TEST(NamedPipe, StaleSocketFileIsNotBound) {
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  const std::string path = dir / "stale";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un sa {};
  sa.sun_family = AF_UNIX;
  strcpy(sa.sun_path, path.c_str());
  // Binding creates the socket file, and closing the descriptor does not remove it. What stays is
  // a name that nobody listens on, which a listener may take without replace.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  close(fd);
  EXPECT_FALSE(os::UnixIo::isNameBound(path.c_str(), false));
  os::NamedPipeListener l(path.c_str(), os::NamedPipeOptions());
  EXPECT_TRUE(os::UnixIo::isNameBound(path.c_str(), false));
}

TEST(NamedPipe, PathLengthLimit) {
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  std::string base = dir.path() + "/";
  // The address's path field holds the path and its terminator.
  const size_t field = sizeof(sockaddr_un::sun_path);
  // With the 108-byte field of Linux, this path has 107 characters and just leaves room for the
  // terminator. The other has 108 and must fail with ENAMETOOLONG instead of being cut short.
  const std::string ok = base + std::string(field - 1 - base.size(), 'a');
  const std::string tooLong = base + std::string(field - base.size(), 'b');
  EXPECT_NO_THROW(os::NamedPipeListener(ok.c_str(), os::NamedPipeOptions()));
  try {
    os::NamedPipeListener l(tooLong.c_str(), os::NamedPipeOptions());
    FAIL() << "bound";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENAMETOOLONG);
  }
}

TEST(NamedPipe, SocketModeIgnoresTheUmask) {
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  // Binding gives a socket file 0777 less the umask: 0777 under mask 0 and 0700 under 077. Neither
  // is a mode expected below, so the listener has to set the mode itself.
  for (mode_t mask : {mode_t(0), mode_t(077)}) {
    const mode_t old = umask(mask);
    for (bool ownerOnly : {true, false}) {
      // Each combination gets its own path, for example "m163" for an owner-only socket under mask
      // 077, which is 63 in decimal.
      const std::string path = dir / ("m" + std::to_string(ownerOnly) + std::to_string(mask));
      os::NamedPipeOptions opt;
      opt.ownerOnly = ownerOnly;
      os::NamedPipeListener l(path.c_str(), opt);
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, ownerOnly ? 0600u : 0666u) << path;
    }
    umask(old);
  }
}

TEST(NamedPipe, RemovedSocketComesBackOnRefreshAndStillAccepts) {
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  const std::string path = dir / "refresh";
  os::NamedPipeListener l(path.c_str(), os::NamedPipeOptions());
  Collector col;
  l.setAcceptor(&col);
  // Removing the file takes away only the name. The listener object lives on and has to make the
  // name again.
  unlink(path.c_str());
  EXPECT_FALSE(plat::pathExists(path.c_str()));
  l.refresh();
  EXPECT_TRUE(plat::pathExists(path.c_str()));
  const int fd = rawConnect(path);
  // The deadline only bounds a failing run. The loop ends as soon as the connection has been
  // delivered.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (col.got.empty() && std::chrono::steady_clock::now() < end) m.runOnce(20);
  EXPECT_EQ(col.got.size(), 1u);
  close(fd);
  // col was declared after the listener and is destroyed first, so the listener must let go of it
  // here.
  l.setAcceptor(nullptr);
  EXPECT_EQ(os::refreshIntervalMs(3600), 3600000);
  // 2147484 seconds would be 2147484000 ms, more than a 32-bit int holds, so the result stops at
  // the largest int.
  EXPECT_EQ(os::refreshIntervalMs(2147484), 2147483647);
}

// A socket folder that went (a cleaner of the temporary folder) may come
// back as someone else's, open to others or as a link: a refresh does not
// make the socket there, and a new listener takes no folder open to others
// and no link.
TEST(NamedPipe, AFolderToMakeIsNotTakenFromAnotherOwnerOrThroughALink) {
  io::FdSelectManager m(true);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  plattest::ScratchDir top;
  chmod(top.path().c_str(), 0755);
  const std::string folder = top / "sockets", path = folder + "/sock", elsewhere = top / "other";
  os::NamedPipeOptions opt;
  opt.makeFolder = true;
  opt.ownerOnly = true;
  // This listener makes the folder and stays alive through all the cases, so that each refresh
  // finds a folder planted in place of its own.
  auto l = std::make_unique<os::NamedPipeListener>(path.c_str(), opt);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so chmod makes sure that the folder is really open to
  // everyone.
  ASSERT_EQ(chmod(elsewhere.c_str(), 0777), 0);
  struct Case {
    const char* what;
    bool newListenerRefuses;  // root may listen in the folder of a user it names
    // Returns void because the ASSERT macros need it. A failed one leaves only the lambda, not the
    // test.
    std::function<void()> plant;
  } cases[] = {
      {"another user's", false, [&] { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); }},
      {"open to others", true, [&] { ASSERT_EQ(chmod(folder.c_str(), 0777), 0); }},
      {"a link", true,
       [&] {
         ASSERT_EQ(rmdir(folder.c_str()), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the last round left, whatever it was: unlink removes a link and rmdir a real
    // folder, and the call that does not fit just fails.
    unlink(path.c_str());
    unlink(folder.c_str());
    rmdir(folder.c_str());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    c.plant();
    l->refresh();
    // lstat fails only when no entry of that name exists, so this shows that refresh made nothing.
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "made again in the planted folder";
    EXPECT_NE(lstat((elsewhere + "/sock").c_str(), &st), 0) << "made through the link";
    if (c.newListenerRefuses)
      EXPECT_THROW(os::NamedPipeListener((folder + "/second").c_str(), opt), plat::SystemException);
  }
  l.reset();
  // The last case left a link here, which unlink removes without touching the folder it points to.
  unlink(folder.c_str());
  // Once the folder is gone for good, a refresh makes it again, private.
  l = std::make_unique<os::NamedPipeListener>((top / "fresh/sock").c_str(), opt);
  unlink((top / "fresh/sock").c_str());
  // rmdir takes only an empty folder, so the socket file had to go first. The refresh then has
  // both the folder and the socket to make.
  ASSERT_EQ(rmdir((top / "fresh").c_str()), 0);
  l->refresh();
  ASSERT_EQ(lstat((top / "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(os::UnixIo::isNameBound((top / "fresh/sock").c_str(), false));
}

TEST(NamedPipe, ClientNamesAndPeerEndpoint) {
  io::FdSelectManager m(true);
  plattest::ScratchDir dir;
  // The '#' shows the difference between the two names below: the display name keeps it as it is,
  // while the endpoint, which has the form of an address, writes it as %23.
  const std::string path = dir / "a#b";
  os::NamedPipeListener l(path.c_str(), os::NamedPipeOptions());
  // The connection waits in the listener's queue until acceptIo() below, so the client can be
  // built first on the same thread.
  os::UnixIo client(path.c_str(), -1, false);
  EXPECT_EQ(std::string(client.displayName()),
            "<unix-client-" + path + "-uid-" + std::to_string(geteuid()) + ">");
  EXPECT_THAT(client.peerEndpoint(), ::testing::StartsWith("[unix:/"));
  EXPECT_THAT(client.peerEndpoint(), ::testing::EndsWith("/a%23b]"));
  EXPECT_TRUE(client.hasFlag(io::Io::kSecureTransport));
  io::IoHandle server(l.acceptIo());
  ASSERT_TRUE(server);
  // A connecting socket has no path of its own unless it binds one, so the server side has no
  // endpoint to report.
  EXPECT_STREQ(server->peerEndpoint(), "");
}

TEST(NamedPipe, CredCheckRefusesAPeerOfAnotherUser) {
  io::FdSelectManager m(true);
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv";
  plattest::ScratchDir dir;
  // The child runs as user 65534 and must be able to pass through this folder to reach the socket.
  chmod(dir.path().c_str(), 0755);
  const std::string path = dir / "cred";
  os::NamedPipeListener l(path.c_str(), os::NamedPipeOptions());
  os::LaunchProcess::Params p;
  for (const char* a : {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        ostest::testChildPath(), "connect", path.c_str()})
    p.addArg(a);
  os::LaunchProcess lp(p);
  lp.launch();
  io::IoHandle io;
  // acceptIo() gives nothing while no client is waiting, so it is polled every 20 ms, up to 500
  // times or about 10 seconds.
  for (int i = 0; i < 500 && !io; i++) {
    io.reset(l.acceptIo());
    if (!io) usleep(20000);
  }
  ASSERT_TRUE(io);
  try {
    os::namedPipeCredCheck(io.get(), 0);
    FAIL() << "accepted";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "namedPipeCredCheck: uid mismatch");
  }
  // Naming the peer's real user makes the same connection pass, and that user id is returned. The
  // refusal above therefore came from the user alone.
  EXPECT_EQ(os::namedPipeCredCheck(io.get(), 65534), 65534u);
  io.reset();
  int status = -1;
  EXPECT_TRUE(lp.wait(&status, 20000));
}

}  // namespace
