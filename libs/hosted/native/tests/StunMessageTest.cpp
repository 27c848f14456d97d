/*
 * Checks the STUN codec: parsing, writing, binding attributes to slots, logging, and the
 * retransmission timer. Input comes mostly from the Bytes builder, which puts messages together
 * without the writer under test, and reaches the parser through Datagram. One table, parseCases(),
 * feeds the verdict test, the truncation test and the fuzz seeds, so a new row reaches all three.
 * writeAll() supplies the large message for the round trip and the dump, and a size for the
 * full-buffer test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FuzzCorpus.h"
#include "LogCapture.h"
#include "StunTestBytes.h"
#include "native/StunMessage.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"

namespace {

using hosted::StunAttr;
using hosted::StunAttrSlot;
using hosted::StunMessage;
using stuntest::Bytes;
using stuntest::Datagram;
namespace stun = hosted::stun;

// The key of the vectors with a right integrity; those signed with "other" stand for a wrong one.
const std::string kKey = "double-password";

plat::LogSrc logSrc("StunMessageTest");
// A log source of its own, so that captures of the dump do not mix with the lines
// checkErrorResponse() logs.
plat::LogSrc dumpSrc("StunDumpTest");

const uint8_t* key() { return reinterpret_cast<const uint8_t*>(kKey.data()); }

// Message types: Binding request, indication, success and error response.
constexpr uint16_t kReq = 0x0001, kInd = 0x0011, kOk = 0x0101, kErr = 0x0111;

// One datagram and the verdict expected for it. `withKey` chooses between parsing with kKey and
// parsing with no key at all; the name only appears in failure messages.
struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool withKey;
  bool valid;
};

// The value of an address attribute: a zero byte, the family (1 for IPv4, 2 for IPv6), then port
// and address as they travel, already XORed. Six bytes of rest make the 8-byte IPv4 form, 18 make
// the 20-byte IPv6 form.
std::vector<uint8_t> mapped(uint8_t family, std::vector<uint8_t> rest) {
  std::vector<uint8_t> v = {0, family};
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

// Besides the layout, the rows pin down when integrity counts. A success response is valid only if
// its integrity matches the given key, and a request parsed with a key needs a matching one too.
// Indications and error responses pass without integrity, and an error response passes even with a
// wrong one.
std::vector<ParseCase> parseCases() {
  std::vector<uint8_t> v4 = mapped(1, {0x21, 0x12, 1, 2, 3, 4});
  std::vector<uint8_t> v6 = mapped(2, std::vector<uint8_t>(18, 7));
  std::vector<uint8_t> trailing = Bytes(kInd).bytes();
  // The header's length field still says 0, so these four bytes lie outside the message.
  trailing.insert(trailing.end(), {0, 0, 0, 0});
  std::vector<uint8_t> channelData = Bytes(kInd).bytes();
  // STUN messages start with two zero bits; 0x40 sets the second, which marks TURN ChannelData.
  channelData[0] = 0x40;
  std::vector<uint8_t> noCookie = Bytes(kInd).bytes();
  // Bytes 4 to 7 hold the magic cookie; one wrong byte is enough.
  noCookie[4] = 0;
  return {
      {"bare indication", Bytes(kInd).bytes(), false, true},
      {"bare success response", Bytes(kOk).bytes(), false, false},
      {"bare request", Bytes(kReq).bytes(), true, false},
      {"bare error response", Bytes(kErr).bytes(), false, true},
      {"shorter than a header", std::vector<uint8_t>(19, 0), false, false},
      {"trailing bytes", trailing, false, false},
      {"length one short", Bytes(kInd).raw({0, 0, 0, 0}).length(0).bytes(), false, false},
      {"length not a multiple of 4", Bytes(kInd).raw({0, 0, 0, 0}).length(2).bytes(), false, false},
      {"length past the end", Bytes(kInd).length(4).bytes(), false, false},
      {"ChannelData first byte", channelData, false, false},
      {"no magic cookie", noCookie, false, false},
      {"attribute header cut", Bytes(kInd).raw({0x80, 0x22}).raw({0, 0}).length(4).bytes(), false,
       true},
      {"value past the end", Bytes(kInd).raw({0x80, 0x22, 0, 8, 1, 2, 3, 4}).bytes(), false, false},
      {"padding past the end", Bytes(kInd).attr(0x8022, {1, 2, 3, 4, 5}, false).raw({0, 0}).bytes(),
       false, false},
      {"mapped IPv4 length 8", Bytes(kInd).attr(0x0020, v4).bytes(), false, true},
      {"mapped IPv4 length 20",
       Bytes(kInd).attr(0x0020, mapped(1, std::vector<uint8_t>(18, 0))).bytes(), false, false},
      {"mapped IPv6 length 20", Bytes(kInd).attr(0x0020, v6).bytes(), false, true},
      {"mapped IPv6 length 8", Bytes(kInd).attr(0x0020, mapped(2, {0, 0, 1, 2, 3, 4})).bytes(),
       false, false},
      {"mapped family 3", Bytes(kInd).attr(0x0020, mapped(3, {0, 0, 1, 2, 3, 4})).bytes(), false,
       false},
      {"mapped shorter than 4", Bytes(kInd).attr(0x0020, {0, 1}).bytes(), false, false},
      {"error code 401", Bytes(kErr).attr(0x0009, {0, 0, 4, 1, 'N', 'o'}).bytes(), false, true},
      {"error class 10", Bytes(kErr).attr(0x0009, {0, 0, 10, 0}).bytes(), false, false},
      {"error number 100", Bytes(kErr).attr(0x0009, {0, 0, 3, 100}).bytes(), false, false},
      {"error code short", Bytes(kErr).attr(0x0009, {0, 0, 4}).bytes(), false, false},
      {"unknown-attributes odd", Bytes(kErr).attr(0x000A, {0, 0x24, 0}).bytes(), false, false},
      {"lifetime of 8 bytes", Bytes(kInd).attr(0x000D, std::vector<uint8_t>(8, 0)).bytes(), false,
       false},
      {"channel of 2 bytes", Bytes(kInd).attr(0x000C, {0x40, 0}).bytes(), false, false},
      {"transport of 4 bytes", Bytes(kInd).attr(0x0019, {17, 0, 0, 0}).bytes(), false, true},
      {"dont-fragment with a value", Bytes(kInd).attr(0x001A, {0, 0, 0, 0}).bytes(), false, false},
      {"integrity of 16 bytes", Bytes(kInd).attr(0x0008, std::vector<uint8_t>(16, 0)).bytes(),
       false, false},
      {"optional unknown type", Bytes(kInd).attr(0x8099, {1, 2, 3}).bytes(), false, true},
      {"required unknown type", Bytes(kInd).attr(0x0024, {1, 2, 3, 4}).bytes(), false, true},
      {"success with the right integrity", Bytes(kOk).attr(0x0020, v4).integrity(kKey).bytes(),
       true, true},
      {"success with a wrong integrity", Bytes(kOk).attr(0x0020, v4).integrity("other").bytes(),
       true, false},
      {"success with integrity but no key", Bytes(kOk).attr(0x0020, v4).integrity(kKey).bytes(),
       false, false},
      {"success with integrity and a FINGERPRINT",
       Bytes(kOk).attr(0x0020, v4).integrity(kKey).fingerprint().bytes(), true, true},
      {"anything after integrity is not read",
       Bytes(kOk).integrity(kKey).attr(0x0020, mapped(9, {})).bytes(), true, true},
      {"request with the right integrity",
       Bytes(kReq).text(0x0006, "double-user").integrity(kKey).bytes(), true, true},
      {"error response with a wrong integrity",
       Bytes(kErr).attr(0x0009, {0, 0, 4, 1}).integrity("other").bytes(), true, true},
      {"attribute before integrity tampered",
       [] {
         auto b =
             Bytes(kOk).attr(0x0020, mapped(1, {0x21, 0x12, 1, 2, 3, 4})).integrity(kKey).bytes();
         // Header 20, attribute header 4, zero byte and family 2: offset 27 is the low byte of the
         // port. The message stays well formed, so only the integrity check can refuse it.
         b[27] ^= 1;
         return b;
       }(),
       true, false},
  };
}

TEST(StunMessage, ParsesTheTableOfVectors) {
  for (const ParseCase& c : parseCases()) {
    Datagram d(c.bytes);
    // "No key" is length 0 with a null pointer, not an empty string.
    StunMessage m(d.size(), d.data(), c.withKey ? int32_t(kKey.size()) : 0,
                  c.withKey ? key() : nullptr);
    EXPECT_EQ(m.valid, c.valid) << c.name;
  }
}

TEST(StunMessage, NeverReadsPastAnyPrefixOfTheVectors) {
  // The sanitizer fails the test on a read past a datagram's end.
  for (const ParseCase& c : parseCases()) {
    // Runs up to the full length, so the whole vector is parsed with a key as well, but only real
    // cuts are judged below. The vector "trailing bytes" shows why `fits` is needed: cut to 20
    // bytes it is a complete message with length 0, and its verdict is left open.
    for (size_t n = 0; n <= c.bytes.size(); n++) {
      Datagram d(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + n));
      StunMessage m(d.size(), d.data(), int32_t(kKey.size()), key());
      // A prefix stays valid only where its header length says it ends there.
      const bool fits = n >= 20 && (c.bytes[2] << 8 | c.bytes[3]) == int(n) - 20;
      if (n < c.bytes.size() && !fits) EXPECT_FALSE(m.valid) << c.name << " cut to " << n;
    }
  }
}

TEST(StunMessage, DecodesFieldsAndValues) {
  const char* tid = "0123456789AB";
  // Twenty bytes: a zero byte, the family, two bytes of port and sixteen of address.
  std::vector<uint8_t> v6(20);
  v6[1] = 2;
  // Port 0x2112 on the wire is 0; the address bytes are XORed with the
  // cookie and transaction id.
  v6[2] = 0x21;
  v6[3] = 0x12;
  const uint8_t mask[16] = {0x21, 0x12, 0xA4, 0x42, '0', '1', '2', '3',
                            '4',  '5',  '6',  '7',  '8', '9', 'A', 'B'};
  // The plain address is ::1, so bytes other than the last are just the mask; the last is 1 ^ 'B'
  // = 0x43.
  for (int i = 0; i < 16; i++) v6[4 + i] = static_cast<uint8_t>((i == 15 ? 1 : 0) ^ mask[i]);
  // The values show where each number sits. The error code is class 4 and number 37, so 437; the
  // lifetime 0x0258 is 600. The channel number fills the first two of its four bytes and the
  // transport protocol the first one.
  auto bytes = Bytes(0x0113 /* Allocate error response */, tid)
                   .attr(0x0009, {0, 0, 4, 37, 'G', 'o', 'n', 'e'})
                   .attr(0x000A, {0x00, 0x24, 0x80, 0x28})
                   .attr(0x0016, v6)
                   .attr(0x000D, {0, 0, 2, 0x58})
                   .attr(0x000C, {0x40, 0x01, 0, 0})
                   .attr(0x0019, {17, 0, 0, 0})
                   .attr(0x001B, {9, 9})
                   .bytes();
  Datagram d(bytes);
  StunMessage m(d.size(), d.data(), 0, nullptr);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.method, stun::kAllocate);
  EXPECT_EQ(m.clazz, StunMessage::ErrorResponse);
  EXPECT_EQ(0, std::memcmp(m.transactionId, tid, 12));
  ASSERT_EQ(m.attrCount(), 7);
  EXPECT_EQ(m.attr(0).code, 437);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.attr(0).bytes), m.attr(0).length), "Gone");
  EXPECT_EQ(std::string(m.attr(1).unknownText().c_str()), "36, 32808");
  EXPECT_EQ(m.attr(2).family, AF_INET6);
  EXPECT_EQ(m.attr(2).port, 0);
  EXPECT_STREQ(m.attr(2).toIpInfo().hostString(), "[::1]");
  EXPECT_EQ(m.attr(3).number, 600u);
  EXPECT_EQ(m.attr(4).number, 0x4001u);
  EXPECT_EQ(m.attr(5).number, 17u);
  EXPECT_EQ(m.attr(6).type, stun::kAccessToken);
  EXPECT_EQ(m.attr(6).length, 0) << "a parsed ACCESS-TOKEN keeps its type alone";
}

TEST(StunMessage, KeepsMoreThanEightAttributes) {
  Bytes b(kInd);
  // Each value is its own index, so the check below also catches attributes that change order.
  for (int i = 0; i < 20; i++) b.attr(0x8022, std::vector<uint8_t>(1, uint8_t(i)));
  Datagram d(b.bytes());
  StunMessage m(d.size(), d.data(), 0, nullptr);
  ASSERT_TRUE(m.valid);
  ASSERT_EQ(m.attrCount(), 20);
  for (int i = 0; i < 20; i++) EXPECT_EQ(m.attr(i).bytes[0], i);
}

// A message with one attribute of each writable type, parsed back.
struct Written {
  std::vector<uint8_t> bytes;
};

// The order of the addAttr() calls matters: the round-trip test finds attributes by index and the
// dump test expects its lines in this order. The integrity is signed with the key given and comes
// last, because the parser reads nothing behind it.
Written writeAll(const std::string& writeKey) {
  StunMessage m;
  m.method = stun::kAllocate;
  m.clazz = StunMessage::Request;
  std::memcpy(m.transactionId, "TRANSACTION!", 12);
  static const std::string user = "double-user", soft = "Hello", token = "tok", data = "payload";
  static const uint16_t unknown[] = {0x24, 0x8028};
  // Stores a pointer into the string, so the string must outlive the write at the end; a temporary
  // passed here would leave the attribute dangling.
  auto bytesAttr = [&m](uint32_t type, const std::string& s) {
    StunAttr& a = m.addAttr(type);
    a.length = int32_t(s.size());
    a.bytes = reinterpret_cast<const uint8_t*>(s.data());
  };
  bytesAttr(stun::kUsername, user);
  bytesAttr(stun::kSoftware, soft);
  bytesAttr(stun::kAccessToken, token);
  bytesAttr(stun::kDataAttr, data);
  m.addAttr(stun::kLifetime).number = 600;
  m.addAttr(stun::kChannelNumber).number = 0x4000;
  m.addAttr(stun::kRequestedTransport).number = 17;
  m.addAttr(stun::kDontFragment);
  m.addAttr(stun::kXorPeerAddress).setAddress(io::IpInfo("192.0.2.7", 3478));
  m.addAttr(stun::kXorRelayedAddress).setAddress(io::IpInfo("2001:db8::9", 0));
  // Has a code but no reason text, which is why the dump shows empty parentheses after 420.
  StunAttr& err = m.addAttr(stun::kErrorCode);
  err.code = 420;
  StunAttr& un = m.addAttr(stun::kUnknownAttributes);
  // The types are given as plain numbers, not in wire order; 0x24 and 0x8028 read back as "36,
  // 32808".
  un.unknownCount = 2;
  un.unknownTypes = unknown;
  m.addAttr(stun::kMessageIntegrity);
  uint8_t buf[1500];
  hosted::StunWriter w(buf, sizeof buf);
  hosted::writeStunMessage(w, m, int32_t(writeKey.size()),
                           reinterpret_cast<const uint8_t*>(writeKey.data()));
  return {std::vector<uint8_t>(buf, buf + w.length())};
}

TEST(StunMessage, WritesWhatItParsesBackWithTheRightKeyOnly) {
  Written w = writeAll(kKey);
  Datagram d(w.bytes);
  StunMessage back(d.size(), d.data(), int32_t(kKey.size()), key());
  ASSERT_TRUE(back.valid);
  EXPECT_EQ(back.method, stun::kAllocate);
  EXPECT_EQ(back.clazz, StunMessage::Request);
  ASSERT_EQ(back.attrCount(), 13);
  auto text = [&back](int i) {
    return std::string(reinterpret_cast<const char*>(back.attr(i).bytes), back.attr(i).length);
  };
  // Indexes follow the order in writeAll(). Index 2, the ACCESS-TOKEN, is left out because the
  // parser does not keep its value.
  EXPECT_EQ(text(0), "double-user");
  EXPECT_EQ(text(1), "Hello");
  EXPECT_EQ(text(3), "payload");
  EXPECT_EQ(back.attr(4).number, 600u);
  EXPECT_EQ(back.attr(5).number, 0x4000u);
  EXPECT_EQ(back.attr(6).number, 17u);
  EXPECT_EQ(back.attr(7).type, stun::kDontFragment);
  EXPECT_STREQ(back.attr(8).toIpInfo().toString(), io::IpInfo("192.0.2.7", 3478).toString());
  EXPECT_STREQ(back.attr(9).toIpInfo().hostString(), "[2001:db8::9]");
  EXPECT_EQ(back.attr(10).code, 420);
  EXPECT_EQ(std::string(back.attr(11).unknownText().c_str()), "36, 32808");
  EXPECT_EQ(back.attr(12).type, stun::kMessageIntegrity);

  // The same bytes with another key: a request whose integrity does not match is refused as a
  // whole.
  StunMessage wrong(d.size(), d.data(), 5, reinterpret_cast<const uint8_t*>("other"));
  EXPECT_FALSE(wrong.valid);
}

TEST(StunMessage, WritesTheTestsOwnBytes) {
  // SOFTWARE of 5 bytes: length 5 and 3 zero bytes of padding; the
  // integrity as an independent HMAC computes it.
  StunMessage m;
  m.method = stun::kBinding;
  std::memcpy(m.transactionId, "abcdefghijkl", 12);
  static const std::string soft = "Hello";
  StunAttr& s = m.addAttr(stun::kSoftware);
  s.length = 5;
  s.bytes = reinterpret_cast<const uint8_t*>(soft.data());
  m.addAttr(stun::kMessageIntegrity);
  uint8_t buf[100];
  hosted::StunWriter w(buf, sizeof buf);
  hosted::writeStunMessage(w, m, int32_t(kKey.size()), key());
  // Compares byte for byte, since a round trip would miss a mistake that writer and parser share.
  // The message has 56 bytes: 20 of header, 12 of SOFTWARE with padding, 24 of integrity.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + w.length()),
            Bytes(kReq).text(0x8022, soft).integrity(kKey).bytes());
}

TEST(StunMessage, FullWriterThrows) {
  uint8_t buf[1500];
  Written w = writeAll(kKey);
  // The message written here takes 52 bytes: header 20, LIFETIME 8, integrity 24. Capacities 0 and
  // 19 do not even hold the header, and 20 holds the header but no attribute. The last one comes
  // from the much larger writeAll() message, so there the write must succeed.
  for (int32_t cap : {0, 19, 20, int32_t(w.bytes.size()) - 1}) {
    hosted::StunWriter small(buf, cap);
    StunMessage m;
    m.addAttr(stun::kLifetime).number = 1;
    m.addAttr(stun::kMessageIntegrity);
    if (cap >= int32_t(w.bytes.size()) - 1) {
      EXPECT_NO_THROW(
          hosted::writeStunMessage(small, m, 3, reinterpret_cast<const uint8_t*>("key")));
    } else {
      EXPECT_THROW(hosted::writeStunMessage(small, m, 3, reinterpret_cast<const uint8_t*>("key")),
                   rdr::OutStreamFull)
          << cap;
    }
  }
}

TEST(StunMessage, BindsAttributesToSlots) {
  struct Case {
    uint16_t extra;
    bool optionalMapped;
    bool withMapped;
    bool result;
  } cases[] = {
      {0x0024, false, true, false},  // comprehension-required, not understood
      {0x8028, false, true, true},   // comprehension-optional
      {0, false, false, false},      // mandatory slot unbound
      {0, true, false, true},        // optional slot unbound
  };
  for (const Case& c : cases) {
    Bytes b(kOk);
    if (c.withMapped) b.attr(0x0020, mapped(1, {0x21, 0x12, 1, 2, 3, 4}));
    // A second address with other bytes: a repeated attribute must not make the binding fail.
    if (c.withMapped) b.attr(0x0020, mapped(1, {0x21, 0x12, 9, 9, 9, 9}));
    // Goes in before the integrity, as the parser would not read it afterwards. Zero stands for no
    // extra attribute.
    if (c.extra) b.attr(c.extra, {0, 0, 0, 0});
    b.integrity(kKey);
    Datagram d(b.bytes());
    StunMessage m(d.size(), d.data(), int32_t(kKey.size()), key());
    ASSERT_TRUE(m.valid);
    // A slot names the wanted type, receives the attribute found, and says whether it may stay
    // empty.
    StunAttrSlot mappedSlot{stun::kXorMappedAddress, nullptr, c.optionalMapped};
    StunAttrSlot integrity{stun::kMessageIntegrity, nullptr, false};
    StunAttrSlot* slots[] = {&mappedSlot, &integrity};
    EXPECT_EQ(m.bindAttrs(2, slots), c.result) << std::hex << c.extra;
  }
}

TEST(StunMessage, FirstMappedAddressWins) {
  auto b = Bytes(kOk)
               .attr(0x0020, mapped(1, {0x21, 0x13, 0x21 ^ 192, 0x12 ^ 0, 0xA4 ^ 2, 0x42 ^ 1}))
               .attr(0x0020, mapped(1, {0x21, 0x14, 0x21 ^ 192, 0x12 ^ 0, 0xA4 ^ 2, 0x42 ^ 2}))
               .integrity(kKey)
               .bytes();
  Datagram d(b);
  StunMessage m(d.size(), d.data(), int32_t(kKey.size()), key());
  StunAttrSlot slot{stun::kXorMappedAddress, nullptr, false};
  StunAttrSlot integrity{stun::kMessageIntegrity, nullptr, false};
  StunAttrSlot* slots[] = {&slot, &integrity};
  ASSERT_TRUE(m.bindAttrs(2, slots));
  EXPECT_STREQ(slot.found->toIpInfo().toString(), io::IpInfo("192.0.2.1", 1).toString());
}

TEST(StunMessage, ChecksErrorResponses) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool result;
    std::vector<std::string> lines;
  } cases[] = {
      {"401",
       Bytes(kErr).attr(0x0009, {0, 0, 4, 1, 'U'}).integrity(kKey).bytes(),
       true,
       {"0 StunMessageTest: Received Binding error (code=401)"}},
      {"420 with unknown attributes",
       Bytes(kErr).attr(0x000A, {0, 0x24}).attr(0x0009, {0, 0, 4, 20}).attr(0x8022, {1}).bytes(),
       true,
       {"0 StunMessageTest: Received Binding error (code=420)",
        "0 StunMessageTest:   UNKNOWN-ATTRIBUTES = 36"}},
      {"no error code",
       Bytes(kErr).attr(0x8022, {1}).bytes(),
       false,
       {"100 StunMessageTest: Invalid Binding error response"}},
      {"stray attribute",
       Bytes(kErr).attr(0x0009, {0, 0, 4, 1}).attr(0x0020, mapped(1, {0, 0, 1, 2, 3, 4})).bytes(),
       false,
       {"100 StunMessageTest: Invalid Binding error response"}},
  };
  for (const Case& c : cases) {
    // Level 1000 lets both the lines at 0 and those at 100 through. The capture is made anew for
    // each case, so lines of one do not count for the next.
    plat::test::LogCapture capture("StunMessageTest", 1000);
    Datagram d(c.bytes);
    StunMessage m(d.size(), d.data(), 0, nullptr);
    // All four pass the parser, so a refusal comes from checkErrorResponse() alone. It tolerates
    // SOFTWARE (0x8022), but not a missing error code or a mapped address. In the 420 case the
    // unknown attributes arrive first and are still logged after the code.
    ASSERT_TRUE(m.valid) << c.name;
    EXPECT_EQ(m.checkErrorResponse(logSrc), c.result) << c.name;
    EXPECT_EQ(capture.lines(), c.lines) << c.name;
  }
}

TEST(StunMessage, LogsADumpOnlyAtTheWantedLevel) {
  Written w = writeAll(kKey);
  Datagram d(w.bytes);
  StunMessage m(d.size(), d.data(), int32_t(kKey.size()), key());
  {
    // The capture stops at level 100, below the dump's 110. The block ends it before the next
    // capture, at 110, opens.
    plat::test::LogCapture capture("StunDumpTest", 100);
    m.log(dumpSrc, 110, "Received");
    EXPECT_TRUE(capture.lines().empty());
  }
  plat::test::LogCapture capture("StunDumpTest", 110);
  m.log(dumpSrc, 110, "Received");
  // One text per attribute, in message order. For ACCESS-TOKEN and DATA only the name appears, so
  // neither the token nor the payload gets into the log.
  std::vector<std::string> want = {
      "Received STUN/TURN Allocate request",
      "  USERNAME = double-user",
      "  SOFTWARE = Hello",
      "  ACCESS-TOKEN",
      "  DATA",
      "  LIFETIME = 600",
      "  CHANNEL-NUMBER = 16384",
      "  REQUESTED-TRANSPORT = 17",
      "  DONT-FRAGMENT",
      std::string("  XOR-PEER-ADDRESS = ") + io::IpInfo("192.0.2.7", 3478).toString(),
      std::string("  XOR-RELAYED-ADDRESS = ") + io::IpInfo("2001:db8::9", 0).toString(),
      "  ERROR_CODE = 420 ()",
      "  UNKNOWN-ATTRIBUTES = 36, 32808",
      "  MESSAGE-INTEGRITY",
  };
  EXPECT_EQ(capture.textsFrom("StunDumpTest"), want);

  // The mask clears the two class bits: 0x0DDD becomes 0x0CCD, a request with a method that has no
  // name. Only the printing matters here, so the test does not ask whether the message is valid.
  auto odd = Bytes(0x0ddd & 0x3EEF).attr(0x8099, {0xFF, 0xFE}).bytes();
  Datagram d2(odd);
  StunMessage m2(d2.size(), d2.data(), 0, nullptr);
  plat::test::LogCapture capture2("StunDumpTest", 110);
  m2.log(dumpSrc, 110, "Sending");
  std::vector<std::string> lines = capture2.textsFrom("StunDumpTest");
  ASSERT_EQ(lines.size(), 2u);
  // Only the start of the line is compared, which leaves open how the method number is shown.
  EXPECT_EQ(lines[0].rfind("Sending STUN/TURN <unknown method ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "  unknown attribute 8099");
}

TEST(StunMessage, FuzzSeedsAreTheTableOfVectors) {
  // The first byte says whether the fuzz target parses with a key.
  plattest::Corpus corpus;
  int i = 0;
  for (const ParseCase& c : parseCases()) {
    // Built with a count and a character because the first byte may be zero, which a plain literal
    // would take for its end.
    std::string seed(1, c.withKey ? '\1' : '\0');
    seed.append(c.bytes.begin(), c.bytes.end());
    // Seeds are named by row, so a row put in the middle of the table renames those after it; at
    // the end it only adds one.
    corpus["vector-" + std::to_string(i++)] = seed;
  }
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/libs/hosted/native/fuzz/corpus/StunMessageFuzz", corpus);
}

TEST(StunRetransmit, DoublesSixTimesThenExpires) {
  hosted::StunRetransmit r;
  EXPECT_EQ(r.start(), 500u);
  std::vector<uint32_t> got;
  while (!r.expired()) got.push_back(r.next());
  EXPECT_EQ(got, (std::vector<uint32_t>{1000, 2000, 4000, 8000, 16000, 32000}));
  EXPECT_EQ(r.timeoutMs, 64u * 500u);
}

}  // namespace
