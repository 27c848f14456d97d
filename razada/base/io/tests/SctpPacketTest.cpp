#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "io/SctpPacket.h"
#include "io/SctpUtil.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using io::SctpChunkView;
using io::SctpPacketWriter;

std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A chunk as the walk hands it over: its own length field, within the bytes.
SctpChunkView view(const std::string& s) {
  uint32_t len = s.size() >= 4 ? (uint32_t(uint8_t(s[2])) << 8) | uint8_t(s[3]) : 0;
  if (len > s.size()) len = static_cast<uint32_t>(s.size());
  return SctpChunkView{len, bytes(s)};
}

// What one writer call puts after a 12-byte header, as hex.
std::string chunkHex(const std::function<void(SctpPacketWriter&)>& write, int32_t capacity = 1500) {
  uint8_t buf[1500];
  SctpPacketWriter w(buf, capacity);
  w.writeCommonHeader(9899, 9899, 0x01020304);
  write(w);
  return hex(buf + 12, static_cast<size_t>(w.length() - 12));
}

TEST(SctpPacket, CommonHeaderHasPortsTagAndZeroChecksum) {
  uint8_t buf[1500];
  SctpPacketWriter w(buf, 1500);
  w.writeCommonHeader(9899, 5004, 0xdeadbeef);
  EXPECT_EQ(hex(buf, 12), "26ab138cdeadbeef00000000");
  EXPECT_EQ(w.length(), 12);
  EXPECT_EQ(w.room(), 1488);
}

TEST(SctpPacket, EveryChunkHasItsByteLayout) {
  const uint8_t payload1[] = {0xaa};
  const uint8_t payload5[] = {1, 2, 3, 4, 5};
  const uint8_t info8[] = {0, 0, 0, 0, 0, 0, 0x12, 0x34};
  const uint8_t info10[] = {0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x05, 0xdc};
  const uint8_t cookie3[] = {7, 8, 9};
  io::TsnRangeSet gaps;
  gaps.insert(102, 104);  // offsets 2..3
  gaps.insert(106, 107);  // offset 6..6
  const uint8_t unknown[] = {0x40, 0x00, 0x00, 0x06, 0xee, 0xff};
  struct Case {
    const char* name;
    std::function<void(SctpPacketWriter&)> write;
    std::string hex;
  } cases[] = {
      // One payload byte: length 17, three bytes of padding.
      {"DATA 1 byte", [&](auto& w) { w.writeDataChunk(false, 7, 0, 3, payload1, 1); },
       "0003001100000007000000030000000"
       "0aa000000"},
      {"DATA immediate",
       [&](auto& w) { w.writeDataChunk(true, 0xffffffff, 0, 0xffff, payload5, 5); },
       "000b0015ffffffff0000ffff000000000102030405000000"},
      {"INIT bare", [&](auto& w) { w.writeInitChunk(0x11223344, 0x800000, 1, 1, 0, 0); },
       "010000141122334400800000000100010000000"
       "0"},
      {"INIT ACK", [&](auto& w) { w.writeInitAckChunk(5, 100, 1, 1, 9, cookie3, 3); },
       "0200001b000000050000006400010001000000090007000707080900"},
      {"SACK no gaps", [&](auto& w) { w.writeSackChunk(100, 5000, gaps, 0); },
       "030000100000006400001388000000"
       "00"},
      {"SACK two gaps", [&](auto& w) { w.writeSackChunk(100, 5000, gaps, 2); },
       "0300001800000064000013880002000000020003000600"
       "06"},
      {"HEARTBEAT", [&](auto& w) { w.writeHeartbeatChunk(info8, 8); },
       "040000100001000c0000000000001234"},
      {"HEARTBEAT ACK probe", [&](auto& w) { w.writeHeartbeatAckChunk(info10, 10); },
       "050000120001000e00000000000012340"
       "5dc0000"},
      {"ABORT bye", [&](auto& w) { w.writeAbortChunk("bye"); }, "0600000b000c000762796500"},
      {"ABORT empty", [&](auto& w) { w.writeAbortChunk(""); }, "06000008000c0004"},
      {"SHUTDOWN", [&](auto& w) { w.writeShutdownChunk(0x01020304); }, "0700000801020304"},
      {"SHUTDOWN ACK", [&](auto& w) { w.writeShutdownAckChunk(); }, "08000004"},
      {"COOKIE ACK", [&](auto& w) { w.writeCookieAckChunk(); }, "0b000004"},
      {"SHUTDOWN COMPLETE", [&](auto& w) { w.writeShutdownCompleteChunk(); }, "0e000004"},
      {"ERROR cookie while shutting down", [&](auto& w) { w.writeCookieShuttingDownError(); },
       "09000008000a0004"},
      {"ERROR unrecognized",
       [&](auto& w) {
         w.writeUnrecognizedChunkError(SctpChunkView{6, unknown});
       },
       "0900000e0006000a40000006eeff0000"},
      {"COOKIE ECHO", [&](auto& w) { w.writeCookieEchoChunk(cookie3, 3); }, "0a00000707080900"},
      {"PAD to 24", [&](auto& w) { w.writePadChunk(24); },
       "840000"
       "0c0000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want = c.hex;
    // The literals above are split only for reading.
    EXPECT_EQ(chunkHex(c.write), want);
  }
}

TEST(SctpPacket, InitAndPadReachTheirTargetSize) {
  struct Case {
    int32_t padTo;
    int32_t initLen;  // chunk length field
  } cases[] = {
      {1200, 1188}, {1201, 1192}, {1203, 1192}, {33, 24},
      {32, 20},     {0, 20},      {500, 488},   {1500, 1488},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padTo);
    uint8_t buf[1500];
    SctpPacketWriter w(buf, 1500);
    w.writeCommonHeader(1, 2, 0);
    w.writeInitChunk(1, 100, 1, 1, 0, c.padTo);
    const int32_t len = (buf[14] << 8) | buf[15];
    EXPECT_EQ(len, c.initLen);
    EXPECT_EQ(w.length(), 12 + c.initLen);
    if (c.initLen > 20) {
      // The Padding parameter closes the chunk and counts its own header.
      EXPECT_EQ(hex(buf + 32, 2), "8005");
      EXPECT_EQ((buf[34] << 8) | buf[35], c.initLen - 20);
      for (int i = 36; i < 12 + c.initLen; ++i) ASSERT_EQ(buf[i], 0);
      io::SctpInitInfo info;
      EXPECT_TRUE(io::parseInitChunk(SctpChunkView{uint32_t(c.initLen), buf + 12}, info));
    }
  }
  // PAD: the packet grows to the size, never past it rounded up to 4.
  for (int32_t size : {13, 16, 17, 100, 1499, 1500}) {
    uint8_t buf[1500];
    SctpPacketWriter w(buf, 1500);
    w.writeCommonHeader(1, 2, 3);
    w.writePadChunk(size);
    EXPECT_GE(w.length(), size < 16 ? 16 : size) << size;
    EXPECT_LT(w.length(), size + 4) << size;
    EXPECT_EQ(w.length() % 4, 0);
  }
  uint8_t buf[1500];
  SctpPacketWriter w(buf, 1500);
  w.writeCommonHeader(1, 2, 3);
  w.writePadChunk(12);
  EXPECT_EQ(w.length(), 12);
}

TEST(SctpPacket, WriterRaisesOutStreamFullAtItsCapacity) {
  uint8_t buf[1500];
  SctpPacketWriter w(buf, 20);
  w.writeCommonHeader(1, 2, 3);
  const uint8_t p[5] = {};
  // A DATA chunk of 1 byte needs 20 bytes with padding; 8 are left.
  EXPECT_THROW(w.writeDataChunk(false, 1, 0, 0, p, 1), rdr::OutStreamFull);
  EXPECT_EQ(w.length(), 12) << "nothing of a refused chunk is written";
  w.writeShutdownChunk(1);
  EXPECT_EQ(w.room(), 0);
  EXPECT_THROW(w.writeCookieAckChunk(), rdr::OutStreamFull);
  // The writer's capacity for an MTU.
  EXPECT_EQ(SctpPacketWriter::capacityFor(0), 1500);
  EXPECT_EQ(SctpPacketWriter::capacityFor(1), 1);
  EXPECT_EQ(SctpPacketWriter::capacityFor(1499), 1499);
  EXPECT_EQ(SctpPacketWriter::capacityFor(1500), 1500);
  EXPECT_EQ(SctpPacketWriter::capacityFor(9000), 1500);
}

TEST(SctpPacket, UnrecognizedChunkErrorCarriesTheChunkOnlyWhenItFits) {
  uint8_t chunk[20] = {0x40, 0, 0, 20};
  for (int32_t capacity : {12 + 28, 12 + 27, 12 + 8}) {
    uint8_t buf[1500];
    SctpPacketWriter w(buf, capacity);
    w.writeCommonHeader(1, 2, 3);
    w.writeUnrecognizedChunkError(SctpChunkView{20, chunk});
    const int len = (buf[14] << 8) | buf[15];
    const int causeLen = (buf[18] << 8) | buf[19];
    if (capacity >= 40) {
      EXPECT_EQ(len, 28);
      EXPECT_EQ(causeLen, 24);
      EXPECT_EQ(hex(buf + 20, 4), "40000014");
    } else {
      EXPECT_EQ(len, 8) << capacity;
      EXPECT_EQ(causeLen, 4);
    }
  }
}

TEST(SctpPacket, EveryWrittenChunkParsesBack) {
  uint8_t buf[1500];
  SctpPacketWriter w(buf, 1500);
  w.writeCommonHeader(9899, 9899, 42);
  const uint8_t payload[3] = {'a', 'b', 'c'};
  const uint8_t cookie[76] = {1};
  const uint8_t info[8] = {0, 0, 0, 0, 0, 0, 0, 9};
  io::TsnRangeSet gaps;
  gaps.insert(12);
  gaps.insert(14, 20);
  w.writeDataChunk(true, 5, 0, 6, payload, 3);
  w.writeInitChunk(77, 5000, 1, 1, 0, 200);
  w.writeInitAckChunk(78, 6000, 1, 1, 3, cookie, 76);
  w.writeSackChunk(10, 65536, gaps, 2);
  w.writeHeartbeatChunk(info, 8);
  w.writeHeartbeatAckChunk(info, 8);
  w.writeAbortChunk("gone");
  w.writeShutdownChunk(9);
  w.writeCookieEchoChunk(cookie, 76);
  w.writeCookieAckChunk();
  w.writePadChunk(1400);

  std::vector<uint8_t> types;
  const bool whole = io::walkSctpChunks(w.length(), buf, [&](const SctpChunkView& c) {
    types.push_back(c.type());
    switch (c.type()) {
      case io::sctp::kData: {
        io::SctpDataInfo d;
        EXPECT_TRUE(io::parseDataChunk(c, d));
        EXPECT_EQ(d.tsn, 5u);
        EXPECT_EQ(d.ssn, 6);
        EXPECT_EQ(d.flags, io::sctp::kFlagI | io::sctp::kFlagB | io::sctp::kFlagE);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.payload), d.payloadLen), "abc");
        break;
      }
      case io::sctp::kInit: {
        io::SctpInitInfo i;
        EXPECT_TRUE(io::parseInitChunk(c, i));
        EXPECT_EQ(i.initiateTag, 77u);
        EXPECT_EQ(i.rwnd, 5000u);
        break;
      }
      case io::sctp::kInitAck: {
        io::SctpInitInfo i;
        plat::MBuf got;
        EXPECT_TRUE(io::parseInitAckChunk(c, i, got));
        EXPECT_EQ(i.initiateTag, 78u);
        EXPECT_EQ(i.initialTsn, 3u);
        EXPECT_EQ(got.size(), 76);
        break;
      }
      case io::sctp::kSack: {
        uint32_t cum = 0, rwnd = 0;
        io::TsnRangeSet got;
        EXPECT_TRUE(io::parseSackChunk(c, cum, rwnd, got));
        EXPECT_EQ(cum, 10u);
        EXPECT_EQ(rwnd, 65536u);
        EXPECT_EQ(got.ranges(), gaps.ranges());
        break;
      }
      case io::sctp::kHeartbeat:
      case io::sctp::kHeartbeatAck: {
        const uint8_t* p = nullptr;
        uint16_t n = 0;
        EXPECT_TRUE(io::parseHeartbeatChunk(c, p, n));
        EXPECT_EQ(hex(p, n), hex(info, 8));
        break;
      }
      case io::sctp::kAbort:
        EXPECT_STREQ(io::describeErrorCauses(c).c_str(), "User Initiated Abort - gone");
        break;
      case io::sctp::kShutdown: {
        uint32_t cum = 0;
        EXPECT_TRUE(io::parseShutdownChunk(c, cum));
        EXPECT_EQ(cum, 9u);
        break;
      }
      case io::sctp::kCookieEcho:
        EXPECT_EQ(c.length, 80u);
        break;
    }
    return true;
  });
  EXPECT_TRUE(whole);
  EXPECT_EQ(types, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 0x84}));
  EXPECT_GE(w.length(), 1400);
}

TEST(SctpPacket, WalkStopsAtALyingLength) {
  struct Case {
    const char* name;
    std::string chunks;  // after the header, hex
    std::vector<uint8_t> seen;
    bool whole;
  } cases[] = {
      {"header only", "", {}, true},
      {"three bytes", "0b0000", {}, true},
      {"length 3", "0b0000040b000003", {11}, false},
      {"runs past", "0b0000040b000009aabbcc", {11}, false},
      {"exactly to the end without padding",
       "0b0000040000001100000001000000000000000"
       "0aa",
       {11, 0},
       true},
      {"zero length", "00000000", {}, false},
      {"padding then trailing bytes", "0b000004000000", {11}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string packet = unhex("26ab26ab0000000100000000") + unhex(c.chunks);
    std::vector<uint8_t> seen;
    const bool whole = io::walkSctpChunks(static_cast<int32_t>(packet.size()), bytes(packet),
                                          [&](const SctpChunkView& v) {
                                            seen.push_back(v.type());
                                            return true;
                                          });
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(whole, c.whole);
  }
}

TEST(SctpPacket, DecodersRejectWhatTheyMust) {
  struct Case {
    const char* name;
    std::string chunk;  // hex
    bool valid;
  } init[] = {
      {"INIT plain",
       "01000014000000010000006400010001"
       "00000000",
       true},
      {"INIT short", "01000010000000010000006400010001", false},
      {"INIT tag 0",
       "01000014000000000000006400010001"
       "00000000",
       false},
      {"INIT rwnd 99",
       "01000014000000010000006300010001"
       "00000000",
       false},
      {"INIT 2 outbound",
       "01000014000000010000006400020001"
       "00000000",
       false},
      {"INIT 0 inbound",
       "01000014000000010000006400010000"
       "00000000",
       false},
      {"INIT unknown parameter skipped",
       "0100001c000000010000006400010001"
       "00000000"
       "c0010008aabbccdd",
       true},
      {"INIT parameter too long",
       "0100001c000000010000006400010001"
       "00000000"
       "c0010009aabbccdd",
       false},
      {"INIT parameter length 3",
       "0100001c000000010000006400010001"
       "00000000"
       "c0010003aabbccdd",
       false},
  };
  for (const Case& c : init) {
    SCOPED_TRACE(c.name);
    const std::string b = unhex(c.chunk);
    io::SctpInitInfo info;
    EXPECT_EQ(io::parseInitChunk(view(b), info), c.valid);
  }
  Case initAck[] = {
      {"INIT ACK with cookie",
       "02000019000000010000006400020001"
       "00000000"
       "00070005"
       "aa000000",
       true},
      {"INIT ACK 2 outbound ok",
       "0200001c000000010000006400020001"
       "00000000"
       "00070008aabbccdd",
       true},
      {"INIT ACK rwnd 99",
       "0200001c000000010000006300010001"
       "00000000"
       "00070008aabbccdd",
       false},
      {"INIT ACK no cookie",
       "02000014000000010000006400010001"
       "00000000",
       false},
      {"INIT ACK only 4-byte cookie",
       "02000018000000010000006400010001"
       "00000000"
       "00070004",
       false},
      {"INIT ACK empty cookie then another",
       "02000020000000010000006400010001"
       "00000000"
       "00070004"
       "80010008aabbccdd",
       true},
      {"INIT ACK two cookies",
       "02000024000000010000006400010001"
       "00000000"
       "00070008aabbccdd"
       "00070008aabbccdd",
       false},
  };
  for (const Case& c : initAck) {
    SCOPED_TRACE(c.name);
    const std::string b = unhex(c.chunk);
    io::SctpInitInfo info;
    plat::MBuf cookie;
    EXPECT_EQ(io::parseInitAckChunk(view(b), info, cookie), c.valid);
  }
  Case data[] = {
      {"DATA 16", "00030010000000010000000000000000", false},
      {"DATA 17",
       "00030011000000010000000000000000"
       "61",
       true},
  };
  for (const Case& c : data) {
    SCOPED_TRACE(c.name);
    const std::string b = unhex(c.chunk);
    io::SctpDataInfo d;
    EXPECT_EQ(io::parseDataChunk(view(b), d), c.valid);
  }
  // U set: the sequence number reads as 0.
  const std::string u = unhex(
      "00070011000000010000002a00000000"
      "61");
  io::SctpDataInfo d;
  ASSERT_TRUE(io::parseDataChunk(view(u), d));
  EXPECT_EQ(d.ssn, 0);
  Case hb[] = {
      {"HEARTBEAT", "040000100001000c0000000000000001", true},
      {"HEARTBEAT short", "04000004", false},
      {"HEARTBEAT wrong parameter", "040000100002000c0000000000000001", false},
      {"HEARTBEAT parameter too long", "040000100001000d0000000000000001", false},
      {"HEARTBEAT parameter 3", "0400000800010003", false},
      {"HEARTBEAT empty info", "0400000800010004", true},
  };
  for (const Case& c : hb) {
    SCOPED_TRACE(c.name);
    const std::string b = unhex(c.chunk);
    const uint8_t* p;
    uint16_t n;
    EXPECT_EQ(io::parseHeartbeatChunk(view(b), p, n), c.valid);
  }
  uint32_t cum;
  EXPECT_FALSE(io::parseShutdownChunk(view(unhex("07000004")), cum));
  EXPECT_TRUE(io::parseShutdownChunk(view(unhex("0700000800000005")), cum));
  EXPECT_EQ(cum, 5u);
}

TEST(SctpPacket, SackGapBlocksAreChecked) {
  struct Case {
    const char* name;
    std::string chunk;
    bool valid;
    std::vector<io::TsnRange> ranges;
  } cases[] = {
      {"no gaps", "03000010000000640000138800000000", true, {}},
      {"adjacent blocks",
       "0300001800000064000013880002000000020005"
       "00060007",
       true,
       {{102, 106}, {106, 108}}},
      {"first starts at 0", "0300001400000064000013880001000000000002", false, {}},
      {"end below start", "0300001400000064000013880001000000050004", false, {}},
      {"overlap",
       "0300001800000064000013880002000000020005"
       "00050007",
       false,
       {}},
      {"out of order",
       "0300001800000064000013880002000000080009"
       "00020003",
       false,
       {}},
      {"3 blocks in 24 bytes",
       "0300001800000064000013880003000000020005"
       "00080009",
       false,
       {}},
      {"duplicates announced but ignored",
       "03000014000000640000138800010005"
       "00020003",
       true,
       {{102, 104}}},
      {"short", "0300000c0000006400001388", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b = unhex(c.chunk);
    uint32_t cum = 0, rwnd = 0;
    io::TsnRangeSet gaps;
    EXPECT_EQ(io::parseSackChunk(view(b), cum, rwnd, gaps), c.valid);
    if (c.valid) {
      EXPECT_EQ(cum, 100u);
      EXPECT_EQ(rwnd, 5000u);
      EXPECT_EQ(gaps.ranges(), c.ranges);
    }
  }
  // A huge window is capped.
  uint32_t cum = 0, rwnd = 0;
  io::TsnRangeSet gaps;
  ASSERT_TRUE(io::parseSackChunk(view(unhex("0300001000000064ffffffff00000000")), cum, rwnd, gaps));
  EXPECT_EQ(rwnd, 0x7fffffffu);
}

TEST(SctpPacket, ErrorCausesBecomeText) {
  struct Case {
    const char* name;
    std::string chunk;
    const char* text;
  } cases[] = {
      {"abort bye", "0600000b000c000762796500", "User Initiated Abort - bye"},
      {"control byte escaped", "06000009000c000501000000", "User Initiated Abort - \\^A"},
      {"two unknown causes",
       "0600000c00630004"
       "00640004",
       "<unknown cause 99>, <unknown cause 100>"},
      {"known then known",
       "0900000c00030004"
       "00060004",
       "Stale Cookie Error,Unrecognized Chunk Type"},
      {"known then unknown",
       "0900000c000a0004"
       "00630004",
       "Cookie Received While Shutting Down, <unknown cause 99>"},
      {"short chunk", "06000004", ""},
      {"cause too long", "09000008000a0009", ""},
      {"cause length 3", "09000008000a0003", ""},
      {"good then broken",
       "0900000c000d0004"
       "00010010",
       "Protocol Violation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b = unhex(c.chunk);
    EXPECT_STREQ(io::describeErrorCauses(view(b)).c_str(), c.text);
  }
}

// The peer's INIT as the cookie maker sees it.
std::string peerInit() {
  return unhex(
      "01000014"
      "0a0b0c0d"
      "00800000"
      "00010001"
      "00000005");
}

plat::MBuf secret(uint8_t fill) {
  plat::MBuf s;
  s.assign(0, nullptr, 64);
  for (int i = 0; i < 64; ++i) s[i] = static_cast<uint8_t>(fill + i);
  return s;
}

TEST(SctpCookie, IsSealedAndChecked) {
  const plat::MBuf key = secret(1);
  const std::string init = peerInit();
  const int64_t made = 5000000000LL;
  uint8_t cookie[76];
  io::makeStateCookie(cookie, key, 0x11111111, view(init), 0, made);
  EXPECT_EQ(hex(cookie + 12, 4), "11111111");
  EXPECT_EQ(hex(cookie + 16, 16), "0a0b0c0d008000000001000100000005");

  io::SctpCookieInfo info;
  ASSERT_TRUE(io::checkStateCookie(cookie, 76, key, 0x11111111, made, info));
  EXPECT_EQ(info.myTag, 0x11111111u);
  EXPECT_EQ(info.peerTag, 0x0a0b0c0du);
  EXPECT_EQ(info.peerRwnd, 0x800000u);
  EXPECT_EQ(info.peerInitialTsn, 5u);
  EXPECT_EQ(info.myInitialTsn, 0u);
  EXPECT_EQ(info.created, made);
  // An association that has no tag yet takes the cookie's.
  EXPECT_TRUE(io::checkStateCookie(cookie, 76, key, 0, made, info));

  const int64_t life = io::sctp::kCookieLifeTicks;
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    uint32_t myTag;
    int64_t now;
    bool usesOtherKey;
    bool accepted;
  } cases[] = {
      {"600 s old", nullptr, 0x11111111, made + life, false, true},
      {"a tick older", nullptr, 0x11111111, made + life + 1, false, false},
      {"another association's tag", nullptr, 0x22222222, made, false, false},
      {"another association's key", nullptr, 0x11111111, made, true, false},
      {"75 bytes", [](std::string& c) { c.pop_back(); }, 0x11111111, made, false, false},
      {"77 bytes", [](std::string& c) { c.push_back(0); }, 0x11111111, made, false, false},
      {"tampered peer tag", [](std::string& c) { c[17] ^= 1; }, 0x11111111, made, false, false},
      {"tampered time", [](std::string& c) { c[43] ^= 1; }, 0x11111111, made, false, false},
      {"tampered seal", [](std::string& c) { c[75] ^= 0x80; }, 0x11111111, made, false, false},
      {"wrong fixed tag", [](std::string& c) { c[0] ^= 1; }, 0x11111111, made, false, false},
  };
  const plat::MBuf otherKey = secret(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytesCopy(reinterpret_cast<const char*>(cookie), 76);
    if (c.change) c.change(bytesCopy);
    EXPECT_EQ(io::checkStateCookie(bytes(bytesCopy), static_cast<uint32_t>(bytesCopy.size()),
                                   c.usesOtherKey ? otherKey : key, c.myTag, c.now, info),
              c.accepted);
  }
  // A made-up creation time at the top of the range does not wrap round.
  std::string late(reinterpret_cast<const char*>(cookie), 76);
  for (int i = 36; i < 44; ++i) late[i] = static_cast<char>(i == 36 ? 0x7f : 0xff);
  EXPECT_FALSE(io::checkStateCookie(bytes(late), 76, key, 0x11111111, made, info));
  // No key: nothing is accepted.
  EXPECT_FALSE(io::checkStateCookie(cookie, 76, plat::MBuf(), 0x11111111, made, info));
}

TEST(SctpTsn, SerialOrder) {
  struct Case {
    uint32_t a, b;
    bool less;
  } cases[] = {
      {0xffffffff, 0, true}, {0, 0xffffffff, false}, {0, 0x7fffffff, true}, {0, 0x80000000, true},
      {0x80000000, 0, true}, {5, 5, false},          {4, 5, true},          {5, 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(io::tsnLess(c.a, c.b), c.less) << c.a << " " << c.b;
  EXPECT_TRUE(io::ssnLess(0xffff, 0));
  EXPECT_FALSE(io::ssnLess(0, 0xffff));
}

TEST(SctpTsn, RangeSetsMergeAndSplitAcrossTheWrap) {
  io::TsnRangeSet s;
  s.insert(0xfffffffe);
  s.insert(1);
  s.insert(0xffffffff);
  s.insert(0);
  EXPECT_EQ(s.ranges(), (std::vector<io::TsnRange>{{0xfffffffe, 2}}));
  s.insert(5, 8);
  s.insert(10);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_TRUE(s.contains(0xffffffff));
  EXPECT_TRUE(s.contains(7));
  EXPECT_FALSE(s.contains(8));
  s.insert(8, 10);  // bridges two ranges
  EXPECT_EQ(s.ranges(), (std::vector<io::TsnRange>{{0xfffffffe, 2}, {5, 11}}));
  s.erase(7);
  EXPECT_EQ(s.ranges(), (std::vector<io::TsnRange>{{0xfffffffe, 2}, {5, 7}, {8, 11}}));
  s.erase(0xfffffffe);
  s.erase(10);
  EXPECT_EQ(s.ranges(), (std::vector<io::TsnRange>{{0xffffffff, 2}, {5, 7}, {8, 10}}));

  // Stored form, read back as stored or merged.
  rdr::MemOutStream out;
  io::TsnRangeSet raw;
  raw.append(1, 3);
  raw.append(3, 5);
  raw.write(out);
  EXPECT_EQ(hex(out.data(), static_cast<size_t>(out.length())),
            "00000002"
            "00000001"
            "00000003"
            "00000003"
            "00000005");
  rdr::MemInStream in1(out.data(), out.length());
  io::TsnRangeSet asStored;
  asStored.read(in1, false);
  EXPECT_EQ(asStored.ranges(), raw.ranges());
  rdr::MemInStream in2(out.data(), out.length());
  io::TsnRangeSet merged;
  merged.read(in2, true);
  EXPECT_EQ(merged.ranges(), (std::vector<io::TsnRange>{{1, 5}}));
  // A count that lies runs into the end of the data.
  const std::string lying = unhex("7fffffff0000000100000002");
  rdr::MemInStream in3(lying.data(), static_cast<int32_t>(lying.size()));
  io::TsnRangeSet bad;
  EXPECT_THROW(bad.read(in3, false), plat::Exception);
}

TEST(SctpTsn, WalkerYieldsWhatOneListHolds) {
  io::TsnRangeSet a, b;
  a.insert(3, 6);  // 3 4 5
  b.insert(5, 9);  // 5 6 7 8
  a.insert(12, 14);
  struct Case {
    uint32_t start, end, limit;
    std::string want;  // tsn and B-flag
  } cases[] = {
      {0, 20, 1, "0 1 3 4 6b 7b 8b 12 13 "},
      {0, 20, 10, "0 1 2 3 4 6b 7b 8b 9 10 12 13 "},
      {4, 7, 0, "4 6b "},
      {5, 5, 100, ""},
      {13, 20, 16, "13 14 15 16 "},
  };
  for (const Case& c : cases) {
    std::string got;
    for (io::TsnWalker w(a, b, c.start, c.end, c.limit); !w.done(); w.next())
      got += std::to_string(w.tsn()) + (w.onlyInB() ? "b " : " ");
    EXPECT_EQ(got, c.want) << c.start << ".." << c.end << " limit " << c.limit;
  }
  // Across the wrap.
  io::TsnRangeSet wa, wb;
  wa.insert(0xfffffffe, 1);
  std::string got;
  for (io::TsnWalker w(wa, wb, 0xfffffffd, 2, 0xfffffffd); !w.done(); w.next())
    got += std::to_string(w.tsn()) + " ";
  EXPECT_EQ(got, "4294967293 4294967294 4294967295 0 ");
}

TEST(SctpDataChunkRecord, StoredFormRoundTripsAndRefusesOversizedLengths) {
  io::SctpDataChunk c;
  c.length = 3;
  c.payload[0] = 'x', c.payload[1] = 'y', c.payload[2] = 'z';
  c.tsn = 0x01020304;
  c.ssn = 0x0506;
  c.streamId = 0;
  rdr::MemOutStream out;
  c.write(out);
  EXPECT_EQ(hex(out.data(), static_cast<size_t>(out.length())),
            "00000003"
            "78797a"
            "01020304"
            "0506"
            "0000");
  rdr::MemInStream in(out.data(), out.length());
  io::SctpDataChunk back;
  back.read(in);
  EXPECT_EQ(back.length, 3u);
  EXPECT_EQ(back.tsn, c.tsn);
  EXPECT_EQ(back.ssn, c.ssn);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.payload), 3), "xyz");

  const std::string big = unhex("000005dd");
  rdr::MemInStream in2(big.data(), 4);
  try {
    back.read(in2);
    FAIL() << "1501 accepted";
  } catch (plat::ProtocolError& e) {
    EXPECT_NE(std::string(e.msg()).find("SctpDataChunk too large"), std::string::npos);
  }
  // The full 1500 bytes are allowed; a short stored record ends the stream.
  const std::string cut = unhex("000005dc") + std::string(10, 'a');
  rdr::MemInStream in3(cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_THROW(back.read(in3), plat::Exception);
}

}  // namespace
