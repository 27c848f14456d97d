// The connection broker's answers as they arrive: the first byte chooses
// the connectivity check's answer, the peer-to-peer answer or the
// data-relay answer, the rest is the body. What a reader accepts must be
// usable as the connector then uses it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hosted/Bed.h"
#include "hosted/BrokerAnswers.h"
#include "hosted/Candidate.h"
#include "io/IpInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int which = data[0] % 3;
  hosted::BedPtr top;
  try {
    top = hosted::decodeBrokerAnswer(data + 1, size - 1, nullptr);
  } catch (const plat::Exception&) {
    return 0;
  }
  const hosted::BedMap& answer = top->asMap();
  if (which == 0) {
    try {
      hosted::ConnectivityOptions o =
          hosted::readConnectivityOptions(hosted::connectivityOptionsOf(answer));
      if ((o.peerToPeer || o.dataRelay) != (o.rendezvousUri.get() != nullptr)) std::abort();
    } catch (const plat::Exception&) {
    }
  } else if (which == 1) {
    plat::MBuf app;
    const hosted::BedMap* offer = nullptr;
    try {
      offer = &hosted::readPeerToPeerAnswer(answer, app);
    } catch (const plat::Exception&) {
      return 0;
    }
    // Addresses are read one by one; a bad one is the offer's failure.
    const hosted::BedSeq& addresses = offer->getSeqOrEmpty("rns/peer-addresses");
    for (size_t i = 0; i < addresses.size(); i++) {
      try {
        hosted::Candidate::fromBed(addresses.at(i)->asMap());
      } catch (const plat::Exception&) {
      }
    }
  } else {
    plat::MBuf app;
    const hosted::BedMap* address = nullptr;
    try {
      address = &hosted::readDataRelayAnswer(answer, &app);
    } catch (const plat::Exception&) {
      return 0;
    }
    // What was accepted reads without a failure.
    int64_t port = address->get("any/port").asInt().value();
    if (port < 1 || port > 65535) std::abort();
    if (address->find("any/dns-name") == address->end()) {
      const plat::MBuf& bytes = address->get("any/ip-address").asOpaque().bytes();
      io::IpInfo ip(bytes.data(), bytes.size(), int(port));
    }
    address->get("rly/shared-secret").asOpaque();
    address->get("rly/session-id").asOpaque();
  }
  return 0;
}
