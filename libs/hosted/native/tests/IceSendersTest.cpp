// The ICE senders and the peer remote on real loopback sockets: rate limits,
// activation, the reused source remote, sameness across kinds, a sender
// destroyed inside its own batch, and the relay sender's channel and token.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TurnRig.h"
#include "io/UdpDgram.h"
#include "native/IceSenders.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Exception.h"

namespace {

using hosted::IceRemote;
using hosted::IceSender;
using hosted::IpIceRemote;
using turntest::TurnRig;

struct Recorder : IceSender::Handler {
  void dgramReadable(IceSender* sender, int32_t length, const uint8_t* data,
                     const plat::SharedPtr<IceRemote>& from) override {
    packets.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    sources.push_back(from->text());
    objects.push_back(from.get());
    if (keep) kept.push_back(from);
    if (destroyOn && packets.size() == 1) destroyOn->reset();
    (void)sender;
  }
  void senderFailed(IceSender*, const io::DgramFragException& e) override {
    failures.push_back(e.msg());
  }
  void senderError(IceSender*, const plat::Exception& e) override { errors.push_back(e.msg()); }

  std::vector<std::string> packets;
  std::vector<std::string> sources;
  std::vector<IceRemote*> objects;
  std::vector<plat::SharedPtr<IceRemote>> kept;
  std::vector<std::string> failures;
  std::vector<std::string> errors;
  bool keep = false;
  std::unique_ptr<IceSender>* destroyOn = nullptr;
};

void sendText(io::UdpDgram& from, const io::IpInfo& to, const std::string& text) {
  io::DgramBuf b{static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())};
  from.sendTo(1, &b, to);
}

IpIceRemote remoteAt(const io::IpInfo& a, int64_t bandwidth = -1) {
  return IpIceRemote(a, nullptr, nullptr, bandwidth);
}

TEST(IceSenders, RateLimitIsTheSmallerOfPathAndRemoteWithMinusOneForNone) {
  struct {
    int64_t path, remote, want;
  } table[] = {{-1, 50000, 50000},
               {20000, 50000, 20000},
               {-1, -1, -1},
               {50000, -1, 50000},
               {70000, 30000, 30000}};
  for (const auto& row : table) {
    TurnRig rig;
    rig.makeRelay(600, row.path);
    hosted::TurnIceSender relay(rig.relay);
    IpIceRemote remote = remoteAt(io::IpInfo("203.0.113.5", 1000), row.remote);
    EXPECT_EQ(relay.sendRateLimit(remote), row.want) << row.path << " " << row.remote;
    // A socket of its own has no limit: the remote's holds.
    hosted::UdpIceSender udp(rig.client);
    EXPECT_EQ(udp.sendRateLimit(remote), row.remote);
    hosted::TurnMuxIceSender direct(rig.mux);
    EXPECT_EQ(direct.sendRateLimit(remote), row.remote);
  }
}

TEST(IceSenders, UdpActivateConnectsOnceAndThenOnlyThatPeerIsHeard) {
  TurnRig rig;
  io::UdpDgram a(io::IpInfo("127.0.0.1", 0));
  io::UdpDgram b(io::IpInfo("127.0.0.1", 0));
  auto sender = std::make_unique<hosted::UdpIceSender>(rig.client);
  Recorder rec;
  sender->setHandler(&rec);
  EXPECT_TRUE(sender->noFragmentation());
  IpIceRemote ra = remoteAt(a.ownAddress());
  IpIceRemote rb = remoteAt(b.ownAddress());
  EXPECT_TRUE(sender->activate(ra));
  EXPECT_FALSE(sender->activate(rb)) << "a connected socket stays as it is";
  EXPECT_EQ(*rig.client->peer(), a.ownAddress());
  sendText(a, rig.clientAddress(), "from a");
  sendText(b, rig.clientAddress(), "from b");
  rig.pump();
  EXPECT_EQ(rec.packets, std::vector<std::string>{"from a"});
  EXPECT_EQ(rec.sources, std::vector<std::string>{a.ownAddress().toString()});
  // Sends go to the activated peer.
  std::string hello = "hello";
  io::DgramBuf d{5, reinterpret_cast<const uint8_t*>(hello.data())};
  sender->send(1, &d, ra);
  io::IpInfo from;
  io::DgramBuf got = a.receive(&from, nullptr);
  ASSERT_NE(got.data, nullptr) << "the activated peer got nothing";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data), got.length), "hello");
}

TEST(IceSenders, TheSourceRemoteIsReusedUnlessTheHandlerKeepsIt) {
  TurnRig rig;
  rig.makeRelay();
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    {
      // A socket of its own: the rig's belongs to its mux.
      plat::SharedPtr<io::UdpDgram> own(new io::UdpDgram(io::IpInfo("127.0.0.1", 0)));
      hosted::UdpIceSender udp(own);
      Recorder rec;
      rec.keep = keep;
      udp.setHandler(&rec);
      for (int i = 0; i < 3; i++) sendText(peer, own->ownAddress(), "u" + std::to_string(i));
      rig.pump();
      ASSERT_EQ(rec.packets.size(), 3u);
      EXPECT_EQ(rec.sources[0], peer.ownAddress().toString());
      EXPECT_EQ(rec.objects[0] == rec.objects[1], !keep);
      EXPECT_EQ(rec.objects[1] == rec.objects[2], !keep);
      if (keep) EXPECT_STREQ(rec.kept[0]->text(), peer.ownAddress().toString());
    }
    {
      // The shared socket's direct side, through the mux.
      hosted::TurnMuxIceSender direct(rig.mux);
      Recorder rec;
      rec.keep = keep;
      direct.setHandler(&rec);
      for (int i = 0; i < 3; i++) rig.sendFrom(peer, {'m', uint8_t('0' + i)});
      ASSERT_EQ(rec.packets.size(), 3u);
      EXPECT_EQ(rec.sources[2], peer.ownAddress().toString());
      EXPECT_EQ(rec.objects[0] == rec.objects[2], !keep);
    }
  }
}

// The bound a path search starts under: the route's, once the socket is
// fixed on the peer; nothing before, nor through a relay.
TEST(IceSenders, LinkPayloadIsTheRoutesOnceFixedOnThePeer) {
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  IpIceRemote remote = remoteAt(peer.ownAddress());
  {
    TurnRig rig;
    hosted::UdpIceSender udp(rig.client);
    EXPECT_EQ(udp.linkPayload(), 0);
    udp.activate(remote);
    EXPECT_GT(udp.linkPayload(), 1000);
    EXPECT_EQ(udp.linkPayload(), rig.client->safeDgramSize());
  }
  {
    TurnRig rig;
    plat::SharedPtr<hosted::TurnMux> mux(new hosted::TurnMux(rig.client, rig.serverAddress()));
    hosted::TurnMuxIceSender direct(mux);
    EXPECT_EQ(direct.linkPayload(), 0);
    direct.activate(remote);
    EXPECT_EQ(direct.linkPayload(), rig.client->safeDgramSize());
  }
  {
    TurnRig rig;
    rig.makeRelay();
    hosted::TurnMuxIceSender direct(rig.mux);
    hosted::TurnIceSender relay(rig.relay);
    EXPECT_EQ(direct.linkPayload(), 0) << "not fixed on a peer";
    EXPECT_EQ(relay.linkPayload(), 0);
  }
}

TEST(IceSenders, SameAsNeedsTheSameKindAndTheSameSocketMuxOrRelay) {
  TurnRig rig;
  rig.makeRelay();
  hosted::UdpIceSender udp1(rig.client), udp2(rig.client);
  hosted::TurnMuxIceSender mux1(rig.mux), mux2(rig.mux);
  hosted::TurnIceSender relay1(rig.relay), relay2(rig.relay);
  plat::SharedPtr<io::UdpDgram> other(new io::UdpDgram(io::IpInfo("127.0.0.1", 0)));
  hosted::UdpIceSender udpOther(other);
  EXPECT_TRUE(udp1.sameAs(udp2));
  EXPECT_TRUE(mux1.sameAs(mux2));
  EXPECT_TRUE(relay1.sameAs(relay2));
  EXPECT_FALSE(udp1.sameAs(udpOther));
  // Same local address, other kinds.
  EXPECT_STREQ(udp1.localText(), mux1.localText());
  EXPECT_FALSE(udp1.sameAs(mux1));
  EXPECT_FALSE(mux1.sameAs(udp1));
  EXPECT_FALSE(mux1.sameAs(relay1));
  EXPECT_FALSE(relay1.sameAs(udp1));

  // Remotes: the same address and port, whatever the texts.
  IpIceRemote a(io::IpInfo("203.0.113.5", 1000), "to", "via", 5);
  IpIceRemote b(io::IpInfo("203.0.113.5", 1000), nullptr, nullptr, -1);
  IpIceRemote c(io::IpInfo("203.0.113.5", 1001), nullptr, nullptr, -1);
  EXPECT_TRUE(a.sameAs(b));
  EXPECT_FALSE(a.sameAs(c));
  EXPECT_STREQ(a.relayText(), "via");
  EXPECT_STREQ(a.altText(), "to");
  EXPECT_EQ(b.relayText(), nullptr);
}

TEST(IceSenders, AUdpSenderDestroyedByItsHandlerDeliversNothingMoreFromTheBatch) {
  TurnRig rig;
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  std::unique_ptr<IceSender> sender(new hosted::UdpIceSender(rig.client));
  Recorder rec;
  rec.destroyOn = &sender;
  sender->setHandler(&rec);
  for (int i = 0; i < 5; i++) sendText(peer, rig.clientAddress(), "d" + std::to_string(i));
  rig.pump();
  EXPECT_EQ(sender, nullptr);
  EXPECT_EQ(rec.packets, std::vector<std::string>{"d0"});
  // The socket outlived its sender and holds no handler: the rest waits.
  io::DgramBuf left = rig.client->receive();
  ASSERT_NE(left.data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(left.data), left.length), "d1");
}

TEST(IceSenders, TheRelaySenderMakesChannelsSkipsPrivatePeersAndCarriesTheToken) {
  TurnRig rig;
  rig.makeRelay(600, 125000);
  hosted::TurnIceSender relay(rig.relay);
  Recorder rec;
  relay.setHandler(&rec);
  IpIceRemote priv = remoteAt(io::IpInfo("192.168.1.20", 5000));
  relay.prepare(priv);
  EXPECT_TRUE(rig.serverRequests().empty());
  EXPECT_EQ(rig.relay->channelSlots(), 0);
  IpIceRemote pub = remoteAt(io::IpInfo("203.0.113.5", 1000));
  relay.prepare(pub);
  std::vector<turntest::Request> reqs = rig.serverRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].channel, 0x4000u);
  EXPECT_FALSE(relay.noFragmentation());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(relay.relaySessionId().data()),
                        relay.relaySessionId().size()),
            turntest::kToken);
  EXPECT_STREQ(relay.relayedAddressText(), "198.51.100.7::49152");
  EXPECT_STREQ(relay.relayServerText(), rig.serverAddress().toString());
  EXPECT_EQ(relay.family(), AF_INET);
  EXPECT_LE(relay.maxPayload(), 1496);
  // Direct senders have no relay.
  hosted::UdpIceSender udp(rig.client);
  EXPECT_EQ(udp.relayServerText(), nullptr);
  EXPECT_EQ(udp.relaySessionId().size(), 0);
  // Removing the handler leaves the relay without an acceptor.
  relay.setHandler(nullptr);
  EXPECT_EQ(rig.relay->acceptor(), nullptr);
}

}  // namespace
