#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TrickleInStream.h"
#include "rdr/Exceptions.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace rdr {
namespace {

std::string bytesOf(const MemOutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

std::string str(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The frames of a written stream: payload length and last bit of each header.
std::vector<std::pair<int, bool>> frames(const std::string& wire) {
  std::vector<std::pair<int, bool>> f;
  size_t i = 0;
  while (i + 2 <= wire.size()) {
    int h = (uint8_t(wire[i]) << 8) | uint8_t(wire[i + 1]);
    f.emplace_back(h & 0x7fff, (h & 0x8000) != 0);
    i += 2 + (h & 0x7fff);
  }
  EXPECT_EQ(wire.size(), i);
  return f;
}

TEST(FramedStreamTest, LongMessageIsCutIntoMaximalFrames) {
  MemOutStream mem(100000);
  OutStreamV4 out(&mem);
  std::string payload(70000, 'p');
  out.startMsg();
  out.writeBytes(payload.data(), 70000);
  EXPECT_EQ(70000, out.length());
  out.endMsg();
  auto f = frames(bytesOf(mem));
  ASSERT_EQ(3u, f.size());
  EXPECT_EQ(std::make_pair(32766, false), f[0]);
  EXPECT_EQ(std::make_pair(32766, false), f[1]);
  EXPECT_EQ(std::make_pair(4468, true), f[2]);
  EXPECT_EQ(str({0x7f, 0xfe}), bytesOf(mem).substr(0, 2));
  EXPECT_EQ(str({0x91, 0x74}), bytesOf(mem).substr(2 * 32768, 2));
}

TEST(FramedStreamTest, EmptyMessage) {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  out.startMsg();
  out.endMsg();
  EXPECT_EQ(str({0x80, 0x00}), bytesOf(mem));

  MemInStream src(mem.data(), mem.length());
  InStreamV4 in(&src);
  ASSERT_TRUE(in.startMsg(true));
  EXPECT_TRUE(in.atEnd());
  in.endMsg();
  EXPECT_FALSE(in.inMsg());
  EXPECT_EQ(0, in.pos());
}

TEST(FramedStreamTest, FramesJoinIntoOneMessage) {
  // 3 bytes, an empty frame without the last bit, and a last frame of 2.
  std::string wire = str({0x00, 0x03, 'a', 'b', 'c', 0x00, 0x00, 0x80, 0x02, 'd', 'e'});
  for (int chunk = 1; chunk <= 11; chunk++) {
    TrickleOptions o;
    o.chunk = chunk;
    TrickleInStream src(wire, o);
    InStreamV4 in(&src);
    ASSERT_TRUE(in.startMsg(true));
    EXPECT_EQ(0x61626364u, in.readU32()) << chunk;  // straddles the frames
    EXPECT_EQ('e', in.readU8());
    EXPECT_EQ(5, in.pos());
    EXPECT_THROW(in.readU8(), EndOfMsg);
    EXPECT_TRUE(in.inMsg());  // reading past the end leaves the message open
    in.endMsg();
  }
}

TEST(FramedStreamTest, EndMsgWithDataLeftFails) {
  std::string wire = str({0x80, 0x02, 'x', 'y'});
  MemInStream src(wire.data(), 4);
  InStreamV4 in(&src);
  in.startMsg(true);
  in.readU8();
  try {
    in.endMsg();
    FAIL();
  } catch (const FrameException& e) {
    EXPECT_STREQ("FramedInStream::endMsg: data left in msg", e.msg());
  }
  in.skipMsg();
  in.endMsg();
}

TEST(FramedStreamTest, FlushInsideAMessageEndsAFrame) {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  out.startMsg();
  out.flush();  // nothing written yet: no frame
  EXPECT_EQ(0, mem.length());
  out.writeBytes("abc", 3);
  out.flush();
  EXPECT_EQ(str({0x00, 0x03, 'a', 'b', 'c'}), bytesOf(mem));
  out.writeU8('d');
  out.endMsg(false);
  EXPECT_EQ(str({0x00, 0x03, 'a', 'b', 'c', 0x80, 0x01, 'd'}), bytesOf(mem));
  EXPECT_EQ(4, out.length());
}

TEST(FramedStreamTest, OutputMisuse) {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  auto message = [](auto f) {
    try {
      f();
    } catch (const FrameException& e) {
      return std::string(e.msg());
    }
    return std::string("no exception");
  };
  EXPECT_EQ("FramedOutStream::endMsg: not in frame", message([&] { out.endMsg(); }));
  EXPECT_EQ("FramedOutStream::endFrame: not in frame", message([&] { out.writeU32(1); }));
  out.startMsg();
  EXPECT_EQ("FramedOutStream::startMsg: already in msg", message([&] { out.startMsg(); }));
}

TEST(FramedStreamTest, StartMsgWithoutWaitNeedsTheWholeHeader) {
  TrickleOptions o;
  o.blockAtEnd = true;
  TrickleInStream src(str({0x80}), o);
  InStreamV4 in(&src);
  EXPECT_FALSE(in.startMsg(false));
  EXPECT_FALSE(in.startMsg(false));
  src.feed(str({0x01, 'z'}));
  ASSERT_TRUE(in.startMsg(false));
  EXPECT_EQ('z', in.readU8());
  EXPECT_TRUE(in.atEnd());
  in.endMsg();
}

std::vector<std::string> sampleMessages() {
  std::mt19937 rng(5);
  std::vector<std::string> msgs;
  for (int i = 0; i < 12; i++) {
    size_t len = i == 3 ? 0 : rng() % (i == 7 ? 40000 : 300);
    std::string m;
    for (size_t j = 0; j < len; j++) m.push_back(static_cast<char>(rng()));
    msgs.push_back(m);
  }
  return msgs;
}

std::string writeAll(const std::vector<std::string>& msgs) {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  for (size_t i = 0; i < msgs.size(); i++) {
    out.startMsg();
    const std::string& m = msgs[i];
    size_t half = m.size() / 2;
    out.writeBytes(m.data(), static_cast<int32_t>(half));
    if (i % 2) out.flush();  // frame boundaries mean nothing
    out.writeBytes(m.data() + half, static_cast<int32_t>(m.size() - half));
    out.endMsg(i % 3 == 0);
  }
  return bytesOf(mem);
}

TEST(FramedStreamTest, MessagesRoundTripThroughATricklingSourceThatBlocks) {
  std::vector<std::string> msgs = sampleMessages();
  std::string wire = writeAll(msgs);
  for (int chunk : {1, 2, 3, 7, 1000}) {
    TrickleOptions o;
    o.chunk = chunk;
    o.blockBeforeRefill = true;
    o.throwBlock = chunk % 2 == 1;
    o.blockAtEnd = true;
    TrickleInStream src(wire, o);
    InStreamV4 in(&src);
    int32_t total = 0;
    for (const std::string& m : msgs) {
      std::string got;
      for (int attempts = 0;; attempts++) {
        ASSERT_LT(attempts, 100000);
        try {
          if (!in.startMsg(false)) continue;
          got.resize(m.size());
          if (!m.empty()) in.copyBytes(got.data(), static_cast<int32_t>(m.size()));
          in.endMsg();
          break;
        } catch (const BlockException&) {
          // rewound to the start of the message: read it again
        }
      }
      ASSERT_EQ(m, got) << "chunk " << chunk;
      total += static_cast<int32_t>(m.size());
      EXPECT_EQ(total, in.pos());
    }
    EXPECT_FALSE(in.startMsg(false));
    EXPECT_EQ(0u, src.remaining());
    EXPECT_GT(src.blocks(), static_cast<int>(msgs.size()));
  }
}

TEST(FramedStreamTest, TruncatedMessageEndsTheStream) {
  std::string wire = writeAll({"hello world"});
  wire.resize(wire.size() - 3);
  MemInStream src(wire.data(), static_cast<int32_t>(wire.size()));
  InStreamV4 in(&src);
  in.startMsg(true);
  char buf[11];
  EXPECT_THROW(in.copyBytes(buf, 11), EndOfStream);
}

TEST(FramedStreamTest, SpaceAndBottomStream) {
  MemOutStream mem(16, 100);
  OutStreamV4 out(&mem);
  EXPECT_EQ(&mem, out.bottomStream());
  EXPECT_EQ(98, out.space());
  EXPECT_EQ(0, out.unflushedBytes());
}

}  // namespace
}  // namespace rdr
