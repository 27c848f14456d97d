/*
 * Tests the parsing of RTP headers and the reading and writing of RTCP. Packets are given as hex
 * text, so the expected bytes can be compared with the packet layouts directly. The reader is
 * first tested on fixed bytes, with valid and broken framing; the writer is then checked against
 * exact bytes and by reading its output back. A parsed RtpPacket points into the bytes it was
 * given, so those must outlive any use of its pointers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rdr/Exceptions.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtcpWriter.h"
#include "rtp/RtpPacket.h"

namespace rtp {
namespace {

using Bytes = std::vector<uint8_t>;

// Digits must come in pairs, with spaces just between bytes: p moves two characters at a time and
// has to land exactly on the closing zero.
Bytes hex(const char* text) {
  Bytes out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// With a temporary as argument, only the plain values of the result may be used afterwards, not
// the bytes it points to.
RtpPacket parse(const Bytes& b) { return RtpPacket(b.size(), b.data()); }

TEST(RtpPacket, HeaderChecks) {
  const Bytes minimal = hex("80e0 0102 00000003 00000004");
  struct Case {
    const char* label;
    Bytes bytes;
    bool valid;
    uint32_t payloadLength;
  };
  // Zeros apart from the version bits and a nonzero SSRC, so the size alone decides: 1501 bytes
  // are too many, and 1500 leave 1488 after the header.
  Bytes big(1501, 0);
  big[0] = 0x80;
  big[11] = 1;
  Bytes largest(1500, 0);
  largest[0] = 0x80;
  largest[11] = 1;
  // The last byte of a padded packet says how many bytes to drop, itself included. Eight bytes
  // ending in 04 leave 4, ending in 09 they are too few, and a count of 0 drops nothing. The
  // extension's length is in 32-bit words without its own 4-byte header, so bede0001 takes 8 bytes
  // and leaves aabb.
  const Case cases[] = {
      {"11 bytes", hex("80e0 0102 00000003 000000"), false, 0},
      {"1501 bytes", big, false, 0},
      {"1500 bytes", largest, true, 1488},
      {"12 bytes", minimal, true, 0},
      {"SSRC 0", hex("80e0 0102 00000003 00000000"), false, 0},
      {"version 1", hex("40e0 0102 00000003 00000004"), false, 0},
      {"CC 1 without CSRC", hex("81e0 0102 00000003 00000004"), false, 0},
      {"CC 1", hex("81e0 0102 00000003 00000004 00000005 aa"), true, 1},
      {"extension header cut", hex("90e0 0102 00000003 00000004 bede"), false, 0},
      {"extension runs past end", hex("90e0 0102 00000003 00000004 bede0002 00000000"), false, 0},
      {"extension", hex("90e0 0102 00000003 00000004 bede0001 11223344 aabb"), true, 2},
      {"padding 4", hex("a0e0 0102 00000003 00000004 01020304 00000004"), true, 4},
      {"padding 9", hex("a0e0 0102 00000003 00000004 01020304 00000009"), false, 0},
      {"padding with nothing after header", hex("a0e0 0102 00000003 00000004"), false, 0},
      {"padding 0", hex("a0e0 0102 00000003 00000004 00"), true, 1},
      {"padding is the whole rest", hex("a0e0 0102 00000003 00000004 000003"), true, 0},
  };
  for (auto& c : cases) {
    RtpPacket p = parse(c.bytes);
    EXPECT_EQ(p.valid, c.valid) << c.label;
    if (p.valid) EXPECT_EQ(p.payloadLength, c.payloadLength) << c.label;
  }
}

TEST(RtpPacket, Fields) {
  // 91 is version 2 with the extension bit and one CSRC; e1 is the marker bit and payload type
  // 0x61. The CSRC sits at offset 12, the extension header at 16, its data at 20 and the payload
  // at 24.
  Bytes b = hex("91e1 fffe 89abcdef 01020304 0a0b0c0d bede0001 11223344 5566");
  RtpPacket p = parse(b);
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.marker, 1);
  EXPECT_EQ(p.payloadType, 0x61);
  EXPECT_EQ(p.sequenceNumber, 0xfffe);
  EXPECT_EQ(p.timestamp, 0x89abcdefu);
  EXPECT_EQ(p.ssrc, 0x01020304u);
  EXPECT_EQ(p.csrcLength, 4u);
  EXPECT_EQ(p.csrcs, b.data() + 12);
  EXPECT_EQ(p.extensionLength, 4u);
  EXPECT_EQ(p.extension, b.data() + 20);
  EXPECT_EQ(p.payload, b.data() + 24);
  EXPECT_EQ(p.payloadLength, 2u);
  // The bytes are gone after this line, so only the null pointers are checked. Absent parts give
  // null rather than a pointer with length 0.
  RtpPacket q = parse(hex("80e0 0102 00000003 00000004 aa"));
  EXPECT_EQ(q.csrcs, nullptr);
  EXPECT_EQ(q.extension, nullptr);
}

TEST(RtpPacket, IsRtcp) {
  // Four bytes are needed before a packet can count as RTCP. The second byte must then lie from
  // 0xc2 to 0xdf; 0xe0 is already an RTP packet with the marker bit and payload type 96.
  EXPECT_FALSE(isRtcp(3, hex("80c8 00").data()));
  EXPECT_FALSE(isRtcp(4, hex("80c1 0000").data()));
  EXPECT_TRUE(isRtcp(4, hex("80c2 0000").data()));
  EXPECT_TRUE(isRtcp(4, hex("80df 0000").data()));
  EXPECT_FALSE(isRtcp(4, hex("80e0 0000").data()));
}

TEST(RtpPacket, SequenceOrderAcrossWrap) {
  EXPECT_TRUE(seqBefore(65535, 0));
  EXPECT_FALSE(seqBefore(0, 65535));
  EXPECT_TRUE(seqBefore(1, 2));
  EXPECT_FALSE(seqBefore(5, 5));
  EXPECT_TRUE(seqBefore(0, 32767));
  // Exactly half the ring apart, each comes before the other.
  EXPECT_TRUE(seqBefore(0, 32768));
  EXPECT_TRUE(seqBefore(32768, 0));
  // The order holds for numbers that lie within half the ring of each other. Here they run from
  // 65534 across the wrap to 100, so 65534 comes first.
  std::vector<uint16_t> s = {2, 65534, 0, 1, 65535, 100};
  sortSeqs(s);
  EXPECT_EQ(s, (std::vector<uint16_t>{65534, 65535, 0, 1, 2, 100}));
}

// Tests look at the items after the temporary bytes are gone, so the items must hold their texts
// and numbers themselves.
RtcpReader read(const Bytes& b) { return RtcpReader(b.size(), b.data()); }

TEST(RtcpReader, CompoundFraming) {
  const char* rr = "80c90001 00000001";
  struct Case {
    const char* label;
    Bytes bytes;
    bool valid;
    size_t items;
  };
  // A packet whose length or padding does not fit the data gives no item. One that is framed
  // properly but has a wrong version, count or content is in the list already when valid turns
  // false. The length field counts 32-bit words after the first, so 0001 means 8 bytes. In the
  // padded RR the last 4 of 12 bytes are dropped, which leaves a plain RR of 8.
  const Case cases[] = {
      {"empty", {}, true, 0},
      {"one RR", hex(rr), true, 1},
      {"RR then 1 byte", hex("80c90001 00000001 00"), false, 1},
      {"RR then 3 bytes", hex("80c90001 00000001 000000"), false, 1},
      {"length past end", hex("80c90002 00000001"), false, 0},
      {"RR and type 192", hex("80c90001 00000001 80c00000"), true, 2},
      {"RR and APP RFB6", hex("80c90001 00000001 80cc0003 00000009 52464236 00070000"), true, 2},
      {"RR and other APP", hex("80c90001 00000001 80cc0003 00000009 41424344 00070000"), true, 2},
      {"APP subtype 1", hex("81cc0003 00000009 52464236 00070000"), true, 1},
      {"other APP without data", hex("80cc0002 00000009 41424344"), true, 1},
      {"APP cut before its name", hex("80cc0001 00000009"), false, 1},
      {"version 1", hex("40c90001 00000001"), false, 1},
      {"RR count beyond content", hex("81c90001 00000001"), false, 1},
      {"padding with length 0", hex("a0c90000"), false, 0},
      {"padding past packet", hex("a0c90001 00000009"), false, 0},
      {"padded RR", hex("a0c90002 00000001 00000004"), true, 1},
      {"two RRs", hex("80c90001 00000001 80c90001 00000002"), true, 2},
  };
  for (auto& c : cases) {
    RtcpReader r = read(c.bytes);
    EXPECT_EQ(r.valid, c.valid) << c.label;
    EXPECT_EQ(r.items.size(), c.items) << c.label;
  }
}

TEST(RtcpReader, ACompoundWithAnotherApplicationsPacketKeepsTheRest) {
  // SR with one report block, SDES CNAME, an APP "XYZW" of subtype 3 with
  // eight bytes of its own data, BYE with a reason.
  RtcpReader r =
      read(hex("81c8000c 00000011 0102030405060708 0a0b0c0d 00000064 00002710"
               "00000022 40 fffffe 00010005 00000007 00000008 00000009"
               "81ca0003 00000011 01036162 63000000"
               "83cc0004 00000011 58595a57 00010203 04050607"
               "81cb0003 00000011 04627965 21000000"));
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.items.size(), 4u);
  EXPECT_EQ(r.items[0].type, 200);
  EXPECT_EQ(r.items[0].packetCount, 100u);
  ASSERT_EQ(r.items[0].reportBlocks.size(), 1u);
  ASSERT_EQ(r.items[1].sdesChunks.size(), 1u);
  EXPECT_EQ(r.items[1].sdesChunks[0].items[0].text, "abc");
  EXPECT_EQ(r.items[2].type, 204);
  EXPECT_EQ(r.items[2].appName, 0x58595a57u);
  // For an APP packet count is its subtype, from the low five bits of the first byte: 83 gives 3.
  EXPECT_EQ(r.items[2].count, 3);
  // Stays 0 although this packet's own data begins with 0001: data under another name is not taken
  // for a pause id.
  EXPECT_EQ(r.items[2].pauseId, 0);
  EXPECT_EQ(r.items[3].byeSsrcs, std::vector<uint32_t>{0x11});
  EXPECT_EQ(r.items[3].byeReason, "bye!");
}

TEST(RtcpReader, SenderAndReceiverReports) {
  RtcpReader r =
      read(hex("81c8000c 00000011 0102030405060708 0a0b0c0d 00000064 00002710"
               "00000022 40 fffffe 00010005 00000007 00000008 00000009"));
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.items.size(), 1u);
  auto& it = r.items[0];
  EXPECT_EQ(it.type, 200);
  EXPECT_EQ(it.ssrc, 0x11u);
  EXPECT_EQ(it.ntpTimestamp, 0x0102030405060708u);
  EXPECT_EQ(it.rtpTimestamp, 0x0a0b0c0du);
  EXPECT_EQ(it.packetCount, 100u);
  EXPECT_EQ(it.octetCount, 10000u);
  ASSERT_EQ(it.reportBlocks.size(), 1u);
  // On the wire the fraction lost and the loss count come right after the SSRC, but they are last
  // in the struct. The loss count is a signed 24-bit number, so fffffe reads as -2.
  EXPECT_EQ(it.reportBlocks[0], (ReportBlock{0x22, 0x10005, 7, 8, 9, 0x40, -2}));
}

TEST(RtcpReader, SdesByeAndFeedback) {
  // SDES: one CNAME of 16 characters is 24 bytes with its end and padding;
  // the second chunk starts right after.
  RtcpReader sdes =
      read(hex("82ca0009 00000005 0110 30313233343536373839616263646566 0000"
               "00000006 0103 787978 00 0000"));
  ASSERT_TRUE(sdes.valid);
  ASSERT_EQ(sdes.items[0].sdesChunks.size(), 2u);
  EXPECT_EQ(sdes.items[0].sdesChunks[0].items[0].text, "0123456789abcdef");
  EXPECT_EQ(sdes.items[0].sdesChunks[1].ssrc, 6u);
  EXPECT_EQ(sdes.items[0].sdesChunks[1].items[0].text, "xyx");

  RtcpReader bye = read(hex("82cb0004 00000001 00000002 03616263 00000000"));
  ASSERT_TRUE(bye.valid);
  EXPECT_EQ(bye.items[0].byeSsrcs, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(bye.items[0].byeReason, "abc");
  EXPECT_FALSE(read(hex("81cb0002 00000001 05616263")).valid);  // reason longer than packet

  RtcpReader nack = read(hex("81cd0004 00000001 00000002 ffff0001 00648000"));
  ASSERT_TRUE(nack.valid);
  EXPECT_EQ(nack.items[0].count, 1);
  EXPECT_EQ(nack.items[0].mediaSsrc, 2u);
  // An entry is a number and a mask whose bit i stands for that number + 1 + i. ffff0001 gives
  // 65535 and 0, and 00648000 gives 100 and, from bit 15, 116.
  EXPECT_EQ(nack.items[0].nackSeqs, (std::vector<uint16_t>{65535, 0, 100, 116}));
  RtcpReader nack2 = read(hex("81cd0004 00000001 00000002 00648000 005a0000"));
  // The numbers come out in sequence order, not in the order of the entries.
  EXPECT_EQ(nack2.items[0].nackSeqs, (std::vector<uint16_t>{90, 100, 116}));

  RtcpReader fir = read(hex("84ce0006 00000001 00000000 00000007 05000000 00000008 06000000"));
  ASSERT_TRUE(fir.valid);
  // Each entry is 8 bytes, an SSRC and then a request number in the top byte of the next word;
  // only the SSRCs are listed.
  EXPECT_EQ(fir.items[0].firSsrcs, (std::vector<uint32_t>{7, 8}));

  RtcpReader paused = read(hex("89cd0006 00000001 00000000 00000007 20020009 00001234 00000000"));
  // In 20020009 the top digit 2 is the type, 02 the number of parameter words that follow and 0009
  // the pause id. The first parameter word is the sequence number at which the stream paused.
  ASSERT_TRUE(paused.valid);
  EXPECT_EQ(paused.items[0].pauseResume, RtcpReader::PAUSED);
  EXPECT_EQ(paused.items[0].targetSsrc, 7u);
  EXPECT_EQ(paused.items[0].pauseId, 9);
  EXPECT_EQ(paused.items[0].pausedSeq, 0x1234u);
  // PAUSED without a parameter word has no sequence number to give and is refused.
  EXPECT_FALSE(read(hex("89cd0004 00000001 00000000 00000007 20000009")).valid);
  // Here the media SSRC is 3. It must be 0, because the target is named in the entry that follows.
  EXPECT_FALSE(read(hex("89cd0004 00000001 00000003 00000007 00000009")).valid);
  RtcpReader resume = read(hex("89cd0004 00000001 00000000 00000007 10000009"));
  ASSERT_TRUE(resume.valid);
  EXPECT_EQ(resume.items[0].pauseResume, RtcpReader::RESUME);

  RtcpReader xr =
      read(hex("80cf000a 00000001 04000002 0102030405060708 05000003 00000009 0000000a 0000000b"
               "07000001 00000000"));
  ASSERT_TRUE(xr.valid);
  // The third block has a type the reader gives no values for, but it is stepped over by its
  // length and still counted.
  ASSERT_EQ(xr.items[0].xrBlocks.size(), 3u);
  EXPECT_EQ(xr.items[0].xrBlocks[0].ntpTimestamp, 0x0102030405060708u);
  EXPECT_EQ(xr.items[0].xrBlocks[1].dlrrCount, 1u);
  // The delay is the last of the three words in the entry, after the SSRC 9 and the report time
  // 0xa.
  EXPECT_EQ(xr.items[0].xrBlocks[1].dlrr, 0xbu);
  // Two blocks of the wrong length: a type 4 block needs two words for its timestamp, and a type 5
  // block needs three words per entry.
  EXPECT_FALSE(read(hex("80cf0004 00000001 04000001 01020304 05060708")).valid);
  EXPECT_FALSE(read(hex("80cf0003 00000001 05000001 00000009")).valid);
}

// w points into buf of the same object, so an Out must not be copied: the copy's writer would go
// on writing into the first one's buffer.
struct Out {
  uint8_t buf[1500];
  RtcpWriter w{buf, 1500};
  Bytes bytes() const { return Bytes(buf, buf + w.length()); }
};

TEST(RtcpWriter, PacketsReadBack) {
  Out o;
  // 8388607 is the largest value of a signed 24-bit field, and -3 checks the sign.
  ReportBlock blocks[2] = {{5, 70000, 3, 4, 5, 20, -3}, {6, 1, 0, 0, 0, 0, 8388607}};
  o.w.writeRr(9, 2, blocks);
  o.w.writeXrRrtr(9, 0x1122334455667788u);
  o.w.writeFir(9, 7, 3);
  o.w.writePauseResume(9, 7, RtcpReader::PAUSE, 12);
  o.w.writeBye(9, "Changed SSRC");
  Bytes b = o.bytes();
  // The RR is 8 bytes and two blocks of 24. The BYE is 8 bytes, a length byte and 12 characters,
  // which makes 21 and is filled up to 24.
  EXPECT_EQ(b.size(), 56u + 20 + 20 + 20 + 24);
  RtcpReader r = read(b);
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.items.size(), 5u);
  EXPECT_EQ(r.items[0].reportBlocks[0], blocks[0]);
  EXPECT_EQ(r.items[0].reportBlocks[1], blocks[1]);
  EXPECT_EQ(r.items[1].xrBlocks[0].ntpTimestamp, 0x1122334455667788u);
  EXPECT_EQ(r.items[2].firSsrcs, std::vector<uint32_t>{7});
  EXPECT_EQ(r.items[2].mediaSsrc, 7u);
  EXPECT_EQ(r.items[3].pauseResume, RtcpReader::PAUSE);
  EXPECT_EQ(r.items[3].pauseId, 12);
  EXPECT_EQ(r.items[4].byeReason, "Changed SSRC");
}

TEST(RtcpWriter, ByePadding) {
  struct Case {
    std::string reason;
    size_t bytes;
    uint8_t words;
  };
  // The last column is the length field, the size in words less one: 24 bytes are 6 words, so 5.
  // An empty reason still has its length byte, 9 bytes filled up to 12, unlike a null reason,
  // which writes nothing after the SSRC.
  const Case cases[] = {{"Changed SSRC", 24, 5}, {"Collision detected", 28, 6}, {"", 12, 2}};
  for (auto& c : cases) {
    Out o;
    o.w.writeBye(1, c.reason.c_str());
    EXPECT_EQ(o.w.length(), c.bytes) << c.reason;
    EXPECT_EQ(o.buf[3], c.words) << c.reason;
  }
  Out none;
  none.w.writeBye(1, nullptr);
  EXPECT_EQ(none.bytes(), hex("81cb0001 00000001"));
  // The reason's zero bytes are part of the packet, not RTCP padding: the
  // padding bit stays clear, or a reader would take the reason's last
  // character for a padding count.
  Out changed;
  changed.w.writeBye(1, "Changed SSRC");
  EXPECT_EQ(changed.bytes(), hex("81cb0005 00000001 0c 4368616e6765642053535243 000000"));
  Out longer;
  // The reason's length is a single byte, so 300 characters are cut to 255.
  std::string reason(300, 'r');
  longer.w.writeBye(1, reason.c_str());
  RtcpReader r = read(longer.bytes());
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.items[0].byeReason, std::string(255, 'r'));
}

TEST(RtcpWriter, NackPacking) {
  struct Case {
    std::vector<uint16_t> seqs;
    size_t space;
    uint32_t covered;
    const char* bytes;
  };
  // An entry covers its number and the 16 after it. 26 is 10 + 16 and takes the top bit, 8000,
  // while 27 needs a new entry. A repeated 10 has no bit to go in, so it gets its own entry too.
  // The header takes 12 bytes and an entry 4: in 15 bytes nothing is written, and in 16 only the
  // first number is covered.
  const Case cases[] = {
      {{10, 11, 12, 30}, 1500, 4, "81cd0004 00000001 00000002 000a0003 001e0000"},
      {{10, 26}, 1500, 2, "81cd0003 00000001 00000002 000a8000"},
      {{10, 27}, 1500, 2, "81cd0004 00000001 00000002 000a0000 001b0000"},
      {{65535, 0}, 1500, 2, "81cd0003 00000001 00000002 ffff0001"},
      {{10, 10}, 1500, 2, "81cd0004 00000001 00000002 000a0000 000a0000"},
      {{1, 1000, 5000}, 15, 0, ""},
      {{1, 1000, 5000}, 16, 1, "81cd0003 00000001 00000002 00010000"},
  };
  for (auto& c : cases) {
    uint8_t buf[1500];
    RtcpWriter w(buf, c.space);
    // The result says how many numbers from the front of the list were written, so a caller can
    // tell where the rest begins.
    EXPECT_EQ(w.writeNack(1, 2, static_cast<uint32_t>(c.seqs.size()), c.seqs.data()), c.covered);
    EXPECT_EQ(Bytes(buf, buf + w.length()), hex(c.bytes)) << c.bytes;
    if (c.covered) {
      RtcpReader r = read(Bytes(buf, buf + w.length()));
      ASSERT_TRUE(r.valid);
      std::vector<uint16_t> want(c.seqs.begin(), c.seqs.begin() + c.covered);
      // The reader returns the numbers sorted, so the expected ones are sorted alike. Repeats stay
      // in both.
      sortSeqs(want);
      EXPECT_EQ(r.items[0].nackSeqs, want);
    }
  }
}

TEST(RtcpReader, ListsBeyondTheirInlineRoomReadWhole) {
  // Eight RRs of three blocks each, then a NACK of 20 full entries: more
  // items, blocks and numbers than the reader keeps inside itself.
  uint8_t buf[1500];
  RtcpWriter w(buf, sizeof buf);
  ReportBlock blocks[3] = {{1, 10}, {2, 20}, {3, 30}};
  for (int i = 0; i < 8; i++) w.writeRr(100 + i, 3, blocks);
  // 340 numbers in a row without a gap, so every entry is full with 17. They end at 65339, below
  // the wrap, and are thus already in sorted order. The whole datagram is 8 * 80 + 92 = 732 bytes
  // and fits the buffer.
  std::vector<uint16_t> seqs;
  for (int e = 0; e < 20; e++)
    for (int k = 0; k < 17; k++) seqs.push_back(static_cast<uint16_t>(65000 + e * 17 + k));
  ASSERT_EQ(w.writeNack(1, 2, static_cast<uint32_t>(seqs.size()), seqs.data()), seqs.size());
  RtcpReader r(w.length(), buf);
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.items.size(), 9u);
  EXPECT_TRUE(r.items.onHeap());
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(r.items[i].ssrc, 100u + i);
    ASSERT_EQ(r.items[i].reportBlocks.size(), 3u);
    EXPECT_EQ(r.items[i].reportBlocks[2], blocks[2]);
  }
  EXPECT_EQ(r.items[8].nackSeqs, seqs);
}

TEST(RtcpWriter, FullBufferThrows) {
  uint8_t buf[32];
  // One byte less than the 20 a FIR needs. A packet that does not fit must leave nothing behind,
  // so the length is still 0 after the throw.
  RtcpWriter w(buf, 19);
  EXPECT_THROW(w.writeFir(1, 2, 3), rdr::OutStreamFull);
  EXPECT_EQ(w.length(), 0u);
  EXPECT_THROW(w.writeBye(1, "Changed SSRC"), rdr::OutStreamFull);
  // The writer stays usable after throwing: these 8 bytes fit and leave 11 of the 19.
  w.writeBye(1, nullptr);
  EXPECT_EQ(w.space(), 11u);
}

}  // namespace
}  // namespace rtp
