// The listening viewer's network half with real children: each connection
// whose server speaks starts the program with the parameter arguments,
// "-listenerslot" with the slot pipe, "-listenerchild" and a descriptor that
// is the connection, the two the only ones the child holds beside its
// standard ones; the listener keeps listening and keeps no descriptor of a
// connection. What waits, and how long, is bounded.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ScratchDir.h"
#include "SessionFixture.h"
#include "TestDaemon.h"
#include "entVwr/ListeningViewerUnixMac.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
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

// Servers on three addresses, so that none holds more than its share of
// the waiting places.
const char* const kSources[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

// A child's arguments for /bin/sh that leave a file in dir for each child
// started.
std::vector<plat::String> touchingChild(const std::string& dir) {
  return {plat::String("-c"), plat::String(("touch " + dir + "/child-$$").c_str()),
          plat::String("sh")};
}

// A server that connects, says its version and closes at once.
void connectSpeakAndClose(int port, const char* from = nullptr) {
  const int fd = io::test::connectLoopback(port, from);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "RFB 003.008\n", 12, MSG_NOSIGNAL), 12);
  ::close(fd);
}

// Sets a parameter for a test, and back to its default after it.
class ParamFor {
 public:
  ParamFor(plat::IntParameter& param, int value) : param_(param), old_(param.getInt()) {
    param_.setInt(value, plat::kPriorityDefault);
  }
  ~ParamFor() { param_.setInt(old_, plat::kPriorityDefault); }

 private:
  plat::IntParameter& param_;
  int old_;
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(ListeningViewer, EachConnectionStartsAChildThatHoldsOnlyItsOwnConnection) {
  io::FdSelectManager loop;
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  // The child: its arguments, its descriptors and whether the one it was
  // given is a socket, then a file that says it is done.
  const std::string script =
      // Listed first: the shell opens descriptors of its own for
      // redirections; the listing's own is closed once the loop runs.
      "fds=; for f in /proc/$$/fd/*; do [ -e $f ] && fds=\"$fds ${f##*/}\"; done; "
      "kind=$(readlink /proc/$$/fd/$5); out=" +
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
  // Two servers, one after the other, each closing once it has spoken.
  for (int i = 1; i <= 2; i++) {
    connectSpeakAndClose(port);
    ASSERT_TRUE(vwrtest::runUntil(
        loop,
        [&] {
          return viewer.childrenStarted() == i && done().size() == size_t(i) &&
                 viewer.waiting() == 0;
        },
        20000))
        << "waited for child " << i << " to start, report and end";
    EXPECT_EQ(openDescriptors(), before) << "after child " << i;
  }
  // The parent closes its copy after each start, so a number may come
  // again; the socket behind it is each child's own.
  std::set<std::string> sockets;
  for (const std::string& child : done()) {
    SCOPED_TRACE(child);
    const std::vector<std::string> args = words(io::test::readFile(dir + "/" + child + ".args"));
    // sh takes "-c SCRIPT sh"; the rest is what the program gets.
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], "Quality=Low");
    EXPECT_EQ(args[1], "-listenerslot");
    EXPECT_EQ(args[3], "-listenerchild");
    const std::string socket = io::test::readFile(dir + "/" + child + ".kind");
    EXPECT_EQ(socket.rfind("socket:[", 0), 0u) << socket;
    sockets.insert(socket);
    std::vector<std::string> fds = words(io::test::readFile(dir + "/" + child + ".fds"));
    EXPECT_EQ(std::set<std::string>(fds.begin(), fds.end()),
              (std::set<std::string>{"0", "1", "2", args[2], args[4]}));
  }
  EXPECT_EQ(sockets.size(), 2u) << "both children got " << *sockets.begin();
  ::close(inheritable);
}

// A parameter with a secret, as ProxyPassword is.
plat::StringParameter gListenSecret("ListenTestSecret", "", "", false, nullptr, plat::kSecretFlag);

// Every user may read a process's arguments: a secret parameter reaches
// the child through a pipe of its own, named by "-secretArgs", and the
// child holds that pipe beside its connection and slot.
TEST(ListeningViewer, ASecretParameterReachesTheChildThroughAPipeNotItsArguments) {
  io::FdSelectManager loop;
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  // The pipe is read through /proc: dash redirects descriptors 0 to 9 only.
  const std::string script =
      "fds=; for f in /proc/$$/fd/*; do [ -e $f ] && fds=\"$fds ${f##*/}\"; done; out=" + dir +
      "/child; echo \"$@\" > $out.args; echo $fds > $out.fds; "
      "tr '\\000' '\\n' < /proc/$$/fd/$3 > $out.secret; tr '\\000' ' ' < /proc/$$/cmdline > "
      "$out.cmdline; "
      "touch $out.done";
  const std::vector<plat::String> childArgs = {plat::String("-c"), plat::String(script.c_str()),
                                               plat::String("sh"), plat::String("Quality=Low"),
                                               plat::String("ListenTestSecret=pw-Listen-7")};
  const int port = io::test::unusedPort();
  entVwr::ListeningViewerUnixMac viewer("127.0.0.1", port, &childArgs, "/bin/sh");
  connectSpeakAndClose(port);
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return std::filesystem::exists(dir + "/child.done") && viewer.waiting() == 0; },
      20000))
      << "waited for the child to report";
  const std::vector<std::string> args = words(io::test::readFile(dir + "/child.args"));
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0], "Quality=Low");
  EXPECT_EQ(args[1], "-secretArgs");
  EXPECT_EQ(args[3], "-listenerslot");
  EXPECT_EQ(args[5], "-listenerchild");
  EXPECT_EQ(io::test::readFile(dir + "/child.secret"), "ListenTestSecret=pw-Listen-7\n");
  EXPECT_EQ(io::test::readFile(dir + "/child.cmdline").find("pw-Listen-7"), std::string::npos);
  std::vector<std::string> fds = words(io::test::readFile(dir + "/child.fds"));
  EXPECT_EQ(std::set<std::string>(fds.begin(), fds.end()),
            (std::set<std::string>{"0", "1", "2", args[2], args[4], args[6]}));
}

// Twenty servers on three addresses connect and say nothing: the first
// ListenMaxWaiting wait, without a process, and the others are closed at
// once; those that wait are closed at the time-out. No child starts for
// any of them, and a server that speaks afterwards is served.
TEST(ListeningViewer, IdleConnectionsWaitWithoutAChildUpToTheLimitAndTimeOut) {
  io::FdSelectManager loop;
  const ParamFor limit(entVwr::ListeningViewerUnixMac::maxWaitingParam(), 3);
  const ParamFor timeout(entVwr::ListeningViewerUnixMac::idleTimeoutParam(), 2);
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  const std::vector<plat::String> childArgs = touchingChild(dir);
  const int port = io::test::unusedPort();
  entVwr::ListeningViewerUnixMac viewer("127.0.0.1", port, &childArgs, "/bin/sh");
  std::vector<int> idle;
  for (int i = 0; i < 20; i++) {
    idle.push_back(io::test::connectLoopback(port, kSources[i % 3]));
    ASSERT_GE(idle.back(), 0);
    // Each is accepted before the next comes, so the order is known.
    ASSERT_TRUE(vwrtest::runUntil(
        loop, [&] { return viewer.waiting() + viewer.closedUnheard() == i + 1; }, 20000))
        << "waited for connection " << i << " to be taken";
  }
  EXPECT_EQ(viewer.waiting(), 3);
  EXPECT_EQ(viewer.closedUnheard(), 17);
  for (size_t i = 0; i < idle.size(); i++)
    EXPECT_EQ(io::test::closedByPeer(idle[i]), i >= 3) << "connection " << i;
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return viewer.waiting() == 0; }, 20000))
      << "waited for the time-out to close the three";
  for (int fd : idle) EXPECT_TRUE(io::test::closedByPeer(fd));
  EXPECT_EQ(viewer.childrenStarted(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  connectSpeakAndClose(port);
  ASSERT_TRUE(vwrtest::runUntil(
      loop,
      [&] {
        return viewer.childrenStarted() == 1 && !std::filesystem::is_empty(dir) &&
               viewer.waiting() == 0;
      },
      20000))
      << "waited for a child for the server that spoke, and its end";
  for (int fd : idle) ::close(fd);
}

// A child holds its place among the waiting until it closes its slot (its
// session started) or ends; while ListenMaxWaiting children hold theirs, a
// further server is closed at once, and one that comes after a slot was
// freed is served.
TEST(ListeningViewer, AChildWaitsForTheUserUntilItsSlotCloses) {
  io::FdSelectManager loop;
  const ParamFor limit(entVwr::ListeningViewerUnixMac::maxWaitingParam(), 2);
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  // The child closes its slot (the descriptor after "-listenerslot") once
  // a file named after its process appears, and then stays a while; bash,
  // since the number may have two digits.
  const std::string script = "out=" + dir +
                             "/child-$$; touch $out.started; "
                             "while [ ! -e $out.go ]; do sleep 0.05; done; "
                             "eval \"exec $2>&-\"; touch $out.freed; exec sleep 30";
  const std::vector<plat::String> childArgs = {plat::String("-c"), plat::String(script.c_str()),
                                               plat::String("sh")};
  const int port = io::test::unusedPort();
  entVwr::ListeningViewerUnixMac viewer("127.0.0.1", port, &childArgs, "/bin/bash");
  auto started = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".started") out.push_back(e.path().stem().string());
    return out;
  };
  auto killChildren = [&] {
    for (const std::string& child : started())
      ::kill(std::stoi(child.substr(child.find('-') + 1)), SIGKILL);
  };
  // Whatever the outcome, no child outlives the test.
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{killChildren};
  for (int i = 1; i <= 2; i++) {
    connectSpeakAndClose(port, kSources[i]);
    ASSERT_TRUE(vwrtest::runUntil(
        loop, [&] { return viewer.childrenStarted() == i && started().size() == size_t(i); },
        20000))
        << "waited for child " << i;
  }
  EXPECT_EQ(viewer.waiting(), 2);
  // The third is closed unheard, though it spoke.
  const int third = io::test::connectLoopback(port);
  ASSERT_GE(third, 0);
  ASSERT_EQ(::send(third, "RFB 003.008\n", 12, MSG_NOSIGNAL), 12);
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return viewer.closedUnheard() == 1; }, 20000))
      << "waited for the third server to be closed";
  EXPECT_TRUE(io::test::closedByPeer(third));
  ::close(third);
  EXPECT_EQ(viewer.childrenStarted(), 2);

  // The first child's session starts: its slot frees, and a server is served.
  const std::string first = started().front();
  { std::ofstream(dir + "/" + first + ".go"); }
  ASSERT_TRUE(vwrtest::runUntil(
      loop,
      [&] {
        return viewer.waiting() == 1 && std::filesystem::exists(dir + "/" + first + ".freed");
      },
      20000))
      << "waited for the first child's slot to free";
  connectSpeakAndClose(port);
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return viewer.childrenStarted() == 3 && started().size() == 3; }, 20000))
      << "waited for a third child";
  EXPECT_EQ(viewer.closedUnheard(), 1);
  // A child that ends frees its slot too.
  killChildren();
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return viewer.waiting() == 0; }, 20000))
      << "waited for the ended children's slots to free";
}

// One party that trickles bytes at a slow pace cannot hold every waiting
// place: an address (an IPv6 /64 alike) holds at most half of them, rounded
// up, and a server elsewhere is still served; once one of the party's
// places is free it may take it again.
TEST(ListeningViewer, OneSourceHoldsAtMostHalfTheWaitingPlaces) {
  io::FdSelectManager loop;
  const ParamFor limit(entVwr::ListeningViewerUnixMac::maxWaitingParam(), 3);
  EXPECT_EQ(entVwr::ListeningViewerUnixMac::shareOfOneSource(), 2);
  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  const std::vector<plat::String> childArgs = touchingChild(dir);
  const int port = io::test::unusedPort();
  entVwr::ListeningViewerUnixMac viewer("127.0.0.1", port, &childArgs, "/bin/sh");
  std::vector<int> slow;
  for (int i = 0; i < 5; i++) {
    slow.push_back(io::test::connectLoopback(port, "127.0.0.2"));
    ASSERT_GE(slow.back(), 0);
    ASSERT_TRUE(vwrtest::runUntil(
        loop, [&] { return viewer.waiting() + viewer.closedUnheard() == i + 1; }, 20000))
        << "waited for the slow party's connection " << i << " to be taken";
  }
  EXPECT_EQ(viewer.waiting(), 2);
  for (size_t i = 0; i < slow.size(); i++)
    EXPECT_EQ(io::test::closedByPeer(slow[i]), i >= 2) << "connection " << i;
  // A server elsewhere takes the place that is left, and is served.
  connectSpeakAndClose(port, "127.0.0.3");
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return viewer.childrenStarted() == 1 && !std::filesystem::is_empty(dir); },
      20000))
      << "waited for a child for the other server";
  // One of the party's connections goes: it may wait again in its place.
  ::close(slow[0]);
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return viewer.waiting() == 1; }, 20000))
      << "waited for the closed connection to free its place";
  const int again = io::test::connectLoopback(port, "127.0.0.2");
  ASSERT_TRUE(vwrtest::runUntil(
      loop, [&] { return viewer.waiting() == 2; }, 20000))
      << "waited for the party's new connection to wait";
  EXPECT_FALSE(io::test::closedByPeer(again));
  ::close(again);
  for (int fd : slow) ::close(fd);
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
