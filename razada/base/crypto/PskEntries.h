#pragma once

#include "crypto/Sha.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace crypto {

// The pre-shared keys of a connection as entries "myPsk=<hex>",
// "peerPsk=<hex>" and, when there is one, "peerRsaHash=<hex>" (lower-case
// hexadecimal) in a sorted set of texts.
void writePskEntries(plat::StringSet& set, Bytes ownKey, Bytes peerKey, Bytes peerRsaHash);

// The prefixes of the entries that hold keys, for dropping them once taken.
constexpr const char* kPskKeyEntryPrefixes[] = {"myPsk=", "peerPsk="};

// Fills the outputs (secure) from the first entry of each kind. With
// peerRsaHash null, a valid "peerRsaHash=" entry makes the set unusable.
// Throws "PSK not available for connection" and leaves the outputs alone
// when an entry is missing or not valid hexadecimal.
void readPskEntries(const plat::StringSet& set, plat::MBuf& ownKey, plat::MBuf& peerKey,
                    plat::MBuf* peerRsaHash = nullptr);

}  // namespace crypto
