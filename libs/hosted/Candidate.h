#pragma once

#include <cstdint>
#include <vector>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace hosted {

class BedMap;

// Where a peer can be reached: a host name or raw address bytes (network
// order, 4 or 16 bytes), and a port. A name wins over bytes when both are
// held.
class PeerAddress {
 public:
  static constexpr uint32_t kNoPort = 0xFFFFFFFF;

  PeerAddress() = default;
  PeerAddress(const uint8_t* bytes, int32_t length, uint32_t port);
  PeerAddress(const char* dnsName, uint32_t port);
  PeerAddress(const PeerAddress& other);
  PeerAddress& operator=(const PeerAddress& other);
  PeerAddress(PeerAddress&& other) noexcept;
  PeerAddress& operator=(PeerAddress&& other) noexcept;
  ~PeerAddress();

  // The map comes from the peer: a name that is not a string, address bytes
  // that are not 4 or 16 long, or a port above 65535 raise a BedException.
  static PeerAddress fromBed(const BedMap& map);
  // Adds the keys to the map.
  void toBed(BedMap& map) const;

  bool isValid() const;
  bool empty() const { return !dnsName_ && ipAddress_.size() == 0 && port_ == kNoPort; }
  // "name::port" or the address and port; null with neither name nor bytes.
  plat::String toText() const;

  const char* dnsName() const { return dnsName_.get(); }
  const plat::MBuf& ipAddress() const { return ipAddress_; }
  uint32_t port() const { return port_; }

 protected:
  void readBed(const BedMap& map);

 private:
  plat::String dnsName_;
  plat::MBuf ipAddress_;
  uint32_t port_ = kNoPort;
};

// A peer address with the transport that reaches it.
class TransportAddress : public PeerAddress {
 public:
  TransportAddress() = default;
  TransportAddress(const uint8_t* bytes, int32_t length, uint32_t port, const char* transport);
  TransportAddress(const char* dnsName, uint32_t port, const char* transport);

  static TransportAddress fromBed(const BedMap& map);
  void toBed(BedMap& map) const;
  bool isValid() const { return PeerAddress::isValid() && transport_; }

  const char* transport() const { return transport_.get(); }

 private:
  plat::String transport_;
};

// How a relayed address is reached: the relay `via` forwards to `to`.
class RelayedRoute {
 public:
  static constexpr uint64_t kNoBandwidth = UINT64_MAX;

  RelayedRoute() = default;
  RelayedRoute(const PeerAddress& to, const PeerAddress& via, const char* transport,
               uint64_t transferBandwidth);

  // The map stored under "rns/relayed".
  static RelayedRoute fromBed(const BedMap& map);
  // Stores a new map with the route under "rns/relayed" of the given one.
  void toBed(BedMap& map) const;
  bool isValid() const { return to_.isValid() && via_.isValid(); }

  const PeerAddress& to() const { return to_; }
  const PeerAddress& via() const { return via_; }
  const char* transport() const { return transport_.get(); }
  uint64_t transferBandwidth() const { return transferBandwidth_; }

 private:
  PeerAddress to_;
  PeerAddress via_;
  plat::String transport_;
  uint64_t transferBandwidth_ = kNoBandwidth;
};

// One address of an offer, direct or through a relay.
class Candidate {
 public:
  enum Kind : uint32_t { Direct = 1, Relayed = 2 };

  Candidate() = default;
  Candidate(TransportAddress&& address, RelayedRoute&& relayed)
      : address_(std::move(address)), relayed_(std::move(relayed)) {}

  static Candidate fromBed(const BedMap& map);
  // The address keys, then the route when it is valid.
  void toBed(BedMap& map) const;
  uint32_t kind() const { return relayed_.isValid() ? Relayed : Direct; }

  const TransportAddress& address() const { return address_; }
  const RelayedRoute& relayed() const { return relayed_; }

 private:
  TransportAddress address_;
  RelayedRoute relayed_;
};

// The list under "rns/peer-addresses", in the order the candidates were
// made; an absent key is an empty list.
std::vector<Candidate> candidatesFromBed(const BedMap& message);
void candidatesToBed(const std::vector<Candidate>& candidates, BedMap& message);

}  // namespace hosted
