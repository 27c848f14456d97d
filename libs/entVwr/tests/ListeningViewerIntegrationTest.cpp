// The listening viewer's network half with real children: each connection
// starts the program with the parameter arguments, "-listenerchild" and a
// descriptor that is the connection and the only one the child holds beside
// its standard ones; the listener keeps listening and keeps no descriptor.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "entVwr/ListeningViewerUnixMac.h"
#include "io/FdManager.h"
#include "plat/Exception.h"

namespace {

int openDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    n++;
  }
  return n;
}

// Connects to the loopback port and closes at once.
void connectAndClose(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(ListeningViewer, EachConnectionStartsAChildThatHoldsOnlyItsOwnConnection) {
  io::FdSelectManager loop;
  const std::string dir = io::test::makeScratchDir("qtm-listen");
  // The child: its arguments, its descriptors and whether the one it was
  // given is a socket, then a file that says it is done.
  const std::string script =
      // Listed first: the shell opens descriptors of its own for
      // redirections; the listing's own is closed once the loop runs.
      "fds=; for f in /proc/$$/fd/*; do [ -e $f ] && fds=\"$fds ${f##*/}\"; done; "
      "kind=$(readlink /proc/$$/fd/$3); out=" +
      dir +
      "/child-$$; "
      "echo \"$@\" > $out.args; echo $fds > $out.fds; echo $kind > $out.kind; touch $out.done";
  const std::vector<plat::String> childArgs = {plat::String("-c"), plat::String(script.c_str()),
                                               plat::String("sh"), plat::String("Quality=Low")};
  const int port = io::test::unusedPort();
  entVwr::ListeningViewerUnixMac viewer("127.0.0.1", port, &childArgs, "/bin/sh");
  // One that a careless library left inheritable: no child may get it.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  const int before = openDescriptors();

  auto done = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".done") out.push_back(e.path().stem().string());
    return out;
  };
  // Two servers, one after the other, each closing at once.
  for (int i = 1; i <= 2; i++) {
    connectAndClose(port);
    ASSERT_TRUE(vwrtest::runUntil(
        loop, [&] { return viewer.childrenStarted() == i && done().size() == size_t(i); }, 20000))
        << "waited for child " << i << " to start and report";
    EXPECT_EQ(openDescriptors(), before) << "after child " << i;
  }
  // The parent closes its copy after each start, so a number may come
  // again; the socket behind it is each child's own.
  std::set<std::string> sockets;
  for (const std::string& child : done()) {
    SCOPED_TRACE(child);
    const std::vector<std::string> args = words(io::test::readFile(dir + "/" + child + ".args"));
    // sh takes "-c SCRIPT sh"; the rest is what the program gets.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "Quality=Low");
    EXPECT_EQ(args[1], "-listenerchild");
    const std::string socket = io::test::readFile(dir + "/" + child + ".kind");
    EXPECT_EQ(socket.rfind("socket:[", 0), 0u) << socket;
    sockets.insert(socket);
    std::vector<std::string> fds = words(io::test::readFile(dir + "/" + child + ".fds"));
    EXPECT_EQ(std::set<std::string>(fds.begin(), fds.end()),
              (std::set<std::string>{"0", "1", "2", args[2]}));
  }
  EXPECT_EQ(sockets.size(), 2u) << "both children got " << *sockets.begin();
  ::close(inheritable);
  std::filesystem::remove_all(dir);
}

TEST(ListeningViewer, APortThatCannotBeListenedOnFails) {
  rfbtest::useEnglishTexts();
  io::FdSelectManager loop;
  const std::vector<plat::String> none;
  const int port = io::test::unusedPort();
  entVwr::ListeningViewerUnixMac first("127.0.0.1", port, &none, "/bin/true");
  try {
    entVwr::ListeningViewerUnixMac second("127.0.0.1", port, &none, "/bin/true");
    ADD_FAILURE() << "two listeners on one port";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.type(), "ListeningFailed");
    EXPECT_STREQ(e.msg(), "Unable to listen for incoming connections");
  }
}

}  // namespace
