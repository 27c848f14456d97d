// "launchUi" as the server sends it: args1, the descriptor's byte with the
// descriptor, args2, in one framed message that may arrive in any pieces.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/FdTransfer.h"
#include "io/MsgIpc.h"
#include "svr/UiLauncher.h"

namespace {

class NoCallback : public io::MsgIpc::Callback {
 public:
  void msgIpcShutdown(io::MsgIpc*) override {}
};

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string strs(const std::vector<std::string>& v) {
  std::string out(1, char(v.size()));
  for (const std::string& a : v) out += be32(uint32_t(a.size())) + a;
  return out;
}

// The message's bytes before and after the descriptor's byte.
struct Wire {
  std::string head, tail;
  size_t size() const { return head.size() + 1 + tail.size(); }
};

Wire launchUi(const std::vector<std::string>& args1, const std::vector<std::string>& args2) {
  Wire w;
  std::string body = std::string(1, char(8)) + "launchUi" + strs(args1);
  w.tail = strs(args2);
  size_t n = body.size() + 1 + w.tail.size();
  w.head = std::string{char(0x80 | (n >> 8)), char(n & 0xff)} + body;
  return w;
}

// Sends bytes [from, to) of the message; the byte at head.size() goes with
// the descriptor.
void sendPart(int sock, const Wire& w, size_t from, size_t to, int fd) {
  for (size_t i = from; i < to; i++) {
    if (i == w.head.size()) {
      io::fdTransferOut(sock, fd);
      continue;
    }
    char c = i < w.head.size() ? w.head[i] : w.tail[i - w.head.size() - 1];
    ASSERT_EQ(::write(sock, &c, 1), 1);
  }
}

std::string readAvailable(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0) out.append(buf, size_t(n));
  return out;
}

int countOf(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

TEST(UiLauncher, messageSplitAtEveryByteStartsTheProgramOnceEach) {
  io::FdSelectManager loop;
  const Wire ok = launchUi({"/bin/true"}, {"x"});
  const Wire missing = launchUi({"/nonexistent/qtm-ui"}, {});
  const std::string okReply = std::string("\x0dlaunchUiReply\x01", 15);
  for (size_t split = 0; split <= ok.size(); split++) {
    SCOPED_TRACE("split at " + std::to_string(split));
    int sp[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp), 0);
    NoCallback cb;
    io::MsgIpc channel(&cb, "Server", false);
    svr::UiLauncher launcher(&channel);
    channel.ioAccept(new io::FdIo(sp[0], true));
    int pass[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pass), 0);

    sendPart(sp[1], ok, 0, split, pass[1]);
    std::string got;
    io::test::runUntil(
        loop, [&] { return false; }, 20);
    got += readAvailable(sp[1]);
    EXPECT_EQ(countOf(got, "launchUiReply"), split == ok.size() ? 1 : 0);
    sendPart(sp[1], ok, split, ok.size(), pass[1]);
    sendPart(sp[1], missing, 0, missing.size(), pass[1]);
    ASSERT_TRUE(io::test::runUntil(loop, [&] {
      got += readAvailable(sp[1]);
      return countOf(got, "launchUiReply") == 2;
    })) << "both replies";
    EXPECT_EQ(got.find(okReply), 2u) << "the first was started";
    EXPECT_NE(got.find("does not exist or is not executable"), std::string::npos);
    ::close(pass[1]);
    // Every copy of the passed descriptor is closed once /bin/true ends.
    struct pollfd p = {pass[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "waited for the passed socket's end";
    char c;
    EXPECT_EQ(::read(pass[0], &c, 1), 0) << "the agent kept no copy";
    ::close(pass[0]);
    ::close(sp[1]);
  }
}

}  // namespace
