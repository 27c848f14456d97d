#include "hosted/BrokerAnswers.h"

#include <cstring>

#include "hosted/HostedConnectivity.h"

namespace hosted {

BedPtr decodeBrokerAnswer(const uint8_t* data, size_t size, const char* contentType) {
  BedReader reader(data, size);
  BedPtr top = bedDecode(reader, contentType, true);
  top->asMap();
  return top;
}

ConnectivityOptions readConnectivityOptions(const BedSeq& options) {
  ConnectivityOptions out;
  for (size_t i = 0; i < options.size(); i++) {
    const BedMap& option = options.at(i)->asMap();
    const std::string& type = option.get("/type").asString().str();
    bool isP2p = type == kPeerToPeerOption;
    if (!isP2p && type != kDataRelayOption) continue;
    const char* uri = option.get("rns/rendezvous-uri").asString().c_str();
    if (!out.rendezvousUri.get())
      out.rendezvousUri = plat::String(uri);
    else if (std::strcmp(out.rendezvousUri.get(), uri) != 0)
      throw BedException("rns/rendezvous-uri mismatch");
    (isP2p ? out.peerToPeer : out.dataRelay) = true;
  }
  return out;
}

const BedSeq& connectivityOptionsOf(const BedMap& answer) {
  return answer.get("cnn/connectivity-options").asSeq();
}

const BedMap& readPeerToPeerAnswer(const BedMap& answer, plat::MBuf& appData) {
  const BedMap& offer = answer.get("rns/offer").asMap();
  auto secret = offer.find("rns/shared-secret");
  if (secret != offer.end()) secret->value->asOpaque();
  const BedSeq& addresses = offer.getSeqOrEmpty("rns/peer-addresses");
  for (size_t i = 0; i < addresses.size(); i++) addresses.at(i)->asMap();
  auto app = offer.find("any/application-data");
  if (app != offer.end()) appData.assign(app->value->asOpaque().bytes());
  return offer;
}

const BedMap& readDataRelayAnswer(const BedMap& answer, plat::MBuf* appData) {
  const BedMap& address = answer.get("cnn/address").asMap();
  int64_t port = address.get("any/port").asInt().value();
  if (port < 1 || port > 65535) throw BedException("any/port out of range");
  auto dns = address.find("any/dns-name");
  if (dns != address.end()) {
    if (dns->value->asString().str().empty()) throw BedException("any/dns-name is empty");
  } else {
    int32_t n = address.get("any/ip-address").asOpaque().bytes().size();
    if (n != 4 && n != 16) throw BedException("any/ip-address is not an address");
  }
  address.get("rly/shared-secret").asOpaque();
  address.get("rly/session-id").asOpaque();
  auto app = answer.find("any/application-data");
  if (app != answer.end()) {
    const BedOpaque& bytes = app->value->asOpaque();
    if (appData) appData->assign(bytes.bytes());
  }
  return address;
}

}  // namespace hosted
