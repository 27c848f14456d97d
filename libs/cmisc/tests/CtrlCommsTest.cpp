/*
 * Exercises a control channel's two ends over real Unix sockets, on one thread and without running
 * the loop. A test hands one connected end to the listener through ioAccept and gives the other to
 * a client, a forked child or nobody, then looks at the connection count, the exception or the
 * log. Tests that build a listener call identity() first and keep a select manager in scope around
 * it. The build version is shared by the whole process, so tests that rely on its value set it
 * themselves.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "LogCapture.h"
#include "TestAppIdentity.h"
#include "cmisc/CtrlComms.h"
#include "io/FdManager.h"
#include "os/AppInfo.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"
#include "product/Init.h"
#include "rdr/OutStream.h"

namespace {

// The listener's socket goes to a folder of this test's own.
void identity() {
  // Several tests call this in one process; the static's initializer runs once, so the exit
  // handler is registered once.
  static const bool once = [] {
    os::setAppInfo("qtmconnect", "Tessaly", "tolmar-ctrltest", nullptr, nullptr);
    std::atexit(plattest::removeSocketFolder);
    return true;
  }();
  (void)once;
}

// Closes nothing itself: a test closes by hand the ends it doesn't hand to a UnixIo.
struct Pair {
  int fds[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
};

TEST(CtrlComms, VersionWordIsTheBuildVersionsFourParts) {
  product::setBuildVersion("8.0.0.189");
  // One byte per part, the first part highest: 189 is 0xBD.
  EXPECT_EQ(cmisc::ctrlCommsVersionWord(), 0x080000BDu);
  product::setBuildVersion("1.2.3.260");
  // 260 is 0x104, of which the low byte 04 stays; the third part still reads 03.
  EXPECT_EQ(cmisc::ctrlCommsVersionWord(), 0x01020304u);
}

// The listener's greeting reaches a client of the same user, which then
// talks on the channel; a different word or another user is refused.
TEST(CtrlComms, ClientChecksTheVersionWordAndThePeersUser) {
  product::setBuildVersion("8.0.0.189");
  identity();
  io::FdSelectManager loop;
  cmisc::CtrlCommsListener listener;
  {
    Pair p;
    // The listener goes first, because the client checks the greeting while it is being
    // constructed and nothing else on this thread could send it then.
    listener.ioAccept(new os::UnixIo("test", p.fds[0], false));
    EXPECT_EQ(listener.commands().connectionCount(), 1u);
    cmisc::CtrlCommsClient client(new os::UnixIo("test", p.fds[1], false), geteuid());
    EXPECT_TRUE(client.channel().isConnected());
  }
  struct Case {
    uint32_t word;
    uid_t uid;
    const char* error;
  };
  // Each case breaks one check alone. Both ends belong to this process, so expecting geteuid() + 1
  // gives a mismatch without a second user.
  const Case cases[] = {
      {cmisc::ctrlCommsVersionWord() + 1, geteuid(), "Application version mismatch"},
      {cmisc::ctrlCommsVersionWord(), geteuid() + 1, "namedPipeCredCheck: uid mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Pair p;
    // Highest byte first: 0x080000BE goes out as 08 00 00 BE.
    const uint8_t word[4] = {uint8_t(c.word >> 24), uint8_t(c.word >> 16), uint8_t(c.word >> 8),
                             uint8_t(c.word)};
    ASSERT_EQ(write(p.fds[0], word, 4), 4);
    try {
      cmisc::CtrlCommsClient client(new os::UnixIo("test", p.fds[1], false), c.uid);
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), c.error);
    }
    close(p.fds[0]);
  }
}

TEST(CtrlComms, ListenerRefusesAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  identity();
  io::FdSelectManager loop;
  cmisc::CtrlCommsListener listener;
  char dir[] = "/tmp/qtm-ctrl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // mkdtemp gives the folder mode 0700, which would keep the child out once it has dropped root;
  // the socket file needs write permission for the same reason.
  chmod(dir, 0777);
  const std::string path = std::string(dir) + "/s";
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  chmod(path.c_str(), 0777);
  ASSERT_EQ(listen(lfd, 1), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The group changes first, since setgid is refused once root is gone. Both precede connect,
    // when the kernel records the peer's credentials.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int c = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
    char b;
    // Until the other end has gone.
    (void)!read(c, &b, 1);
    // _exit skips the exit handlers, so the child doesn't run the socket folder's removal
    // registered by identity().
    _exit(0);
  }
  int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(fd, 0);
  listener.ioAccept(new os::UnixIo("test", fd, false));
  EXPECT_EQ(listener.commands().connectionCount(), 0u);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(lfd);
  unlink(path.c_str());
  rmdir(dir);
}

// Each new process connects to every live control socket and goes at once,
// to tell it from a killed one's: that is no refusal worth an error line.
TEST(CtrlComms, AConnectionGoneBeforeItsGreetingIsNoError) {
  identity();
  io::FdSelectManager loop;
  cmisc::CtrlCommsListener listener;
  // Starts after the listener is built, so that its start-up lines don't count towards the single
  // text expected below.
  plat::test::LogCapture log("CtrlComms");
  Pair p;
  close(p.fds[1]);
  listener.ioAccept(new os::UnixIo("test", p.fds[0], false));
  EXPECT_EQ(listener.commands().connectionCount(), 0u);
  const std::vector<std::string> texts = log.textsFrom("CtrlComms");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("A control connection went before its greeting", 0), 0u) << texts[0];
  for (const std::string& line : log.lines()) EXPECT_EQ(line.rfind("100 ", 0), 0u) << line;
}

// A killed process leaves its control socket; the next listener removes it
// and leaves a live one alone.
TEST(CtrlComms, ListenerRemovesTheSocketsOfKilledProcesses) {
  identity();
  io::FdSelectManager loop;
  auto bound = [](const plat::String& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.get(), sizeof a.sun_path - 1);
    // bind fails on a path that already exists, such as one left by an interrupted run.
    unlink(path.get());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
  };
  const plat::String stale = cmisc::ctrlCommsPath(999999001);
  const plat::String live = cmisc::ctrlCommsPath(999999002);
  // Closing a bound socket leaves its file behind with nobody listening, just as a killed process
  // does.
  close(bound(stale));
  int liveFd = bound(live);
  ASSERT_EQ(access(stale.get(), F_OK), 0);
  {
    // The sweep is part of construction: the stale file is gone as soon as the listener exists.
    cmisc::CtrlCommsListener listener;
    EXPECT_NE(access(stale.get(), F_OK), 0) << stale.get();
    EXPECT_EQ(access(live.get(), F_OK), 0) << live.get();
    EXPECT_EQ(access(listener.path(), F_OK), 0);
  }
  close(liveFd);
  unlink(live.get());
}

}  // namespace
