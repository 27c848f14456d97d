/*
 * Runs both ends of the co-process protocol inside one test process, joined by a socket pair.
 * Server writes requests on one end and keeps the last reply, while a RootCoprocessChannel serves
 * the other, on a second thread when the test has to wait for answers in between. Closing the
 * server's end is what makes serve() return, so it comes before the join. The last test calls
 * runRootCoprocess directly and checks its status and what it prints.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "plat/ObfPasswd.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "svr/RootCoprocess.h"

namespace {

// The server's end: every message that comes back, by name and payload.
struct Server : io::MsgIpc::Reader {
  explicit Server(int fd) : channel(nullptr, "root", true, true) {
    channel.ioAccept(new io::FdIo(fd, true));
    // The reader is added under a null name, so replies whose names differ from test to test, such
    // as "badMsg" and "UpcPamResult", all reach the same readMsg.
    channel.addReader(nullptr, this);
  }
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    lastName = name;
    // The loop below appends byte by byte, so without this the previous reply would still stand in
    // front of the new one.
    lastPayload.clear();
    while (!in.atEnd()) lastPayload += static_cast<char>(in.readU8());
    return true;
  }
  void request(const char* name, const std::string& payload = "") {
    // The size comes from the string and not from a terminator, so a payload may contain zero
    // bytes or be empty.
    channel.writeMsg(name).writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
    channel.endMsg(true);
  }
  io::MsgIpc channel;
  std::string lastName, lastPayload;
};

// A stand-in service: reads a short string, answers its length.
struct Echo : io::MsgIpc::Reader {
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc* channel) override {
    const plat::String text = in.readString8();
    // AnErrorThatEscapesAServiceEndsIt relies on this throw leaving readMsg and then serve().
    if (text.length() == 0) throw plat::Exception("empty request");
    channel->writeMsg("echoResult").writeU16(static_cast<uint16_t>(text.length()));
    channel->endMsg(true);
    return true;
  }
};

TEST(RootCoprocess, ServesRequestsInOrderUntilTheServerCloses) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // Clears the close-on-exec flag that socketpair set, so the check below can only pass if the
  // channel's constructor sets it again.
  ASSERT_EQ(fcntl(fds[1], F_SETFD, 0), 0);
  Server server(fds[0]);
  svr::RootCoprocessChannel coprocess(fds[1], 1234);
  EXPECT_TRUE(fcntl(fds[1], F_GETFD) & FD_CLOEXEC) << "nothing the co-process starts inherits it";
  EXPECT_EQ(svr::rootCoprocessUser(), 1234u);
  Echo echo;
  coprocess.channel().addReader("echo", &echo);
  // A plain bool is enough: the thread writes it and the test reads it after join().
  bool ended = false;
  std::thread served([&] {
    coprocess.serve();
    ended = true;
  });

  server.request("noSuchRequest", "\x01\x02");
  server.channel.readMessage(nullptr);
  EXPECT_EQ(server.lastName, "badMsg");
  // The answer carries the refused name as a short string: one length byte, 0x0d = 13 for
  // "noSuchRequest", then the text. The two payload bytes do not come back.
  EXPECT_EQ(server.lastPayload, std::string("\x0dnoSuchRequest"));
  // It goes on, and a short string over 255 bytes arrives cut.
  server.channel.writeMsg("echo").writeString8(std::string(300, 'x').c_str());
  server.channel.endMsg(true);
  server.channel.readMessage("echoResult");
  // The 300 characters arrive as 255, which is 00 ff as a 16-bit number. The explicit length 2 is
  // needed because the first byte is zero and would otherwise end the literal.
  EXPECT_EQ(server.lastPayload, std::string("\x00\xff", 2));

  // Must come before the join: serve() waits for the next request until it sees the end of the
  // stream.
  server.channel.reset(false);
  served.join();
  EXPECT_TRUE(ended) << "end of stream ends the service in order";
  // echo is declared after the channel and so destroyed first; the channel must not keep a pointer
  // to it.
  coprocess.channel().removeReader(&echo);
}

TEST(RootCoprocess, AnErrorThatEscapesAServiceEndsIt) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Server server(fds[0]);
  svr::RootCoprocessChannel coprocess(fds[1], 1234);
  Echo echo;
  coprocess.channel().addReader("echo", &echo);
  // Needs no thread: the small request waits in the socket's buffer until serve() reads it.
  server.channel.writeMsg("echo").writeString8("");
  server.channel.endMsg(true);
  try {
    coprocess.serve();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "empty request");
  }
  coprocess.channel().removeReader(&echo);
}

// A PAM request as the server writes it: user, password, locale, service
// and, for "UpcPam", the account flag.
std::string pamRequest(bool upc) {
  rdr::MemOutStream out;
  out.writeString8("alice");
  plat::writeObfPasswd(out, "secret");
  out.writeString8("en");
  out.writeString8("qtmserver");
  if (upc) out.writeU8(1);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
}

// A request cut short anywhere is answered with an error under its reply
// name (it never reaches PAM), and the co-process serves the next.
TEST(RootCoprocess, AMalformedPamRequestIsAnsweredWithAnErrorAndServingGoesOn) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Server server(fds[0]);
  svr::RootCoprocessChannel coprocess(fds[1], 1234);
  bool ended = false;
  std::thread served([&] {
    try {
      coprocess.serve();
      ended = true;
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << "the co-process ended: " << e.msg();
      server.channel.reset(false);
    }
  });
  for (const char* name : {"UpcPam", "UacPam"}) {
    const std::string whole = pamRequest(std::string(name) == "UpcPam");
    // n stays below the full size, so a complete request is never sent. The cuts run from an empty
    // payload to one that lacks just the last byte, and pass through each field.
    for (size_t n = 0; n < whole.size(); n++) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
      server.request(name, whole.substr(0, n));
      ASSERT_NO_THROW(server.channel.readMessage(nullptr)) << "no answer: the co-process ended";
      EXPECT_EQ(server.lastName, std::string(name) + "Result");
      // The answer is read in its order on the wire: a status byte, the message, then a short
      // string with the kind of error.
      rdr::MemInStream in(server.lastPayload.data(), static_cast<int>(server.lastPayload.size()));
      EXPECT_EQ(in.readU8(), 4) << "an error, not a refusal";
      EXPECT_STREQ(in.readString(1024).c_str(), "End of message");
      EXPECT_STREQ(in.readString8().c_str(), "EndOfMsg");
    }
  }
  server.channel.reset(false);
  served.join();
  EXPECT_TRUE(ended) << "the co-process served until the server closed";
}

TEST(RootCoprocess, RunEndsWithStatusAndMessage) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // With the other end closed beforehand, the first read meets the end of the stream and the call
  // returns without a second thread.
  close(fds[0]);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(svr::runRootCoprocess(fds[1], 1234), 0) << "the server has gone: status 0";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const int closed = 999;
  // Makes sure that 999 is not an open descriptor in this process, as the expected failure depends
  // on it.
  ASSERT_EQ(fcntl(closed, F_GETFD), -1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(svr::runRootCoprocess(closed, 1234), 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::StartsWith("RootCoprocess: setInheritable"));
}

}  // namespace
