#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "io/Dgram.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"

namespace stuntest {

// The local addresses that STUN and TURN attempts gather, for the object's
// life.
struct LocalAddresses {
  explicit LocalAddresses(std::vector<std::string> hosts);
  ~LocalAddresses();
  LocalAddresses(const LocalAddresses&) = delete;
  LocalAddresses& operator=(const LocalAddresses&) = delete;
};

// A UDP responder on loopback standing in for a STUN or TURN server: notes
// the arrival time of every datagram on the fake clock and answers what
// `answer` makes of it (nothing when empty).
struct Responder : io::DgramHandler {
  using Answer =
      std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, const io::IpInfo&)>;

  explicit Responder(const plattest::FakeClock& clock);
  ~Responder() override;
  void dgramReadable(io::Dgram*) override;
  int port() const { return socket.ownAddress().port(); }

  const plattest::FakeClock& clock;
  io::UdpDgram socket;
  std::vector<int64_t> arrivalsMs;
  std::vector<std::vector<uint8_t>> requests;
  Answer answer;
};

// The value of an XOR-...-ADDRESS attribute for an IPv4 address.
std::vector<uint8_t> xorAddress(const io::IpInfo& address);

// The transaction id of a STUN datagram.
std::string tid(const std::vector<uint8_t>& message);

}  // namespace stuntest
