#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/FdInStream.h"
#include "rdr/FdOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

struct Pair {
  int fds[2];
  Pair() { os::socketPairNoInherit(fds); }
  ~Pair() {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
};

// Descriptors under the loop are always non-blocking; the stream's own mode
// decides whether it waits.
TEST(FdInStream, BlockingReadTimesOut) {
  Pair p;
  os::setBlocking(p.fds[0], false);
  rdr::FdInStream in(p.fds[0]);
  in.setTimeout(100);
  const int64_t start = plat::monotonicNow();
  try {
    in.readU8();
    FAIL();
  } catch (plat::TimedOut& e) {
    EXPECT_STREQ(e.msg(), "Timed out");
  }
  EXPECT_GE((plat::monotonicNow() - start) / 10000, 90);
}

TEST(FdInStream, NonBlockingWouldBlockThenEndOfStream) {
  Pair p;
  os::setBlocking(p.fds[0], false);
  rdr::FdInStream in(p.fds[0]);
  in.setNonBlocking(true);
  EXPECT_FALSE(in.check(false, 1));
  ASSERT_EQ(::write(p.fds[1], "ab", 2), 2);
  EXPECT_EQ(in.readU16(), 0x6162);
  ::close(p.fds[1]);
  p.fds[1] = -1;
  try {
    in.check(false, 1);
    FAIL();
  } catch (rdr::EndOfStream& e) {
    EXPECT_STREQ(e.msg(), "End of IO stream");
  }
}

TEST(FdInStream, TimedOutFlagWinsOverWaitingData) {
  Pair p;
  ASSERT_EQ(::write(p.fds[1], "x", 1), 1);
  rdr::FdInStream in(p.fds[0]);
  in.setTimedOut(true);
  EXPECT_THROW(in.readU8(), plat::TimedOut);
}

TEST(FdInStream, MoveLeavesSourceWithoutDescriptorAndUnreadBytesTravel) {
  Pair p;
  ASSERT_EQ(::write(p.fds[1], "hello", 5), 5);
  rdr::FdInStreamOwn a(p.fds[0]);
  p.fds[0] = -1;
  EXPECT_EQ(a.readU8(), 'h');
  rdr::FdInStream b(std::move(a));
  EXPECT_EQ(a.fd(), -1);
  rdr::MemOutStream saved;
  b.saveUnread(saved);
  rdr::FdInStream c(-1, 8);
  rdr::MemInStream is(saved.data(), saved.length());
  c.loadUnread(is);
  EXPECT_EQ(c.readU32(), 0x656c6c6fu);
  // One byte more than the buffer holds is refused.
  rdr::MemOutStream tooMuch;
  tooMuch.writeU32(9);
  tooMuch.writeBytes("123456789", 9);
  rdr::FdInStream d(-1, 8);
  rdr::MemInStream big(tooMuch.data(), tooMuch.length());
  EXPECT_THROW(d.loadUnread(big), plat::Exception);
  ::close(b.fd());
}

struct Watch : rdr::FdOutStream::Callback {
  std::vector<int> blocked;
  int closed = 0;
  void outputBlocked(rdr::FdOutStream*, bool b) override { blocked.push_back(b); }
  void outputClosed(rdr::FdOutStream*) override { closed++; }
};

TEST(FdOutStream, CloseOutputWithNothingPendingShutsDownAtOnce) {
  Pair p;
  Watch w;
  rdr::FdOutStream out(p.fds[1]);
  out.setCallback(&w);
  EXPECT_TRUE(out.closeOutput());
  EXPECT_EQ(w.closed, 1);
  char c;
  EXPECT_EQ(::read(p.fds[0], &c, 1), 0) << "peer sees the end";
}

TEST(FdOutStream, CloseOutputWithPendingBytesOnlyTellsTheCallback) {
  Pair p;
  Watch w;
  rdr::FdOutStream out(p.fds[1]);
  out.setCallback(&w);
  out.writeU8(1);
  EXPECT_TRUE(out.closeOutput());
  EXPECT_EQ(w.closed, 1);
  os::setBlocking(p.fds[0], false);
  char c;
  EXPECT_EQ(::read(p.fds[0], &c, 1), -1);
}

TEST(FdOutStream, NonBlockingFullSocketGrowsTheBufferAndLosesNothing) {
  Pair p;
  os::setBlocking(p.fds[1], false);
  Watch w;
  std::vector<uint8_t> data(1 << 20);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
  {
    rdr::FdOutStream out(p.fds[1], 4 << 20);
    out.setCallback(&w);
    out.setNonBlocking(true);
    out.writeBytes(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_GT(out.unflushedBytes(), 0);
    EXPECT_GT(out.bufferSize(), rdr::BufferedOutStream::kDefaultSize);
    EXPECT_EQ(out.length(), static_cast<int32_t>(data.size()));
    EXPECT_TRUE(std::find(w.blocked.begin(), w.blocked.end(), 1) != w.blocked.end());
    // Back to blocking use: everything is written while the reader drains.
    std::thread reader([&] {
      std::vector<uint8_t> got;
      uint8_t buf[65536];
      while (got.size() < data.size()) {
        ssize_t n = ::read(p.fds[0], buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
      }
      EXPECT_TRUE(got == data);
    });
    out.setNonBlocking(false);
    EXPECT_EQ(out.unflushedBytes(), 0);
    reader.join();
  }
}

TEST(FdOutStream, WriteErrorIsThrownOrLoggedByMode) {
  Pair p;
  ::close(p.fds[0]);
  p.fds[0] = -1;
  rdr::FdOutStream out(p.fds[1]);
  out.writeU8(1);
  try {
    out.flush();
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), EPIPE);
  }
  out.setThrowErrors(false);
  out.setNonBlocking(true);
  out.writeU8(2);
  EXPECT_NO_THROW(out.flush());
}

TEST(BufferedOutStream, SinkThatTakesNothingAtTheLimitFails) {
  struct Stuck : rdr::BufferedOutStream {
    Stuck() : rdr::BufferedOutStream(-1, 16384) {}
    int32_t writeBuffer(const uint8_t*, int32_t, bool) override { return 0; }
  } s;
  std::vector<uint8_t> data(16385);
  try {
    s.writeBytes(data.data(), 16385);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "BufferedOutStream overrun: unable to write");
  }
}

TEST(BufferedInStream, CheckpointHeldOverAFullBufferOverruns) {
  struct Endless : rdr::BufferedInStream {
    Endless() : rdr::BufferedInStream(8) {}
    int32_t fillBuffer(uint8_t* d, int32_t n) override {
      std::memset(d, 1, static_cast<size_t>(n));
      return n;
    }
  } s;
  s.setCheckpoint();
  s.skip(8);
  try {
    s.readU8();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "InStream overrun: buffer size exceeded");
  }
}

}  // namespace
