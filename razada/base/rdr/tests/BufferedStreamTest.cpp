#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FreedSecretWatch.h"
#include "MappedPages.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rdr/BufferedInStream.h"
#include "rdr/BufferedOutStream.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/NullOutStream.h"
#include "rdr/TextWriter.h"

namespace rdr {
namespace {

// Serves its data a few bytes per refill; "stalled" answers no data for now.
class ChunkInStream : public BufferedNonBlockableInStream {
 public:
  ChunkInStream(std::string data, int32_t chunk, int32_t bufSize = -1)
      : BufferedNonBlockableInStream(bufSize), data_(std::move(data)), chunk_(chunk) {}

  bool stalled = false;
  int fills = 0;
  // Bytes past this have not arrived yet.
  size_t arrived = SIZE_MAX;

 protected:
  int32_t fillBuffer(uint8_t* dest, int32_t maxLength) override {
    fills++;
    if (stalled || served_ >= arrived) return 0;
    if (served_ == data_.size()) throw EndOfStream();
    size_t n = std::min<size_t>(
        {size_t(chunk_), size_t(maxLength), data_.size() - served_, arrived - served_});
    std::memcpy(dest, data_.data() + served_, n);
    served_ += n;
    return static_cast<int32_t>(n);
  }

 private:
  std::string data_;
  int32_t chunk_;
  size_t served_ = 0;
};

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(BufferedInStream, ItemsStraddlingRefillsReadCorrectly) {
  ChunkInStream in(bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}), 3);
  EXPECT_EQ(in.bufferSize(), BufferedInStream::kDefaultSize);
  EXPECT_EQ(in.readU8(), 0x01);
  EXPECT_EQ(in.readU32(), 0x02030405u);
  EXPECT_EQ(in.readU16(), 0x0607);
  EXPECT_EQ(in.pos(), 7);
  EXPECT_EQ(in.readU16(), 0x0809);
  EXPECT_THROW(in.readU8(), EndOfStream);
}

TEST(BufferedInStream, ConsumedBytesBeforeTheCheckpointAreDropped) {
  std::string data;
  for (int i = 0; i < 100; i++) data.push_back(static_cast<char>(i));
  ChunkInStream in(data, 5, 8);
  for (int i = 0; i < 100; i++) {
    ASSERT_EQ(in.readU8(), i);
    in.setCheckpoint();
  }
  EXPECT_EQ(in.pos(), 100);
  EXPECT_EQ(in.checkpointPos(), 100);
}

TEST(BufferedInStream, CheckpointPinningAFullBufferOverruns) {
  ChunkInStream in("abcdefghij", 8, 8);
  in.skip(8);
  try {
    in.check(true, 1);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "InStream overrun: buffer size exceeded");
  }
}

// A non-blocking reader of u32-length records that starts each one over
// from the checkpoint when input runs out.
bool readRecord(InStream& in, std::vector<std::string>& got) {
  try {
    const uint32_t n = in.readU32();
    std::string record(n, '\0');
    in.copyBytes(record.data(), static_cast<int32_t>(n));
    got.push_back(record);
    in.setCheckpoint();
    return true;
  } catch (const BlockException&) {
    return false;
  }
}

std::string record(size_t n, char fill) {
  return bytes({int(n >> 24), int(n >> 16) & 255, int(n >> 8) & 255, int(n & 255)}) +
         std::string(n, fill);
}

TEST(BufferedInStream, GrowsUpToItsLimitForARecordSplitAnywhere) {
  const std::string data = record(300, 'a') + record(5, 'b') + record(1000, 'c') + record(0, 0);
  const std::vector<std::string> want = {std::string(300, 'a'), std::string(5, 'b'),
                                         std::string(1000, 'c'), ""};
  for (size_t split = 0; split <= data.size(); split++) {
    SCOPED_TRACE(split);
    ChunkInStream in(data, 97, 64);
    in.setNonBlocking(true);
    in.setMaxBufferSize(1010);
    in.arrived = split;
    std::vector<std::string> got;
    while (readRecord(in, got)) {
    }
    in.arrived = SIZE_MAX;
    while (got.size() < want.size() && readRecord(in, got)) {
    }
    ASSERT_EQ(got, want);
    EXPECT_LE(in.bufferSize(), 1010);
  }
}

TEST(BufferedInStream, ARecordAboveTheLimitStillOverruns) {
  ChunkInStream in(record(2000, 'x'), 500, 64);
  in.setNonBlocking(true);
  in.setMaxBufferSize(1024);
  std::vector<std::string> got;
  try {
    readRecord(in, got);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "InStream overrun: buffer size exceeded");
  }
  // Asked for more than the limit at once, it allocates nothing.
  EXPECT_EQ(in.bufferSize(), 64);
}

TEST(BufferedInStream, NoDataRewindsToTheCheckpoint) {
  ChunkInStream in("abcdef", 4, 16);
  in.setNonBlocking(true);
  EXPECT_TRUE(in.rewindable());
  EXPECT_EQ(in.readU16(), 0x6162);
  in.setCheckpoint();
  in.stalled = true;
  EXPECT_EQ(in.readU16(), 0x6364);
  EXPECT_FALSE(in.check(false, 4));
  EXPECT_EQ(in.pos(), 2);
  EXPECT_THROW(in.readU32(), BlockException);
  in.stalled = false;
  EXPECT_EQ(in.readU32(), 0x63646566u);
}

TEST(BufferedInStream, UnreadBytesMoveToAnotherStream) {
  ChunkInStream first("0123456789", 10, 16);
  EXPECT_EQ(first.readU8(), '0');
  MemOutStream saved;
  first.saveUnread(saved);
  ASSERT_EQ(saved.length(), 4 + 9);

  ChunkInStream second("XY", 2, 16);
  MemInStream in(saved.data(), saved.data() + saved.length());
  second.loadUnread(in);
  std::string got;
  for (int i = 0; i < 11; i++) got.push_back(static_cast<char>(second.readU8()));
  EXPECT_EQ(got, "123456789XY");

  // A zero count does nothing.
  const uint8_t zero[4] = {0, 0, 0, 0};
  MemInStream none(zero, zero + 4);
  second.loadUnread(none);
  EXPECT_EQ(none.nUnread(), 0);
}

TEST(BufferedInStream, LoadUnreadChecksTheRoomLeft) {
  auto payload = [](uint32_t n) {
    std::string s = bytes({int(n >> 24), int(n >> 16) & 255, int(n >> 8) & 255, int(n & 255)});
    return s + std::string(n, 'z');
  };
  ChunkInStream fits("", 1, 8);
  std::string ok = payload(8);
  MemInStream okIn(ok.data(), ok.data() + ok.size());
  fits.loadUnread(okIn);
  EXPECT_EQ(fits.nUnread(), 8);

  ChunkInStream tooSmall("", 1, 8);
  std::string big = payload(9);
  MemInStream bigIn(big.data(), big.data() + big.size());
  try {
    tooSmall.loadUnread(bigIn);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Too much data for InStream buffer");
  }
  EXPECT_EQ(tooSmall.nUnread(), 0);
}

TEST(BufferedInStream, MoveTakesTheWindow) {
  ChunkInStream in("abcdef", 6, 16);
  EXPECT_EQ(in.readU8(), 'a');
  ChunkInStream moved(std::move(in));
  EXPECT_EQ(moved.pos(), 1);
  EXPECT_EQ(moved.nUnread(), 5);
  EXPECT_EQ(moved.readU8(), 'b');
  EXPECT_EQ(in.nUnread(), 0);
}

TEST(BufferedInStream, MadeSecureMidwayTakesItsWindowIntoTheSecureHeap) {
  ChunkInStream in("abcdefghij", 4, 16);
  EXPECT_EQ(in.readU8(), 'a');
  in.setCheckpoint();
  EXPECT_EQ(in.readU8(), 'b');
  EXPECT_FALSE(plat::test::hasVmFlag(in.getPtr(), "dd"));
  in.setSecure(true);
  EXPECT_TRUE(plat::test::hasVmFlag(in.getPtr(), "dd"));
  EXPECT_EQ(in.pos(), 2);
  EXPECT_EQ(in.checkpointPos(), 1);
  EXPECT_EQ(in.nUnread(), 2);
  std::string rest;
  for (int i = 0; i < 8; i++) rest.push_back(static_cast<char>(in.readU8()));
  EXPECT_EQ(rest, "cdefghij");
}

// A sink that takes at most `perCall` bytes per call and nothing without
// waiting while `refuseNoWait` is set.
class SlowSink : public BufferedOutStream {
 public:
  SlowSink(int32_t bufSize, int32_t maxSize, int32_t perCall)
      : BufferedOutStream(bufSize, maxSize), perCall(perCall) {}

  int32_t perCall;
  bool refuseNoWait = false;
  int waitedCalls = 0;
  std::string received;

 protected:
  int32_t writeBuffer(const uint8_t* data, int32_t length, bool wait) override {
    if (wait) waitedCalls++;
    if (!wait && refuseNoWait) return 0;
    int32_t n = std::min(length, perCall);
    received.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  }
};

// Bytes marked as secret are wiped once the sink took them, also where
// compaction and growth left copies, while the bytes written after them are
// delivered as they were.
TEST(BufferedOutStream, SecretBytesAreWipedOnceSent) {
  const std::string secret = "Proxy-Authorization: Basic c2VjcmV0";
  const std::string tail(200, 't');
  const std::string want = "head " + secret + tail + tail + tail + tail;
  for (int perCall : {1, 7, 64, 4096}) {
    SCOPED_TRACE(perCall);
    // What the sink takes is kept where no reallocation copies it.
    std::string received;
    received.reserve(want.size());
    {
      plat::test::FreedSecretWatch watch({"c2VjcmV0"});
      {
        SlowSink out(64, 4096, perCall);
        out.received.reserve(want.size() + 8);
        out.refuseNoWait = true;
        out.writeBytes("head ", 5);
        out.writeBytes(secret.data(), static_cast<int32_t>(secret.size()));
        out.wipeWhenSent();
        // Growth while the secret is pending, then partial write-outs that
        // compact the buffer.
        out.writeBytes(tail.data(), static_cast<int32_t>(tail.size()));
        out.refuseNoWait = false;
        for (int i = 0; i < 3; i++) {
          out.writeBytes(tail.data(), static_cast<int32_t>(tail.size()));
          out.writeAvailable(false);
        }
        out.flush();
        received.swap(out.received);
        const uint8_t* buffer = out.getPtr();
        for (int32_t i = 0; i + 8 <= out.bufferSize(); i++)
          ASSERT_NE(std::memcmp(buffer + i, "c2VjcmV0", 8), 0) << "at " << i;
        // Later writes are not wiped: only what was pending when asked.
        out.refuseNoWait = true;
        out.writeBytes("next", 4);
        out.writeAvailable(false);
        EXPECT_EQ(std::memcmp(out.getPtr() - 4, "next", 4), 0);
      }
      if (plat::test::FreedSecretWatch::available()) EXPECT_EQ(watch.hits(), 0);
    }
    EXPECT_TRUE(received == want);
  }
}

// A secret that meets the buffer's end while it is written, before the
// stream is told it was one, leaves no copy either: not in the block the
// growth left, nor where a write-out took its first part.
TEST(BufferedOutStream, ASecretCutByAnOverrunLeavesNoCopy) {
  const std::string head(20, 'h');
  const std::string secret = "Proxy-Authorization: Basic c2VjcmV0cGFzc3dvcmQ=\r\n";
  const std::string tail = "\r\n";
  struct Case {
    const char* name;
    bool refuseNoWait;
    int32_t perCall;
  };
  for (const Case& c : {Case{"the buffer grows", true, 4096}, Case{"a write-out", false, 30}}) {
    SCOPED_TRACE(c.name);
    std::string received;
    received.reserve(head.size() + secret.size() + tail.size());
    {
      plat::test::FreedSecretWatch watch({"c2VjcmV0"});
      {
        SlowSink out(64, 4096, c.perCall);
        out.received.reserve(received.capacity() + 8);
        out.refuseNoWait = c.refuseNoWait;
        out.writeBytes(head.data(), static_cast<int32_t>(head.size()));
        out.writeBytes(secret.data(), static_cast<int32_t>(secret.size()));
        out.wipeWhenSent();
        out.writeBytes(tail.data(), static_cast<int32_t>(tail.size()));
        out.refuseNoWait = false;
        out.flush();
        received.swap(out.received);
        const uint8_t* buffer = out.getPtr();
        for (int32_t i = 0; i + 8 <= out.bufferSize(); i++)
          ASSERT_NE(std::memcmp(buffer + i, "c2VjcmV0", 8), 0) << "at " << i;
      }
      if (plat::test::FreedSecretWatch::available()) EXPECT_EQ(watch.hits(), 0);
    }
    EXPECT_TRUE(received == head + secret + tail);
  }
}

// A stream made secure with bytes pending moves them into the secure heap
// and grows there; the sink gets every byte in order.
TEST(BufferedOutStream, ASecureStreamKeepsItsBufferInTheSecureHeap) {
  SlowSink out(64, 4096, 5);
  out.refuseNoWait = true;
  const std::string data = "head " + std::string(1000, 's');
  out.writeBytes(data.data(), 5);
  EXPECT_FALSE(plat::test::hasVmFlag(out.getPtr(), "dd"));
  out.setSecure(true);
  EXPECT_TRUE(plat::test::hasVmFlag(out.getPtr(), "dd"));
  EXPECT_EQ(5, out.length());
  out.writeBytes(data.data() + 5, 1000);
  EXPECT_GT(out.bufferSize(), 64);
  EXPECT_TRUE(plat::test::hasVmFlag(out.getPtr(), "dd"));
  EXPECT_EQ(1005, out.length());
  out.refuseNoWait = false;
  out.flush();
  EXPECT_TRUE(out.received == data);
}

TEST(BufferedOutStream, StuckSinkAtTheLimitFailsTheWrite) {
  plat::Configuration* global = plat::Configuration::global();
  ASSERT_TRUE(global->set("MaxOutBufferSize", "16384", 10));
  ASSERT_FALSE(global->set("MaxOutBufferSize", "16383", 10));
  SlowSink out(-1, -1, 0);
  maxOutBufferSizeParam().unset(10);
  EXPECT_EQ(out.maxBufferSize(), 16384);
  std::string data(16385, 'x');
  try {
    out.writeBytes(data.data(), static_cast<int32_t>(data.size()));
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "BufferedOutStream overrun: unable to write");
  }
  EXPECT_EQ(out.waitedCalls, 1);
  EXPECT_EQ(SlowSink(-1, -1, 0).maxBufferSize(), 0x8000000);
}

TEST(BufferedOutStream, TricklingSinkLosesNothing) {
  SlowSink out(64, 256, 3);
  std::string expected;
  for (int i = 0; i < 3000; i++) {
    out.writeU8(static_cast<uint8_t>(i));
    out.writeU32(static_cast<uint32_t>(i) * 2654435761u);
    std::string chunk(static_cast<size_t>(i % 50), static_cast<char>('a' + i % 26));
    out.writeBytes(chunk.data(), static_cast<int32_t>(chunk.size()));
    expected.push_back(static_cast<char>(i));
    uint32_t v = static_cast<uint32_t>(i) * 2654435761u;
    for (int s = 24; s >= 0; s -= 8) expected.push_back(static_cast<char>(v >> s));
    expected += chunk;
  }
  EXPECT_EQ(out.length(), static_cast<int32_t>(expected.size()));
  EXPECT_LE(out.bufferSize(), 256);
  out.flush();
  EXPECT_EQ(out.unflushedBytes(), 0);
  EXPECT_EQ(out.received, expected);
  EXPECT_EQ(out.length(), static_cast<int32_t>(expected.size()));
}

TEST(BufferedOutStream, GrowsBeforeWaitingAndOnlyWhenTheSinkLags) {
  SlowSink out(16384, 65536, INT32_MAX);
  std::string data(40000, 'q');
  out.writeBytes(data.data(), static_cast<int32_t>(data.size()));
  // The sink took everything without waiting: no growth.
  EXPECT_EQ(out.bufferSize(), 16384);
  EXPECT_EQ(out.waitedCalls, 0);

  SlowSink lagging(16384, 65536, INT32_MAX);
  lagging.refuseNoWait = true;
  lagging.writeBytes(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(lagging.bufferSize(), 65536);
  EXPECT_EQ(lagging.waitedCalls, 0);
  EXPECT_EQ(lagging.unflushedBytes(), 40000);
  EXPECT_EQ(lagging.space(), 65536 - 40000);
  EXPECT_FALSE(lagging.flushBuffer(false));
  EXPECT_TRUE(lagging.flushBuffer(true));
  EXPECT_EQ(lagging.received, data);
  // At its maximum it waits for the sink instead of growing.
  lagging.received.clear();
  std::string more(100000, 'r');
  lagging.writeBytes(more.data(), static_cast<int32_t>(more.size()));
  EXPECT_EQ(lagging.bufferSize(), 65536);
  EXPECT_GT(lagging.waitedCalls, 1);
  lagging.flush();
  EXPECT_EQ(lagging.received, more);
  EXPECT_EQ(lagging.length(), 140000);
}

TEST(BufferedOutStream, RoomLimits) {
  SlowSink small(16, 16, 100);
  try {
    small.makeRoom(17);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "BufferedOutStream overrun: buffer size exceeded");
  }
  SlowSink none(0, 0, 100);
  EXPECT_THROW(none.writeU8(1), OutStreamFull);
}

// An item larger than the window step still gets room for itself, so that
// writers asking for a large block (formatted text) make progress.
TEST(BufferedOutStream, LargeItemGetsItsWholeRoom) {
  SlowSink out(-1, 1 << 20, INT32_MAX);
  out.refuseNoWait = true;
  EXPECT_GE(out.makeRoom(50000), 50000);

  SlowSink text(-1, 1 << 20, INT32_MAX);
  text.refuseNoWait = true;
  TextWriter w(text);
  std::string big(40000, 'w');
  w.appendf("[%s]", big.c_str());
  text.flush();
  EXPECT_EQ(text.received, "[" + big + "]");
}

TEST(BufferedOutStream, WriteAvailableKeepsTheBuffer) {
  SlowSink out(64, 64, 10);
  out.refuseNoWait = true;
  std::string data(30, 'k');
  out.writeBytes(data.data(), 30);
  EXPECT_FALSE(out.writeAvailable(false));
  out.refuseNoWait = false;
  EXPECT_TRUE(out.writeAvailable(false));
  EXPECT_EQ(out.received, data);
  EXPECT_EQ(out.unflushedBytes(), 0);
  EXPECT_EQ(out.length(), 30);
}

class LazySink : public BufferedLazyOutStream {
 public:
  LazySink() : BufferedLazyOutStream(64, 64) {}
  bool blocked = true;
  std::string received;

 protected:
  int32_t writeBuffer(const uint8_t* data, int32_t length, bool wait) override {
    if (blocked && !wait) return 0;
    received.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
  }
};

TEST(BufferedLazyOutStream, BlockingUseWritesOutWhatIsPending) {
  LazySink out;
  out.setNonBlocking(true);
  EXPECT_FALSE(out.blockingFlush());
  out.writeU32(0x41424344);
  out.flush();
  EXPECT_EQ(out.received, "");
  out.setNonBlocking(false);
  EXPECT_TRUE(out.blockingFlush());
  EXPECT_EQ(out.received, "ABCD");
}

TEST(NullOutStream, CountsEverythingWritten) {
  NullOutStream out;
  std::string block(3000, 'n');
  out.writeBytes(block.data(), 3000);
  for (int i = 0; i < 500; i++) out.writeU32(static_cast<uint32_t>(i));
  EXPECT_EQ(out.length(), 5000);
  EXPECT_EQ(out.space(), INT32_MAX);
  out.flush();
  EXPECT_EQ(out.length(), 5000);
}

}  // namespace
}  // namespace rdr
