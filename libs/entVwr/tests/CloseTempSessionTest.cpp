// "closeTempSession" as the address book reads it from a connection
// process's pipe, each message delivered one byte per loop turn: a whole
// payload is read once, every malformed one is refused as a protocol error.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "entVwr/CModuleZitherAbBeckon.h"
#include "entVwr/ChildAbComms.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemOutStream.h"

namespace {

struct Book : io::MsgIpc::Callback, io::MsgIpc::Reader {
  explicit Book(int fd) : channel(this, entVwr::kChildAbComms, false) {
    channel.allowMsgSize(entVwr::kChildMsgSize);
    channel.addReader("closeTempSession", this);
    channel.ioAccept(new io::FdIo(fd, true));
  }
  ~Book() override { channel.removeReader(this); }
  void msgIpcShutdown(io::MsgIpc*) override {}
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    try {
      const entVwr::CloseTempSession m = entVwr::readCloseTempSession(in);
      outcomes.push_back(m.teamId + "|" + m.reason + "|" + m.sessionId);
    } catch (const plat::ProtocolError&) {
      outcomes.push_back("refused");
    }
    return true;
  }
  io::MsgIpc channel;
  std::vector<std::string> outcomes;
};

std::string texts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += char(p.size()) + p;
  return out;
}

// The payload as a framed message, then an empty "refreshUi" after it, so
// that a payload's end is never confused with the stream's.
std::vector<uint8_t> framed(const std::string& payload) {
  rdr::MemOutStream mem;
  rdr::OutStreamV4 out(&mem);
  out.startMsg();
  out.writeString8("closeTempSession");
  out.writeBytes(reinterpret_cast<const uint8_t*>(payload.data()),
                 static_cast<int32_t>(payload.size()));
  out.endMsg(false);
  out.startMsg();
  out.writeString8("refreshUi");
  out.endMsg(false);
  out.flush();
  return std::vector<uint8_t>(mem.data(), mem.data() + mem.length());
}

TEST(CloseTempSession, EachPayloadSplitAtEveryByteIsReadOnceOrRefused) {
  const std::string good = texts({"team-1", "ServerClosed", "s/1"});
  struct Case {
    std::string name;
    std::string payload;
    std::string outcome;
  };
  std::vector<Case> cases = {
      {"whole", good, "team-1|ServerClosed|s/1"},
      {"viewer closed", texts({"t", "ViewerClosed", "x"}), "t|ViewerClosed|x"},
      {"unexpected", texts({"t", "Unexpected", "x"}), "t|Unexpected|x"},
      {"length past the end", good.substr(0, good.size() - 4) + "\xff" + "s/1", "refused"},
      {"unknown reason", texts({"t", "Other", "x"}), "refused"},
      {"no session id", texts({"t", "ViewerClosed", ""}), "refused"},
      {"no team", texts({"", "ViewerClosed", "x"}), "refused"},
      {"control character in the team", texts({"t\x01", "ViewerClosed", "x"}), "refused"},
  };
  for (size_t n = 0; n < good.size(); n++)
    cases.push_back({"cut at " + std::to_string(n), good.substr(0, n), "refused"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::FdSelectManager loop;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Book book(fds[0]);
    const std::vector<uint8_t> bytes = framed(c.payload);
    for (uint8_t b : bytes) {
      ASSERT_EQ(write(fds[1], &b, 1), 1);
      loop.runOnce(0);
      loop.runOnce(0);
    }
    for (int i = 0; i < 50 && book.outcomes.empty(); i++) loop.runOnce(10);
    EXPECT_EQ(book.outcomes, std::vector<std::string>{c.outcome});
    EXPECT_TRUE(book.channel.isConnected()) << "the pipe stays open";
    close(fds[1]);
  }
}

}  // namespace
