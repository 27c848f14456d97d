#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rdr/MemOutStream.h"
#include "rdr/NullOutStream.h"
#include "rdr/WrapperOutStream.h"

namespace rdr {
namespace {

// A target with a fixed window that counts the calls made to it.
class CountingOutStream : public OutStream {
 public:
  explicit CountingOutStream(int32_t room) : buf_(new uint8_t[size_t(room)]), room_(room) {
    ptr_ = buf_.get();
    end_ = ptr_ + room;
  }
  int32_t length() const override { return int32_t(ptr_ - buf_.get()) + drained_; }
  int32_t space() override { return 1 << 30; }
  void flush() override {
    flushes++;
    if (!holdOnFlush) drain();
  }
  // What a transport does when its socket turns writable: sends what it
  // holds, leaving its window where it is.
  void sendNow() {
    written.append(reinterpret_cast<const char*>(sent_), size_t(ptr_ - sent_));
    sent_ = ptr_;
  }
  // Sends what it holds and starts its window again at the buffer's start.
  void drain() {
    sendNow();
    drained_ += int32_t(ptr_ - buf_.get());
    ptr_ = sent_ = buf_.get();
  }
  bool holdOnFlush = false;
  std::string written;
  int overruns = 0;
  int flushes = 0;

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override {
    overruns++;
    drain();
    int32_t fit = room_ / itemSize;
    return fit < nItems ? fit : nItems;
  }

 private:
  std::unique_ptr<uint8_t[]> buf_;
  uint8_t* sent_ = buf_.get();
  int32_t room_;
  int32_t drained_ = 0;
};

struct Probe : WrapperOutStream {
  using WrapperOutStream::overrun;
  using WrapperOutStream::WrapperOutStream;
};

TEST(WrapperOutStreamTest, WritesGoStraightIntoTheTargetsWindow) {
  MemOutStream mem;
  WrapperOutStream w(&mem);
  w.writeU32(0x01020304);
  w.writeU8(5);
  EXPECT_EQ(w.getPtr() - 5, mem.data());
  EXPECT_EQ(w.length(), 5);
  w.writeBytes("abc", 3);
  EXPECT_EQ(mem.length(), 8);
  EXPECT_EQ(std::memcmp(mem.data(),
                        "\x01\x02\x03\x04\x05"
                        "abc",
                        8),
            0);
}

TEST(WrapperOutStreamTest, OverDiscardingStreamThenRepointedToTheTransport) {
  NullOutStream discard;
  WrapperOutStream w(&discard);
  for (int i = 0; i < 3000; i++) w.writeU8(uint8_t(i));
  EXPECT_NO_THROW(w.flush());
  MemOutStream transport;
  w.setTarget(&transport);
  w.writeU16(0x4142);
  w.flush();
  EXPECT_EQ(transport.length(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(transport.data()), 2), "AB");
}

TEST(WrapperOutStreamTest, BytesWrittenBeforeRepointingStayWithTheOldTarget) {
  MemOutStream a, b;
  WrapperOutStream w(&a);
  w.writeU8('x');
  w.setTarget(&b);
  w.writeU8('y');
  w.flush();
  EXPECT_EQ(a.length(), 1);
  EXPECT_EQ(b.length(), 1);
  EXPECT_EQ(a.data()[0], 'x');
  EXPECT_EQ(b.data()[0], 'y');
}

TEST(WrapperOutStreamTest, OverrunAnswersFromTheWindowWithoutCallingTheTarget) {
  CountingOutStream target(10);
  Probe w(&target);
  EXPECT_EQ(w.overrun(4, 3), 2);
  EXPECT_EQ(target.overruns, 0);
  // Short of one item: the target drains and decides.
  w.writeBytes("123456789", 9);
  EXPECT_EQ(w.overrun(4, 3), 2);
  EXPECT_EQ(target.overruns, 1);
  EXPECT_EQ(target.written, "123456789");
}

TEST(WrapperOutStreamTest, LengthCountsBytesNotYetHandedOver) {
  CountingOutStream target(64);
  WrapperOutStream w(&target);
  w.writeU32(7);
  EXPECT_EQ(target.length(), 0);
  EXPECT_EQ(w.length(), 4);
  w.flush();
  EXPECT_EQ(target.flushes, 1);
  EXPECT_EQ(target.length(), 4);
  EXPECT_EQ(w.length(), 4);
  // Items larger than the window go through the target in pieces.
  std::string big(200, 'z');
  w.writeBytes(big.data(), int32_t(big.size()));
  w.flush();
  EXPECT_EQ(target.written.size(), 204u);
}

// A data-relay session sent parts of its stream twice when its transport
// moved its window back under the wrapper; one that sends on its own
// without moving it gets each byte once.
TEST(WrapperOutStreamTest, ATargetThatSentItsWindowOnItsOwnGetsEachByteOnce) {
  CountingOutStream target(64);
  target.holdOnFlush = true;
  WrapperOutStream w(&target);
  w.writeBytes("abc", 3);
  w.flush();
  target.sendNow();
  w.writeU8('d');  // into the window as it was
  EXPECT_EQ(w.length(), 4);
  w.writeBytes("ef", 2);
  w.writeU8('g');
  target.sendNow();
  w.writeU8('h');
  EXPECT_GT(w.space(), 0);  // a call that hands over without writing
  w.writeU8('i');
  w.flush();
  target.sendNow();
  EXPECT_EQ(target.written, "abcdefghi");
  EXPECT_EQ(w.length(), 9);
  // Past the window's end the target starts its buffer again, asked.
  const std::string more(100, 'j');
  for (char c : more) w.writeU8(uint8_t(c));
  w.flush();
  target.sendNow();
  EXPECT_EQ(target.written, "abcdefghi" + more);
}

// A target that moves its window back under the wrapper would get the bytes
// before it again: the wrapper stops there rather than send them twice.
TEST(WrapperOutStreamTest, ATargetThatMovedItsWindowUnderTheWrapperIsCaught) {
  EXPECT_DEATH(
      {
        CountingOutStream target(64);
        target.holdOnFlush = true;
        WrapperOutStream w(&target);
        w.writeBytes("abc", 3);
        w.flush();
        w.writeU8('d');
        target.drain();
        w.flush();
      },
      "getPtr\\(\\) == base_");
}

}  // namespace
}  // namespace rdr
