// The descriptor connection over socket pairs, driven by the select loop and
// by the GLib main context.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "IoTestLoop.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/FdInStream.h"
#include "rdr/FdOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/WrapperOutStream.h"

namespace {

using io::test::readAvailable;
using io::test::readFd;
using io::test::readToEnd;
using io::test::RecordingHandler;
using io::test::runTurns;
using io::test::runUntil;
using io::test::SocketPair;

// Sets LazyFlushTimeout for one test.
class LazyFlush {
 public:
  explicit LazyFlush(int seconds) { io::lazyFlushTimeoutParam().setInt(seconds, 5); }
  // Takes the value back at the same level, 5, so that later tests do not inherit it.
  ~LazyFlush() { io::lazyFlushTimeoutParam().unset(5); }
};

// Test data in which lost, doubled or shifted blocks show up. The i / 251 term breaks the 256-byte
// period that i * 131 alone would have: byte 0 is 0, byte 1 is 131, and byte 256 is 1 rather than
// 0 again.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

// Each test runs once per loop kind; the parameter is true for GLib and false for select. The
// connection is a bare pointer because it deletes itself on shutdown. A test in which it has
// already gone must set io to null, or TearDown would shut it down a second time.
class FdIoTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A small socket buffer so that a peer that stops reading is felt soon.
    int small = 8192;
    ::setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.fd[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Noted before take(0) hands the descriptor over to the connection.
    fdNum = pair.fd[0];
    io = new io::FdIo(pair.take(0), true);
  }
  void TearDown() override {
    if (io) io->shutdown(false, false);
    io = nullptr;
  }
  // Gives the connection up; it deletes itself.
  void endIo(bool flush, bool tell) {
    io->shutdown(flush, tell);
    io = nullptr;
  }

  // The handler outlives the loop, which may still complete a shutdown.
  RecordingHandler handler;
  std::unique_ptr<io::FdManager> loopOwner = io::test::makeLoop(GetParam());
  io::FdManager& loop = *loopOwner;
  SocketPair pair;
  int fdNum = -1;
  io::FdIo* io = nullptr;
};

// The socket stays writable through all three turns, so a count of one shows that the report is
// not repeated.
TEST_P(FdIoTest, HandlerOnEstablishedConnectionGetsOneWritable) {
  io->setHandler(&handler, true);
  runTurns(loop, 3);
  EXPECT_EQ(handler.writable, 1);
  EXPECT_EQ(handler.readable, 0);
}

TEST_P(FdIoTest, ReadsWhatThePeerWrites) {
  io->setHandler(&handler, true);
  ASSERT_EQ(::write(pair.fd[1], "hello", 5), 5);
  ASSERT_TRUE(runUntil(loop, [&] { return handler.received == "hello"; }));
}

TEST_P(FdIoTest, BufferedInputIsReportedWithoutNewData) {
  ASSERT_EQ(::write(pair.fd[1], "abcdef", 6), 6);
  // Blocking use first: one byte read pulls all six into the buffer.
  EXPECT_EQ(io->in().readU8(), 'a');
  io->setHandler(&handler, true);
  // The remaining five bytes have already left the kernel, so the descriptor itself is not
  // readable and the report has to come from the buffer.
  ASSERT_TRUE(runUntil(loop, [&] { return handler.received == "bcdef"; }));
  EXPECT_GE(handler.readable, 1);
}

TEST_P(FdIoTest, HandlerThatReadsTooFarIsCalledAgainWithTheBytesKept) {
  uint32_t value = 0;
  handler.onReadable = [&](io::Io* c) {
    // With two of the four bytes there, the read does not get as far as the assignment. The
    // checkpoint is set only after a full read, so the next call starts again at the first byte.
    value = c->in().readU32();
    c->in().setCheckpoint();
  };
  io->setHandler(&handler, true);
  ASSERT_EQ(::write(pair.fd[1], "\x01\x02", 2), 2);
  ASSERT_TRUE(runUntil(loop, [&] { return handler.readable >= 1; }));
  // Extra turns show that the incomplete read neither yields a value nor ends the connection.
  runTurns(loop);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(::write(pair.fd[1], "\x03\x04", 2), 2);
  ASSERT_TRUE(runUntil(loop, [&] { return value != 0; }));
  // Both writes together, first byte highest.
  EXPECT_EQ(value, 0x01020304u);
}

TEST_P(FdIoTest, OutputTakenAtOnceStillLeadsToWritable) {
  handler.onWritable = [&](io::Io*) {};
  io->setHandler(&handler, true);
  runTurns(loop);
  // Clears the writable report that came from setting the handler, so that the count below belongs
  // to the output alone.
  handler.writable = 0;
  io->out().writeBytes("ping", 4);
  io->out().flush();
  ASSERT_TRUE(runUntil(loop, [&] { return handler.writable == 1; }));
  EXPECT_EQ(readFd(pair.fd[1], 4), "ping");
}

TEST_P(FdIoTest, OutputGrowsWhileThePeerDoesNotReadAndDrainsLater) {
  io->setHandler(&handler, true);
  runTurns(loop);
  handler.writable = 0;
  // Two megabytes are far more than the small socket buffers hold, so a remainder is certain while
  // the peer does not read.
  const std::string data = pattern(2 * 1024 * 1024);
  // Never blocks: what the socket does not take stays in the buffer.
  io->out().writeBytes(data.data(), static_cast<int32_t>(data.size()));
  io->out().flush();
  EXPECT_GT(io->out().unflushedBytes(), 0);
  // No turn has run since the flush; the handler must not be called from inside the write.
  EXPECT_EQ(handler.writable, 0);

  std::string got;
  ASSERT_TRUE(runUntil(loop, [&] {
    char buf[65536];
    // The peer's reads and the loop share this thread. A blocking receive would stop the very loop
    // that has to send the bytes.
    ssize_t n = ::recv(pair.fd[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() == data.size() && handler.writable > 0;
  }));
  // Compared as a bool so that a failure does not print megabytes of data.
  EXPECT_TRUE(got == data);
  EXPECT_EQ(io->out().unflushedBytes(), 0);
}

// A writer that holds the output's window across loop turns (the cloud
// connection's re-pointable stream) while the socket turns writable and
// takes all that was pending: what it writes on goes out after that, each
// byte once.
TEST_P(FdIoTest, AWriterHoldingTheWindowWhileTheSocketDrainsSendsEachByteOnce) {
  io->setHandler(&handler, true);
  runTurns(loop);
  rdr::WrapperOutStream w(&io->out());
  const std::string data = pattern(1024 * 1024);
  w.writeBytes(data.data(), static_cast<int32_t>(data.size()));
  w.flush();
  // The rest of the test needs output still pending when the next bytes are written.
  ASSERT_GT(io->out().unflushedBytes(), 0) << "the socket took everything at once";
  std::string expected = data;
  // Writes 64 bytes and notes the same ones in expected: i = 0 gives the first letter, i = 25 the
  // last of the alphabet and i = 26 the first again.
  auto writeHeld = [&](char first) {
    // Byte by byte, into the window the wrapper holds.
    for (int i = 0; i < 64; i++) {
      w.writeU8(static_cast<uint8_t>(first + i % 26));
      expected += static_cast<char>(first + i % 26);
    }
  };
  // Lower case goes in while output is pending, upper case after the drain, so a mismatch tells
  // which of the two went wrong. No flush stands between them.
  writeHeld('a');
  std::string got;
  auto readSome = [&] {
    char buf[65536];
    const ssize_t n = ::recv(pair.fd[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  };
  ASSERT_TRUE(runUntil(loop, [&] {
    readSome();
    return io->out().unflushedBytes() == 0;
  })) << "waited for the socket to take what was pending";
  writeHeld('A');
  w.flush();
  ASSERT_TRUE(runUntil(loop,
                       [&] {
                         readSome();
                         // At least, not exactly, the expected size: surplus bytes then fail in
                         // the comparison below and not as a timeout.
                         return got.size() >= expected.size() && io->out().unflushedBytes() == 0;
                       }))
      << "waited for " << expected.size() << " bytes, got " << got.size();
  // A few more turns and one more read catch bytes that were sent twice and arrive late.
  runTurns(loop);
  readSome();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected)
      << "the bytes differ from byte "
      << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
             got.begin();
}

TEST_P(FdIoTest, ZeroLazyFlushTimeoutTimesOutAtTheNextTurn) {
  LazyFlush lazy(0);
  io->setHandler(&handler, true);
  handler.onReadable = [&](io::Io* c) {
    // The timeout reaches the handler as an exception from reading. It is noted and thrown on,
    // because it has to leave the handler for the connection to be ended.
    try {
      readAvailable(c, handler.received);
    } catch (plat::TimedOut& e) {
      handler.lastError = e.msg();
      throw;
    }
  };
  runTurns(loop);
  const std::string data = pattern(1024 * 1024);
  io->out().writeBytes(data.data(), static_cast<int32_t>(data.size()));
  io->out().flush();
  ASSERT_TRUE(runUntil(loop, [&] { return handler.shutdowns == 1; }));
  EXPECT_EQ(handler.lastError, "Timed out");
  io = nullptr;  // deleted itself
}

TEST_P(FdIoTest, FlushingShutdownToAStuckPeerGivesUpAfterTheTimeout) {
  LazyFlush lazy(1);
  io->setHandler(&handler, true);
  runTurns(loop);
  const std::string data = pattern(1024 * 1024);
  io->out().writeBytes(data.data(), static_cast<int32_t>(data.size()));
  io->out().flush();
  // From here on, any event would come from the shutdown, which was asked not to tell the handler.
  handler.events.clear();
  endIo(true, false);
  // The connection outlives the call while it tries to flush; an empty loop shows that it gave up.
  ASSERT_TRUE(runUntil(loop, [&] { return loop.handlerCount() == 0; }));
  EXPECT_TRUE(handler.events.empty());
  // The descriptor was closed with the connection: the peer reaches the end.
  std::string got = readToEnd(pair.fd[1]);
  // Fewer bytes than were written shows that the rest was dropped and not sent late.
  EXPECT_LT(got.size(), data.size());
}

TEST_P(FdIoTest, FlushingShutdownDeliversEverythingAndTellsTheHandler) {
  io->setHandler(&handler, true);
  const std::string data = pattern(512 * 1024);
  io->out().writeBytes(data.data(), static_cast<int32_t>(data.size()));
  // Most of the data is still unsent here. The connection has to live on in the loop until the
  // last byte is out, and only then close and tell the handler.
  endIo(true, true);
  std::string got;
  ASSERT_TRUE(runUntil(loop, [&] {
    char buf[65536];
    ssize_t n = ::recv(pair.fd[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    // A receive of 0 is the end of the stream, so this waits for the closed descriptor as well as
    // for the callback.
    return handler.shutdowns == 1 && n == 0;
  }));
  EXPECT_TRUE(got == data);
  EXPECT_EQ(handler.readable, 0);
}

TEST_P(FdIoTest, ShutdownWithoutEverAHandlerDeletesAtOnce) {
  io->out().writeBytes("bye", 3);
  endIo(true, false);
  // No turn of the loop has run, so both the bytes and the end of the stream must come from the
  // shutdown call itself.
  EXPECT_EQ(readToEnd(pair.fd[1]), "bye");
}

TEST_P(FdIoTest, PeerEndIsAReadErrorThatEndsTheConnection) {
  io->setHandler(&handler, true);
  ::close(pair.take(1));
  ASSERT_TRUE(runUntil(loop, [&] { return handler.shutdowns == 1; }));
  io = nullptr;
  EXPECT_EQ(loop.handlerCount(), 0u);
}

TEST_P(FdIoTest, DestroyingTheManagerCompletesAShutdown) {
  RecordingHandler h;
  int peer;
  {
    SocketPair p;
    // Taken out of the pair so that it stays open past the block; the test closes it at the end.
    peer = p.take(1);
    auto nested = io::test::makeLoop(GetParam());
    io::FdIo* c = new io::FdIo(p.take(0), true);
    c->setHandler(&h, true);
    c->shutdown(false, true);
    // No turn runs after the shutdown request, so destroying the manager is the last chance to
    // complete it.
    nested.reset();
  }
  EXPECT_EQ(h.shutdowns, 1);
  EXPECT_EQ(readToEnd(peer), "");
  ::close(peer);
}

TEST_P(FdIoTest, DestroyingTheManagerDetachesAnOpenConnection) {
  RecordingHandler h;
  SocketPair p;
  io::FdIo* c;
  {
    auto nested = io::test::makeLoop(GetParam());
    c = new io::FdIo(p.take(0), true);
    c->setHandler(&h, true);
  }
  // The manager lets go of the connection but does not close it: the handler is cleared without a
  // shutdown call, and the test still has to end the connection.
  EXPECT_EQ(c->handler(), nullptr);
  // Back in blocking use.
  ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
  EXPECT_EQ(c->in().readU8(), 'x');
  c->shutdown(false, false);
  EXPECT_EQ(h.shutdowns, 0);
}

TEST_P(FdIoTest, ClosingOutputShutsTheWriteSideOnceDrained) {
  io->setHandler(&handler, true);
  const std::string data = pattern(300 * 1024);
  io->out().writeBytes(data.data(), static_cast<int32_t>(data.size()));
  io->out().flush();
  // Asked for while output is still pending. The write side may close only after the last byte,
  // which the full comparison below proves.
  io->out().closeOutput();
  std::string got;
  bool end = false;
  ASSERT_TRUE(runUntil(loop, [&] {
    char buf[65536];
    ssize_t n = ::recv(pair.fd[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n == 0) end = true;
    return end;
  }));
  EXPECT_TRUE(got == data);
  // Reading goes on.
  ASSERT_EQ(::write(pair.fd[1], "more", 4), 4);
  // Only one direction was closed; the other still carries data to the handler.
  ASSERT_TRUE(runUntil(loop, [&] { return handler.received == "more"; }));
}

TEST_P(FdIoTest, DisplayNameNamesTheDescriptor) {
  EXPECT_STREQ(io->displayName(), plat::DString("<fd%d>", fdNum).c_str());
  EXPECT_STREQ(io->peerEndpoint(), "");
  EXPECT_STREQ(io->peerAddress(), "");
  EXPECT_STREQ(io->myEndpoint(), "");
  EXPECT_STREQ(io->resolvedPeerEndpoint(), "");
  EXPECT_EQ(io->socketError(), 0);
}

TEST_P(FdIoTest, SavedStateCarriesFlagsAndUnreadInput) {
  io->setFlag("secureTransport");
  io->setFlag("incoming");
  ASSERT_EQ(::write(pair.fd[1], "0123456789", 10), 10);
  // Reading one byte pulls all ten into the buffer, which leaves nine that exist nowhere but in
  // the saved state.
  EXPECT_EQ(io->in().readU8(), '0');
  rdr::MemOutStream saved;
  io->saveState(saved);

  SocketPair other;
  io::FdIo* next = new io::FdIo(other.take(0), true);
  // Reads straight from the memory of saved, which has to stay alive until the state is restored.
  rdr::MemInStream in(saved.data(), saved.length());
  next->restoreState(in);
  EXPECT_TRUE(next->hasFlag("secureTransport"));
  EXPECT_TRUE(next->hasFlag("incoming"));
  // Nobody wrote to the new socket pair, so these nine bytes can only come from the saved state.
  EXPECT_EQ(next->in().nUnread(), 9);
  std::string rest(reinterpret_cast<const char*>(next->in().consume(9)), 9);
  EXPECT_EQ(rest, "123456789");
  // TearDown knows only io, so this second connection must be ended here.
  next->shutdown(false, false);
}

TEST_P(FdIoTest, MarkReadableAsksForAReadWithoutNewBytes) {
  // Does nothing, so the call is counted without a read on a socket that holds no bytes.
  handler.onReadable = [](io::Io*) {};
  io->setHandler(&handler, true);
  runTurns(loop);
  EXPECT_EQ(handler.readable, 0);
  io->markReadable();
  ASSERT_TRUE(runUntil(loop, [&] { return handler.readable == 1; }));
}

TEST_P(FdIoTest, BlockingUseWaitsWithTheTimeout) {
  io->setTimeout(50);
  // With no handler set, the read waits in place and does not return to a loop.
  EXPECT_THROW(io->in().readU8(), plat::TimedOut);
}

INSTANTIATE_TEST_SUITE_P(Loops, FdIoTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "GLib" : "Select";
                         });

}  // namespace
