// Second readers of the STUN codec: python3-aioice and the cloud double's
// codec read our messages and write messages for us to read, and tshark
// dissects a real exchange with the double's STUN server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CloudDouble.h"
#include "ScratchDir.h"
#include "StunTestBytes.h"
#include "TestDaemon.h"
#include "io/FdManager.h"
#include "io/UdpDgram.h"
#include "native/StunMessage.h"
#include "plat/Time.h"

namespace {

namespace stun = hosted::stun;
using hosted::StunAttr;
using hosted::StunMessage;

// Shared by both sides: it signs our messages, goes to the script as "key", and checks what the
// script and the double's server write.
const std::string kKey = "double-password";

// Two digits a byte with the leading zero kept, 0x0a as "0a", since unhex() and the script read
// fixed pairs.
std::string hex(const std::vector<uint8_t>& b) {
  std::string out;
  char two[3];
  for (uint8_t c : b) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// A lone last digit is dropped, and an empty string gives no bytes. That is what a missing
// "theirs" line turns into, and the checks for a valid message then fail on it.
std::vector<uint8_t> unhex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The attribute points at the text without copying it, so the text must live until the message is
// written; the callers pass literals. The returned reference lets a caller set a further field, as
// the error response does with its code.
StunAttr& bytesAttr(StunMessage& m, uint32_t type, const char* text) {
  StunAttr& a = m.addAttr(type);
  a.length = static_cast<int32_t>(strlen(text));
  a.bytes = reinterpret_cast<const uint8_t*>(text);
  return a;
}

// The MESSAGE-INTEGRITY attribute is added without a value; the writer computes it from kKey over
// what comes before it, so callers add it last.
std::vector<uint8_t> write(const StunMessage& m) {
  uint8_t buf[1500];
  hosted::StunWriter w(buf, sizeof buf);
  hosted::writeStunMessage(w, m, static_cast<int32_t>(kKey.size()),
                           reinterpret_cast<const uint8_t*>(kKey.data()));
  return std::vector<uint8_t>(buf, buf + w.length());
}

std::vector<uint8_t> bindingRequest(const char* tid) {
  StunMessage m;
  m.method = stun::kBinding;
  // Copies exactly 12 bytes, so `tid` must have at least that many characters; "OURS-tid-001" has
  // just 12.
  std::memcpy(m.transactionId, tid, 12);
  bytesAttr(m, stun::kUsername, "double-user");
  bytesAttr(m, stun::kSoftware, "qtmconnect test");
  m.addAttr(stun::kMessageIntegrity);
  return write(m);
}

// Our messages: what the client sends, and answers of each kind.
std::vector<std::vector<uint8_t>> ourMessages() {
  std::vector<std::vector<uint8_t>> out;
  // The position in this list is the number in the script's output: this message comes back as
  // "aioice 0" and "double 0". A new message belongs at the end, or the expectations below shift.
  out.push_back(bindingRequest("OURS-tid-001"));
  {
    StunMessage m;
    m.method = stun::kAllocate;
    std::memcpy(m.transactionId, "OURS-tid-002", 12);
    bytesAttr(m, stun::kUsername, "kid-1");
    m.addAttr(stun::kLifetime).number = 600;
    m.addAttr(stun::kRequestedTransport).number = 17;
    m.addAttr(stun::kXorPeerAddress).setAddress(io::IpInfo("192.0.2.7", 3478));
    m.addAttr(stun::kChannelNumber).number = 0x4001;
    m.addAttr(stun::kMessageIntegrity);
    out.push_back(write(m));
  }
  {
    StunMessage m;
    m.method = stun::kBinding;
    m.clazz = StunMessage::SuccessResponse;
    std::memcpy(m.transactionId, "OURS-tid-003", 12);
    // An IPv6 address is XORed with the transaction id as well as the cookie, so this one also
    // shows that both sides agree on the id.
    m.addAttr(stun::kXorMappedAddress).setAddress(io::IpInfo("2001:db8::42", 3478));
    m.addAttr(stun::kMessageIntegrity);
    out.push_back(write(m));
  }
  {
    StunMessage m;
    m.method = stun::kBinding;
    m.clazz = StunMessage::ErrorResponse;
    std::memcpy(m.transactionId, "OURS-tid-004", 12);
    bytesAttr(m, stun::kErrorCode, "Unauthorized").code = 401;
    m.addAttr(stun::kMessageIntegrity);
    out.push_back(write(m));
  }
  return out;
}

// Both streams go to files so that a failing command can be shown with its output. A failure is
// only recorded, and the caller still gets the text to compare.
std::string runOutput(const std::string& cmd, const std::string& outPath) {
  int rc = std::system((cmd + " > " + outPath + " 2> " + outPath + ".err").c_str());
  std::string out = io::test::readFile(outPath);
  EXPECT_EQ(rc, 0) << cmd << "\n" << out << io::test::readFile(outPath + ".err");
  return out;
}

TEST(StunCrossCheckIntegrationTest, AioiceAndTheDoublesCodecReadOursAndWeReadTheirs) {
  plattest::ScratchDir scratch;
  std::string input = "{\"key\":\"" + kKey + "\",\"ours\":[";
  std::vector<std::vector<uint8_t>> ours = ourMessages();
  for (size_t i = 0; i < ours.size(); i++) input += (i ? ",\"" : "\"") + hex(ours[i]) + "\"";
  input += "]}";
  std::ofstream(scratch.path() + "/in.json") << input;
  // -B keeps Python from leaving bytecode files in the source tree.
  std::string out = runOutput(std::string("/usr/bin/python3 -B ") + QTM_SOURCE_DIR +
                                  "/libs/hosted/native/tests/stun_crosscheck.py " +
                                  QTM_CLOUDDOUBLE_DIR + " < " + scratch.path() + "/in.json",
                              scratch.path() + "/out.txt");
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The key ends at the second space: "aioice 0 0x1 0x0 {...}" is stored under "aioice 0", and
    // "theirs aioice-error" maps to its hex digits. A line with fewer than two spaces maps to
    // itself.
    size_t a = line.find(' '), b = line.find(' ', a + 1);
    lines[line.substr(0, b)] = line.substr(b + 1);
  }
  // aioice checks the integrity itself and throws on a mismatch.
  EXPECT_EQ(lines["aioice 0"],
            R"(0x1 0x0 {"SOFTWARE": "qtmconnect test", "USERNAME": "double-user"})");
  // The double lists attributes by type number in wire order: 6 is USERNAME, 32802 (0x8022)
  // SOFTWARE and 8 MESSAGE-INTEGRITY. The aioice lines have them by name and leave the integrity
  // out.
  EXPECT_EQ(lines["double 0"],
            R"(0x1 0 True [[6, "double-user"], [32802, "qtmconnect test"], [8, null]])");
  // The transport protocol 17 sits in the first of four bytes. aioice shows the whole word, 17 <<
  // 24 = 285212672, where the double shows 17.
  EXPECT_EQ(
      lines["aioice 1"],
      R"(0x3 0x0 {"CHANNEL-NUMBER": 16385, "LIFETIME": 600, "REQUESTED-TRANSPORT": 285212672, )"
      R"("USERNAME": "kid-1", "XOR-PEER-ADDRESS": ["192.0.2.7", 3478]})");
  EXPECT_EQ(lines["double 1"],
            R"(0x3 0 True [[6, "kid-1"], [13, 600], [25, 17], [18, ["192.0.2.7", 3478]], )"
            R"([12, 16385], [8, null]])");
  // aioice shows the class as its bits in the message type, 0x100 for success and 0x110 for an
  // error, where the double has 2 and 3.
  EXPECT_EQ(lines["aioice 2"], R"(0x1 0x100 {"XOR-MAPPED-ADDRESS": ["2001:db8::42", 3478]})");
  EXPECT_EQ(lines["double 2"], R"(0x1 2 True [[32, ["2001:db8::42", 3478]], [8, null]])");
  EXPECT_EQ(lines["aioice 3"], R"(0x1 0x110 {"ERROR-CODE": [401, "Unauthorized"]})");
  EXPECT_EQ(lines["double 3"], R"(0x1 3 True [[9, [401, "Unauthorized"]], [8, null]])");

  // Theirs, read by us.
  auto parse = [&](const char* name, const std::string& key, bool valid) {
    std::vector<uint8_t> bytes = unhex(lines[std::string("theirs ") + name]);
    stuntest::Datagram d(bytes);
    StunMessage m(d.size(), d.data(), static_cast<int32_t>(key.size()),
                  reinterpret_cast<const uint8_t*>(key.data()));
    EXPECT_EQ(m.valid, valid) << name << " with key " << key;
  };
  {
    // aioice puts a FINGERPRINT after MESSAGE-INTEGRITY.
    std::vector<uint8_t> bytes = unhex(lines["theirs aioice-success"]);
    stuntest::Datagram d(bytes);
    StunMessage m(d.size(), d.data(), static_cast<int32_t>(kKey.size()),
                  reinterpret_cast<const uint8_t*>(kKey.data()));
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.clazz, StunMessage::SuccessResponse);
    // A lower bound, so the test does not depend on whether the FINGERPRINT behind the integrity
    // is counted.
    ASSERT_GE(m.attrCount(), 3);
    EXPECT_STREQ(m.attr(0).toIpInfo().toString(), io::IpInfo("198.51.100.9", 40000).toString());
    EXPECT_EQ(m.attr(2).type, stun::kMessageIntegrity);
    parse("aioice-success", "wrong", false);
  }
  {
    std::vector<uint8_t> bytes = unhex(lines["theirs aioice-error"]);
    stuntest::Datagram d(bytes);
    // An error response is readable without a key, so none is given here.
    StunMessage m(d.size(), d.data(), 0, nullptr);
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.method, stun::kAllocate);
    ASSERT_EQ(m.attrCount(), 1);
    EXPECT_EQ(m.attr(0).code, 437);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.attr(0).bytes), m.attr(0).length),
              "Allocation Mismatch");
  }
  {
    std::vector<uint8_t> bytes = unhex(lines["theirs double-allocate"]);
    stuntest::Datagram d(bytes);
    StunMessage m(d.size(), d.data(), static_cast<int32_t>(kKey.size()),
                  reinterpret_cast<const uint8_t*>(kKey.data()));
    ASSERT_TRUE(m.valid);
    ASSERT_EQ(m.attrCount(), 4);
    EXPECT_STREQ(m.attr(0).toIpInfo().hostString(), "[2001:db8::5]");
    EXPECT_EQ(m.attr(0).port, 50000);
    // As a XORed port, 0x2112 equals the upper half of the magic cookie and travels as 0, which
    // must not be taken for a missing port.
    EXPECT_EQ(m.attr(1).port, 0x2112);
    EXPECT_EQ(m.attr(2).number, 600u);
    parse("double-allocate", "wrong", false);
  }
}

// A pcap (raw IPv4) of datagrams between two loopback endpoints.
void writePcap(const std::string& path,
               const std::vector<std::pair<std::pair<int, int>, std::vector<uint8_t>>>& packets) {
  std::ofstream f(path, std::ios::binary);
  // Numbers go out in host byte order; a pcap reader tells the order from the magic number that
  // comes first.
  auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  u32(0xa1b2c3d4);
  u16(2);
  u16(4);
  u32(0);
  u32(0);
  u32(65535);
  u32(101);  // raw IP
  uint32_t sec = 1;
  for (const auto& [ports, payload] : packets) {
    std::vector<uint8_t> p = {0x45, 0, 0,   0, 0, 0, 0x40, 0, 64, 17,
                              0,    0, 127, 0, 0, 1, 127,  0, 0,  1};
    const size_t total = 20 + 8 + payload.size();
    p[2] = static_cast<uint8_t>(total >> 8);
    p[3] = static_cast<uint8_t>(total);
    // The one's complement checksum, summed while its own two bytes are still zero. For the
    // 80-byte Binding request the total is 108 (0x006C): the words add up to 0x1C37F, fold to
    // 0xC380, and the inverse 0x3C7F is stored.
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += p[i] << 8 | p[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    p[10] = static_cast<uint8_t>(~sum >> 8);
    p[11] = static_cast<uint8_t>(~sum);
    const size_t udpLen = 8 + payload.size();
    // The UDP length counts its own 8 header bytes. A zero checksum means "none" over IPv4, so no
    // pseudo-header has to be summed.
    p.insert(p.end(), {uint8_t(ports.first >> 8), uint8_t(ports.first), uint8_t(ports.second >> 8),
                       uint8_t(ports.second), uint8_t(udpLen >> 8), uint8_t(udpLen), 0, 0});
    p.insert(p.end(), payload.begin(), payload.end());
    u32(sec++);
    u32(0);
    // Captured and original length are the same: no packet is cut.
    u32(static_cast<uint32_t>(p.size()));
    u32(static_cast<uint32_t>(p.size()));
    f.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
}

TEST(StunCrossCheckIntegrationTest, TsharkDissectsARealExchangeWithTheDouble) {
  hosted::test::CloudDouble cloud;
  cloud.start();
  plattest::ScratchDir scratch;
  io::FdSelectManager loop;
  io::UdpDgram socket(io::IpInfo("127.0.0.1", 0));
  const io::IpInfo server("127.0.0.1", cloud.udpPort());
  std::vector<uint8_t> request = bindingRequest("REAL-tid-001");
  io::DgramBuf b{static_cast<uint32_t>(request.size()), request.data()};
  socket.sendTo(1, &b, server);
  std::vector<uint8_t> response;
  // The request is sent once and only the wait repeats, in steps of up to 20 ms for at most ten
  // seconds.
  const int64_t end = plat::monotonicNow() + 10000 * plat::kTicksPerMs;
  while (response.empty() && plat::monotonicNow() < end) {
    io::DgramBuf d = socket.receive(nullptr, nullptr);
    if (d.data)
      response.assign(d.data, d.data + d.length);
    else
      loop.runOnce(20);
  }
  ASSERT_FALSE(response.empty()) << "waited for the double's Binding response";
  const int port = socket.ownAddress().port();
  stuntest::Datagram d(response);
  StunMessage m(d.size(), d.data(), static_cast<int32_t>(kKey.size()),
                reinterpret_cast<const uint8_t*>(kKey.data()));
  ASSERT_TRUE(m.valid);

  const std::string pcap = scratch.path() + "/exchange.pcap";
  // The capture is put together from the bytes sent and received, so the test needs no right to
  // sniff the interface. The ports tell the two directions apart.
  writePcap(pcap, {{{port, cloud.udpPort()}, request}, {{cloud.udpPort(), port}, response}});
  std::string out =
      runOutput("tshark -n -r " + pcap + " -d udp.port==" + std::to_string(cloud.udpPort()) +
                    ",stun -T fields -E separator=, -e stun.type.class "
                    "-e stun.att.username -e stun.att.software "
                    "-e stun.att.ipv4 -e stun.att.port -e _ws.malformed",
                scratch.path() + "/tshark.txt");
  // One row per packet, with empty columns for absent fields. The response carries the address the
  // server saw, our own socket's, and the empty last column means tshark found nothing malformed.
  std::string want =
      "0x0000,double-user,qtmconnect test,,,\n0x0010,,,127.0.0.1," + std::to_string(port) + ",\n";
  EXPECT_EQ(out, want);
}

}  // namespace
