// The parent's side of log forwarding, and the child's destination, in one
// process over a socket pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "plat/LogSrcViaIpc.h"
#include "plat/Time.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

plat::LogSrcViaIpc viaLog("ViaIpcTest");
plat::LogSrc queuedLog("QueuedTest");

// Collects the levels of "setLogLevel" messages.
struct LevelReader : io::MsgIpc::Reader {
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    levels.push_back(in.readS32());
    return true;
  }
  std::vector<int> levels;
};

// Both channel ends share one loop, so messages move only while it turns. Gives up after 20000 ms;
// done() is asked once more at the end, so a condition met in the last turn still counts.
bool turnUntil(io::FdSelectManager& loop, const std::function<bool()>& done) {
  const int64_t end = plat::monotonicNow() + 20000 * plat::kTicksPerMs;
  while (!done() && plat::monotonicNow() < end) loop.runOnce(20);
  return done();
}

TEST(LogSrcViaIpcTest, FollowingItsOwnLevelResendsItWhenRoutingChanges) {
  plat::test::LogCapture capture("ViaIpcTest", 30);
  io::FdSelectManager loop;
  int fds[2];
  os::socketPairNoInherit(fds);
  io::MsgIpc parent(nullptr, "parent", false);
  parent.ioAccept(new io::FdIo(fds[0], true));
  io::MsgIpc child(nullptr, "child", false);
  child.ioAccept(new io::FdIo(fds[1], true));
  LevelReader levels;
  levels.setChannel(&child);
  // The reader is in place before the loop first turns, so the level sent on attaching is not
  // missed.
  child.addReader("setLogLevel", &levels);

  // A level of -1 makes the source send its own cached level, here the 30 of the capture, and
  // follow it later.
  viaLog.attach(&parent, true, -1);
  ASSERT_TRUE(turnUntil(loop, [&] { return levels.levels.size() == 1; }));
  EXPECT_EQ(levels.levels[0], viaLog.cachedLevel());
  EXPECT_EQ(levels.levels[0], 30);

  plat::setLogOverride("ViaIpcTest:testCapture:100");
  // A routing change may send more than one level, so the count is a minimum and only the last
  // value is checked.
  ASSERT_TRUE(turnUntil(loop, [&] { return levels.levels.size() >= 2; }));
  EXPECT_EQ(levels.levels.back(), 100);

  // viaLog outlives this test, so it must let go of the channel before the channel is destroyed.
  viaLog.attach(&parent, false);
  EXPECT_FALSE(viaLog.isAttached(&parent));
}

// The capture admits only level 0 and below. -5 and INT32_MIN arrive as 0 with their text
// unchanged, and 30 is filtered out.
TEST(LogSrcViaIpcTest, ANegativeLevelFromTheChildCountsAsAnError) {
  plat::test::LogCapture capture("ViaIpcTest", 0);
  io::MsgIpc channel(nullptr, "child", false);
  for (int32_t level : {-5, INT32_MIN, 0, 30}) {
    // The fields follow the order the reader expects: level, source, text. readMsg() is called
    // directly, so the channel needs no socket.
    rdr::MemOutStream out;
    out.writeS32(level);
    out.writeString8("Child");
    out.writeString(std::to_string(level).c_str());
    rdr::MemInStream in(out.data(), out.length());
    viaLog.readMsg("logMsg", in, &channel);
  }
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"0 ViaIpcTest: Child: -5", "0 ViaIpcTest: Child: -2147483648",
                                      "0 ViaIpcTest: Child: 0"}));
}

// The parent's side is played by hand here: a parent source in the same
// process would hear the child's level changes as its own.
struct LineReader : io::MsgIpc::Reader {
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    // The level comes first in the message and is read only to reach the source.
    in.readS32();
    std::string source = in.readString8().c_str();
    lines.push_back(source + ": " + in.readString(1024).c_str());
    return true;
  }
  std::vector<std::string> lines;
};

// Plays the parent's announcement of its level, after which the child's destination sends what it
// has queued.
void sendLevel(io::MsgIpc& channel, int level) {
  channel.writeMsg("setLogLevel").writeS32(level);
  channel.endMsg(true);
}

TEST(LogDestIpcTest, LinesQueueAgainAfterTheChannelIsTakenAway) {
  plat::LogDestIpc& dest = plat::LogDestIpc::instance();
  io::FdSelectManager loop;
  int fds[2];
  os::socketPairNoInherit(fds);
  io::MsgIpc parent(nullptr, "parent", false);
  parent.ioAccept(new io::FdIo(fds[0], true));
  io::MsgIpc child(nullptr, "child", false);
  child.ioAccept(new io::FdIo(fds[1], true));
  LineReader received;
  received.setChannel(&parent);
  parent.addReader("logMsg", &received);

  dest.setIpc(&child);
  dest.write(30, "QueuedTest", "first");
  // Queued as well, since the level is not known yet; the 30 that follows rules it out, so only
  // "first" arrives.
  dest.write(100, "QueuedTest", "too detailed");
  sendLevel(parent, 30);
  ASSERT_TRUE(turnUntil(loop, [&] { return received.lines.size() == 1; }));
  EXPECT_EQ(received.lines[0], "QueuedTest: first");

  dest.setIpc(nullptr);
  dest.write(30, "QueuedTest", "second");
  EXPECT_EQ(dest.queued(), 1u);
  // The socket is still open, so this turn shows that a line queued without a channel is not sent.
  loop.runOnce(20);
  EXPECT_EQ(received.lines.size(), 1u);

  dest.setIpc(&child);
  // The channel was taken away in between, so the level is announced again before "second" is
  // expected.
  sendLevel(parent, 30);
  ASSERT_TRUE(turnUntil(loop, [&] { return received.lines.size() == 2; }));
  EXPECT_EQ(received.lines[1], "QueuedTest: second");
  // Lines logged once ready go out from the loop after the kick.
  dest.write(10, "QueuedTest", "third");
  ASSERT_TRUE(turnUntil(loop, [&] { return received.lines.size() == 3; }));
  // The destination is a process-wide instance and must not keep a pointer to the local channel.
  dest.setIpc(nullptr);
}

}  // namespace
