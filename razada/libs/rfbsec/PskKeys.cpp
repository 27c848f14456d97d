/*
 * Turns the key entries of a connection's properties into keys named by side, and checks that the
 * client's hint fits them. Both ends digest the viewer's key and then the server's, so equal pairs
 * give equal hints: the client makes one with makePskHint and the server compares it in
 * checkPskHints. Local digests are zeroed after use.
 */
#include "rfbsec/PskKeys.h"

#include <cstring>

#include "crypto/PskEntries.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"

namespace rfbsec {

bool requiresPsk(const plat::StringSet& properties) {
  return properties.count(plat::String(kRequiresPsk)) != 0;
}

void readPskKeys(PskRole role, const plat::StringSet& properties, bool wantRsaHash, PskKeys& keys) {
  plat::MBuf own, peer, hash;
  crypto::readPskEntries(properties, own, peer, wantRsaHash ? &hash : nullptr);
  // The client's own key is the viewer's and the server's own key is the server's, so both ends
  // fill the record alike.
  if (role == kPskClient) {
    keys.viewerKey = std::move(own);
    keys.serverKey = std::move(peer);
  } else {
    keys.viewerKey = std::move(peer);
    keys.serverKey = std::move(own);
  }
  hash.setSecure(true);
  keys.peerRsaHash = std::move(hash);
}

void pskHintDigest(crypto::Bytes viewerKey, crypto::Bytes serverKey,
                   uint8_t (&digest)[kPskHintLength]) {
  if (viewerKey.size() > 0xFFFF || serverKey.size() > 0xFFFF) throw plat::Exception("PSK too long");
  crypto::Sha sha(256);
  for (crypto::Bytes key : {viewerKey, serverKey}) {
    // The length keeps the boundary between the keys in the digest, so moving a byte from one key
    // to the other changes it. A 300-byte key is preceded by 0x01 0x2C.
    uint8_t len[2] = {static_cast<uint8_t>(key.size() >> 8), static_cast<uint8_t>(key.size())};
    sha.update(2, len);
    sha.update(key);
  }
  sha.final(digest, sizeof digest);
}

void checkPskHints(PskRole role, std::span<const PskHint> hints, const plat::StringSet& properties,
                   bool wantRsaHash, PskKeys& keys) {
  // Filled apart from the caller's record, which stays as it was when the keys or a hint are
  // refused.
  PskKeys found;
  readPskKeys(role, properties, wantRsaHash, found);
  uint8_t digest[kPskHintLength];
  pskHintDigest({found.viewerKey.data(), size_t(found.viewerKey.size())},
                {found.serverKey.data(), size_t(found.serverKey.size())}, digest);
  for (const PskHint& hint : hints) {
    if (!hint.name || std::strcmp(hint.name, kPskHintName) != 0) continue;
    // The length is tested first, since the comparison reads 32 bytes from the hint.
    if (hint.value.size() != kPskHintLength ||
        !plat::secureEqual(hint.value.data(), digest, kPskHintLength)) {
      plat::secureZero(digest, sizeof digest);
      throw plat::ProtocolError("Client hinted at wrong PSK");
    }
  }
  plat::secureZero(digest, sizeof digest);
  keys = std::move(found);
}

bool pskAvailable(PskRole role, std::span<const PskHint> hints, const plat::StringSet& properties,
                  bool wantRsaHash) {
  try {
    PskKeys keys;
    checkPskHints(role, hints, properties, wantRsaHash, keys);
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

void checkPskLength(const PskKeys& keys) {
  if (size_t(keys.viewerKey.size()) < kMinPskLength ||
      size_t(keys.serverKey.size()) < kMinPskLength)
    throw plat::Exception("PSK too short");
}

void makePskHint(const PskKeys& keys, plat::MBuf& value) {
  uint8_t digest[kPskHintLength];
  pskHintDigest({keys.viewerKey.data(), size_t(keys.viewerKey.size())},
                {keys.serverKey.data(), size_t(keys.serverKey.size())}, digest);
  value.assign(kPskHintLength, digest);
  plat::secureZero(digest, sizeof digest);
}

}  // namespace rfbsec
