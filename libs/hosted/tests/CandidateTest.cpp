#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "hosted/Bed.h"
#include "hosted/Candidate.h"

namespace {

using hosted::BedMap;
using hosted::BedPtr;
using hosted::Candidate;
using hosted::PeerAddress;

plat::MBuf bytes(std::initializer_list<uint8_t> b) {
  plat::MBuf m;
  m.assign(static_cast<int32_t>(b.size()), b.begin());
  return m;
}

plat::SharedPtr<BedMap> peerMap(const char* name, std::initializer_list<uint8_t> ip, int64_t port) {
  plat::SharedPtr<BedMap> m(new BedMap);
  if (port >= 0) m->setInt("any/port", port);
  if (name) m->setString("any/dns-name", name);
  if (ip.size()) m->setOpaque("any/ip-address", bytes(ip));
  return m;
}

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char buf[3];
  for (uint8_t c : b) {
    snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

std::string text(const plat::String& s) { return s ? s.get() : "(null)"; }

struct Case {
  const char* what;
  std::function<void(BedMap&)> build;
  // What was read.
  uint32_t kind;
  std::string address;  // the address's text
  const char* transport;
  std::string to;
  std::string via;
  // The candidate written back, as the cloud double's codec reads it.
  std::string written;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> k = {
      {"a name wins over address bytes",
       [](BedMap& m) {
         m.setString("any/transport", "QRTC2-UDP");
         m.setOpaque("any/ip-address", bytes({10, 0, 0, 1}));
         m.setString("any/dns-name", "peer.example");
         m.setInt("any/port", 4000);
       },
       Candidate::Direct, "peer.example:4000", "QRTC2-UDP", "(null)", "(null)",
       "any/port=4000 any/dns-name=peer.example any/transport=QRTC2-UDP"},
      {"IPv4 bytes",
       [](BedMap& m) {
         m.setInt("any/port", 5000);
         m.setOpaque("any/ip-address", bytes({192, 0, 2, 7}));
         m.setString("any/transport", "QRTC2-UDP");
       },
       Candidate::Direct, "192.0.2.7::5000", "QRTC2-UDP", "(null)", "(null)",
       "any/port=5000 any/ip-address=c0000207 any/transport=QRTC2-UDP"},
      {"IPv6 bytes, unknown keys ignored, the listening side's transient mark",
       [](BedMap& m) {
         m.setBool("rns/transient", true);
         m.setOpaque("any/ip-address",
                     bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
         m.setInt("any/port", 6000);
         m.setString("any/transport", "QRTC2-UDP");
         m.setString("zzz/other", "x");
       },
       Candidate::Direct, "[2001:db8::9]::6000", "QRTC2-UDP", "(null)", "(null)",
       "any/port=6000 any/ip-address=20010db8000000000000000000000009 any/transport=QRTC2-UDP"},
      {"no port: not valid, no port written",
       [](BedMap& m) { m.setString("any/dns-name", "noport.example"); }, Candidate::Direct,
       "noport.example:-1", nullptr, "(null)", "(null)", "any/dns-name=noport.example"},
      {"neither name nor bytes: no text, only the port written",
       [](BedMap& m) { m.setInt("any/port", 7); }, Candidate::Direct, "(null)", nullptr, "(null)",
       "(null)", "any/port=7"},
      {"a relayed route makes kind 2, written last with its keys in order",
       [](BedMap& m) {
         m.setInt("any/port", 40000);
         m.setOpaque("any/ip-address", bytes({203, 0, 113, 5}));
         m.setString("any/transport", "QRTC2-UDP");
         plat::SharedPtr<BedMap> r(new BedMap);
         r->set("rns/via-address", peerMap("turn.example", {}, 3478));
         r->set("rns/to-address", peerMap(nullptr, {198, 51, 100, 2}, 50000));
         r->setInt("stn/transfer-bandwidth", 125000);
         r->setString("any/transport", "TURN/UDP");
         m.set("rns/relayed", r);
       },
       Candidate::Relayed, "203.0.113.5::40000", "QRTC2-UDP", "198.51.100.2::50000",
       "turn.example:3478",
       "any/port=40000 any/ip-address=cb007105 any/transport=QRTC2-UDP "
       "rns/relayed={any/transport=TURN/UDP stn/transfer-bandwidth=125000 "
       "rns/to-address={any/port=50000 any/ip-address=c6336402} "
       "rns/via-address={any/port=3478 any/dns-name=turn.example}}"},
      {"a route whose via-address has no port is direct and not written",
       [](BedMap& m) {
         m.setInt("any/port", 40001);
         m.setString("any/dns-name", "relayed.example");
         m.setString("any/transport", "QRTC2-UDP");
         plat::SharedPtr<BedMap> r(new BedMap);
         r->set("rns/to-address", peerMap(nullptr, {198, 51, 100, 2}, 50000));
         r->set("rns/via-address", peerMap("turn.example", {}, -1));
         m.set("rns/relayed", r);
       },
       Candidate::Direct, "relayed.example:40001", "QRTC2-UDP", "198.51.100.2::50000",
       "turn.example:-1", "any/port=40001 any/dns-name=relayed.example any/transport=QRTC2-UDP"},
  };
  return k;
}

TEST(Candidate, MapsOfTheTableReadAndWriteBackAsTheCloudDoubleReadsThem) {
  BedMap written;
  std::vector<Candidate> all;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    BedMap m;
    c.build(m);
    Candidate cand = Candidate::fromBed(m);
    EXPECT_EQ(cand.kind(), c.kind);
    EXPECT_EQ(text(cand.address().toText()), c.address);
    EXPECT_STREQ(cand.address().transport(), c.transport);
    EXPECT_EQ(text(cand.relayed().to().toText()), c.to);
    EXPECT_EQ(text(cand.relayed().via().toText()), c.via);
    // A name wins: its bytes are gone too.
    if (cand.address().dnsName()) EXPECT_EQ(cand.address().ipAddress().size(), 0);
    all.push_back(cand);
  }
  candidatesToBed(all, written);

  // Back through our own reader: the same candidates in the same order.
  std::vector<uint8_t> doc = hosted::bedEncode(written);
  hosted::BedReader reader(doc.data(), doc.size());
  BedPtr again = hosted::bedDecode(reader, nullptr, true);
  std::vector<Candidate> back = hosted::candidatesFromBed(again->asMap());
  ASSERT_EQ(back.size(), all.size());
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(back[i].kind(), all[i].kind()) << i;
    EXPECT_EQ(text(back[i].address().toText()), text(all[i].address().toText())) << i;
  }

  plattest::ScratchDir dir;
  {
    std::ofstream in(dir / "docs.txt");
    in << hex(doc) << "\n";
  }
  std::string cmd = "/usr/bin/python3 " + std::string(QTM_SOURCE_DIR) +
                    "/libs/hosted/tests/candidates_read.py < " + (dir / "docs.txt") + " > " +
                    (dir / "out.txt");
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  std::ifstream out(dir / "out.txt");
  std::string line;
  size_t i = 0;
  while (std::getline(out, line)) {
    ASSERT_LT(i, cases().size()) << line;
    EXPECT_EQ(line, cases()[i].written) << cases()[i].what;
    i++;
  }
  EXPECT_EQ(i, cases().size());
}

TEST(Candidate, BadMapsFromThePeerRaiseBedErrors) {
  struct Bad {
    const char* what;
    std::function<void(BedMap&)> build;
  } bad[] = {
      {"address of 5 bytes",
       [](BedMap& m) {
         m.setOpaque("any/ip-address", bytes({1, 2, 3, 4, 5}));
       }},
      {"empty address", [](BedMap& m) { m.setOpaque("any/ip-address", plat::MBuf()); }},
      {"port above 65535", [](BedMap& m) { m.setInt("any/port", 65536); }},
      {"negative port", [](BedMap& m) { m.setInt("any/port", -2); }},
      {"name not a string", [](BedMap& m) { m.setInt("any/dns-name", 1); }},
      {"port not an integer", [](BedMap& m) { m.setString("any/port", "80"); }},
      {"transport not a string", [](BedMap& m) { m.setInt("any/transport", 1); }},
      {"relayed not a map", [](BedMap& m) { m.setInt("rns/relayed", 1); }},
      {"route without via-address",
       [](BedMap& m) {
         plat::SharedPtr<BedMap> r(new BedMap);
         r->set("rns/to-address", peerMap("a", {}, 1));
         m.set("rns/relayed", r);
       }},
      {"route with a bad to-address",
       [](BedMap& m) {
         plat::SharedPtr<BedMap> r(new BedMap);
         r->set("rns/to-address", peerMap(nullptr, {1, 2, 3}, 1));
         r->set("rns/via-address", peerMap("a", {}, 1));
         m.set("rns/relayed", r);
       }},
  };
  for (const Bad& b : bad) {
    BedMap m;
    m.setInt("any/port", 1);
    b.build(m);
    EXPECT_THROW(Candidate::fromBed(m), hosted::BedException) << b.what;
  }
  // The route's missing key is named.
  BedMap m;
  plat::SharedPtr<BedMap> r(new BedMap);
  r->set("rns/to-address", peerMap("a", {}, 1));
  m.set("rns/relayed", r);
  try {
    Candidate::fromBed(m);
    ADD_FAILURE() << "no error";
  } catch (const hosted::BedException& e) {
    EXPECT_STREQ(e.msg(), "BED key 'rns/via-address' not found");
  }
  // A list that is not a sequence, or holds something other than maps.
  BedMap list;
  list.setInt("rns/peer-addresses", 3);
  EXPECT_THROW(hosted::candidatesFromBed(list), hosted::BedException);
  plat::SharedPtr<hosted::BedSeq> seq(new hosted::BedSeq);
  seq->append(BedPtr(new hosted::BedInt(1)));
  list.set("rns/peer-addresses", seq);
  EXPECT_THROW(hosted::candidatesFromBed(list), hosted::BedException);
  EXPECT_TRUE(hosted::candidatesFromBed(BedMap()).empty());
}

TEST(Candidate, RecordsCopyAndMove) {
  uint8_t ip[4] = {10, 1, 2, 3};
  PeerAddress a(ip, 4, 9);
  PeerAddress b(a);
  EXPECT_TRUE(b.isValid());
  EXPECT_EQ(text(b.toText()), "10.1.2.3::9");
  PeerAddress c(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_FALSE(a.isValid());
  EXPECT_EQ(text(c.toText()), "10.1.2.3::9");
  hosted::RelayedRoute route(PeerAddress("to.example", 1), PeerAddress(ip, 4, 2), "TURN/UDP", 5);
  Candidate cand(hosted::TransportAddress("x.example", 3, "QRTC2-UDP"), std::move(route));
  EXPECT_EQ(cand.kind(), Candidate::Relayed);
  EXPECT_TRUE(cand.address().isValid());
  EXPECT_FALSE(hosted::TransportAddress("x.example", 3, nullptr).isValid());
}

}  // namespace
