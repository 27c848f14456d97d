#include "crypto/PskEntries.h"

#include <cstring>

#include "plat/BinToHex.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"
#include "plat/StrUtil.h"

namespace crypto {

namespace {

constexpr char kOwn[] = "myPsk=";
constexpr char kPeer[] = "peerPsk=";
constexpr char kRsaHash[] = "peerRsaHash=";

plat::String hexOf(Bytes value) { return plat::binToHex(value.size(), value.data()); }

void addEntry(plat::StringSet& set, plat::String entry) { set.insert(std::move(entry)); }

// The value of the first entry with the prefix, decoded into out (secure);
// false when there is none or it is not valid hexadecimal.
bool findEntry(const plat::StringSet& set, const char* prefix, plat::MBuf& out) {
  auto it = set.lower_bound(plat::String(prefix));
  if (it == set.end() || !plat::strStartsWith(it->get(), prefix)) return false;
  out.setSecure(true);
  return plat::hexToBin(it->get() + std::strlen(prefix), out);
}

}  // namespace

void writePskEntries(plat::StringSet& set, Bytes ownKey, Bytes peerKey, Bytes peerRsaHash) {
  plat::String hex = hexOf(ownKey);
  addEntry(set, plat::strFormat("myPsk=%s", hex.c_str()));
  plat::wipeAndFreeStr(hex);
  hex = hexOf(peerKey);
  addEntry(set, plat::strFormat("peerPsk=%s", hex.c_str()));
  plat::wipeAndFreeStr(hex);
  if (!peerRsaHash.empty()) {
    hex = hexOf(peerRsaHash);
    addEntry(set, plat::strFormat("peerRsaHash=%s", hex.c_str()));
    plat::wipeAndFreeStr(hex);
  }
}

void readPskEntries(const plat::StringSet& set, plat::MBuf& ownKey, plat::MBuf& peerKey,
                    plat::MBuf* peerRsaHash) {
  plat::MBuf own, peer, hash;
  bool ok = findEntry(set, kOwn, own) && findEntry(set, kPeer, peer);
  if (ok) {
    bool haveHash = findEntry(set, kRsaHash, hash);
    // A set recorded with the peer's RSA key hash is for callers that check it.
    ok = peerRsaHash ? haveHash : !haveHash;
  }
  if (!ok) throw plat::Exception("PSK not available for connection");
  ownKey = std::move(own);
  peerKey = std::move(peer);
  if (peerRsaHash) *peerRsaHash = std::move(hash);
}

}  // namespace crypto
