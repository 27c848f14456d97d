#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/Sha.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace rfbsec {

// Connection properties of the pre-shared-key suites. The key entries are
// "myPsk=<hex>", "peerPsk=<hex>" and "peerRsaHash=<hex>" (crypto/PskEntries.h);
// "own" and "peer" are as the reading side sees them.
constexpr const char* kRequiresPsk = "requiresPsk";
// The name of the offer parameter that hints at the keys the client holds.
constexpr const char* kPskHintName = "pskhash-sha256";
constexpr size_t kPskHintLength = 32;
// Shorter keys give the exchange too little to mix in.
constexpr size_t kMinPskLength = 16;

enum PskRole { kPskClient = 0, kPskServer = 1 };

// The pre-shared keys of one connection, named by the side they belong to,
// whichever side holds this record. All buffers are secure.
struct PskKeys {
  plat::MBuf viewerKey;
  plat::MBuf serverKey;
  // SHA-256 of the peer's RSA public key as it travels in the exchange;
  // empty unless asked for.
  plat::MBuf peerRsaHash;
};

// An offer parameter as the hint check sees it.
struct PskHint {
  const char* name;
  crypto::Bytes value;
};

bool requiresPsk(const plat::StringSet& properties);

// Fills keys from the properties for the given side. With wantRsaHash the
// "peerRsaHash=" entry must be there; without it, one that is there makes
// the keys unusable (they were meant for a suite that checks it). Throws
// plat::Exception "PSK not available for connection" when the keys are not
// usable; keys is left alone then.
void readPskKeys(PskRole role, const plat::StringSet& properties, bool wantRsaHash, PskKeys& keys);

// SHA-256 over the viewer's key and then the server's, each preceded by its
// length as a big-endian u16. Keys of 65536 bytes or more have no such
// length: plat::Exception "PSK too long".
void pskHintDigest(crypto::Bytes viewerKey, crypto::Bytes serverKey,
                   uint8_t (&digest)[kPskHintLength]);

// Reads the keys as readPskKeys does, then checks every hint named
// "pskhash-sha256" against their digest; a hint of another length or value
// throws plat::ProtocolError "Client hinted at wrong PSK". Hints of other
// names are ignored.
void checkPskHints(PskRole role, std::span<const PskHint> hints, const plat::StringSet& properties,
                   bool wantRsaHash, PskKeys& keys);

// checkPskHints as a yes-or-no answer, keys discarded.
bool pskAvailable(PskRole role, std::span<const PskHint> hints, const plat::StringSet& properties,
                  bool wantRsaHash);

// Throws plat::Exception "PSK too short" for a key below kMinPskLength.
void checkPskLength(const PskKeys& keys);

// The hint the client sends with its offer: the digest of its keys.
void makePskHint(const PskKeys& keys, plat::MBuf& value);

}  // namespace rfbsec
