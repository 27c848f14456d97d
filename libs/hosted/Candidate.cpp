#include "hosted/Candidate.h"

#include <utility>

#include "hosted/Bed.h"
#include "io/Endpoint.h"
#include "io/IpInfo.h"

namespace hosted {

namespace {

const char kPort[] = "any/port";
const char kDnsName[] = "any/dns-name";
const char kIpAddress[] = "any/ip-address";
const char kTransport[] = "any/transport";
const char kRelayed[] = "rns/relayed";
const char kBandwidth[] = "stn/transfer-bandwidth";
const char kTo[] = "rns/to-address";
const char kVia[] = "rns/via-address";
const char kPeerAddresses[] = "rns/peer-addresses";

const BedValue* find(const BedMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->value.get();
}

}  // namespace

PeerAddress::PeerAddress(const uint8_t* bytes, int32_t length, uint32_t port) : port_(port) {
  ipAddress_.assign(length, bytes);
}

PeerAddress::PeerAddress(const char* dnsName, uint32_t port) : dnsName_(dnsName), port_(port) {}

PeerAddress::PeerAddress(const PeerAddress& other) : dnsName_(other.dnsName_), port_(other.port_) {
  ipAddress_.setSecure(other.ipAddress_.secure());
  ipAddress_.assign(other.ipAddress_);
}

PeerAddress& PeerAddress::operator=(const PeerAddress& other) {
  if (this != &other) {
    dnsName_ = other.dnsName_;
    ipAddress_.clear();
    ipAddress_.setSecure(other.ipAddress_.secure());
    ipAddress_.assign(other.ipAddress_);
    port_ = other.port_;
  }
  return *this;
}

PeerAddress::PeerAddress(PeerAddress&& other) noexcept
    : dnsName_(std::move(other.dnsName_)),
      ipAddress_(std::move(other.ipAddress_)),
      port_(other.port_) {
  other.port_ = kNoPort;
}

PeerAddress& PeerAddress::operator=(PeerAddress&& other) noexcept {
  if (this != &other) {
    dnsName_ = std::move(other.dnsName_);
    ipAddress_ = std::move(other.ipAddress_);
    port_ = other.port_;
    other.port_ = kNoPort;
  }
  return *this;
}

// The buffer wipes itself when it is marked secure.
PeerAddress::~PeerAddress() = default;

PeerAddress PeerAddress::fromBed(const BedMap& map) {
  PeerAddress a;
  a.readBed(map);
  return a;
}

void PeerAddress::readBed(const BedMap& map) {
  if (const BedValue* v = find(map, kDnsName)) {
    dnsName_ = plat::String(v->asString().c_str());
  } else if (const BedValue* v = find(map, kIpAddress)) {
    const plat::MBuf& b = v->asOpaque().bytes();
    if (b.size() != 4 && b.size() != 16)
      throw BedException(1, "BED key '%s': an address of %d bytes", kIpAddress,
                         static_cast<int>(b.size()));
    ipAddress_.assign(b);
  }
  if (const BedValue* v = find(map, kPort)) {
    int64_t port = v->asInt().value();
    // Only a port or "none" (which a writer never writes) reads.
    if ((port < 0 || port > 65535) && static_cast<uint32_t>(port) != kNoPort)
      throw BedException(1, "BED key '%s': port %lld out of range", kPort,
                         static_cast<long long>(port));
    port_ = static_cast<uint32_t>(port);
  }
}

void PeerAddress::toBed(BedMap& map) const {
  if (port_ != kNoPort) map.setInt(kPort, port_);
  if (dnsName_)
    map.setString(kDnsName, dnsName_.get());
  else if (ipAddress_.size() != 0)
    map.setOpaque(kIpAddress, ipAddress_);
}

bool PeerAddress::isValid() const {
  return (dnsName_ || ipAddress_.size() != 0) && port_ != kNoPort;
}

plat::String PeerAddress::toText() const {
  if (dnsName_) return io::endpointName(dnsName_.get(), static_cast<int>(port_), 0, 0);
  int32_t n = ipAddress_.size();
  if (n != 4 && n != 16) return plat::String();
  return plat::String(io::IpInfo(ipAddress_.data(), n, static_cast<int>(port_)).toString());
}

TransportAddress::TransportAddress(const uint8_t* bytes, int32_t length, uint32_t port,
                                   const char* transport)
    : PeerAddress(bytes, length, port), transport_(transport) {}

TransportAddress::TransportAddress(const char* dnsName, uint32_t port, const char* transport)
    : PeerAddress(dnsName, port), transport_(transport) {}

TransportAddress TransportAddress::fromBed(const BedMap& map) {
  TransportAddress a;
  a.readBed(map);
  if (const BedValue* v = find(map, kTransport)) a.transport_ = plat::String(v->asString().c_str());
  return a;
}

void TransportAddress::toBed(BedMap& map) const {
  PeerAddress::toBed(map);
  if (transport_) map.setString(kTransport, transport_.get());
}

RelayedRoute::RelayedRoute(const PeerAddress& to, const PeerAddress& via, const char* transport,
                           uint64_t transferBandwidth)
    : to_(to), via_(via), transport_(transport), transferBandwidth_(transferBandwidth) {}

RelayedRoute RelayedRoute::fromBed(const BedMap& map) {
  RelayedRoute r;
  r.to_ = PeerAddress::fromBed(map.get(kTo).asMap());
  r.via_ = PeerAddress::fromBed(map.get(kVia).asMap());
  if (const BedValue* v = find(map, kTransport)) r.transport_ = plat::String(v->asString().c_str());
  if (const BedValue* v = find(map, kBandwidth))
    r.transferBandwidth_ = static_cast<uint64_t>(v->asInt().value());
  return r;
}

void RelayedRoute::toBed(BedMap& map) const {
  plat::SharedPtr<BedMap> route(new BedMap);
  route->setString(kTransport, transport_.c_str());
  if (transferBandwidth_ != kNoBandwidth)
    route->setInt(kBandwidth, static_cast<int64_t>(transferBandwidth_));
  plat::SharedPtr<BedMap> to(new BedMap);
  to_.toBed(*to);
  route->set(kTo, std::move(to));
  plat::SharedPtr<BedMap> via(new BedMap);
  via_.toBed(*via);
  route->set(kVia, std::move(via));
  map.set(kRelayed, std::move(route));
}

Candidate Candidate::fromBed(const BedMap& map) {
  TransportAddress address = TransportAddress::fromBed(map);
  RelayedRoute relayed;
  if (const BedValue* v = find(map, kRelayed)) relayed = RelayedRoute::fromBed(v->asMap());
  return Candidate(std::move(address), std::move(relayed));
}

void Candidate::toBed(BedMap& map) const {
  address_.toBed(map);
  if (relayed_.isValid()) relayed_.toBed(map);
}

std::vector<Candidate> candidatesFromBed(const BedMap& message) {
  const BedSeq& seq = message.getSeqOrEmpty(kPeerAddresses);
  std::vector<Candidate> out;
  out.reserve(seq.size());
  for (size_t i = 0; i < seq.size(); i++) out.push_back(Candidate::fromBed(seq.at(i)->asMap()));
  return out;
}

void candidatesToBed(const std::vector<Candidate>& candidates, BedMap& message) {
  plat::SharedPtr<BedSeq> seq(new BedSeq);
  for (const Candidate& c : candidates) {
    plat::SharedPtr<BedMap> m(new BedMap);
    c.toBed(*m);
    seq->append(std::move(m));
  }
  message.set(kPeerAddresses, std::move(seq));
}

}  // namespace hosted
