/*
 * Exercises a pipe held in memory whose writer fills a chain of fixed-size buffers while its
 * reader follows through them. The reader's checkpoint decides what may be reused: buffers before
 * it go back to the writer, those after it stay so that rewind can return to them. The tests use
 * tiny buffers so that a few bytes cross several of them, and check limits, callbacks, closing,
 * stored errors and secure memory. The last ones save a pipe, restore it and feed it damaged
 * state.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "MappedPages.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemIoStream.h"
#include "rdr/MemOutStream.h"

namespace rdr {
namespace {

// The factor 7 is odd, so 256 bytes in a row are all different and a shifted or swapped byte
// shows. The seed moves the sequence, so that chunks differ from one another.
std::string pattern(size_t n, int seed = 0) {
  std::string s;
  for (size_t i = 0; i < n; i++) s.push_back(static_cast<char>((i * 7 + seed) & 0xff));
  return s;
}

// Reads what is there now, setting a checkpoint after it.
std::string drain(MemIoStream& pipe) {
  std::string got;
  InStream& in = pipe.in();
  // Takes one window at a time; check brings in the next buffer and returns false when nothing is
  // left. The checkpoint after each window is what frees the buffers for a waiting writer.
  while (in.nUnread() > 0 || in.check(false, 1)) {
    got.append(reinterpret_cast<const char*>(in.getPtr()), in.nUnread());
    in.setPtr(in.getEnd());
    in.setCheckpoint();
  }
  return got;
}

// Counts the pipe's calls. The answers 17 and false are chosen to be recognizable when the pipe
// hands them on through unflushedBytes and closeOutput.
struct Recorder : MemIoStream::Callback {
  std::function<void(MemIoStream*)> onData;
  int data = 0;
  int space = 0;
  int closed = 0;
  void dataAvailable(MemIoStream* p) override {
    data++;
    if (onData) onData(p);
  }
  void spaceAvailable(MemIoStream*) override { space++; }
  int32_t pendingBytes(MemIoStream*) override { return 17; }
  bool outputClosed(MemIoStream*) override {
    closed++;
    return false;
  }
};

TEST(MemIoStreamTest, BytesComeOutInOrderAcrossBuffers) {
  MemIoStream pipe(nullptr, -1, 16);
  std::string data = pattern(1000);
  pipe.out().writeBytes(data.data(), 1000);
  pipe.out().writeU32(0xdeadbeef);
  EXPECT_EQ(1004, pipe.length());
  std::string got(1000, '\0');
  pipe.in().copyBytes(got.data(), 1000);
  EXPECT_EQ(data, got);
  EXPECT_EQ(0xdeadbeefu, pipe.in().readU32());
  EXPECT_EQ(1004, pipe.pos());
  EXPECT_FALSE(pipe.hasData());
  pipe.setCheckpoint();  // else a failed read rewinds to the start
  EXPECT_FALSE(pipe.in().check(false, 1));
  // The pipe is empty but still open for writing, so the reader is told to wait, not that the
  // stream has ended.
  EXPECT_THROW(pipe.in().readU8(), BlockException);
}

// A buffer read to its end goes back to the writer as a spare: in a secure
// pipe it comes back empty, in an ordinary one (the control) with old bytes.
TEST(MemIoStreamTest, ASecurePipeWipesWhatWasRead) {
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "ordinary");
    MemIoStream pipe(nullptr, -1, 16);
    pipe.setSecure(secure);
    std::string secret = pattern(40);
    pipe.out().writeBytes(secret.data(), 40);
    std::string got(40, '\0');
    // The 40 bytes lie in buffers of 16, 16 and 8. Only with the checkpoint moved to 40 are the
    // first two free to be reused.
    pipe.in().copyBytes(got.data(), 40);
    pipe.setCheckpoint();
    // Fill the third buffer; the next room is the first buffer, recycled.
    pipe.out().writeBytes(secret.data(), 8);
    ASSERT_EQ(pipe.out().makeRoom(16), 16);
    // Looks at the new room before anything is written to it, so it shows what the earlier use
    // left behind.
    std::string spare(reinterpret_cast<const char*>(pipe.out().getPtr()), 16);
    EXPECT_EQ(spare == std::string(16, '\0'), secure);
    EXPECT_EQ(spare == secret.substr(0, 16), !secure);
  }
}

// A pipe made secure with bytes in several buffers, a checkpoint and both
// windows moves them all into the secure heap; the reader goes on where it
// was, rewinds to its checkpoint, and new buffers come from there too.
TEST(MemIoStreamTest, ASecurePipeKeepsItsBuffersInTheSecureHeap) {
  for (bool byWipe : {false, true}) {
    SCOPED_TRACE(byWipe ? "wipeWhenSent" : "setSecure");
    MemIoStream pipe(nullptr, -1, 16);
    const std::string data = pattern(200);
    pipe.out().writeBytes(data.data(), 50);
    std::string got(200, '\0');
    pipe.in().copyBytes(got.data(), 20);
    pipe.setCheckpoint();
    pipe.in().copyBytes(got.data() + 20, 10);
    // On Linux "dd" is the flag of memory that is left out of core dumps. Its absence here shows
    // that the later checks see a change and not a state that was there from the start.
    EXPECT_FALSE(plat::test::hasVmFlag(pipe.in().getPtr(), "dd"));
    if (byWipe)
      pipe.out().wipeWhenSent();
    else
      pipe.setSecure(true);
    EXPECT_TRUE(plat::test::hasVmFlag(pipe.in().getPtr(), "dd"));
    EXPECT_TRUE(plat::test::hasVmFlag(pipe.out().getPtr(), "dd"));
    // The reader had reached 30 with its checkpoint at 20. It reads on to 50 and then goes back to
    // 20, so both positions must have moved with the buffers.
    pipe.in().copyBytes(got.data() + 30, 20);
    pipe.rewind();
    EXPECT_EQ(20, pipe.pos());
    pipe.in().copyBytes(got.data() + 20, 30);
    pipe.out().writeBytes(data.data() + 50, 150);
    EXPECT_TRUE(plat::test::hasVmFlag(pipe.out().getPtr(), "dd"));
    pipe.in().copyBytes(got.data() + 50, 150);
    EXPECT_EQ(data, got);
    // The checkpoint stays at 20, so 180 of the 200 bytes are still held, which takes more than
    // ten buffers of 16.
    EXPECT_GE(pipe.bufferCount(), 10);
  }
}

// A secure pipe whose storage is freed without its destructor: the leak
// checker reports its buffers' blocks, taken in the secure heap.
[[gnu::noinline]] void loseSecurePipe() {
  void* room = std::malloc(sizeof(MemIoStream));
  auto* pipe = new (room) MemIoStream(nullptr, -1, 16);
  pipe->out().writeBytes("secret bytes", 12);
  pipe->setSecure(true);
  // Together with the first 12 bytes this makes 29, more than one buffer of 16, so a further
  // buffer is taken after the pipe became secure.
  pipe->out().writeBytes("more secret bytes", 17);
  std::free(room);
}

TEST(MemIoStreamDeathTest, ALostSecurePipeIsReportedAtExit) {
  bool checker = false;
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
  checker = true;
#endif
#endif
  // The environment can turn leak detection off in a build that has it; the child would then exit
  // with 0 and the test would fail for no reason.
  for (const char* var : {"ASAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* o = std::getenv(var); o && std::strstr(o, "detect_leaks=0")) checker = false;
  if (!checker) GTEST_SKIP() << "no leak checker in this build";
  // This style runs the test program anew for the child instead of continuing in a forked copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child asks for exit status 0, so a status other than 0 shows that the leak checker stepped
  // in at exit.
  EXPECT_EXIT(
      {
        loseSecurePipe();
        std::exit(0);
      },
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
      "LeakSanitizer: detected memory leaks.*secureHeap::allocate.*loseSecurePipe");
}

// A limit of 4096 bytes with buffers of 2048 gives three buffers, so 6144 bytes fit. The next byte
// is refused, and the failed write leaves the buffer count at three.
TEST(MemIoStreamTest, MaxBytesLimitsBuffers) {
  MemIoStream pipe(nullptr, 4096, 2048);
  EXPECT_EQ(3, pipe.maxBufs());
  EXPECT_EQ(6144, pipe.space());
  std::string data = pattern(6144);
  pipe.out().writeBytes(data.data(), 6144);
  EXPECT_EQ(0, pipe.space());
  try {
    pipe.out().writeU8(1);
    FAIL();
  } catch (const OutStreamFull& e) {
    EXPECT_STREQ("MemIoStream: maxBufs exceeded", e.msg());
  }
  EXPECT_EQ(3, pipe.bufferCount());
}

// The write of 20000 bytes exceeds the 6144 the pipe can hold, so it can only finish because the
// callback drains the pipe in the middle of it. The flush delivers what is left in the last
// buffer.
TEST(MemIoStreamTest, DataAvailableLetsTheReaderMakeRoom) {
  Recorder cb;
  std::string got;
  cb.onData = [&](MemIoStream* p) { got += drain(*p); };
  MemIoStream pipe(&cb, 4096, 2048);
  std::string data = pattern(20000);
  pipe.out().writeBytes(data.data(), 20000);
  pipe.flush();
  EXPECT_EQ(data, got);
  EXPECT_LE(pipe.bufferCount(), 3);
  EXPECT_GT(cb.data, 1);
}

TEST(MemIoStreamTest, CheckpointAfterABufferWakesAStalledWriter) {
  Recorder cb;
  MemIoStream pipe(&cb, 4096, 2048);
  std::string data = pattern(6144);
  pipe.out().writeBytes(data.data(), 6144);
  EXPECT_EQ(0, cb.space);
  // Reading 2048 bytes alone frees nothing. The next read enters the second buffer, and the
  // checkpoint then lets go of the first: the writer is told once and has 2048 bytes of space
  // again.
  pipe.in().skip(2048);
  pipe.in().readU8();  // now in the second buffer
  pipe.setCheckpoint();
  EXPECT_EQ(1, cb.space);
  EXPECT_EQ(2048, pipe.space());
  pipe.out().writeBytes(data.data(), 2048);
}

TEST(MemIoStreamTest, CloseEndsTheStreamAfterTheLastByte) {
  Recorder cb;
  MemIoStream pipe(&cb, -1, 8);
  pipe.out().writeBytes("0123456789", 10);
  EXPECT_FALSE(pipe.closeOutput());  // the callback's answer
  EXPECT_EQ(1, cb.closed);
  // Closing does not discard what was written. The reader gets its 10 bytes first and then the end
  // of the stream, where an open pipe would have told it to wait.
  EXPECT_TRUE(pipe.hasData());
  char buf[10];
  pipe.in().copyBytes(buf, 10);
  EXPECT_EQ(0, std::memcmp(buf, "0123456789", 10));
  try {
    pipe.in().readU8();
    FAIL();
  } catch (const EndOfStream& e) {
    EXPECT_STREQ("End of in-memory IO stream", e.msg());
  }
  try {
    pipe.out().writeU8(1);
    FAIL();
  } catch (const PipeException& e) {
    EXPECT_STREQ("Stream closed for writing", e.msg());
  }
  MemIoStream plain;
  // Without a callback there is nobody to ask, and closeOutput answers true.
  EXPECT_TRUE(plain.closeOutput());
}

TEST(MemIoStreamTest, StoredErrorReachesTheReaderAfterTheData) {
  MemIoStream pipe(nullptr, -1, 4);
  pipe.out().writeBytes("abcdef", 6);
  // The error is stored behind six unread bytes in two buffers, so the reader must cross both
  // before it is thrown. It keeps its type and error number.
  pipe.setError(plat::SystemException("read", ECONNRESET));
  EXPECT_TRUE(pipe.hasData());
  char buf[6];
  pipe.in().copyBytes(buf, 6);
  try {
    pipe.in().readU8();
    FAIL();
  } catch (const plat::SystemException& e) {
    EXPECT_EQ(ECONNRESET, e.err());
  }

  MemIoStream other;
  plat::Exception plain("broken");
  // An error that is not a system error must not turn into one on the way; only its message is
  // checked here.
  other.setError(plat::ProtocolError("bad record"));
  try {
    other.in().readU8();
    FAIL();
  } catch (const plat::SystemException&) {
    FAIL() << "not a system error";
  } catch (const plat::Exception& e) {
    EXPECT_NE(nullptr, std::strstr(e.msg(), "bad record"));
  }
}

TEST(MemIoStreamTest, ItemLargerThanABuffer) {
  MemIoStream pipe(nullptr, -1, 4);
  pipe.out().writeU8(1);
  try {
    // A number has to lie in one piece, and 8 bytes cannot fit in a buffer of 4 however many
    // buffers are added. Long runs of bytes are split instead, as in the other tests.
    pipe.out().writeU64(1);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("MemIoStream: item exceeds buffer size", e.msg());
  }
}

// The checkpoint at 5 lies in the second buffer, bytes 4 to 7, and the reader goes on to 25. Every
// buffer from the second on must survive for the rewind.
TEST(MemIoStreamTest, RewindGoesBackAcrossBuffers) {
  MemIoStream pipe(nullptr, -1, 4);
  std::string data = pattern(30);
  pipe.out().writeBytes(data.data(), 30);
  pipe.in().skip(5);
  pipe.setCheckpoint();
  std::string first(20, '\0');
  pipe.in().copyBytes(first.data(), 20);
  EXPECT_EQ(25, pipe.pos());
  pipe.rewind();
  EXPECT_EQ(5, pipe.pos());
  std::string again(20, '\0');
  pipe.in().copyBytes(again.data(), 20);
  EXPECT_EQ(first, again);
  EXPECT_EQ(data.substr(5, 20), first);
}

TEST(MemIoStreamTest, SteadyUseAllocatesNoBuffers) {
  MemIoStream pipe(nullptr, -1, 64);
  std::string data = pattern(100);
  int32_t buffers = 0;
  for (int round = 0; round < 1000; round++) {
    pipe.out().writeBytes(data.data(), 100);
    std::string got(100, '\0');
    pipe.in().copyBytes(got.data(), 100);
    pipe.setCheckpoint();
    ASSERT_EQ(data, got);
    // The first rounds may still add buffers. From here on the count must stand still, so even a
    // slow growth would show within the remaining rounds.
    if (round == 10) buffers = pipe.bufferCount();
    if (round > 10) {
      ASSERT_EQ(buffers, pipe.bufferCount()) << round;
    }
  }
}

TEST(MemIoStreamTest, NonRewindableReaderFreesBuffersAsItGoes) {
  // Every refill of a non-rewindable reader moves the checkpoint, so a
  // writer bounded to three buffers never stalls against it.
  MemIoStream pipe(nullptr, 100, 64);
  // No checkpoint is set by hand below. In total 19200 bytes pass through a pipe that holds at
  // most three buffers of 64.
  pipe.setRewindable(false);
  std::string data = pattern(96);
  for (int round = 0; round < 200; round++) {
    pipe.out().writeBytes(data.data(), 96);
    std::string got(96, '\0');
    for (int i = 0; i < 96; i += 4) pipe.in().copyBytes(&got[i], 4);
    ASSERT_EQ(data, got) << round;
  }
  EXPECT_LE(pipe.bufferCount(), pipe.maxBufs());
}

TEST(MemIoStreamTest, FlushTellsTheCallback) {
  Recorder cb;
  MemIoStream pipe(&cb);
  // Flushing an empty pipe reports only space, since there is no data to announce. Once a byte has
  // been written, the flush announces data.
  pipe.flush();
  EXPECT_EQ(0, cb.data);
  EXPECT_EQ(1, cb.space);
  pipe.out().writeU8(1);
  pipe.flush();
  EXPECT_EQ(1, cb.data);
  EXPECT_EQ(17, pipe.unflushedBytes());
}

// A pipe whose writer left buffers short: 3 bytes free at the end of a
// 16-byte buffer do not hold a u32, so the writer moves on.
void fillWithShortBuffers(MemIoStream& pipe, std::string& expected) {
  for (int i = 0; i < 9; i++) {
    std::string chunk = pattern(13, i);
    pipe.out().writeBytes(chunk.data(), 13);
    // The number goes out high byte first, matching the bytes added to expected. The last byte
    // runs from 4 to 12, so no carry reaches the others. Each round adds 17 bytes, 153 in all.
    pipe.out().writeU32(0x01020304u + i);
    expected += chunk;
    expected += std::string{1, static_cast<char>(2), 3, static_cast<char>(4 + i)};
  }
}

TEST(MemIoStreamTest, SerializedFormKeepsBytesInPlace) {
  MemIoStream pipe(nullptr, -1, 16);
  std::string expected;
  fillWithShortBuffers(pipe, expected);
  // The reader is inside the data with a checkpoint behind it.
  std::string head(20, '\0');
  // The checkpoint ends up at 10 and the reader at 20, two different positions that the saved form
  // has to carry.
  pipe.in().copyBytes(head.data(), 10);
  pipe.setCheckpoint();
  pipe.in().copyBytes(head.data() + 10, 10);
  ASSERT_EQ(expected.substr(0, 20), head);

  MemOutStream saved;
  pipe.serialize(saved);
  MemIoStream copy(nullptr, -1, 16);
  MemInStream src(saved.data(), saved.length());
  copy.deserialize(src);
  // Reading the form back must use up exactly what was saved, or data stored behind it would be
  // misread.
  EXPECT_TRUE(src.atEnd());

  EXPECT_EQ(pipe.pos(), copy.pos());
  EXPECT_EQ(pipe.length(), copy.length());
  std::string rest(expected.size() - 20, '\0');
  copy.in().copyBytes(rest.data(), static_cast<int32_t>(rest.size()));
  EXPECT_EQ(expected.substr(20), rest);
  // Returns the copy to 10, the checkpoint set in the original, and not to the position of 20 at
  // which it was saved.
  copy.rewind();
  std::string fromCheckpoint(expected.size() - 10, '\0');
  copy.in().copyBytes(fromCheckpoint.data(), static_cast<int32_t>(fromCheckpoint.size()));
  EXPECT_EQ(expected.substr(10), fromCheckpoint);
  // The restored writer goes on where it stopped.
  copy.out().writeBytes("tail", 4);
  char tail[4];
  copy.in().copyBytes(tail, 4);
  EXPECT_EQ(0, std::memcmp(tail, "tail", 4));
}

// The restored pipe must know it is closed on both sides: its reader meets the end after the three
// bytes, and its writer is refused.
TEST(MemIoStreamTest, SerializedClosedPipeStaysClosed) {
  MemIoStream pipe(nullptr, -1, 8);
  pipe.out().writeBytes("abc", 3);
  pipe.closeOutput();
  MemOutStream saved;
  pipe.serialize(saved);
  MemIoStream copy(nullptr, -1, 8);
  MemInStream src(saved.data(), saved.length());
  copy.deserialize(src);
  char buf[3];
  copy.in().copyBytes(buf, 3);
  EXPECT_THROW(copy.in().readU8(), EndOfStream);
  EXPECT_THROW(copy.out().writeU8(1), PipeException);
}

TEST(MemIoStreamTest, BadSerializedStateIsRefusedAndChangesNothing) {
  MemIoStream pipe(nullptr, -1, 16);
  std::string expected;
  fillWithShortBuffers(pipe, expected);
  MemOutStream saved;
  pipe.serialize(saved);
  std::string good(reinterpret_cast<const char*>(saved.data()), saved.length());

  // Field offsets: maxBufs 0, isIdx 4, osIdx 8, closed 12, count 13, first length 17.
  struct Corruption {
    size_t at;
    uint8_t value;
  } corruptions[] = {{7, 0xff}, {11, 0x7f}, {16, 0x00}, {20, 0x11}, {3, 0x00}};
  for (const Corruption& c : corruptions) {
    std::string bad = good;
    if (c.at == 3) bad[0] = bad[1] = bad[2] = 0;
    bad[c.at] = static_cast<char>(c.value);
    MemIoStream target(nullptr, -1, 16);
    // These bytes are read back after the refusal, which shows that the pipe's earlier content
    // survived.
    target.out().writeBytes("keep", 4);
    MemInStream src(bad.data(), static_cast<int32_t>(bad.size()));
    try {
      target.deserialize(src);
      FAIL() << c.at;
    } catch (const EndOfStream&) {
    } catch (const plat::Exception& e) {
      EXPECT_STREQ("MemIoStream: bad serialized state", e.msg()) << c.at;
    }
    char buf[4];
    target.in().copyBytes(buf, 4);
    EXPECT_EQ(0, std::memcmp(buf, "keep", 4)) << c.at;
  }
  // A form cut anywhere ends in an exception, never in a broken pipe.
  for (size_t len = 0; len < good.size(); len += 7) {
    MemIoStream target(nullptr, -1, 16);
    MemInStream src(good.data(), static_cast<int32_t>(len));
    EXPECT_THROW(target.deserialize(src), plat::Exception) << len;
  }
}

}  // namespace
}  // namespace rdr
