// A forked helper process exchanging named messages split across frames:
// the helper reads blocking, the test reads on its loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace {

using io::MsgIpc;
using io::test::FnReader;
using io::test::frameMessage;
using io::test::reg;
using io::test::runUntil;

// The helper: answers each "ping" with "pong" carrying the text reversed,
// written in several frames; unknown names get "badMsg". Ends at the end of input.
[[noreturn]] void runHelper(int fd) {
  int rc = 0;
  {
    io::FdIo* conn = new io::FdIo(fd, true);
    conn->setTimeout(30000);
    MsgIpc channel(nullptr, "helper", true);
    channel.setAnswerBadMsg(true);
    channel.ioAccept(conn);
    FnReader ping([&](const char*, rdr::InStream& in, MsgIpc* ch) {
      std::string text = in.readString(1 << 20).c_str();
      std::reverse(text.begin(), text.end());
      rdr::OutStream& out = ch->writeMsg("pong");
      out.writeU32(static_cast<uint32_t>(text.size()));
      for (size_t pos = 0; pos < text.size(); pos += 1000) {
        out.writeBytes(text.data() + pos,
                       static_cast<int32_t>(std::min<size_t>(1000, text.size() - pos)));
        out.flush();  // ends a frame mid-message
      }
      ch->endMsg(true);
      return true;
    });
    reg(channel, "ping", &ping);
    try {
      channel.readUntilEnd();
    } catch (plat::Exception&) {
      rc = 1;
    }
  }
  _exit(rc);
}

TEST(MsgIpcIntegrationTest, ForkedHelperExchangesSplitFrames) {
  int fds[2];
  os::socketPairNoInherit(fds);
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    runHelper(fds[1]);
  }
  ::close(fds[1]);

  std::vector<std::string> pongs, bad;
  {
    io::FdSelectManager loop;
    MsgIpc channel(nullptr, "parent", false);
    io::FdIo* conn = new io::FdIo(fds[0], true);
    channel.ioAccept(conn);
    FnReader pong(io::test::readStringInto(&pongs));
    FnReader badMsg([&](const char*, rdr::InStream& in, MsgIpc*) {
      bad.push_back(in.readString8().c_str());
      return true;
    });
    reg(channel, "pong", &pong);
    reg(channel, "badMsg", &badMsg);

    std::string texts[] = {"abc", std::string(5000, 'x') + "end", ""};
    std::string wire;
    for (const std::string& t : texts) {
      std::string payload(4, '\0');
      payload[2] = static_cast<char>(t.size() >> 8);
      payload[3] = static_cast<char>(t.size() & 0xff);
      wire += frameMessage("ping", payload + t, 5);
    }
    wire += frameMessage("Junk", "zz", 1);
    // Raw bytes of the frames, a few at a time through the connection.
    for (size_t pos = 0; pos < wire.size(); pos += 7) {
      size_t n = std::min<size_t>(7, wire.size() - pos);
      conn->out().writeBytes(wire.data() + pos, static_cast<int32_t>(n));
      conn->out().flush();
      loop.runOnce(0);
    }
    ASSERT_TRUE(runUntil(loop, [&] { return pongs.size() == 3 && bad.size() == 1; }));
    EXPECT_EQ(pongs[0], "cba");
    EXPECT_EQ(pongs[1], "dne" + std::string(5000, 'x'));
    EXPECT_EQ(pongs[2], "");
    EXPECT_EQ(bad[0], "Junk");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
