// The server double drives a link to the agent's core with a fake desktop:
// it maps the screen with its own code and receives paced updates.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeDesktop.h"
#include "IoTestLoop.h"
#include "ServerDouble.h"
#include "TestAppIdentity.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "svr/SServerAgent.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

class NoCallback : public svr::SServerAgent::Callback {
 public:
  void desktopStateChanged(svr::SServerAgent*, bool) override {}
  // Runs from inside the loop when the agent reports its link closed, so a test sees the flag
  // change only while it keeps turning the loop.
  void serverClosed(svr::SServerAgent*) override { closed = true; }
  bool closed = false;
};

// Starts the double with its end of the link on descriptor 3.
pid_t startDouble(const std::string& program, int fd) {
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(fd, 3) < 0) _exit(127);
    execl(program.c_str(), program.c_str(), "-agentLink", "3", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Returns the first line whose leading word matches, or an empty vector when there is none. Words
// that occur several times, such as "pixel", need a pass over all lines instead.
std::vector<std::string> find(const Lines& lines, const std::string& what) {
  for (const auto& l : lines)
    if (!l.empty() && l[0] == what) return l;
  return {};
}

TEST(AgentLink, doubleMapsTheScreenAndReceivesPacedUpdates) {
  plattest::TestAppIdentity identity("qtmagentlink");
  qtmtest::ServerDouble sd;
  // 7,5 and 5,9 lie inside the 64x32 screen; 90,5 lies beyond its width and becomes valid only
  // once the screen is 100 wide.
  sd.set("agentLink.probe.7,5", "1");
  sd.set("agentLink.probe.5,9", "1");
  sd.set("agentLink.probe.90,5", "1");
  sd.set("agentLink.updates", "4");
  sd.set("agentLink.resize", "1");
  const std::string text = "cut text over many frames";
  sd.set("agentLink.cutText", text);

  io::FdSelectManager loop;
  svrtest::FakeDesktop desktop;
  desktop.paintOnRequest = true;
  NoCallback callback;
  svr::SServerAgent agent(&callback, &desktop);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  pid_t pid = startDouble(sd.program(), fds[1]);
  // With the parent's copy gone, the double holds the only other end, and its exit shows up on the
  // agent's side as a closed link.
  close(fds[1]);
  ASSERT_GT(pid, 0);
  agent.ioAccept(new io::FdIo(fds[0], true));

  int status = -1;
  // The agent runs on this same loop, so the wait must not block: WNOHANG polls for the exit
  // between turns while the agent goes on answering the double.
  bool ended = io::test::runUntil(loop, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "waited for the double to end its script";
  // The double may be reaped before the agent has read the end of the stream; these further turns
  // let it notice. The result is not checked.
  io::test::runUntil(loop, [&] { return callback.closed; });

  Lines got = sd.received("agentLink");
  // The message after << is evaluated only when the assertion fails, so [1] is not applied to the
  // empty result.
  ASSERT_TRUE(find(got, "error").empty()) << find(got, "error")[1];
  EXPECT_EQ(find(got, "init"), (std::vector<std::string>{"init", "ok"}));
  EXPECT_EQ(find(got, "rect"), (std::vector<std::string>{"rect", "64x32"}));
  // 64 x 32 pixels of 4 bytes each make 8192.
  EXPECT_EQ(find(got, "mapped"), (std::vector<std::string>{"mapped", "8192"}));
  EXPECT_FALSE(find(got, "badMsg").empty());

  std::vector<std::string> pixels, updates, buffers;
  for (const auto& l : got) {
    if (l[0] == "pixel") pixels.push_back(l[1] + " " + l[2] + " " + l[3]);
    if (l[0] == "fbUpdate") updates.push_back(l[1] + " | " + l[2] + " | " + l[3]);
    if (l[0] == "setPixelBuffer") buffers.push_back(l[1] + " " + l[2] + " " + l[3]);
  }
  EXPECT_EQ(buffers, (std::vector<std::string>{"64x32 64 new", "100x32 100 new"}));
  ASSERT_EQ(updates.size(), 4u);
  // The first update carries the whole new screen with the first square.
  EXPECT_EQ(updates[0], "0 0,0,0,0 | 0,0 | 1 0,0,64,32");
  // From here on an update covers just a 4x4 square that moves right by its own width: x 4 to 8
  // here, 12 to 16 in the fourth. The probe at 5,9 falls in this one.
  EXPECT_EQ(updates[1], "0 0,0,0,0 | 0,0 | 1 4,8,8,12");
  EXPECT_EQ(updates[3], "0 0,0,0,0 | 0,0 | 1 12,8,16,12");
  auto has = [&](const std::string& p) {
    for (const auto& x : pixels)
      if (x == p) return true;
    return false;
  };
  EXPECT_TRUE(has("start 7,5 00102030"));
  EXPECT_TRUE(has("start 90,5 outside"));
  EXPECT_TRUE(has("update 5,9 00ff0001")) << "the second square is in shared memory";
  EXPECT_TRUE(has("resized 90,5 00102030")) << "the new segment after the resize is mapped";

  // One request for each of the four updates the script asked for.
  EXPECT_EQ(desktop.requests, 4);
  ASSERT_EQ(desktop.cutTexts.size(), 1u);
  EXPECT_EQ(desktop.cutTexts[0], text);
  bool pointer = false, key = false;
  for (const auto& c : desktop.calls) {
    pointer = pointer || c == "pointer 12,34 1";
    key = key || c == "key 97 down";
  }
  EXPECT_TRUE(pointer);
  EXPECT_TRUE(key);
  // A double that had to be killed fails WIFEXITED, and one that could not be executed would show
  // 127.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// An agent that never speaks: the double's wait for its greeting ends at the
// script's limit with an error that names the message, not in a hang.
TEST(AgentLink, doublesWaitForASilentAgentEndsNamingTheMessage) {
  qtmtest::ServerDouble sd;
  sd.set("agentLink.waitSeconds", "1");
  io::test::SocketPair pair;
  // No agent is attached to the pair's other end, which stays open, so the double meets silence
  // and not a closed link.
  pid_t pid = startDouble(sd.program(), pair.fd[1]);
  ASSERT_GT(pid, 0);
  io::FdSelectManager loop;
  int status = -1;
  bool ended = io::test::runUntil(loop, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "waited for the double to give up on the silent agent";
  // Status 1 is the double's own failure exit, distinct from the 127 of a failed start.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(find(sd.received("agentLink"), "error"),
            (std::vector<std::string>{"error", "agentLink: waited 1 s for init"}));
}

}  // namespace
