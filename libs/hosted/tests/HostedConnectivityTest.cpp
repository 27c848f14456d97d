#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "hosted/BrokerAnswers.h"
#include "hosted/HostedConnectivity.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace {

TEST(ConnTypes, ParseAsATable) {
  struct Case {
    const char* text;
    uint32_t bits;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"PeerToPeer,UdpRelay,TcpRelay", 7, {}},
      {"PeerToPeer, TcpRelay", 5, {}},
      {" \tUdpRelay\r\n", 2, {}},
      {"tcprelay", 0, {"Unknown connection type: tcprelay"}},
      {"UdpRelay,,UdpRelay", 2, {"Unknown connection type: "}},
      {"TcpRelay,", 4, {"Unknown connection type: "}},
      {"", 0, {}},
      {nullptr, 0, {}},
      {"Peer To Peer,PeerToPeer", 1, {"Unknown connection type: Peer To Peer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    plat::test::LogCapture log("HostedConnType");
    EXPECT_EQ(hosted::parseConnTypes(c.text), c.bits);
    EXPECT_EQ(log.textsFrom("HostedConnType"), c.errors);
    for (const std::string& line : log.lines())
      if (line.find("HostedConnType") != std::string::npos)
        EXPECT_EQ(line.rfind("0 ", 0), 0u) << "logged at error level: " << line;
  }
}

TEST(ConnTypes, TextIsTheListInBitOrderAndParsesBack) {
  const char* texts[] = {
      "",         "PeerToPeer",          "UdpRelay",          "PeerToPeer,UdpRelay",
      "TcpRelay", "PeerToPeer,TcpRelay", "UdpRelay,TcpRelay", "PeerToPeer,UdpRelay,TcpRelay"};
  for (uint32_t bits = 0; bits < 8; bits++) {
    EXPECT_STREQ(hosted::connTypesText(bits).c_str(), texts[bits]);
    EXPECT_EQ(hosted::parseConnTypes(texts[bits]), bits);
  }
}

TEST(HostedDirectOffer, ForwardsAllTypesOrTheRelayAloneToItsTarget) {
  plat::Configuration config("DirectOfferTest");
  plat::StringParameter target("TestConnTypes", "", "PeerToPeer,UdpRelay,TcpRelay", false, &config);
  hosted::HostedDirectOfferAlias alias(&target, &config);
  struct Case {
    const char* value;
    bool accepted;
    const char* after;
  };
  const Case cases[] = {
      {"no", true, "TcpRelay"},
      {"maybe", false, "TcpRelay"},
      {"", true, "PeerToPeer,UdpRelay,TcpRelay"},
      {"0", true, "TcpRelay"},
      {"TRUE", true, "PeerToPeer,UdpRelay,TcpRelay"},
      {nullptr, false, "PeerToPeer,UdpRelay,TcpRelay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    EXPECT_EQ(config.set("_HostedDirectOffer", c.value, plat::kPriorityPreference), c.accepted);
    EXPECT_STREQ(target.getValueStr().c_str(), c.after);
    EXPECT_STREQ(target.getValueStrAt(plat::kPriorityPreference).c_str(), c.after);
  }
  // The name is not case-sensitive, as every setting's.
  EXPECT_TRUE(config.set("_hosteddirectoffer", "off", plat::kPriorityPolicy));
  EXPECT_STREQ(target.getValueStrAt(plat::kPriorityPolicy).c_str(), "TcpRelay");
}

TEST(BrokerAnswers, ConnectivityOptionsAsATable) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> options;  // type, uri (null: none)
    bool p2p, relay;
    const char* uri;
    const char* error;
  };
  const char* p2p = hosted::kPeerToPeerOption;
  const char* relay = hosted::kDataRelayOption;
  const Case cases[] = {
      {{}, false, false, nullptr, nullptr},
      {{{p2p, "u1"}, {relay, "u1"}}, true, true, "u1", nullptr},
      {{{relay, "u1"}}, false, true, "u1", nullptr},
      {{{"other/type", nullptr}, {p2p, "u2"}}, true, false, "u2", nullptr},
      {{{p2p, "u1"}, {relay, "u2"}}, false, false, nullptr, "rns/rendezvous-uri mismatch"},
      {{{p2p, nullptr}}, false, false, nullptr, "BED key 'rns/rendezvous-uri' not found"},
  };
  for (const Case& c : cases) {
    hosted::BedSeq seq;
    for (const auto& [type, uri] : c.options) {
      hosted::BedPtr m(new hosted::BedMap);
      m->asMap().setString("/type", type);
      if (uri) m->asMap().setString("rns/rendezvous-uri", uri);
      seq.append(m);
    }
    if (c.error) {
      try {
        hosted::readConnectivityOptions(seq);
        ADD_FAILURE() << "no error";
      } catch (const hosted::BedException& e) {
        EXPECT_STREQ(e.msg(), c.error);
      }
      continue;
    }
    hosted::ConnectivityOptions o = hosted::readConnectivityOptions(seq);
    EXPECT_EQ(o.peerToPeer, c.p2p);
    EXPECT_EQ(o.dataRelay, c.relay);
    EXPECT_STREQ(o.rendezvousUri.get(), c.uri);
  }
}

TEST(BrokerAnswers, ARelayAddressIsCheckedBeforeUse) {
  auto address = [](auto change) {
    hosted::BedMap answer;
    hosted::BedPtr a(new hosted::BedMap);
    hosted::BedMap& m = a->asMap();
    m.setInt("any/port", 4000);
    plat::MBuf ip, secret, id;
    const uint8_t four[4] = {127, 0, 0, 1};
    ip.assign(4, four);
    secret.assign(4, four);
    id.assign(4, four);
    m.setOpaque("any/ip-address", ip);
    m.setOpaque("rly/shared-secret", secret);
    m.setOpaque("rly/session-id", id);
    change(m);
    answer.set("cnn/address", a);
    return answer;
  };
  plat::MBuf app;
  EXPECT_NO_THROW(hosted::readDataRelayAnswer(address([](hosted::BedMap&) {}), &app));
  EXPECT_NO_THROW(hosted::readDataRelayAnswer(
      address([](hosted::BedMap& m) { m.setString("any/dns-name", "relay.example"); }), &app));
  const std::function<void(hosted::BedMap&)> bad[] = {
      [](hosted::BedMap& m) { m.setInt("any/port", 0); },
      [](hosted::BedMap& m) { m.setInt("any/port", 65536); },
      [](hosted::BedMap& m) { m.setString("any/port", "80"); },
      [](hosted::BedMap& m) { m.setString("any/ip-address", "127.0.0.1"); },
      [](hosted::BedMap& m) {
        plat::MBuf three;
        three.assign(3, reinterpret_cast<const uint8_t*>("abc"));
        m.setOpaque("any/ip-address", three);
      },
      [](hosted::BedMap& m) { m.setString("any/dns-name", ""); },
      [](hosted::BedMap& m) { m.setInt("rly/shared-secret", 1); },
      [](hosted::BedMap& m) { m.setBool("rly/session-id", true); },
  };
  for (size_t i = 0; i < std::size(bad); i++)
    EXPECT_THROW(hosted::readDataRelayAnswer(address(bad[i]), &app), hosted::BedException) << i;
}

}  // namespace
