// The named-message channel over socket pairs: non-blocking on the select
// loop and blocking, against a second channel or raw bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "LogCapture.h"
#include "MsgIpcTestSupport.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace {

using io::MsgIpc;
using io::test::FnReader;
using io::test::frameMessage;
using io::test::readFd;
using io::test::readStringInto;
using io::test::RecordingCallback;
using io::test::reg;
using io::test::runTurns;
using io::test::runUntil;
using io::test::sendString;
using io::test::SocketPair;

void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A non-blocking channel on one end of a socket pair; the other end raw.
class MsgIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel = std::make_unique<MsgIpc>(&callback, "test", false, true);
    channel->ioAccept(new io::FdIo(pair.take(0), true));
  }
  void TearDown() override {
    channel.reset();
    runTurns(loop, 1);
  }
  // Reads the raw side until one whole message has come: its name and payload.
  std::pair<std::string, std::string> rawMessage() {
    // The channel answers from the loop.
    runUntil(loop, [&] {
      char c;
      return ::recv(pair.fd[1], &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    });
    std::string body;
    for (;;) {
      std::string hdr = readFd(pair.fd[1], 2);
      if (hdr.size() != 2) return {};
      size_t n = ((static_cast<uint8_t>(hdr[0]) & 0x7f) << 8) | static_cast<uint8_t>(hdr[1]);
      body += readFd(pair.fd[1], n);
      if (hdr[0] & 0x80) break;
    }
    size_t len = static_cast<uint8_t>(body[0]);
    return {body.substr(1, len), body.substr(1 + len)};
  }

  RecordingCallback callback;
  io::FdSelectManager loop;
  SocketPair pair;
  std::unique_ptr<MsgIpc> channel;
};

TEST_F(MsgIpcTest, MessagesInOneReadAreDispatchedInOrder) {
  std::vector<std::string> got;
  FnReader a(readStringInto(&got)), b(readStringInto(&got));
  reg(*channel, "alpha", &a);
  reg(*channel, "beta", &b);
  std::string wire = frameMessage("alpha", std::string("\0\0\0\x01x", 5), 100) +
                     frameMessage("beta", std::string("\0\0\0\x02yy", 6), 2) +
                     frameMessage("alpha", std::string("\0\0\0\0", 4), 100);
  writeAll(pair.fd[1], wire);
  ASSERT_TRUE(runUntil(loop, [&] { return got.size() == 3; }));
  EXPECT_EQ(got, (std::vector<std::string>{"x", "yy", ""}));
  EXPECT_EQ(a.names, (std::vector<std::string>{"alpha", "alpha"}));
  EXPECT_EQ(b.names, (std::vector<std::string>{"beta"}));
}

TEST_F(MsgIpcTest, AMessageSplitAnywhereArrivesWhole) {
  std::vector<std::string> got;
  FnReader r(readStringInto(&got));
  reg(*channel, "split", &r);
  // Non-blocking readers see their whole payload inside the input buffer.
  std::string payload(10000, 'p');
  std::string body = std::string("\0\0\x27\x10", 4) + payload;
  // Frames of 7 bytes, delivered a few bytes per loop turn.
  std::string wire = frameMessage("split", body, 7) + frameMessage("split", body, 32766);
  for (size_t pos = 0; pos < wire.size() && channel->isConnected();) {
    size_t n = std::min<size_t>(pos < 200 ? 1 : 65536, wire.size() - pos);
    ssize_t sent = ::send(pair.fd[1], wire.data() + pos, n, MSG_DONTWAIT);
    if (sent > 0) pos += static_cast<size_t>(sent);
    loop.runOnce(sent > 0 ? 0 : 10);
  }
  ASSERT_TRUE(runUntil(loop, [&] { return got.size() == 2; }));
  EXPECT_TRUE(got[0] == payload);
  EXPECT_TRUE(got[1] == payload);
}

std::string lengthPrefixed(const std::string& payload) {
  const size_t n = payload.size();
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         payload;
}

// Sends the bytes in random pieces, turning the loop between them.
void sendInPieces(MsgIpc& channel, io::FdSelectManager& loop, int fd, const std::string& wire,
                  std::mt19937& random) {
  for (size_t pos = 0; pos < wire.size() && channel.isConnected();) {
    const size_t piece = random() % 4 == 0 ? 1 + random() % 16 : 1 + random() % 70000;
    const size_t n = std::min(piece, wire.size() - pos);
    const ssize_t sent = ::send(fd, wire.data() + pos, n, MSG_DONTWAIT);
    if (sent > 0) pos += static_cast<size_t>(sent);
    loop.runOnce(sent > 0 ? 0 : 10);
  }
}

TEST_F(MsgIpcTest, MessagesUpToTheStatedMaximumArriveWholeInAnyPieces) {
  std::vector<std::string> got;
  FnReader r(readStringInto(&got));
  reg(*channel, "big", &r);
  channel->allowMsgSize((1 << 20) + 100);
  std::vector<std::string> payloads;
  for (size_t size : {size_t{20 * 1024}, size_t{1 << 20}, size_t{3}}) {
    std::string p(size, '\0');
    for (size_t i = 0; i < size; i++) p[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    payloads.push_back(p);
  }
  std::string wire;
  for (const std::string& p : payloads) wire += frameMessage("big", lengthPrefixed(p), 32767);
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    got.clear();
    std::mt19937 random(seed);
    sendInPieces(*channel, loop, pair.fd[1], wire, random);
    ASSERT_TRUE(runUntil(loop, [&] { return got.size() == payloads.size(); }));
    EXPECT_TRUE(got == payloads);
  }
  EXPECT_TRUE(callback.errors.empty());
}

TEST_F(MsgIpcTest, AMessageAboveTheStatedMaximumEndsTheConnection) {
  std::vector<std::string> got;
  FnReader r(readStringInto(&got));
  reg(*channel, "big", &r);
  channel->allowMsgSize(64 * 1024);
  std::mt19937 random(7);
  sendInPieces(*channel, loop, pair.fd[1],
               frameMessage("big", lengthPrefixed(std::string(100 * 1024, 'x')), 32767), random);
  ASSERT_TRUE(runUntil(loop, [&] { return !channel->isConnected(); }));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(callback.errors, (std::vector<std::string>{"InStream overrun: buffer size exceeded"}));
  EXPECT_EQ(callback.shutdowns, 1);
}

TEST_F(MsgIpcTest, AReaderShortOfInputStartsOverFromItsPayload) {
  std::vector<uint32_t> values;
  FnReader r([&](const char*, rdr::InStream& in, MsgIpc*) {
    uint32_t first = in.readU32();
    uint32_t second = in.readU32();
    values.push_back(first + second);
    return true;
  });
  reg(*channel, "sum", &r);
  std::string wire = frameMessage("sum", std::string("\0\0\0\x05\0\0\0\x07", 8), 100);
  writeAll(pair.fd[1], wire.substr(0, wire.size() - 2));
  ASSERT_TRUE(runUntil(loop, [&] { return r.calls >= 1; }));
  runTurns(loop);
  EXPECT_TRUE(values.empty());
  writeAll(pair.fd[1], wire.substr(wire.size() - 2));
  ASSERT_TRUE(runUntil(loop, [&] { return values.size() == 1; }));
  EXPECT_EQ(values[0], 12u);
  EXPECT_GE(r.calls, 2);
}

TEST_F(MsgIpcTest, UnreadPayloadIsSkipped) {
  std::vector<std::string> got;
  FnReader partial([](const char*, rdr::InStream& in, MsgIpc*) {
    in.readU8();
    return true;
  });
  FnReader full(readStringInto(&got));
  reg(*channel, "partial", &partial);
  reg(*channel, "full", &full);
  writeAll(pair.fd[1], frameMessage("partial", std::string(100000, 'q'), 32766) +
                           frameMessage("full", std::string("\0\0\0\x02ok", 6), 3));
  ASSERT_TRUE(runUntil(loop, [&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], "ok");
  EXPECT_EQ(partial.names.size(), 1u);
}

TEST_F(MsgIpcTest, NamesOfTwoHundredFiftyFiveBytesAndLonger) {
  MsgIpc sender(nullptr, "sender", false);
  sender.ioAccept(new io::FdIo(pair.take(1), true));
  std::string exact(255, 'N');
  std::string longer = std::string(300, 'L');
  FnReader r1, r2;
  reg(*channel, exact.c_str(), &r1);
  reg(*channel, longer.substr(0, 255).c_str(), &r2);
  sender.writeMsg(exact.c_str());
  sender.endMsg();
  sender.writeMsg(longer.c_str());
  sender.endMsg();
  ASSERT_TRUE(runUntil(loop, [&] { return r1.names.size() == 1 && r2.names.size() == 1; }));
  EXPECT_EQ(r1.names[0], exact);
  EXPECT_EQ(r2.names[0], longer.substr(0, 255));
}

TEST_F(MsgIpcTest, NullNameReaderTakesUnclaimedMessages) {
  FnReader any, named;
  reg(*channel, nullptr, &any);
  reg(*channel, "named", &named);
  writeAll(pair.fd[1], frameMessage("named", "", 10) + frameMessage("other", "", 10) +
                           frameMessage("9digit", "", 10));
  ASSERT_TRUE(runUntil(loop, [&] { return any.names.size() == 2; }));
  EXPECT_EQ(any.names, (std::vector<std::string>{"other", "9digit"}));
  EXPECT_EQ(named.names.size(), 1u);
}

TEST_F(MsgIpcTest, AnswersBadMsgWhenAsked) {
  channel->setAnswerBadMsg(true);
  FnReader r;
  reg(*channel, "known", &r);
  writeAll(pair.fd[1], frameMessage("Unknown", "junk", 10) + frameMessage("known", "", 10));
  auto answer = rawMessage();
  EXPECT_EQ(answer.first, "badMsg");
  EXPECT_EQ(answer.second, std::string("\x07Unknown"));
  ASSERT_TRUE(runUntil(loop, [&] { return r.names.size() == 1; }));
  EXPECT_TRUE(channel->isConnected());
}

TEST_F(MsgIpcTest, UnknownNamesAreSkippedOrCloseTheConnection) {
  struct Case {
    std::string name;
    bool closes;
  } cases[] = {{"Capital", false}, {"lower", false},   {"9digit", true}, {"", true},
               {" space", true},   {"\x80high", true}, {"@at", true},    {"Ab", false}};
  for (const Case& c : cases) {
    RecordingCallback cb;
    io::test::SocketPair p;
    MsgIpc ch(&cb, "case", false);
    ch.ioAccept(new io::FdIo(p.take(0), true));
    FnReader after;
    reg(ch, "after", &after);
    writeAll(p.fd[1], frameMessage(c.name, "payload", 10) + frameMessage("after", "", 10));
    if (c.closes) {
      ASSERT_TRUE(runUntil(loop, [&] { return cb.shutdowns == 1; })) << c.name;
      EXPECT_FALSE(ch.isConnected()) << c.name;
      EXPECT_TRUE(after.names.empty()) << c.name;
      runTurns(loop);
      EXPECT_EQ(readFd(p.fd[1], 1), "") << c.name;  // closed
    } else {
      ASSERT_TRUE(runUntil(loop, [&] { return after.names.size() == 1; })) << c.name;
      EXPECT_TRUE(ch.isConnected()) << c.name;
      EXPECT_EQ(cb.shutdowns, 0) << c.name;
    }
  }
}

TEST_F(MsgIpcTest, ReceivedBadMsgWithoutAReaderEndsTheConnection) {
  plat::test::LogCapture capture("Ipc", 100);
  writeAll(pair.fd[1], frameMessage("badMsg", "\x04ping", 10));
  ASSERT_TRUE(runUntil(loop, [&] { return callback.shutdowns == 1; }));
  ASSERT_EQ(callback.errors.size(), 1u);
  EXPECT_EQ(callback.errors[0],
            "MsgIpc: expected message <null>, peer reports bad msg name 'ping'");
  EXPECT_FALSE(channel->isConnected());
  auto texts = capture.textsFrom("Ipc");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "test: Peer reports bad msg name 'ping'"),
            texts.end());
}

TEST_F(MsgIpcTest, ReaderExceptionEndsTheConnection) {
  FnReader r(
      [](const char*, rdr::InStream&, MsgIpc*) -> bool { throw plat::Exception("reader failed"); });
  reg(*channel, "boom", &r);
  writeAll(pair.fd[1], frameMessage("boom", "", 10));
  ASSERT_TRUE(runUntil(loop, [&] { return callback.shutdowns == 1; }));
  EXPECT_EQ(callback.errors, (std::vector<std::string>{"reader failed"}));
}

TEST_F(MsgIpcTest, PeerEndIsReportedAsShutdown) {
  FnReader r;
  reg(*channel, "x", &r);
  int changesBefore = r.changes;
  ::close(pair.take(1));
  ASSERT_TRUE(runUntil(loop, [&] { return callback.shutdowns == 1; }));
  EXPECT_FALSE(channel->isConnected());
  EXPECT_EQ(r.changes, changesBefore + 1);
}

TEST_F(MsgIpcTest, RemovingTheReaderFromInsideItsReadEndsTheDispatch) {
  channel->setAnswerBadMsg(true);
  FnReader r;
  r.setFn([&](const char*, rdr::InStream& in, MsgIpc* ch) {
    in.readU8();
    ch->removeReader(&r);
    return false;  // would ask to be called again
  });
  reg(*channel, "once", &r);
  reg(*channel, "also", &r);
  writeAll(pair.fd[1], frameMessage("once", "abc", 10) + frameMessage("also", "", 10));
  auto answer = rawMessage();
  EXPECT_EQ(answer.first, "badMsg");
  EXPECT_EQ(answer.second,
            "\x04"
            "also");
  EXPECT_EQ(r.calls, 1);
}

TEST_F(MsgIpcTest, VetoedMessagesAreNeitherWrittenNorDispatched) {
  callback.refuseOut = "secret";
  callback.refuseIn = "blocked";
  EXPECT_THROW(channel->writeMsg("secret"), plat::Exception);
  FnReader blocked, open;
  reg(*channel, "blocked", &blocked);
  reg(*channel, "open", &open);
  writeAll(pair.fd[1], frameMessage("blocked", "zz", 10) + frameMessage("open", "", 10));
  ASSERT_TRUE(runUntil(loop, [&] { return open.names.size() == 1; }));
  EXPECT_EQ(blocked.calls, 0);
  // Nothing of the refused message went out.
  sendString(*channel, "fine", "");
  EXPECT_EQ(rawMessage().first, "fine");
}

TEST_F(MsgIpcTest, DetachedWritesAreDiscardedAndLogged) {
  plat::test::LogCapture capture("Ipc", 100);
  channel->reset(false);
  EXPECT_EQ(callback.shutdowns, 0);
  sendString(*channel, "lost", "payload");
  auto texts = capture.textsFrom("Ipc");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "test: Discarding message 'lost'"), texts.end());
  runTurns(loop);
  EXPECT_EQ(readFd(pair.fd[1], 1), "");
}

TEST_F(MsgIpcTest, ReadMessageAfterResetFails) {
  channel->reset(true);
  EXPECT_EQ(callback.shutdowns, 1);
  try {
    channel->readMessage();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "MsgIpc::readMessage: not in state startMsg");
  }
}

TEST_F(MsgIpcTest, ReleasedConnectionKeepsTheFollowingBytes) {
  io::Io* released = nullptr;
  FnReader child([&](const char*, rdr::InStream&, MsgIpc* ch) {
    released = ch->releaseIo();
    return true;
  });
  reg(*channel, "child", &child);
  writeAll(pair.fd[1], frameMessage("child", "rest", 10) + "after");
  ASSERT_TRUE(runUntil(loop, [&] { return released != nullptr; }));
  EXPECT_FALSE(channel->isConnected());
  std::string after(5, '\0');
  released->in().copyBytes(after.data(), 5);
  EXPECT_EQ(after, "after");
  released->shutdown(false, false);
}

TEST_F(MsgIpcTest, DestroyingTheChannelTellsItsReaders) {
  struct Tracking : FnReader {
    void ipcDeleted(MsgIpc* ch) override {
      deleted++;
      FnReader::ipcDeleted(ch);
    }
    int deleted = 0;
  } r;
  reg(*channel, "one", &r);
  reg(*channel, "two", &r);
  r.setChannel(channel.get());
  channel.reset();
  EXPECT_EQ(r.deleted, 1);
  EXPECT_EQ(r.channel(), nullptr);
}

// Blocking use against a non-blocking peer channel on its own thread is not
// needed: the raw end answers.
class BlockingMsgIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io::FdIo* c = new io::FdIo(pair.take(0), true);
    c->setTimeout(20000);
    channel.ioAccept(c);
  }
  RecordingCallback callback;
  SocketPair pair;
  MsgIpc channel{&callback, "blocking", true};
};

TEST_F(BlockingMsgIpcTest, ReadMessageHandlesOneMessage) {
  std::vector<std::string> got;
  FnReader r(readStringInto(&got));
  reg(channel, "a", &r);
  reg(channel, "b", &r);
  writeAll(pair.fd[1], frameMessage("a",
                                    std::string("\0\0\0\x01"
                                                "1",
                                                5),
                                    3) +
                           frameMessage("b",
                                        std::string("\0\0\0\x01"
                                                    "2",
                                                    5),
                                        3));
  channel.readMessage("a");
  EXPECT_STREQ(channel.currentName(), "a");
  EXPECT_EQ(got, (std::vector<std::string>{"1"}));
  EXPECT_THROW(channel.readMessage("a"), plat::Exception);
  // The failed message was skipped; the channel reads on.
  writeAll(pair.fd[1], frameMessage("a",
                                    std::string("\0\0\0\x01"
                                                "3",
                                                5),
                                    3));
  channel.readMessage("a");
  EXPECT_EQ(got, (std::vector<std::string>{"1", "3"}));
}

TEST_F(BlockingMsgIpcTest, ExpectationMismatchNamesBoth) {
  FnReader r;
  reg(channel, "b", &r);
  writeAll(pair.fd[1], frameMessage("b", "", 3));
  try {
    channel.readMessage("a");
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "MsgIpc: expected message a, got b");
  }
  EXPECT_EQ(r.calls, 0);
}

TEST_F(BlockingMsgIpcTest, WaitForMsgDispatchesOthersMeanwhile) {
  FnReader r;
  reg(channel, "x", &r);
  reg(channel, "y", &r);
  reg(channel, "done", &r);
  writeAll(pair.fd[1], frameMessage("x", "", 3) + frameMessage("y", "", 3) +
                           frameMessage("done", "", 3) + frameMessage("x", "", 3));
  channel.waitForMsg("done");
  EXPECT_EQ(r.names, (std::vector<std::string>{"x", "y", "done"}));
  ::close(pair.take(1));
  channel.readUntilEnd();
  EXPECT_EQ(r.names.size(), 4u);
}

TEST(BlockingMsgIpcEndTest, StreamEndingInsideAMessageThrowsAndLeavesTheChannelSane) {
  // Ends inside a frame, and after an empty non-final frame.
  const std::string inputs[] = {std::string("\x0a\x08", 2), std::string("\x00\x01\x00\x00\x00", 5),
                                std::string("\x00\x02\x01", 3)};
  for (const std::string& wire : inputs) {
    SocketPair p;
    MsgIpc ch(nullptr, "end", true);
    ch.setAnswerBadMsg(true);
    ch.ioAccept(new io::FdIo(p.take(0), true));
    writeAll(p.fd[1], wire);
    ::close(p.take(1));
    EXPECT_THROW(ch.readMessage(), plat::Exception);
    EXPECT_THROW(ch.readUntilEnd(), plat::Exception);
  }
}

TEST_F(BlockingMsgIpcTest, PeerEndThrowsEndOfStream) {
  ::close(pair.take(1));
  EXPECT_THROW(channel.readMessage(), rdr::EndOfStream);
}

TEST_F(BlockingMsgIpcTest, BadMsgAnswerThrowsWithTheExpectation) {
  sendString(channel, "request", "");
  writeAll(pair.fd[1], frameMessage("badMsg", "\x07request", 50));
  try {
    channel.readMessage("reply");
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "MsgIpc: expected message reply, peer reports bad msg name 'request'");
  }
}

}  // namespace
