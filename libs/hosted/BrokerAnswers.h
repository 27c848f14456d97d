#pragma once

#include <cstddef>
#include <cstdint>

#include "hosted/Bed.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace hosted {

// Readers of the connection broker's answers. Each checks the kinds of the
// members it names before anything is used and raises BedException (or
// BedBadType) when the answer is not what the broker sends.

// The top-level map of an answer body.
BedPtr decodeBrokerAnswer(const uint8_t* data, size_t size, const char* contentType);

// What a target accepts, from the connectivity options: an option of an
// unknown "/type" is skipped; the known ones must name one rendezvous
// address ("rns/rendezvous-uri mismatch" otherwise).
struct ConnectivityOptions {
  bool peerToPeer = false;
  bool dataRelay = false;
  plat::String rendezvousUri;
};
ConnectivityOptions readConnectivityOptions(const BedSeq& options);

// The "cnn/connectivity-options" sequence of a connectivity answer.
const BedSeq& connectivityOptionsOf(const BedMap& answer);

// The "rns/offer" map of a peer-to-peer answer, its members checked: an
// opaque secret, a sequence of maps as addresses, opaque application data
// (copied into appData, a secure buffer, when present).
const BedMap& readPeerToPeerAnswer(const BedMap& answer, plat::MBuf& appData);

// The "cnn/address" map of a data-relay answer, checked as the relay
// connector reads it: a port of 1 to 65535, a DNS name or a 4- or 16-byte
// address, the secret and the session id. appData receives the answer's
// application data when present and wanted.
const BedMap& readDataRelayAnswer(const BedMap& answer, plat::MBuf* appData);

}  // namespace hosted
