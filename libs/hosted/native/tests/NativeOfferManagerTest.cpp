// The offer manager's texts for socket errors, against the constants.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IcePeers.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "io/FdManager.h"
#include "io/IoMessages.h"
#include "io/TcpIo.h"
#include "io/UdpDgram.h"
#include "native/IceSenders.h"
#include "native/NativeOfferManager.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Exception.h"

namespace {

TEST(NativeOfferManager, ErrorTextsOfUdpErrorsAsOneTable) {
  hosted::NativeOfferManager m({}, {}, {});
  EXPECT_TRUE(m.directOffersSupported());
  struct {
    int err;
    const char* id;  // null: no text
  } table[] = {
      {ENETUNREACH, "io_error_ip_nethostunreach"},
      {EHOSTDOWN, "io_error_ip_nethostunreach"},
      {EHOSTUNREACH, "io_error_ip_nethostunreach"},
      {ECONNRESET, "io_error_tcp_connreset"},
      {ECONNREFUSED, "io_error_tcp_connreset"},
      {ETIMEDOUT, "io_error_tcp_timedout"},
      {EACCES, nullptr},
      {EPIPE, nullptr},
  };
  for (const auto& row : table) {
    plat::SystemException e("send", row.err);
    const char* got = m.errorText(true, e);
    if (row.id)
      EXPECT_STREQ(got, io::ioText(row.id)) << row.err;
    else
      EXPECT_EQ(got, nullptr) << row.err;
    // Over TCP the connection's own texts hold.
    EXPECT_EQ(m.errorText(false, e), io::TcpIo::errorText(e)) << row.err;
  }
  // Only system errors get a text.
  EXPECT_EQ(m.errorText(true, plat::Exception("not a socket error")), nullptr);
  EXPECT_EQ(m.errorText(false, plat::Exception("not a socket error")), nullptr);
}

plat::SharedPtr<io::UdpDgram> udp(const char* host) {
  return plat::SharedPtr<io::UdpDgram>(new io::UdpDgram(io::IpInfo(host, 0)));
}

// The results as the STUN and TURN clients hand them over; the callbacks
// are the offer's private side, reached here the way those clients do.
hosted::HostedStunCallback& stunSide(hosted::NativeOfferManager::NativeOffer& o) {
  return *(hosted::HostedStunCallback*)&o;  // NOLINT: a private base, on purpose
}
hosted::HostedTurnCallback& turnSide(hosted::NativeOfferManager::NativeOffer& o) {
  return *(hosted::HostedTurnCallback*)&o;  // NOLINT
}

TEST(NativeOfferManager, OneSenderPerSocketAndPerMuxHoweverManyCandidatesUseThem) {
  io::FdSelectManager loop;
  icetest::OfferOwner owner;
  hosted::NativeOfferManager::NativeOffer offer(&owner, 1, 1, {}, {});
  std::vector<plat::SharedPtr<io::UdpDgram>> hosts{udp("127.0.0.2"), udp("127.0.0.3")};
  std::vector<hosted::StunReflexive> reflexive{{hosts[0], io::IpInfo("203.0.113.9", 4000)}};
  stunSide(offer).stunComplete(hosts, reflexive);
  EXPECT_FALSE(offer.pending());
  ASSERT_EQ(owner.calls, 1);
  ASSERT_EQ(owner.candidates.size(), 3u);
  EXPECT_EQ(std::string(owner.candidates[2].address().toText().get()), "203.0.113.9::4000");
  EXPECT_EQ(offer.senders().size(), 2u) << "the reflexive pair's socket is a host's";

  // Two pairs on one shared TURN socket: one sender for it; gather mask 1
  // leaves the relay out.
  icetest::OfferOwner owner2;
  hosted::NativeOfferManager::NativeOffer completion(&owner2, 1, 3, {}, {});
  plat::SharedPtr<hosted::TurnMux> mux(
      new hosted::TurnMux(udp("127.0.0.1"), io::IpInfo("127.0.0.1", 3478)));
  std::vector<plat::SharedPtr<io::UdpDgram>> none;
  std::vector<std::pair<plat::SharedPtr<hosted::TurnMux>, io::IpInfo>> pairs{
      {mux, io::IpInfo("203.0.113.9", 4000)}, {mux, io::IpInfo("203.0.113.9", 4001)}};
  turnSide(completion).turnSucceeded(none, pairs, {});
  EXPECT_EQ(owner2.candidates.size(), 2u);
  ASSERT_EQ(completion.senders().size(), 1u);
  EXPECT_NE(dynamic_cast<hosted::TurnMuxIceSender*>(completion.senders()[0].get()), nullptr);

  // Gather mask 2 alone: no host or reflexive candidates.
  icetest::OfferOwner owner3;
  hosted::NativeOfferManager::NativeOffer relayOnly(&owner3, 2, 3, {}, {});
  turnSide(relayOnly).turnSucceeded(hosts, pairs, {});
  EXPECT_EQ(owner3.calls, 1);
  EXPECT_TRUE(owner3.candidates.empty());
}

}  // namespace
